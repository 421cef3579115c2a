// What a message or compose window needs of the main window. The main
// window implements it; window tests use a fake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace qm {

class ComposeWindow;
class Profile;
class SettingsAccess;
// An entry of the main window's tree pane. A message window holds one but
// never looks inside: it asks the host for what it shows.
struct TreeEntry;

// What a message window shows of an entry: the body, subject and sender as
// a person reads them (decoded, UTF-8), the date as written.
struct ShownEntry {
    bool isMessage = false;
    std::string body;         // message: its body; groups: empty
    std::string subject;      // thread and message: the thread's subject
    std::string from;         // thread: the list's sender; message: its sender
    std::string_view date;    // message: its date as written; valid while the entry lives
    std::string zone;         // message: its zone number ("-500", "0")
};

class ComposeWindowHost {
public:
    virtual ~ComposeWindowHost() = default;

    virtual const SettingsAccess &settings() const = 0;
    // Runs a command of the main window's dispatcher (a move, a reply, the
    // send of the queue, ...). For the moves: whether the main window's
    // selection moved.
    virtual bool runMainCommand(int command) = 0;
    // The entry selected in the main window's tree pane, or null.
    virtual TreeEntry *selectedTreeEntry() = 0;
    virtual ShownEntry shownEntry(const TreeEntry *entry) const = 0;
    // Whether `entry` is `group` or lies below it (a message of a thread, a
    // thread or message of a digest).
    virtual bool entryWithin(const TreeEntry *entry, const TreeEntry *group) const = 0;
    // Marks a message entry read (counts, icons, database).
    virtual void markRead(TreeEntry *entry) = 0;
    // Child windows: each registers when it opens and unregisters when it
    // closes.
    virtual void registerChildWindow(QWidget *window) = 0;
    virtual void unregisterChildWindow(QWidget *window) = 0;
    // The about box (no countdown) and a panel of the help window.
    virtual void showAbout() = 0;
    virtual void showHelpPanel(int panel) = 0;
    // Where "Save Window info" keeps the window's place, size and splits;
    // none: the window keeps nothing.
    virtual Profile *profile() { return nullptr; }

    // Create, Followup, Reply, Reply and followup or Forward given in a
    // message window: the main window builds the new message, quoting the
    // text the window shows and answering its shown entry.
    virtual void answerFrom(int command, ComposeWindow &window) = 0;
    // The outbox folder, where Send writes spool files.
    virtual std::string outboxFolder() const = 0;
    // A message was queued: the main window counts the queue again.
    virtual void queueChanged() = 0;
    // The file to save or append a window's text to, from the main window's
    // file dialog (which remembers its folder); nothing when cancelled.
    virtual std::optional<std::string> chooseSaveFile(bool append) = 0;
    // "Print": a message window prints its shown entry (`draft` null); a
    // compose window prints its draft, given by its own texts (`entry` null),
    // which the main window copies at once. Without a host that prints,
    // nothing happens.
    virtual void printMessage(const TreeEntry *entry, const ShownEntry *draft)
    {
        (void)entry;
        (void)draft;
    }
};

} // namespace qm
