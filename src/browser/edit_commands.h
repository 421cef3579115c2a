// The Edit menu's commands on the message pane: copying, selecting all,
// ROT 13 and removing HTML.
#pragma once

namespace qm {

class MainWindow;

class EditCommands {
public:
    explicit EditCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    MainWindow &window_;
};

} // namespace qm
