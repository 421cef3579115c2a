// The File menu's commands: opening and merging a file or a directory,
// opening a shortcut, closing, closing and opening, expiring the database
// and leaving. The file and directory dialogs start in the folder last
// opened and remember the folder chosen.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "browser/main_window.h"

namespace qm {

class MainWindow;

class FileCommands {
public:
    explicit FileCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

    // The file dialog: starts in the folder last used, offers the file
    // filters of the settings, and remembers the chosen file's folder.
    // False when cancelled.
    bool chooseFile(QString &chosen, MainWindow::FileDialogKind kind);

    // Merges files (a name with "*" is a pattern) into what is loaded, as
    // Open/Merge file does with the file chosen.
    void mergeFiles(std::vector<std::string> paths);

private:
    void openMergeFile();
    // Loads `specs` as Loader::loadSpecs does, quietly, on the worker
    // thread, and fills the tree.
    void merge(int mode, std::vector<std::string> specs);
    void openDirectory(bool replace);
    void openShortcut(int n);
    void close();
    void closeAndOpen();
    void exit();
    // True, after telling the user, while a print runs.
    bool printRefuses(const char *text);

    MainWindow &window_;
};

} // namespace qm
