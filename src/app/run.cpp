#include "app/run.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/folder_lock.h"
#include "app/hand_over.h"
#include "app/options.h"
#include "app/program_dir.h"
#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/status_reporter.h"
#include "tools/windows/about_box.h"
#include "tools/windows/help_window.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "tools/profile/ini_profile.h"
#include "tools/settings.h"

namespace qm {

namespace {

// For the README: once the first load is shown, opens the tree, shows the
// first message of the longest thread, saves a picture of the window to
// `path` and ends the run.
void takeScreenshotAfterLoad(MainWindow &window, const QString &path)
{
    auto *poll = new QTimer(&window);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, path, poll] {
        if (window.workerBusy())
            return;
        poll->stop();
        window.dispatchCommand(id::ButtonExpand);
        TreeEntry *longest = nullptr;
        for (const auto &digest : window.entryTree().digests())
            for (const auto &thread : digest->children)
                if (longest == nullptr || thread->children.size() > longest->children.size())
                    longest = thread.get();
        if (longest != nullptr && !longest->children.empty())
            window.selectInTree(longest->children.front().get());
        QTimer::singleShot(500, &window, [&window, path] {
            const bool saved = window.grab().save(path);
            std::fprintf(stderr, saved ? "Screenshot saved: %s\n" : "Screenshot not saved: %s\n",
                         path.toLocal8Bit().constData());
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start();
}

} // namespace

int runQuillmere(const std::vector<std::string> &words)
{
    sortState() = SortState{};

    const std::optional<std::string> folder = programDirectory();
    if (!folder) {
        std::fprintf(stderr, "No program folder can be had: set QUILLMERE_HOME to a folder Quillmere may write.\n");
        return 1;
    }

    // Before anything is read or written there: the profile gets first-start
    // values, the status reporter makes the outbox, the database is opened.
    // Held until the run ends.
    const FolderLock folderLock(*folder);
    // The reader that holds the folder takes this start's files, if it
    // answers.
    if (folderLock.outcome() == FolderLock::Outcome::HeldElsewhere
        && handOver(*folder, handOverPaths(firstLoadRequest(words), QDir::currentPath().toStdString())))
        return 0;
    if (!mayRunWith(folderLock)) {
        // Scripts and tests that start the reader can do without the box;
        // the line on the error stream and the status stay.
        if (qgetenv("QUILLMERE_NO_BOX") != "1")
            QMessageBox::warning(nullptr, QStringLiteral("Quillmere"), QString::fromUtf8(kFolderInUseText));
        return 1;
    }

    createSenderList();

    IniProfile profile(profilePath(*folder));
    Settings settings;
    settings.load(profile);

    StatusReporter reporter(*folder + kOutboxFolderName);
    installStatusSink(&reporter);

    MessageDatabase database;
    std::unique_ptr<MainWindow> window;
    // The window library's exceptions that escape are shown once, in a box
    // owned by the main window when there is one, and end the run normally.
    try {
        MainWindow::Services services;
        services.settings = &settings;
        services.profile = &profile;
        services.database = &database;
        services.outboxFolder = *folder + kOutboxFolderName;
        window = std::make_unique<MainWindow>(services);
        reporter.setDisplay(window.get());
        database.setQuestions(window.get());

        // Help: the program's own pages; without them the program runs on.
        QString helpProblem;
        std::unique_ptr<HelpWindow> help = HelpWindow::create(helpFolder(), window.get(), &helpProblem);
        window->setHelpWindow(help.get());

        const LoadRequest first = firstLoadRequest(words);

        if (!database.openAtStartup(*folder + kDatabaseFileName, settings.cacheSize())) {
            database.setQuestions(nullptr);
            reporter.setDisplay(nullptr);
            installStatusSink(nullptr);
            return 1;
        }
        setMessageDatabase(&database);

        // Leaving ends the message loop, whatever other windows (the
        // splash, a box) are still open.
        window->setClosingHandler([&] {
            database.stopExpiry();
            database.closeAtExit();
            QCoreApplication::quit();
        });

        // From here on a later start on this folder hands its files here.
        HandOverServer handOverServer(*folder, [&window](std::vector<std::string> paths) {
            window->openHandedFiles(std::move(paths));
        });

        window->rebuildShortcutMenu();
        window->startLoad(first);
        window->show();
        if (!help) {
            std::fprintf(stderr, "%s\n", helpProblem.toLocal8Bit().constData());
            auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmere"),
                                        QStringLiteral("The help file is missing.  Help is not available!"),
                                        QMessageBox::Ok, window.get());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        const QString screenshot = qEnvironmentVariable("QUILLMERE_SCREENSHOT");
        if (screenshot.isEmpty())
            showSplash(window.get());
        else
            takeScreenshotAfterLoad(*window, screenshot);
        database.startExpiry(settings.expirationDays());
        QApplication::exec();
        window->setHelpWindow(nullptr);
    } catch (const std::exception &e) {
        reporter.setDisplay(nullptr);
        QMessageBox::critical(window.get(), QStringLiteral("Quillmere"), QString::fromLocal8Bit(e.what()));
    }

    database.stopExpiry();
    database.closeAtExit();
    setMessageDatabase(nullptr);
    database.setQuestions(nullptr);
    reporter.setDisplay(nullptr);
    window.reset();
    installStatusSink(nullptr);
    releaseStore();
    return 0;
}

} // namespace qm
