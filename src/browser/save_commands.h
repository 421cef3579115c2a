// Saving from the main window: a message to a new file ("Save to file"),
// appended to a file ("Append to file"), or a whole list as one digest file
// that opens again to the same messages ("Save Digest as").
#pragma once

namespace qm {

class MainWindow;
struct TreeEntry;

class SaveCommands {
public:
    explicit SaveCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    void saveDigest();
    void saveMessage(bool append);
    // The message to save: the detail pane's selected one, else the tree's
    // selection when that is a message; null when there is none.
    TreeEntry *messageToSave();

    MainWindow &window_;
};

} // namespace qm
