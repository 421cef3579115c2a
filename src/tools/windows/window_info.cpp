/*
 * Copies window geometry, splitter positions and fonts between live widgets and integer or font
 * keys in the profile. The save functions write the parts they are given, and the matching restore
 * functions read the same keys back, applying values as they go and returning false at the first
 * gap. Splits are stored as percentages, so they carry over to a splitter of another size. The key
 * names are the contract between the two sides: a change on one side must be made on the other,
 * and it cuts off values already stored.
 */
#include "tools/windows/window_info.h"

#include <algorithm>
#include <array>
#include <climits>

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWidget>

#include "tools/settings.h"

namespace qm {
namespace {

constexpr std::string_view kMain = "DigSum";
constexpr std::string_view kMessage = "NewMsgWin";

// Joins without a separator: "DigSum" and "WindowWidth" give "DigSumWindowWidth".
std::string key(std::string_view name, std::string_view part)
{
    std::string out(name);
    out += part;
    return out;
}

// Reads integers in order; false at the first that is missing.
template <std::size_t N>
bool readInts(const Profile &profile, const std::array<std::string, N> &keys, std::array<int, N> &values)
{
    // Values read before the missing key are already in the array, so a caller must not treat it
    // as untouched after false.
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<long> value = profile.readInt(keys[i]);
        if (!value)
            return false;
        // Half the int range leaves room to add a position and an extent: 1073741823 + 1073741823
        // still fits an int.
        values[i] = static_cast<int>(std::clamp<long>(*value, INT_MIN / 2, INT_MAX / 2));
    }
    return true;
}

// The screen area nearest to `frame`: the one it overlaps most, else the
// primary screen's.
QRect nearestScreenArea(const QRect &frame)
{
    QRect best;
    // Starting below zero lets the first screen win even with no overlap; on a tie the earlier
    // screen stays.
    long bestOverlap = -1;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect overlap = area.intersected(frame);
        const long size = overlap.isEmpty() ? 0 : static_cast<long>(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = area;
        }
    }
    // No screen overlaps the frame, so the first one found gives way to the primary. Without any
    // screen the result is an empty rectangle.
    if (bestOverlap <= 0 && QGuiApplication::primaryScreen() != nullptr)
        best = QGuiApplication::primaryScreen()->availableGeometry();
    return best;
}

void setFontOf(QWidget *widget, const FontSpec &spec)
{
    // The widget's present font is the base, so a missing face or size in the spec leaves the
    // widget's own.
    if (widget != nullptr)
        widget->setFont(toQFont(spec, widget->font()));
}

void writeFontOf(Profile &profile, std::string_view prefix, const QWidget *widget)
{
    if (widget != nullptr)
        writeFont(profile, prefix, fromQFont(widget->font()));
}

std::string_view splitKey(bool composing)
{
    return composing ? "SplitCtl-new" : "SplitCtl-existing";
}

} // namespace

QFont toQFont(const FontSpec &spec, const QFont &base)
{
    QFont font = base;
    // The two flags only add to the base font: when they are off, its strategy and pitch remain.
    // Bold and italic below are set either way.
    if (spec.vector)
        font.setStyleStrategy(QFont::PreferOutline);
    if (spec.nonProp) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    if (!spec.face.empty())
        font.setFamily(QString::fromStdString(spec.face));
    if (spec.pointSize > 0)
        font.setPointSize(spec.pointSize);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    return font;
}

FontSpec fromQFont(const QFont &font)
{
    FontSpec spec;
    spec.vector = true; // every font Qt draws scales
    spec.nonProp = font.fixedPitch();
    spec.face = font.family().toStdString();
    // A font sized in pixels reports -1 for both sizes, which comes out as 0 here: -1 + 0.5 is
    // -0.5, cut to 0. toQFont then keeps the base font's size.
    spec.pointSize = font.pointSize() > 0 ? font.pointSize() : static_cast<int>(font.pointSizeF() + 0.5);
    spec.bold = font.bold();
    spec.italic = font.italic();
    return spec;
}

