// The Sort menu's commands: the primary and secondary keys and their
// directions. A sort runs on a worker and refills the tree.
#pragma once

namespace qm {

class MainWindow;

class SortCommands {
public:
    explicit SortCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    MainWindow &window_;
};

} // namespace qm
