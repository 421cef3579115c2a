// What a message or compose window needs of the main window. The main
// window implements it; window tests use a fake.
#pragma once

class QWidget;

namespace qm {

class Profile;
class SettingsAccess;
struct TreeEntry;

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
};

} // namespace qm