void saveGeometry(Profile &profile, std::string_view name, const QWidget &window)
{
    // pos() includes the window frame while width() and height() do not, which matches what move()
    // and resize() take on restoring.
    const QPoint position = window.pos();
    profile.writeInt(key(name, "x"), position.x());
    profile.writeInt(key(name, "y"), position.y());
    profile.writeInt(key(name, "WindowWidth"), window.width());
    profile.writeInt(key(name, "WindowHeight"), window.height());
}

bool restoreGeometry(const Profile &profile, std::string_view name, QWidget &window)
{
    const std::array<std::string, 2> positionKeys{key(name, "x"), key(name, "y")};
    std::array<int, 2> position{};
    // Without both coordinates the window is not touched at all.
    if (!readInts(profile, positionKeys, position))
        return false;
    QPoint topLeft(position[0], position[1]);
    const std::array<std::string, 2> sizeKeys{key(name, "WindowWidth"), key(name, "WindowHeight")};
    std::array<int, 2> size{};
    const bool sized = readInts(profile, sizeKeys, size);
    // A window moved before a missing size keeps its size.
    const QSize extent = sized ? QSize(std::max(size[0], 1), std::max(size[1], 1)) : window.size();
    const QRect area = nearestScreenArea(QRect(topLeft, extent));
    // Any overlap, even a single pixel, leaves the position as stored.
    if (!area.isEmpty() && !area.intersects(QRect(topLeft, extent))) {
        // Off every screen: back onto the nearest one, as much as fits.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - extent.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - extent.height() + 1)));
    }
    window.move(topLeft);
    // The position has been applied by now, but false still tells the caller that the geometry was
    // incomplete.
    if (!sized)
        return false;
    window.resize(extent);
    return true;
}

int splitPercent(const QSplitter &splitter, int index)
{
    const QList<int> sizes = splitter.sizes();
    long total = 0;
    for (const int size : sizes)
        total += size;
    // A splitter not laid out yet can report only zeros; an even split stands in, and the division
    // by zero is avoided.
    if (index < 0 || index >= sizes.size() || total <= 0)
        return 50;
    // Adding half the total rounds to the nearest percent: panes of 200 and 400 give 33 and 67.
    // Each pane is rounded alone, so 25 and 175 give 13 and 88, a sum of 101.
    return static_cast<int>((sizes[index] * 100L + total / 2) / total);
}

void setSplitPercents(QSplitter &splitter, int first, int second)
{
    // 0 or 100 would hide a pane for good; the pair is kept in proportion.
    first = std::clamp(first, 1, 99);
    second = std::clamp(second, 1, 99);
    const int extent = splitter.orientation() == Qt::Horizontal ? splitter.width() : splitter.height();
    // A splitter without a real size yet still gets at least 100 units to divide, enough to
    // express the proportion.
    const int total = std::max(extent, 100);
    // Dividing by the sum of the pair absorbs rounding: 13 and 88 over 1000 pixels give 128, and
    // the second pane takes the remaining 872.
    const int a = total * first / (first + second);
    splitter.setSizes({a, total - a});
}

void saveMainWindowInfo(Profile &profile, const MainWindowParts &parts)
{
    // A part that is null writes nothing, so its keys keep what an earlier save stored.
    writeFontOf(profile, "DigSumW", parts.frame);
    writeFontOf(profile, "DigSumSum", parts.tree);
    writeFontOf(profile, "DigSumDtl", parts.detail);
    writeFontOf(profile, "DigSumMsg", parts.message);
    if (parts.frame != nullptr)
        saveGeometry(profile, kMain, *parts.frame);
    if (parts.mainSplit != nullptr) {
        profile.writeInt("DigSumSplitCnrCtl", splitPercent(*parts.mainSplit, 0));
        profile.writeInt("DigSumSplitMsgCanvas", splitPercent(*parts.mainSplit, 1));
    }
    if (parts.rightSplit != nullptr) {
        profile.writeInt("DigSumSplitDtlCtl", splitPercent(*parts.rightSplit, 0));
        profile.writeInt("DigSumSplitMsgWindow", splitPercent(*parts.rightSplit, 1));
    }
    if (parts.detailOffset)
        profile.writeInt("DigSumSplitDtlSplitOffset", parts.detailOffset());
}

