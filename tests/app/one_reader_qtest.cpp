// One program folder, one reader: a reader or a dump started on a program
// folder that another reader holds is refused and leaves the folder's files
// as they were, unless the running reader takes the new start's files.
#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/error_stream.h"
#include "app/folder_lock.h"
#include "app/hand_over.h"
#include "app/run.h"
#include "browser/main_window.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const QString kFolderInUse = QString::fromUtf8(qm::kFolderInUseText);

// Every file and folder below `folder`, a line each: its path and, for a
// file, its size and a digest of its bytes.
QString snapshot(const fs::path &folder)
{
    QStringList entries;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        QString line = QString::fromStdString(fs::relative(entry.path(), folder).string());
        if (entry.is_directory()) {
            line += QStringLiteral("/");
        } else {
            const QByteArray bytes = QByteArray::fromStdString(qm::test::readFile(entry.path().string()));
            line += QStringLiteral(" %1 bytes %2")
                        .arg(bytes.size())
                        .arg(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        }
        entries << line;
    }
    entries.sort();
    return entries.join(QLatin1Char('\n'));
}

bool hasLine(const std::string &text, const QString &line)
{
    return QString::fromStdString(text).split(QLatin1Char('\n')).contains(line);
}

// A socket file as a reader that crashed leaves it: bound, then closed
// without being removed; connecting to it is refused.
bool leaveStaleSocket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && fs::is_socket(path);
}

