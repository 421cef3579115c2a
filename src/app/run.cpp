#include "app/run.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/options.h"
#include "app/program_dir.h"
#include "browser/main_window.h"
#include "outgoing/status_reporter.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "tools/profile/ini_profile.h"
#include "tools/settings.h"

namespace qm {

int runQuillmere(const std::vector<std::string> &words)
{
    sortState() = SortState{};

    const std::optional<std::string> folder = programDirectory();
    if (!folder) {
        std::fprintf(stderr, "No program folder can be had: set QUILLMERE_HOME to a folder Quillmere may write.\n");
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
        window = std::make_unique<MainWindow>();
        reporter.setDisplay(window.get());
        database.setQuestions(window.get());

        const LoadRequest first = firstLoadRequest(words);

        if (!database.openAtStartup(*folder + kDatabaseFileName, settings.cacheSize())) {
            database.setQuestions(nullptr);
            reporter.setDisplay(nullptr);
            installStatusSink(nullptr);
            return 1;
        }
        setMessageDatabase(&database);

        window->setClosingHandler([&] {
            settings.save(profile);
            database.stopExpiry();
            database.close();
        });

        window->startLoad(first);
        window->show();
        database.startExpiry(settings.expirationDays());
        QApplication::exec();
    } catch (const std::exception &e) {
        reporter.setDisplay(nullptr);
        QMessageBox::critical(window.get(), QStringLiteral("Quillmere"), QString::fromLocal8Bit(e.what()));
    }

    database.stopExpiry();
    database.close();
    setMessageDatabase(nullptr);
    database.setQuestions(nullptr);
    reporter.setDisplay(nullptr);
    window.reset();
    installStatusSink(nullptr);
    releaseStore();
    return 0;
}

} // namespace qm
