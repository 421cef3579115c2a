// Moving through the tree and changing it: the next and previous article
// and thread moves, marking read and unread, deleting a thread, expanding
// and collapsing (all entries, the digests, the selected entry) and opening
// the selected entry in message windows.
#pragma once

namespace qm {

class MainWindow;

class NavigationCommands {
public:
    explicit NavigationCommands(MainWindow &window) : window_(window) {}

    // The next and previous article and thread moves and the deletion of a
    // thread: the commands that move the tree's selection.
    static bool movesSelection(int id);
    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    void openSelected();

    MainWindow &window_;
};

} // namespace qm
