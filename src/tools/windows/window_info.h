// Window info: the size, position, split positions and text fonts that the
// main window and the message and compose windows keep in the profile
// ("Save Window info"), and the cached fonts of the dialogs.
//
// Keys. A font under prefix P takes six keys (see tools/settings.h). A
// window's geometry under name N: N + "x", N + "y" (its frame's top left on
// the virtual desktop), N + "WindowWidth", N + "WindowHeight" (its inner
// size). A split stores, per pane, the percentage of the splitter the pane
// takes.
//
// Main window (name "DigSum"): fonts "DigSumW" (the frame), "DigSumSum"
// (tree pane), "DigSumDtl" (detail pane), "DigSumMsg" (message pane); the
// geometry; "DigSumSplitCnrCtl" (tree pane in the main split),
// "DigSumSplitMsgCanvas" (the right-hand split in the main split),
// "DigSumSplitDtlCtl" (detail pane in the right-hand split),
// "DigSumSplitMsgWindow" (message pane in the right-hand split) and
// "DigSumSplitDtlSplitOffset" (the detail pane's own split bar, in pixels).
//
// Message and compose windows (name "NewMsgWin", one geometry for both):
// "NewMsgWinSplitCtl-new" and "NewMsgWinSplitCtl-new-msg" (a compose
// window's header part and editor), "NewMsgWinSplitCtl-existing" and
// "NewMsgWinSplitCtl-existing-msg" (a message window's), and the editor's
// font under "NewMsgWinnmle" (written only: the editor's font comes from the
// settings, "NewMsgWinMle" when composing, else "MsgWinMle").
//
// Restoring reads the keys in a fixed order and stops at the first one that
// is missing or not a number: what was set before it stays, the rest keeps
// its defaults. Nothing is saved but by the command.
//
// Thread safety: window thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QFont>

#include "base/profile.h"
#include "base/settings_values.h"

class QSplitter;
class QWidget;

namespace qm {

// A stored font as a QFont and back. A face the system lacks is left to Qt's
// font matching; a point size below 1 keeps the default size.
QFont toQFont(const FontSpec &spec, const QFont &base = QFont());
FontSpec fromQFont(const QFont &font);

// Geometry under `name`. restoreGeometry stops at the first missing key
// (false) and brings a window that would lie off every screen back onto
// the nearest one.
void saveGeometry(Profile &profile, std::string_view name, const QWidget &window);
bool restoreGeometry(const Profile &profile, std::string_view name, QWidget &window);

// The percentage of `splitter`'s extent that pane `index` takes (0 to 100),
// and setting the two panes of a two-pane splitter from their percentages
// (out-of-range values are brought into 1..99).
int splitPercent(const QSplitter &splitter, int index);
void setSplitPercents(QSplitter &splitter, int first, int second);

// The parts of the main window that its info covers. Any pointer may be
// null (that part is left out); the detail offset is read and set through
// the two functions, when given.
struct MainWindowParts {
    QWidget *frame = nullptr;
    QWidget *tree = nullptr;
    QWidget *detail = nullptr;
    QWidget *message = nullptr;
    QSplitter *mainSplit = nullptr;  // tree pane | right-hand split
    QSplitter *rightSplit = nullptr; // detail pane | message pane
    std::function<int()> detailOffset;
    std::function<void(int)> setDetailOffset;
};
void saveMainWindowInfo(Profile &profile, const MainWindowParts &parts);
// Fonts, splits, then geometry; false when it stopped at a missing key.
bool restoreMainWindowInfo(const Profile &profile, const MainWindowParts &parts);

// The parts of a message or compose window.
struct MessageWindowParts {
    QWidget *window = nullptr;
    QWidget *editor = nullptr;
    QSplitter *split = nullptr; // header part | editor
};
void saveMessageWindowInfo(Profile &profile, const MessageWindowParts &parts, bool composing);
// `editorFont`: the settings' font for the editor ("NewMsgWinMle" when
// composing, else "MsgWinMle"). Then geometry and splits; false when it
// stopped at a missing key.
bool restoreMessageWindowInfo(const Profile &profile, const MessageWindowParts &parts, bool composing,
                              const FontSpec &editorFont);

// A font read from the profile at its first use in a run and kept: it
// starts as the system's default; reading stops at a missing key (what was
// read stays) and is tried again on the next call until all six keys were
// read. Prefixes used: "GeneralFont", "ButtonFont", "NewMsgWinMle".
class CachedFont {
public:
    explicit CachedFont(std::string prefix) : prefix_(std::move(prefix)) {}
    QFont get(const Profile &profile);

private:
    std::string prefix_;
    FontSpec spec_;
    bool complete_ = false;
};

} // namespace qm
