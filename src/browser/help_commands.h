// The Help menu's commands: the pages of the help window and the about box.
// They work while a worker runs.
#pragma once

namespace qm {

class MainWindow;

class HelpCommands {
public:
    explicit HelpCommands(MainWindow &window) : window_(window) {}

    // Whether `id` is one of the family's.
    static bool owns(int id);
    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    MainWindow &window_;
};

} // namespace qm
