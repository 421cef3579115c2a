// Start-up and shutdown of the windowed program.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>

#include "app/run.h"
#include "browser/main_window.h"
#include "ids.h"
#include "support/temp_dir.h"

namespace {

// Gives null until the window is visible; the polling in runAndClose depends on that.
qm::MainWindow *findMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<qm::MainWindow *>(w); main && main->isVisible())
            return main;
    return nullptr;
}

// Runs the program in this process; `inspect` sees the shown main window,
// which is then closed.
int runAndClose(const std::vector<std::string> &words, const std::function<void(qm::MainWindow &)> &inspect)
{
    bool seen = false;
    // Leaving may ask "Are you sure you want to leave?": the answer is Yes.
    QTimer answer;
    // The box runs an event loop of its own, in which timers still fire, so this timer can answer
    // it while the code that opened it is waiting.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                // A box without a Yes button is simply accepted, so that it cannot hold up the
                // run.
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->accept();
            }
    });
    answer.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (qm::MainWindow *main = findMainWindow()) {
            // Stopped before inspect, which may run the event loop and would otherwise be entered
            // again.
            timer.stop();
            seen = true;
            inspect(*main);
            main->close();
        }
    });
    timer.start();
    const int status = qm::runQuillmere(words);
    if (!seen)
        qWarning("the main window never showed");
    // -100 is none of the expected statuses, so a run without a window fails the comparison even
    // if it returned 0.
    return seen ? status : -100;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        tmp_ = std::make_unique<qm::test::TempDir>(true);
        // Set before each test function, so the program does not start on the home folder of an
        // earlier test.
        qputenv("QUILLMERE_HOME", QByteArray::fromStdString(tmp_->file("home")));
    }
    void cleanup()
    {
        qunsetenv("QUILLMERE_HOME");
        tmp_.reset();
    }

    void firstStartShowsTheWindowAndWritesTheProfile()
    {
        // Both are copied out while the window is open, since it must not be used once runAndClose
        // has returned.
        QString title;
        std::optional<qm::LoadRequest> load;
        const int status = runAndClose({"quillmere", "-d", "/mail/lists"}, [&](qm::MainWindow &w) {
            title = w.windowTitle();
            load = w.lastLoadRequest();
        });
        QCOMPARE(status, 0);
        QCOMPARE(title, QStringLiteral("Quillmere"));
        QVERIFY(load.has_value());
        QCOMPARE(load->mode, 0);
        // The last part of the path is taken as a name: "/mail/lists" keeps "/mail/" and gets
        // "*.*" added.
        QCOMPARE(load->spec, std::string("/mail/*.*"));

        const std::string ini = qm::test::readFile(tmp_->file("home/Quillmere.ini"));
        QVERIFY(ini.find("[Quillmere]") != std::string::npos);
        QVERIFY(ini.find("filter-1=*.msg") != std::string::npos);
        QVERIFY(ini.find("cacheSize=10") != std::string::npos);
    }

    void fileWordsAreLoadedAsTheyStand()
    {
        std::optional<qm::LoadRequest> load;
        const std::vector<std::string> words{"quillmere", "/home/me/a.mbox", "b.dig"};
        QCOMPARE(runAndClose(words, [&](qm::MainWindow &w) { load = w.lastLoadRequest(); }), 0);
        QVERIFY(load.has_value());
        QCOMPARE(load->mode, 3);
        // The list includes the program name at index 0.
        QVERIFY(load->words == words);
    }

    void unreadableProfileStillStarts()
    {
        std::filesystem::create_directories(tmp_->file("home/Quillmere.ini")); // a folder, not a file
        QCOMPARE(runAndClose({"quillmere"}, [](qm::MainWindow &) {}), 0);
    }

    void unopenableDatabaseEndsWithStatusOne()
    {
        // A folder that cannot be deleted where the database file must be.
        std::filesystem::create_directories(tmp_->file("home/quillmere.db/inside"));
        QStringList boxes;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
        answer.start();
        // Called directly because no main window is expected; the timer above closes the boxes.
        QCOMPARE(qm::runQuillmere({"quillmere"}), 1);
        // Once for the first open, once for the open after deleting.
        QCOMPARE(boxes, QStringList(2, QStringLiteral("Error opening message database!")));
        const std::string log = qm::test::readFile(tmp_->file("home/qoutbox.fld/error.lst"));
        QVERIFY(log.find("Corrupted message database, recreated!") != std::string::npos);
    }

    void damagedDatabaseIsRecreated()
    {
        std::filesystem::create_directories(tmp_->file("home"));
        qm::test::writeFile(tmp_->file("home/quillmere.db"), std::string(5000, 'x'));
        // runAndClose answers the box about the recreated database.
        QCOMPARE(runAndClose({"quillmere"}, [](qm::MainWindow &w) {
                     QCOMPARE(w.errorIndicator(), qm::id::BitmapSevereError);
                 }),
                 0);
        // 2 * 16384 is 32768, not the 5000 bytes written above, so the damaged file has been
        // replaced.
        QVERIFY(std::filesystem::file_size(tmp_->file("home/quillmere.db")) == 2 * 16384);
    }

    // The real program, as a user starts it.
    void noProgramFolderEndsWithStatusOne()
    {
        // A folder cannot be created below a plain file, so plain-file/sub fails even for a user
        // with all rights.
        qm::test::writeFile(tmp_->file("plain-file"), "x");
        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(tmp_->folder()));
        // setProcessEnvironment replaces the whole environment, so the copy keeps what the program
        // may need, such as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_HOME", QString::fromStdString(tmp_->file("plain-file/sub")));
        // The offscreen platform lets Qt run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUILLMERE_BINARY), {QStringLiteral("-x")});
        QVERIFY(program.waitForFinished(30000));
        // After a crash the exit code means nothing, so a normal exit is checked first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The error stream was opened first, in the current folder.
        QVERIFY(std::filesystem::exists(tmp_->file("quillmere.err")));
    }

private:
    // Held by pointer so that init can give each test function a new folder and cleanup can end it
    // before the next.
    std::unique_ptr<qm::test::TempDir> tmp_;
};

QTEST_MAIN(StartupTest)
#include "startup_qtest.moc"
