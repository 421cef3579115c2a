// The Edit menu's "Find": a modal Find window over the entries of the tree
// pane, whose results open as the tree pane's entries do.
#pragma once

namespace qm {

class FindWindow;
class MainWindow;

class FindCommands {
public:
    explicit FindCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

    // A new Find window owned by the main window, shown modally; null (and
    // nothing shown) while the tree pane is empty.
    FindWindow *openFindWindow();

private:
    MainWindow &window_;
};

} // namespace qm