// True once a reader listens on `path`.
bool acceptsConnections(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

// Points this process's standard error at a file while it lives, as main
// does for the reader, and back where it was after.
class ErrorStreamCapture {
public:
    explicit ErrorStreamCapture(const std::string &path) : saved_(::dup(STDERR_FILENO))
    {
        if (saved_ < 0 || !qm::reopenErrorStream(path.c_str()))
            qFatal("standard error cannot be captured");
    }
    ~ErrorStreamCapture()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    ErrorStreamCapture(const ErrorStreamCapture &) = delete;
    ErrorStreamCapture &operator=(const ErrorStreamCapture &) = delete;

private:
    int saved_;
};

// A real program started in a working folder of its own, with the offscreen
// platform and `home` as its program folder; ended when the object goes,
// however the test went.
class Program {
public:
    Program(const QString &binary, const QStringList &arguments, const std::string &folder,
            const std::string &home, bool noBox = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLMERE_HOME"), QString::fromStdString(home));
        if (noBox)
            env.insert(QStringLiteral("QUILLMERE_NO_BOX"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(folder));
        process_.start(binary, arguments);
    }
    ~Program()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    QProcess &process() { return process_; }

    // The exit status, or -1 when it did not end normally within the bound.
    int finish()
    {
        if (!process_.waitForFinished(60000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }

    // Stops the process (SIGSTOP) and waits, bounded, until the system says
    // it is stopped.
    bool freeze()
    {
        const pid_t pid = static_cast<pid_t>(process_.processId());
        if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
            return false;
        const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
        return QTest::qWaitFor(
            [&] {
                // "pid (name) S ...": the state follows the name's closing parenthesis.
                const std::string stat = qm::test::readFile(statPath);
                const std::size_t close = stat.rfind(')');
                return close != std::string::npos && stat.compare(close, 3, ") T") == 0;
            },
            10000);
    }

private:
    QProcess process_;
};

} // namespace

class OneReaderTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        tmp_ = std::make_unique<qm::test::TempDir>(true);
        home_ = tmp_->file("home");
        fs::create_directories(home_);
    }
    void cleanup()
    {
        qunsetenv("QUILLMERE_HOME");
        qunsetenv("QUILLMERE_NO_BOX");
        tmp_.reset();
    }

    void refusedInProcessLeavesTheFolderAlone_data()
    {
        QTest::addColumn<bool>("box");
        QTest::newRow("with the box") << true;
        QTest::newRow("QUILLMERE_NO_BOX=1") << false;
    }

    // The refused reader is this test's; the folder's lock is held here.
    void refusedInProcessLeavesTheFolderAlone()
    {
        QFETCH(bool, box);
        qputenv("QUILLMERE_HOME", QByteArray::fromStdString(home_));
        if (!box)
            qputenv("QUILLMERE_NO_BOX", "1");
        // A database and a journal that an open would roll back and delete.
        qm::test::writeFile(home_ + "/quillmere.db", std::string(40000, 'D'));
        qm::test::writeFile(home_ + "/quillmere.db-journal", "QMBTJRN1" + std::string(100, 'J'));
        const QString before = snapshot(home_);
        const qm::FolderLock holder(home_);
        QCOMPARE(holder.outcome(), qm::FolderLock::Outcome::Held);

        // Boxes are answered (Yes where there is one, so that a window shown
        // by mistake can close); a main window is closed, which ends the run.
        QStringList boxes;
        bool windowShown = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << shown->windowTitle() + QStringLiteral(": ") + shown->text();
                if (QAbstractButton *yes = shown->button(QMessageBox::Yes))
                    yes->click();
                else
                    shown->accept();
                return;
            }
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *main = qobject_cast<qm::MainWindow *>(w); main && main->isVisible()) {
                    windowShown = true;
                    main->close();
                }
        });
        answer.start();

        int status = -1;
        {
            const ErrorStreamCapture capture(tmp_->file("quillmere.err"));
            status = qm::runQuillmere({"quillmere"});
        }
        QCOMPARE(status, 1);
        QVERIFY(!windowShown);
        QCOMPARE(boxes, box ? QStringList{QStringLiteral("Quillmere: ") + kFolderInUse} : QStringList{});
        QVERIFY(hasLine(qm::test::readFile(tmp_->file("quillmere.err")), kFolderInUse));
        QCOMPARE(snapshot(home_), before);
    }

    // Real processes: a running reader, then the dump on its database and a
    // second reader on its folder.
    void runningReaderKeepsOutTheDumpAndASecondReader()
    {
        for (const char *folder : {"first", "second", "mail"})
            fs::create_directories(tmp_->file(folder));
        writeNote();
        const std::string database = home_ + "/quillmere.db";

        Program first(QStringLiteral(QUILLMERE_BINARY), {}, tmp_->file("first"), home_);
        // The database is opened after the lock is taken.
        QVERIFY(QTest::qWaitFor(
            [&] { return fs::exists(database) || first.process().state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(fs::exists(database), qm::test::readFile(tmp_->file("first/quillmere.err")).c_str());
        QCOMPARE(qm::FolderLock(home_).outcome(), qm::FolderLock::Outcome::HeldElsewhere);
        // Frozen, whatever changes in the folder from here on is the refused
        // programs' doing.
        QVERIFY(first.freeze());
        const QString before = snapshot(home_);

        Program dump(QStringLiteral(QUILLMERE_DUMP),
                     {QStringLiteral("--db"), QString::fromStdString(database), QStringLiteral("note.msg")},
                     tmp_->file("mail"), home_);
        QCOMPARE(dump.finish(), 1);
        QCOMPARE(dump.process().readAllStandardOutput(), QByteArray());
        QVERIFY2(hasLine(dump.process().readAllStandardError().toStdString(), kFolderInUse),
                 "the dump did not say why it was refused");

        // Without the box: it would wait for a click that no one gives.
        Program second(QStringLiteral(QUILLMERE_BINARY), {}, tmp_->file("second"), home_, true);
        QCOMPARE(second.finish(), 1);
        QVERIFY(hasLine(qm::test::readFile(tmp_->file("second/quillmere.err")), kFolderInUse));

        QCOMPARE(snapshot(home_), before);
    }

    void secondStartHandsItsFilesToTheRunningReader_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a file named from its folder") << QStringList{QStringLiteral("note.msg")};
        QTest::newRow("no file: the running reader is raised") << QStringList{};
    }

    // Real processes: a running reader, then a second start on its folder
    // with a file, which the first loads while the second ends with 0.
    void secondStartHandsItsFilesToTheRunningReader()
    {
        QFETCH(QStringList, arguments);
        for (const char *folder : {"first", "mail"})
            fs::create_directories(tmp_->file(folder));
        writeNote();
        const std::string socket = home_ + "/" + qm::kHandOverSocketName;
        QVERIFY(leaveStaleSocket(socket));
        QVERIFY(!acceptsConnections(QString::fromStdString(socket)));

        Program first(QStringLiteral(QUILLMERE_BINARY), {}, tmp_->file("first"), home_);
        const std::string firstErr = tmp_->file("first/quillmere.err");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return first.process().state() == QProcess::NotRunning
                             || acceptsConnections(QString::fromStdString(socket));
                     },
                     60000),
                 "the first reader does not listen");
        QVERIFY2(first.process().state() == QProcess::Running, qm::test::readFile(firstErr).c_str());

        Program second(QStringLiteral(QUILLMERE_BINARY), arguments, tmp_->file("mail"), home_, true);
        QCOMPARE(second.finish(), 0);
        QVERIFY(!hasLine(qm::test::readFile(tmp_->file("mail/quillmere.err")), kFolderInUse));

        if (!arguments.isEmpty()) {
            // Named absolutely, from the second start's folder.
            const QString scanned = QStringLiteral("Scanning ")
                + QString::fromStdString((fs::canonical(tmp_->file("mail")) / "note.msg").string());
            QVERIFY2(QTest::qWaitFor([&] { return hasLine(qm::test::readFile(firstErr), scanned); }, 60000),
                     qm::test::readFile(firstErr).c_str());
        }
        QCOMPARE(first.process().state(), QProcess::Running);
    }

private:
    // The one message the reader is given to load: mail/note.msg.
    void writeNote()
    {
        qm::test::writeFile(tmp_->file("mail/note.msg"), "From: someone@example.com\n"
                                                         "Subject: Note\n"
                                                         "Date: Thu, 8 Mar 2001 11:00:00 +0000\n"
                                                         "\n"
                                                         "Text.\n");
    }

    std::unique_ptr<qm::test::TempDir> tmp_;
    std::string home_;
};

QTEST_MAIN(OneReaderTest)
#include "one_reader_qtest.moc"
