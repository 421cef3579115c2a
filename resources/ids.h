// One numbering for commands, windows, menus, bitmaps, icons, string
// resources and help panels. A command has the same identifier from a menu,
// a toolbar button or an accelerator.
#pragma once

namespace qm::id {

// Windows
inline constexpr int MainWindow = 10000;

// Error-log button bitmaps: no error, error, severe error since the last reset.
inline constexpr int BitmapNoError = 10080;
inline constexpr int BitmapError = 10081;
inline constexpr int BitmapSevereError = 10082;

// Status area fields of the main window.
inline constexpr int CountField = 10236;
inline constexpr int MessageField = 10237;
inline constexpr int QueueField = 10238;

// Help table.
inline constexpr int HelpTable = 10337;

} // namespace qm::id
