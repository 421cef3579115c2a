// Starting new messages: Create, Followup, Reply, Reply and followup and
// Forward, given in the main window (quoting the message pane) or in a
// message window (quoting its text, answering the message it shows).
#pragma once

#include <string>

namespace qm {

class ComposeWindow;
class MainWindow;
struct TreeEntry;

class ComposeCommands {
public:
    explicit ComposeCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);
    // The same commands given in the message window `from`.
    void answerFrom(int id, ComposeWindow &from);

private:
    // The entry the commands read: the tree's selection, made current.
    TreeEntry *currentEntry();

    MainWindow &window_;
};

} // namespace qm