bool restoreMainWindowInfo(const Profile &profile, const MainWindowParts &parts)
{
    std::array<FontSpec, 4> fonts;
    const std::array<const char *, 4> prefixes{"DigSumW", "DigSumSum", "DigSumDtl", "DigSumMsg"};
    // All four fonts are read before one is applied, so a gap in any of them leaves the window
    // entirely unchanged.
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (!readFont(profile, prefixes[i], fonts[i]))
            return false;
    // The frame's own font is read but not applied.
    setFontOf(parts.tree, fonts[1]);
    setFontOf(parts.detail, fonts[2]);
    setFontOf(parts.message, fonts[3]);

    std::array<int, 2> percents{};
    // The keys are required even when the splitter is null; a gap here stops the restore with the
    // fonts already applied.
    if (!readInts(profile, std::array<std::string, 2>{"DigSumSplitCnrCtl", "DigSumSplitMsgCanvas"}, percents))
        return false;
    if (parts.mainSplit != nullptr)
        setSplitPercents(*parts.mainSplit, percents[0], percents[1]);
    if (!readInts(profile, std::array<std::string, 2>{"DigSumSplitDtlCtl", "DigSumSplitMsgWindow"}, percents))
        return false;
    if (parts.rightSplit != nullptr)
        setSplitPercents(*parts.rightSplit, percents[0], percents[1]);
    const std::optional<long> offset = profile.readInt("DigSumSplitDtlSplitOffset");
    if (!offset)
        return false;
    // Keeps a damaged value from reaching the pane as a negative or huge pixel offset.
    if (parts.setDetailOffset)
        parts.setDetailOffset(static_cast<int>(std::clamp<long>(*offset, 0, 100000)));

    // Geometry comes last, so a gap in it costs neither fonts nor splits. Without a frame its keys
    // are not needed.
    return parts.frame == nullptr || restoreGeometry(profile, kMain, *parts.frame);
}

void saveMessageWindowInfo(Profile &profile, const MessageWindowParts &parts, bool composing)
{
    writeFontOf(profile, "NewMsgWinnmle", parts.editor);
    if (parts.window != nullptr)
        saveGeometry(profile, kMessage, *parts.window);
    if (parts.split != nullptr) {
        // Each mode has its own pair of keys, so saving a compose window does not disturb the
        // split of message windows.
        const std::string split = key(kMessage, splitKey(composing));
        profile.writeInt(split, splitPercent(*parts.split, 0));
        profile.writeInt(split + "-msg", splitPercent(*parts.split, 1));
    }
}

bool restoreMessageWindowInfo(const Profile &profile, const MessageWindowParts &parts, bool composing,
                              const FontSpec &editorFont)
{
    // Applied before the profile is read, so the editor gets its font even if nothing was ever
    // saved.
    setFontOf(parts.editor, editorFont);
    // Missing geometry ends the restore here, and a stored split is then not applied.
    if (parts.window != nullptr && !restoreGeometry(profile, kMessage, *parts.window))
        return false;
    const std::string split = key(kMessage, splitKey(composing));
    std::array<int, 2> percents{};
    if (!readInts(profile, std::array<std::string, 2>{split, split + "-msg"}, percents))
        return false;
    if (parts.split != nullptr)
        setSplitPercents(*parts.split, percents[0], percents[1]);
    return true;
}

QFont CachedFont::get(const Profile &profile)
{
    // After one complete read the profile is not consulted again, so a font stored later does not
    // show through this object.
    if (!complete_)
        complete_ = readFont(profile, prefix_, spec_);
    return toQFont(spec_);
}

} // namespace qm
