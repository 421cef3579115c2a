/*
 * Measures and draws laid-out pages through Qt, converting between twips and device pixels.
 * MeasuringSurface supplies the font metrics, and PainterSurface inherits them, so both surfaces
 * report the same text widths for the same font and device. All drawing in PainterSurface passes
 * through one transform fixed in its constructor, which reads the painter's device and therefore
 * needs the painter to be active already.
 */
#include "tools/windows/painter_surface.h"

#include <QFontInfo>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

#include "tools/print_units.h"

namespace qm {

namespace {

constexpr double kTwipsInInch = kTwipsPerInch;
// Frames are drawn half a point wide.
constexpr double kFrameTwips = 10.0;

QString shown(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily; assigning to a QString runs the conversion that hasError() reports
    // on.
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

bool familyDiffers(const QFont &font)
{
    const QString asked = font.family();
    // A font with no family asked for cannot be substituted. Otherwise QFontInfo names the family
    // really in use, compared without regard to case.
    return !asked.isEmpty() && QFontInfo(font).family().compare(asked, Qt::CaseInsensitive) != 0;
}

} // namespace

// At 600 dpi one pixel is 1440 / 600 = 2.4 twips. The lower bound of 1 prevents a division by zero
// on a device that reports no resolution.
MeasuringSurface::MeasuringSurface(const QFont &font, const QPaintDevice &device)
    : font_(font), metrics_(font, &device), twipsPerPixel_(kTwipsInInch / std::max(1, device.logicalDpiX())),
      substituted_(familyDiffers(font))
{
}

int32_t MeasuringSurface::textEnd(int32_t x, std::string_view text)
{
    if (text.empty())
        return x;
    // Rounded up so that the end never falls short of the measured width: 100.5 pixels at 2.4
    // twips are 241.2, counted as 242.
    return x + static_cast<int32_t>(std::ceil(metrics_.horizontalAdvance(shown(text)) * twipsPerPixel_));
}

int MeasuringSurface::pointSize() const
{
    // pointSize() is -1 for a font sized in pixels; the resolved font then supplies the size.
    return font_.pointSize() > 0 ? font_.pointSize() : QFontInfo(font_).pointSize();
}

PainterSurface::PainterSurface(QPainter &painter, const QFont &font)
    : MeasuringSurface(font, *painter.device()), painter_(painter)
{
    const QPaintDevice &device = *painter.device();
    const double scaleX = device.logicalDpiX() / kTwipsInInch;
    const double scaleY = device.logicalDpiY() / kTwipsInInch;
    // The negative scale turns the y axis upwards and the offset puts zero at the bottom. At 600
    // dpi and a height of 6600 pixels, y = 0 maps to 6600 and y = 1440 to 6000.
    toDevice_ = QTransform(scaleX, 0, 0, -scaleY, 0, device.height());
    painter_.setFont(font_);
    painter_.setPen(QPen(Qt::black, kFrameTwips * scaleX));
    painter_.setBrush(Qt::NoBrush);
}

QRectF PainterSurface::deviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    // The flip gives the rectangle a negative height when y1 is the lower edge, so it is
    // normalized before use.
    return QRectF(toDevice_.map(QPointF(x1, y1)), toDevice_.map(QPointF(x2, y2))).normalized();
}

void PainterSurface::drawText(int32_t x, int32_t y, std::string_view text)
{
    if (!text.empty())
        painter_.drawText(toDevice_.map(QPointF(x, y)), shown(text));
}

void PainterSurface::drawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    painter_.drawRect(deviceRect(x1, y1, x2, y2));
}

void PainterSurface::fillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Shading shading)
{
    const Qt::BrushStyle pattern = shading == Shading::Digest ? Qt::Dense4Pattern : Qt::Dense6Pattern;
    painter_.fillRect(deviceRect(x1, y1, x2, y2), QBrush(Qt::black, pattern));
}

void PainterSurface::clip(int32_t left, int32_t bottom, int32_t right, int32_t top)
{
    // Replaces the previous clip instead of narrowing it.
    painter_.setClipRect(deviceRect(left, bottom, right, top));
}

void PainterSurface::newPage()
{
    if (auto *paged = dynamic_cast<QPagedPaintDevice *>(painter_.device()))
        paged->newPage();
}

} // namespace qm
