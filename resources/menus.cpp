/*
 * Describes the main window's menu bar and its keys as constant tables, and hands them out as
 * read-only views. The menu is one flat list in display order: a Submenu row opens a level, an End
 * row closes the one opened last, and the rows between belong to it. Small constexpr helpers build
 * the rows, so the table reads like the menu itself. Code that builds the menus has to walk the
 * rows in order and keep track of the open levels. The keys stand in a second table, tied to the
 * menu only by command identifiers.
 */
#include "menus.h"

#include <array>

#include "ids.h"

namespace qm {

namespace {

using K = MenuItemKind;

// Text comes first here, unlike in cmd(), because most submenus have no identifier and keep 0.
// Each sub() needs its own end(); without it, the rows that follow would fall into the wrong menu.
constexpr MenuItem sub(const char *text, int id = 0) { return {K::Submenu, id, text, nullptr}; }
constexpr MenuItem end() { return {K::End, 0, nullptr, nullptr}; }
constexpr MenuItem sep() { return {K::Separator, 0, nullptr, nullptr}; }
// `key` only fills the row's key text. The command behind the key is set in kAccelerators, so a
// changed key has to be changed in both places; "Space" is in the menu alone, as the panes handle
// it.
constexpr MenuItem cmd(int id, const char *text, const char *key = nullptr) { return {K::Command, id, text, key}; }
// Sets the fifth field, which the other helpers leave out; the Sort menu uses it for its choices.
constexpr MenuItem check(int id, const char *text) { return {K::Command, id, text, nullptr, true}; }

// In "~File", the "Open ~Shortcut" row goes down to level 2 and the end() after "None" returns to
// level 1, where "~Close" continues. An identifier may occur twice: CmdPrintMessage is under both
// File and Article, so a search by identifier can meet more than one row. The Sort rows use plain
// numbers, which have no names in ids.h. The array takes its length from the rows, so no count
// needs care when one is added.
constexpr auto kMainMenu = std::to_array<MenuItem>({
    sub("~File"),
    cmd(id::CmdOpenMergeFile, "Open/Merge ~file"),
    cmd(id::CmdOpenDirectory, "~Open directory", "F2"),
    cmd(id::CmdMergeDirectory, "Merge ~directory"),
    sub("Open ~Shortcut", id::MenuOpenShortcut),
    cmd(id::ShortcutNone, "None"),
    end(),
    cmd(id::CmdClose, "~Close"),
    cmd(id::CmdCloseAndOpen, "C~lose and open"),
    cmd(id::CmdSaveDigestAs, "Save Digest ~as"),
    sep(),
    cmd(id::CmdPageSetup, "Page ~setup...", "Ctrl+S"),
    cmd(id::CmdPrinterSetup, "Printer ~Setup...", "Ctrl+P"),
    sub("Print", id::MenuPrint),
    cmd(id::CmdPrintMessage, "~Print current message"),
    cmd(id::CmdPrintThread, "Print current ~thread"),
    end(),
    sep(),
    cmd(id::CmdExpireDatabase, "Expire database"),
    cmd(id::CmdViewErrorLog, "View ~error log"),
    cmd(id::CmdViewQueue, "~View queued messages"),
    cmd(id::CmdSendQueued, "~Send queued messages", "F5"),
    sep(),
    cmd(id::CmdPreferences, "~Preferences"),
    sep(),
    cmd(id::CmdExit, "E~xit", "F3"),
    end(),

    sub("~Digests"),
    cmd(id::ButtonExpand, "Expand"),
    cmd(id::ButtonCollapse, "Collapse"),
    cmd(id::CmdDigestInformation, "Digest ~Information"),
    end(),

    sub("~Thread"),
    cmd(id::CmdExpandDigests, "~Expand digests to the thread level"),
    sep(),
    cmd(id::CmdPreviousThread, "View ~previous thread"),
    cmd(id::CmdPreviousUnreadThread, "View previous unread thread", "Alt+Up"),
    cmd(id::CmdNextThread, "View ~next thread"),
    cmd(id::CmdNextUnreadThread, "View next unread thread", "Alt+Down"),
    sep(),
    cmd(id::CmdMarkThreadRead, "Mark thread as read", "F8"),
    cmd(id::CmdMarkThreadUnread, "Mark thread as unread"),
    cmd(id::CmdDeleteThread, "~Delete thread"),
    sep(),
    cmd(id::CmdPrintThreadFromThreadMenu, "Print current ~thread"),
    end(),

    sub("~Article"),
    cmd(id::CmdCreate, "~Create"),
    cmd(id::CmdFollowup, "~Followup"),
    cmd(id::CmdReply, "~Reply"),
    cmd(id::CmdReplyAndFollowup, "Reply ~and followup"),
    cmd(id::CmdForward, "For~ward"),
    sep(),
    cmd(id::CmdSaveToFile, "~Save to file"),
    cmd(id::CmdAppendToFile, "~Append to file"),
    sep(),
    cmd(id::CmdNextArticle, "View ~next article", "Space"),
    cmd(id::CmdNextUnreadArticle, "View next ~unread article", "Shift+Down"),
    cmd(id::CmdPreviousArticle, "View ~previous article"),
    cmd(id::CmdPreviousUnreadArticle, "View p~revious unread article", "Shift+Up"),
    sep(),
    cmd(id::CmdMarkRead, "Mark as read"),
    cmd(id::CmdMarkUnread, "Mark as unread"),
    sep(),
    cmd(id::CmdPrintMessage, "~Print current message"),
    end(),

    sub("~Edit", id::MenuEdit),
    cmd(id::CmdCopy, "~Copy"),
    cmd(id::CmdSelectAll, "~Select all"),
    cmd(id::CmdRot13, "~ROT 13"),
    cmd(id::CmdDeHtml, "De~Html message"),
    sep(),
    cmd(id::CmdFind, "~Find"),
    end(),

    sub("~Sort"),
    sub("~Primary"),
    check(10130, "By ~Date"),
    check(10131, "By ~Sender"),
    check(10132, "By S~ubject"),
    sep(),
    check(10133, "D~escending"),
    end(),
    sub("S~econdary"),
    check(10135, "By ~Date"),
    check(10136, "By ~Sender"),
    sep(),
    check(10138, "D~escending"),
    end(),
    end(),

    sub("~Window"),
    cmd(id::CmdSaveWindowInfo, "~Save Window info"),
    end(),

    sub("~Help"),
    cmd(id::CmdHelpIndex, "Help ~index"),
    cmd(id::CmdGeneralHelp, "~General help"),
    cmd(id::CmdUsingHelp, "~Using help"),
    cmd(id::CmdKeysHelp, "~Keys help"),
    sep(),
    cmd(id::CmdAbout, "~About"),
    end(),
});

// Keys that act without a menu entry showing them. Space, Enter, Left and
// Right belong to the panes, which turn them into commands themselves.
constexpr auto kAccelerators = std::to_array<Accelerator>({
    {"F2", id::CmdOpenDirectory},
    {"F3", id::CmdExit},
    {"F5", id::CmdSendQueued},
    {"F8", id::CmdMarkThreadRead},
    {"Alt+Up", id::CmdPreviousUnreadThread},
    {"Alt+Down", id::CmdNextUnreadThread},
    {"Shift+Up", id::CmdPreviousUnreadArticle},
    {"Shift+Down", id::CmdNextUnreadArticle},
    {"Ctrl+S", id::CmdPageSetup},
    {"Ctrl+P", id::CmdPrinterSetup},
});

} // namespace

// A view of the constant table, not a copy; it stays valid for the whole run.
std::span<const MenuItem> mainMenu() { return kMainMenu; }
// Likewise a view. The order of these rows has no tie to the order of the menu; a key finds its
// command by the identifier beside it.
std::span<const Accelerator> mainAccelerators() { return kAccelerators; }

} // namespace qm
