/*
 * Carries out the commands that load, merge, close and expire the store or leave the program.
 * Opening and closing are refused while a print runs. File merges, whether chosen in the dialog or
 * passed in as paths, meet in merge, which loads on a worker and refills the tree on the window's
 * side; folders and shortcuts go through the window's startLoad instead. The last folder used is
 * kept in the profile and offered as the next starting place.
 */
#include "browser/file_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/busy_flags.h"
#include "base/profile.h"
#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/outbox.h"
#include "outgoing/windows/shown_text.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "tools/settings.h"

namespace qm {

namespace {

constexpr const char *kOpenRefused = "You cannot open another file until the print is completed!";

std::string withTrailingSlash(std::string path)
{
    // Either kind of slash counts as an ending, and an empty path becomes "/".
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path;
}

} // namespace

bool FileCommands::run(int id)
{
    // Shortcut ids form a range, and the distance from its first id is the position in the
    // settings' list, so ShortcutFirst + 2 opens the third shortcut.
    if (id >= id::ShortcutFirst && id <= id::ShortcutLast) {
        openShortcut(id - id::ShortcutFirst);
        return true;
    }
    switch (id) {
    case id::CmdOpenMergeFile:
        openMergeFile();
        return true;
    case id::CmdOpenDirectory:
        openDirectory(true);
        return true;
    case id::CmdMergeDirectory:
        openDirectory(false);
        return true;
    case id::CmdClose:
        close();
        return true;
    case id::CmdCloseAndOpen:
        closeAndOpen();
        return true;
    case id::CmdExpireDatabase:
        if (window_.services_.database != nullptr)
            window_.services_.database->startExpiry(window_.services_.settings->expirationDays());
        return true;
    case id::CmdExit:
        exit();
        return true;
    default:
        return false;
    }
}

bool FileCommands::printRefuses(const char *text)
{
    if (!printInProgress())
        return false;
    window_.questions_->inform(MainWindow::kTitle, text);
    return true;
}

bool FileCommands::chooseFile(QString &chosen, MainWindow::FileDialogKind kind)
{
    const MainWindow::Services &services = window_.services_;
    std::FILE *err = services.err;
    std::string start;
    std::optional<std::string> drive;
    std::optional<std::string> folder;
    if (services.profile != nullptr) {
        drive = services.profile->readText("LastDriveOpened");
        folder = services.profile->readText("LastDirOpened");
    }
    // Both values must be present, even if one is empty; otherwise the dialog starts in the
    // working directory.
    if (drive && folder) {
        start = *drive + *folder;
    } else {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) != nullptr) {
            start = buffer;
        } else if (err != nullptr) {
            std::fprintf(err, "_getcwd returned NULL, errno: %d\n", errno);
        }
    }
    std::replace(start.begin(), start.end(), '\\', '/');
    start = withTrailingSlash(start);
    if (err != nullptr)
        std::fprintf(err, "filterList: %s\n", start.c_str());
    std::string list = start;
    QStringList patterns;
    const std::vector<std::string> &filters = services.settings->filters();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        // Keeps the folder and its filters below 260 characters before the separator is added.
        // With a 250-character folder, a 10-character filter reaches 260, and it and the filters
        // after it are not offered in the dialog.
        if (filters[i].size() + list.size() >= 260)
            break;
        list += filters[i];
        if (i + 1 < filters.size())
            list += ';';
        patterns << displayText(filters[i]);
    }
    if (err != nullptr)
        std::fprintf(err, "filterList: %s\n", list.c_str());
    chosen = window_.chooseFile_(displayText(start), patterns, kind);
    if (chosen.isEmpty())
        return false;
    std::string &lastFile = window_.lastFile_;
    lastFile = chosen.toStdString();
    if (services.profile != nullptr) {
        // The slash stays with the folder: "/home/a/x" is cut at 7 and gives "/home/a/".
        const std::size_t cut = lastFile.find_last_of('/');
        const std::string directory = cut == std::string::npos ? std::string("/") : lastFile.substr(0, cut + 1);
        // The folder already holds the whole path, so the drive is written empty. It still has to
        // be written, because the stored folder is used above only when both values exist.
        services.profile->writeText("LastDriveOpened", "");
        services.profile->writeText("LastDirOpened", directory);
    }
    return true;
}

void FileCommands::openMergeFile()
{
    if (printRefuses(kOpenRefused))
        return;
    QString chosen;
    if (!chooseFile(chosen, MainWindow::FileDialogKind::Open))
        return;
    merge(0, {chosen.toStdString()});
}

