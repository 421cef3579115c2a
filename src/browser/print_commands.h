// The File menu's "Page setup..." and "Printer Setup...": the Page Setup and
// Printing Options dialogs over the run's print settings (which they
// initialise on first use; without a print queue nothing opens).
#pragma once

namespace qm {

class MainWindow;

class PrintCommands {
public:
    explicit PrintCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    MainWindow &window_;
};

} // namespace qm
