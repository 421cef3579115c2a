// The print surfaces over Qt: PainterSurface draws the laid-out pages with a
// QPainter on a printer (or any paint device), MeasuringSurface measures in
// the printer font at the printer's resolution and draws nothing, for the
// pages outside the page range.
//
// Twips with the origin at the lower left of the device's paint area (a
// printer's printable area) are mapped once onto device pixels: scaled by
// the device's resolution / 1440 and flipped upwards. Texts are bytes, shown
// as UTF-8 where they are valid UTF-8, else as ISO-8859-1.
//
// Thread safety: one thread per surface, the thread that paints on the device.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QTransform>

#include "tools/print_layout.h"

class QPaintDevice;
class QPainter;

namespace qm {

class MeasuringSurface : public PrintSurface {
public:
    // `device` gives the resolution; it must outlive the surface.
    MeasuringSurface(const QFont &font, const QPaintDevice &device);

    int32_t textEnd(int32_t x, std::string_view text) override;
    void drawText(int32_t, int32_t, std::string_view) override {}
    void drawBox(int32_t, int32_t, int32_t, int32_t) override {}
    void fillBox(int32_t, int32_t, int32_t, int32_t, Shading) override {}
    void clip(int32_t, int32_t, int32_t, int32_t) override {}
    void newPage() override {}
    // True when the font obtained has another family than the one asked for.
    bool fontSubstituted() override { return substituted_; }

    // The font's size in points, as the layout needs it.
    int pointSize() const;

protected:
    QFont font_;
    QFontMetricsF metrics_;
    double twipsPerPixel_;
    bool substituted_;
};

class PainterSurface : public MeasuringSurface {
public:
    // `painter` is active on its device and stays so while the surface is in
    // use; the surface sets its font and pen. New pages need a paged device
    // (a QPrinter, a QPdfWriter); on another device newPage does nothing.
    PainterSurface(QPainter &painter, const QFont &font);

    void drawText(int32_t x, int32_t y, std::string_view text) override;
    void drawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void fillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Shading shading) override;
    void clip(int32_t left, int32_t bottom, int32_t right, int32_t top) override;
    void newPage() override;

private:
    QRectF deviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    QPainter &painter_;
    // Twips to device pixels. Applied to the geometry rather than set on the
    // painter, so that texts stay upright.
    QTransform toDevice_;
};

} // namespace qm
