// The commands of the program's own windows: the preferences notebook and
// "Save Window info". The main window's info is restored from the profile
// while the window is built.
#pragma once

#include "tools/windows/window_info.h"

namespace qm {

class MainWindow;

class WindowCommands {
public:
    explicit WindowCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

    // The parts of the main window that its info covers.
    MainWindowParts parts();
    // Restores the main window's info from the profile, as far as it goes.
    void restore();
    // Gives the tree, detail and message panes the settings' pane fonts.
    void applyPaneFonts();

private:
    void showPreferences();
    void saveWindowInfo();

    MainWindow &window_;
};

} // namespace qm
