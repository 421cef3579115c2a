// A main window for the browser tests, in a temporary folder of its own that
// is the current folder while it lives: settings that start as on a first
// start, a profile held in memory, optionally a message database, an outbox
// folder, and questions that record every box. Tests derive from it for
// their own helpers or use it as it is.
//
// Layout of the folder `dir`: "mail" for the mail to read (a copy of a
// samples folder, or an empty folder to fill), the outbox folder,
// "home/quillmere.db" for the database and "process.txt" for the process
// list.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/main_window.h"
#include "browser/tree/tree_entry.h"
#include "fakes/memory_profile.h"
#include "fakes/recording_questions.h"
#include "store/message_db.h"
#include "store/records.h"
#include "support/temp_dir.h"
#include "tools/settings.h"

namespace qm::test {

class ReaderWindow;

// What differs between the readers of the tests.
struct ReaderWindowOptions {
    // A folder copied as dir/mail; none when null. The samples' path is the
    // test's own (QM_SAMPLES where the target defines it).
    const char *samples = nullptr;
    // An empty dir/mail for `prepare` to fill; ignored with `samples`.
    bool emptyMail = false;
    // The outbox folder under dir, created before the window.
    std::string outbox = "home/qoutbox.fld";
    // The settings' confirmClose; the first-start value when nullopt.
    std::optional<bool> confirmClose = false;
    // Opens dir/home/quillmere.db and makes it the message database of the
    // program; the window is handed it.
    bool database = true;
    // Hands the window the profile.
    bool profile = true;
    // Runs once the folders exist and the settings hold their first-start
    // values, before the database is opened and the window is made: mail
    // files, further settings.
    std::function<void(ReaderWindow &)> prepare = {};
};

class ReaderWindow {
public:
    using Options = ReaderWindowOptions;

    explicit ReaderWindow(Options options = {}) : outbox(dir.file(options.outbox)), hasDatabase_(options.database)
    {
        if (options.samples != nullptr)
            std::filesystem::copy(options.samples, dir.file("mail"));
        else if (options.emptyMail)
            std::filesystem::create_directories(dir.file("mail"));
        std::filesystem::create_directories(outbox);
        settings.edit() = qm::firstStartValues();
        if (options.confirmClose)
            settings.edit().confirmClose = *options.confirmClose;
        if (options.prepare)
            options.prepare(*this);
        if (hasDatabase_) {
            database.open(dir.file("home/quillmere.db"), 10, false);
            qm::setMessageDatabase(&database);
        }
        qm::MainWindow::Services services;
        services.settings = &settings;
        if (options.profile)
            services.profile = &profile;
        if (hasDatabase_)
            services.database = &database;
        services.outboxFolder = outbox;
        services.err = nullptr;
        services.processList = dir.file("process.txt");
        window = std::make_unique<qm::MainWindow>(services);
        window->setQuestions(&questions);
    }
    ~ReaderWindow()
    {
        window.reset();
        if (hasDatabase_) {
            qm::setMessageDatabase(nullptr);
            database.close();
        }
        qm::releaseStore();
    }
    ReaderWindow(const ReaderWindow &) = delete;
    ReaderWindow &operator=(const ReaderWindow &) = delete;

    // Loads every file of dir/mail, the mailbox without a known extension
    // too, in place of what was loaded, and waits for the loading thread.
    // False when the wait failed the test.
    bool load(int timeoutMs = 5000)
    {
        startLoad();
        return waitForLoad(timeoutMs);
    }
    void startLoad() { window->startLoad(dir.file("mail") + "/*.*", true); }
    // Waits up to `timeoutMs` for the loading thread to finish; false, the
    // test failed, when it did not.
    bool waitForLoad(int timeoutMs = 5000)
    {
        bool finished = false;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!window->workerBusy(), timeoutMs);
            finished = true;
        }();
        return finished;
    }

    // The first digest whose label holds `part`.
    qm::TreeEntry *digestNamed(const std::string &part)
    {
        for (const auto &d : window->entryTree().digests())
            if (d->text.find(part) != std::string::npos)
                return d.get();
        return nullptr;
    }

    // The texts of the boxes shown, in order.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : questions.boxes())
            texts << QString::fromStdString(box.text);
        return texts;
    }

    // The window's child windows of type W, in the order they opened.
    template <typename W> std::vector<W *> childWindowsOf() const
    {
        std::vector<W *> found;
        for (const QPointer<QWidget> &w : window->childWindows())
            if (auto *typed = qobject_cast<W *>(w.data()))
                found.push_back(typed);
        return found;
    }

    qm::test::TempDir dir{true};
    std::string outbox; // the outbox folder
    qm::test::MemoryProfile profile;
    qm::Settings settings;
    qm::MessageDatabase database;
    qm::test::RecordingQuestions questions;
    std::unique_ptr<qm::MainWindow> window;

private:
    bool hasDatabase_;
};

} // namespace qm::test