void FileCommands::mergeFiles(std::vector<std::string> paths)
{
    if (paths.empty() || printRefuses(kOpenRefused))
        return;
    // The list takes the shape of a program's arguments, with the name first and the mode as the
    // count: two paths make three specs and mode 3. A file chosen in the dialog goes in alone with
    // mode 0.
    paths.insert(paths.begin(), "quillmere");
    const int mode = static_cast<int>(paths.size());
    merge(mode, std::move(paths));
}

void FileCommands::merge(int mode, std::vector<std::string> specs)
{
    MainWindow &w = window_;
    w.beginWorker({});
    // Its progress shows, and a cancel keeps what was read, as for a load.
    w.loading_ = true;
    w.runOnWorker([&w, mode, specs = std::move(specs)] {
        w.loader_->loadSpecs(mode, specs, true);
        // Window state is touched only in this posted step. The two load flags are cleared even
        // when the window is leaving; the current entry is reset before the refill so that it does
        // not point at an earlier tree.
        w.postToWindow([&w] {
            w.loading_ = false;
            w.loadCancelled_ = false;
            if (w.leaving_)
                return;
            w.currentDigest_ = 1;
            w.currentEntry_ = nullptr;
            w.fillTreeNow(TreeOpenLevel::Closed);
            w.endWorker();
        });
    });
}

void FileCommands::openDirectory(bool replace)
{
    if (printRefuses(kOpenRefused))
        return;
    Profile *profile = window_.services_.profile;
    std::string start;
    // Missing values count as empty here, so without them the dialog gets an empty start, not the
    // working directory.
    if (profile != nullptr)
        start = profile->readText("LastDriveOpened").value_or("") + profile->readText("LastDirOpened").value_or("");
    const QString chosen = window_.chooseDirectory_(displayText(start));
    if (chosen.isEmpty())
        return;
    // The dialog's folder, with its separator: the part up to and
    // including the last one is the folder loaded.
    std::string &lastFile = window_.lastFile_;
    // The added slash makes the cut below keep the chosen folder itself: "/home/a" becomes
    // "/home/a/" and is kept whole, where without it only "/home/" would remain.
    lastFile = withTrailingSlash(chosen.toStdString());
    const std::string directory = lastFile.substr(0, lastFile.find_last_of("/\\") + 1);
    if (profile != nullptr) {
        profile->writeText("LastDriveOpened", "");
        profile->writeText("LastDirOpened", directory);
    }
    window_.startLoad(directory, replace);
}

void FileCommands::openShortcut(int n)
{
    const std::vector<ShortcutEntry> &shortcuts = window_.services_.settings->shortcuts();
    // An id without a configured shortcut does nothing, though run still reports it as handled.
    if (n < 0 || static_cast<std::size_t>(n) >= shortcuts.size())
        return;
    window_.startLoad(shortcuts[static_cast<std::size_t>(n)].path, true);
}

void FileCommands::close()
{
    if (printRefuses("You cannot close until the print is completed!"))
        return;
    window_.clearStore(true);
}

void FileCommands::closeAndOpen()
{
    if (printRefuses(kOpenRefused))
        return;
    MainWindow &w = window_;
    // The open command is handed to clearStore as its follow-up step and not called directly after
    // it.
    w.clearStore(true, [&w] { w.dispatchCommand(id::CmdOpenMergeFile); });
}

void FileCommands::exit()
{
    const MainWindow::Services &services = window_.services_;
    const SettingsAccess &s = *services.settings;
    Questions &questions = *window_.questions_;
    const char *title = MainWindow::kTitle;
    // Each question can end the exit, so nothing is closed until all have been passed. One setting
    // governs both send questions, and the outbox is counted only when that setting is on and no
    // send is running.
    if (sendInProgress() && s.confirmCloseSend()
        && !questions.confirm(title, "A send is in progress.  Exiting at this time will abort the send.  Do you "
                                     "wish to continue?"))
        return;
    if (!sendInProgress() && s.confirmCloseSend() && countQueued(services.outboxFolder) > 0
        && questions.confirm(title, "There are files queued for sending.  Do you wish to send them at this time?")) {
        // Choosing to send gives up this exit; the user has to ask again afterwards. Declining
        // goes on to the next question.
        window_.dispatchCommand(id::CmdSendQueued);
        return;
    }
    if (s.confirmClose() && !questions.confirm(title, "Are you sure you want to leave?"))
        return;
    // A message being written is dropped only when its window agrees.
    if (!window_.closeComposeWindows())
        return;
    window_.leave();
}

} // namespace qm
