// The main window's outgoing-mail commands: "Send queued messages" with its
// settings check and its run on a worker thread (delivery by the external
// program and by SMTP, in the clear and over STARTTLS with a login asked for
// in the password dialog, one run at a time, exit during a run), and the
// queue and error log windows they open.
#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QListWidget>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/busy_flags.h"
#include "base/status.h"
#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/external_program.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/spool_file.h"
#include "outgoing/status_reporter.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/error_log_window.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/password_prompt.h"
#include "outgoing/windows/queue_window.h"
#include "store/records.h"
#include "support/password_dialog_answer.h"
#include "support/reader_window.h"
#include "support/scripted_smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "tools/settings.h"

namespace id = qm::id;

namespace {

// A main window over an outbox in a temporary folder, with settings that
// pass the queue check (an identity and SMTP to a local server); its boxes
// are recorded and answered.
struct Reader : qm::test::ReaderWindow {
    // No database and no profile are set up, as these tests need only the outbox folder and the
    // settings. The function that fills in the settings is static because it gets the window as
    // its argument.
    Reader() : ReaderWindow({.outbox = "qoutbox.fld", .database = false, .profile = false, .prepare = prepare}) {}

    static void prepare(ReaderWindow &r)
    {
        qm::SettingsValues &v = r.settings.edit();
        v.confirmCloseSend = false;
        // The two flags choose between SMTP and the external program. A test that wants the other
        // way of delivery has to flip both.
        v.smtpButton = true;
        v.externalProgButton = false;
        // Port 25 only has to get past the settings check. Tests that really connect replace it
        // with the port of their own scripted server.
        v.serverStr = "127.0.0.1";
        v.portStr = "25";
        v.fromName = "Ann Angler";
        v.fromEmail = "ann@example.org";
    }

    // A queued message to `server` for two recipients.
    void queue(const std::string &name, const std::string &subject, const std::string &server = "127.0.0.1")
    {
        qm::SpoolFile spool;
        spool.server = server;
        // Both recipients share one spool file, so a run is expected to make one SMTP delivery
        // with two recipients, not two deliveries.
        spool.recipients = {"bob@example.org", "cy@example.org"};
        spool.envelopeSender = "ann@example.org";
        spool.subject = subject;
        spool.message = "From: ann@example.org\r\nSubject: " + subject + "\r\n\r\nHello\r\n";
        // A failed comparison marks the test as failed but returns from this helper only, so the
        // calling test goes on to its next line.
        QCOMPARE(qm::writeSpoolFile(outbox, name, spool), qm::SpoolWrite::Written);
    }
    // A message counts as queued while its spool file exists. The tests use this to see that
    // delivery or deletion removed the file, or that a refused or stopped run kept it.
    bool queued(const std::string &name) const { return std::filesystem::exists(outbox + "/" + name); }
};

// Installs a status sink for its lifetime.
struct InstalledSink {
    // The sink is not owned and has to outlive this object. Declaring the sink first ensures that,
    // since locals are destroyed in reverse order.
    explicit InstalledSink(qm::StatusSink *sink) { qm::installStatusSink(sink); }
    // This sets the sink to none instead of bringing back an earlier one, so two of these objects
    // should not be nested.
    ~InstalledSink() { qm::installStatusSink(nullptr); }
};

// Builds the text expected in the queue field, with its leading blank. Only 1 takes the singular:
// 0 gives " 0 messages queued" and 2 gives " 2 messages queued".
QString queueText(int n)
{
    return n == 1 ? QStringLiteral(" 1 message queued") : QStringLiteral(" %1 messages queued").arg(n);
}

} // namespace

// Every test makes its own window and outbox, but the send-in-progress flag and the status sink
// belong to the whole process. A test that starts a run therefore has to see it end.
class SendCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void sendWithIncompleteSettingsShowsWhatIsMissing_data()
    {
        QTest::addColumn<QString>("missing");
        // The enum value travels through the test table as an int and is cast back where the
        // expected text is looked up.
        QTest::addColumn<int>("problem");
        QTest::newRow("no SMTP server") << QStringLiteral("server") << int(qm::QueueProblem::NoSmtpServer);
        QTest::newRow("no external program") << QStringLiteral("program") << int(qm::QueueProblem::NoExternalProgram);
        QTest::newRow("no sender address") << QStringLiteral("identity") << int(qm::QueueProblem::NoIdentity);
    }
    // Each row takes one needed value out of settings that are otherwise complete. The command
    // then has to show the one matching box, start no run and leave the message in the queue.
    void sendWithIncompleteSettingsShowsWhatIsMissing()
    {
        QFETCH(QString, missing);
        QFETCH(int, problem);
        Reader r;
        qm::SettingsValues &v = r.settings.edit();
        if (missing == QLatin1String("server")) {
            v.serverStr.clear();
        } else if (missing == QLatin1String("program")) {
            // The external program has to be chosen first, because an empty program setting
            // matters only for that way of delivery.
            v.smtpButton = false;
            v.externalProgButton = true;
            v.externalProg.clear();
        } else {
            v.fromEmail.clear();
        }
        // With a message waiting, the settings are the only reason left for the command to send
        // nothing.
        r.queue("AAA1.spl", "One");
        r.window->dispatchCommand(id::CmdSendQueued);
        const auto boxes = r.questions.boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes.front().title, std::string("Quillmere"));
        // The expected text comes from queueProblemText, so the test pins down which problem is
        // reported and not how it is worded.
        QCOMPARE(boxes.front().text,
                 std::string(qm::queueProblemText(static_cast<qm::QueueProblem>(problem))));
        QVERIFY(!qm::sendInProgress());
        QVERIFY(r.queued("AAA1.spl"));
    }

    void viewCommandsOpenOneWindowEach_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("queueWindow");
        QTest::newRow("View queued messages") << id::CmdViewQueue << true;
        QTest::newRow("View error log") << id::CmdViewErrorLog << false;
    }
    // The total is checked as well as the count of each type, so an extra window of either kind,
    // or of another kind, would be noticed.
    void viewCommandsOpenOneWindowEach()
    {
        QFETCH(int, command);
        QFETCH(bool, queueWindow);
        Reader r;
        r.queue("AAA1.spl", "One");
        r.window->dispatchCommand(command);
        QCOMPARE(r.window->childWindows().size(), std::size_t(1));
        QCOMPARE(r.childWindowsOf<qm::QueueWindow>().size(), std::size_t(queueWindow ? 1 : 0));
        QCOMPARE(r.childWindowsOf<qm::ErrorLogWindow>().size(), std::size_t(queueWindow ? 0 : 1));
        QVERIFY(r.window->childWindows().front()->isVisible());
        QVERIFY(r.window->childWindows().front()->parentWidget() == r.window.get());
    }

    void theErrorButtonOpensTheLogAndResetsTheIndicator()
    {
        Reader r;
        // The order of these locals matters. The guard goes first and removes the sink, then the
        // reporter goes, and last the window that the reporter was given.
        qm::StatusReporter reporter(r.outbox, r.window.get());
        const InstalledSink installed(&reporter);
        // The report passes through the installed sink to the reporter, which marks the main
        // window and makes the entry that the log window lists below.
        qm::reportStatus(1, "Unable to process file: /mail/x");
        QCOMPARE(r.window->errorIndicator(), id::BitmapError);

        auto *button = r.window->findChild<QToolButton *>(QStringLiteral("errorLogButton"));
        QVERIFY(button != nullptr);
        button->click();
        const auto logs = r.childWindowsOf<qm::ErrorLogWindow>();
        QCOMPARE(logs.size(), std::size_t(1));
        QCOMPARE(logs.front()->list()->count(), 1);
        // Only the end of the entry is compared. What stands before " : " is left open.
        QVERIFY(logs.front()->list()->item(0)->text().endsWith(QStringLiteral(" : Unable to process file: /mail/x")));
        QCOMPARE(r.window->errorIndicator(), id::BitmapNoError);
        // The log window is still open here, and a new error has to set the indicator again all
        // the same.
        qm::reportStatus(1, "again");
        QCOMPARE(r.window->errorIndicator(), id::BitmapError);
    }

    void deletingInTheQueueWindowUpdatesTheQueueField()
    {
        Reader r;
        r.queue("AAA1.spl", "One");
        r.queue("AAA2.spl", "Two");
        r.queue("AAA3.spl", "Three");
        // The helper writes spool files behind the window's back, so the field has to be refreshed
        // by hand before its first check.
        r.window->showQueueCount();
        QCOMPARE(r.window->queueText(), queueText(3));
        r.window->dispatchCommand(id::CmdViewQueue);
        const auto windows = r.childWindowsOf<qm::QueueWindow>();
        QCOMPARE(windows.size(), std::size_t(1));
        qm::QueueWindow *queue = windows.front();
        // Rows count from 0, so row 1 is AAA2.spl. ClearAndSelect drops any earlier selection,
        // which keeps the deletion to this one message.
        queue->list()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        queue->deleteSelected(); // asks the main window's questions, answered Yes
        QCOMPARE(r.boxTexts(), QStringList{QString::fromLatin1(qm::QueueWindow::kDeleteQuestion)});
        QVERIFY(r.queued("AAA1.spl") && !r.queued("AAA2.spl") && r.queued("AAA3.spl"));
        // The test does not call showQueueCount again, so the new count has to come from the
        // deletion in the queue window.
        QCOMPARE(r.window->queueText(), queueText(2));
    }

    void aSendRunDeliversByTheExternalProgram()
    {
        Reader r;
        qm::SettingsValues &v = r.settings.edit();
        v.smtpButton = false;
        v.externalProgButton = true;
        const std::string delivered = r.dir.file("delivered.txt");
        // The command appends the message file and then the envelope address to one file, so
        // repeated runs of it add up instead of overwriting each other. The echo runs only if cat
        // succeeded, and the quoting keeps the path a single shell word.
        v.externalProg = "cat %f >> " + qm::shellQuoted(delivered) + " && echo %e >> " + qm::shellQuoted(delivered);
        r.queue("AAA1.spl", "One");
        r.window->showQueueCount();
        QCOMPARE(r.window->queueText(), queueText(1));

        r.window->dispatchCommand(id::CmdSendQueued);
        // The run is on a worker thread, so the field changes only later. The retrying comparison
        // keeps the event loop going until then, where a plain one would fail at once.
        QTRY_COMPARE(r.window->queueText(), queueText(0));
        QVERIFY(!r.queued("AAA1.spl"));
        QVERIFY(!qm::sendInProgress());
        const std::string text = qm::test::readFile(delivered);
        QVERIFY(text.find("Subject: One\r\n\r\nHello\r\n") != std::string::npos);
        // Each address has to be followed directly by a newline, which one echo of both on a
        // single line would not give for the first.
        QVERIFY(text.find("bob@example.org\n") != std::string::npos);
        QVERIFY(text.find("cy@example.org\n") != std::string::npos);
        QVERIFY(r.questions.boxes().empty());
    }

    void aSendRunDeliversBySmtp()
    {
        // The server is made before the window, so it is destroyed after it and is still there
        // while the window shuts down. Its port goes into the settings before the command is sent.
        qm::test::ScriptedSmtpServer server;
        QVERIFY(server.listening());
        Reader r;
        r.settings.edit().portStr = std::to_string(server.port());
        r.queue("AAA1.spl", "One");
        r.queue("AAA2.spl", "Two");
        r.window->showQueueCount();
        QCOMPARE(r.window->queueText(), queueText(2));

        r.window->dispatchCommand(id::CmdSendQueued);
        // The wait may take up to 20 seconds, as two messages have to pass through a real socket.
        // The macro returns as soon as the count is right.
        QTRY_COMPARE_WITH_TIMEOUT(r.window->queueText(), queueText(0), 20000);
        const auto deliveries = server.deliveries();
        QCOMPARE(deliveries.size(), std::size_t(2));
        QCOMPARE(deliveries[0].recipients, (std::vector<std::string>{"bob@example.org", "cy@example.org"}));
        // Deliveries are expected in the order of the file names, AAA1.spl before AAA2.spl.
        QVERIFY(deliveries[0].data.find("Subject: One\r\n") != std::string::npos);
        QVERIFY(deliveries[1].data.find("Subject: Two\r\n") != std::string::npos);
        QVERIFY(!qm::sendInProgress());
    }

    // A submission server that wants STARTTLS and a login: the password is
    // asked for once, in the dialog, and the message goes under TLS; the
    // password is written nowhere.
    void aSendRunLogsInOverStartTls()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no keyring: the dialog asks
        // The keys get a folder of their own, apart from the window's folder, which is searched
        // for the password at the end.
        qm::test::TempDir keys;
        const qm::test::TestCertificates certificates(keys.path().string());
        QVERIFY(certificates.made());
        // The password has a blank and a two-byte UTF-8 letter, so both must survive the way from
        // the dialog to the server. The second escape ends before the r, which is not a
        // hexadecimal digit.
        const std::string password = "pass w\xC3\xB6rd";
        qm::test::ScriptedSmtpServer::Options options;
        // A hyphen after 250 means that more lines follow, and the blank in the last line ends the
        // reply. STARTTLS has to be listed for the client to find it.
        options.replies["EHLO"] = "250-test\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
        options.certFile = certificates.valid.certFile;
        options.keyFile = certificates.valid.keyFile;
        options.authUser = "ann";
        options.authPassword = password;
        qm::test::ScriptedSmtpServer server(options);
        QVERIFY(server.listening());
        Reader r;
        qm::SettingsValues &v = r.settings.edit();
        v.portStr = std::to_string(server.port());
        v.smtpSecurity = qm::SmtpSecurityStartTls;
        v.smtpUseLogin = true;
        v.smtpUser = "ann";
        // The server's certificate comes from the test's own authority, so the client is given
        // that authority's file to check it against.
        v.smtpCaFile = certificates.caFile;
        r.queue("AAA1.spl", "One");
        r.window->showQueueCount();
        QCOMPARE(r.window->queueText(), queueText(1));

        // The answering helper has to be in place before the command, because the dialog comes up
        // while the run is under way.
        qm::test::PasswordDialogAnswer answer(password);
        r.window->dispatchCommand(id::CmdSendQueued);
        QTRY_COMPARE_WITH_TIMEOUT(r.window->queueText(), queueText(0), 20000);
        // The flag is waited for separately from the queue field. Stopping the helper only after
        // the run has ended means that a second password request would still be counted.
        QTRY_VERIFY(!qm::sendInProgress());
        answer.stop();
        QCOMPARE(answer.asked(), 1);

        const auto sessions = server.sessions();
        QCOMPARE(sessions.size(), std::size_t(1));
        QCOMPARE(sessions[0].loggedIn, std::string("ann"));
        // The value is greater than 0 when the session went over to TLS. This also keeps the index
        // in the next check from going below zero.
        QVERIFY(sessions[0].tlsFrom > 0);
        // tlsFrom is the index of the first command under TLS, so the one before it has to be
        // STARTTLS. With the commands EHLO, STARTTLS, EHLO it would be 2, and commands[1] is
        // compared.
        QCOMPARE(sessions[0].commands[static_cast<std::size_t>(sessions[0].tlsFrom) - 1], std::string("STARTTLS"));
        const auto deliveries = server.deliveries();
        QCOMPARE(deliveries.size(), std::size_t(1));
        QVERIFY(deliveries[0].data.find("Subject: One\r\n") != std::string::npos);
        // The walk covers every regular file below the window's folder, whatever its name, and
        // looks for the exact bytes of the password.
        for (const auto &file : std::filesystem::recursive_directory_iterator(r.dir.path()))
            if (file.is_regular_file())
                QVERIFY2(qm::test::readFile(file.path().string()).find(password) == std::string::npos,
                         file.path().c_str());
        QVERIFY(r.questions.boxes().empty());
    }

    // The server never greets, so the run waits until it is stopped: one
    // run at a time, the window stays usable, and leaving stops the run.
    void oneRunAtATimeAndExitStopsIt()
    {
        qm::test::ScriptedSmtpServer::Options options;
        options.silentAt = "GREETING";
        qm::test::ScriptedSmtpServer server(options);
        QVERIFY(server.listening());
        Reader r;
        r.settings.edit().portStr = std::to_string(server.port());
        // The fixture turns this off. It is needed here for the exit command to ask its question.
        r.settings.edit().confirmCloseSend = true;
        r.queue("AAA1.spl", "One");
        r.queue("AAA2.spl", "Two");

        r.window->dispatchCommand(id::CmdSendQueued);
        QTRY_VERIFY(qm::sendInProgress());
        // Waiting for the connection as well as the flag puts the run at a known point, stuck
        // before the greeting. Otherwise the session counts below could be read too early.
        QTRY_COMPARE(server.sessions().size(), std::size_t(1));
        // A second send does nothing: no box, no second connection.
        r.window->dispatchCommand(id::CmdSendQueued);
        QVERIFY(r.questions.boxes().empty());
        // The window works meanwhile.
        r.window->dispatchCommand(id::CmdViewQueue);
        const auto queues = r.childWindowsOf<qm::QueueWindow>();
        QCOMPARE(queues.size(), std::size_t(1));
        // Both messages are still listed, the one being sent included, since nothing has been
        // delivered yet.
        QCOMPARE(queues.front()->list()->count(), 2);

        // Exit asks; No keeps the program and the run.
        r.questions.reply = false;
        r.window->dispatchCommand(id::CmdExit);
        // The list holds this question alone, which shows again that the second send and the queue
        // window raised no box.
        QCOMPARE(r.boxTexts(), QStringList{QStringLiteral("A send is in progress.  Exiting at this time will abort "
                                                          "the send.  Do you wish to continue?")});
        QVERIFY(!r.window->leaving());
        QVERIFY(qm::sendInProgress());

        // Yes leaves: the run is stopped and waited for; nothing was sent.
        r.questions.reply = true;
        r.window->dispatchCommand(id::CmdExit);
        QVERIFY(r.window->leaving());
        // This is a plain check without retries, so the exit command has to have waited for the
        // worker before it returned.
        QVERIFY(!qm::sendInProgress());
        QVERIFY(r.queued("AAA1.spl") && r.queued("AAA2.spl"));
        // Still one session: after the stop, the run did not go on to connect for the second
        // message.
        QCOMPARE(server.sessions().size(), std::size_t(1));
        QVERIFY(server.deliveries().empty());
    }

    void aComposeWindowSendingImmediatelyStartsARun()
    {
        Reader r;
        qm::SettingsValues &v = r.settings.edit();
        v.smtpButton = false;
        v.externalProgButton = true;
        // With this set, queueing the message has to start the run by itself. The test never sends
        // CmdSendQueued.
        v.sendImmediately = true;
        v.wysiwigButton = false;
        const std::string delivered = r.dir.file("delivered.txt");
        v.externalProg = "cat %f >> " + qm::shellQuoted(delivered);
        // The main window is the parent and so owns the compose window. A QPointer becomes null if
        // the window is destroyed, where a raw pointer would dangle.
        QPointer<qm::ComposeWindow> compose = new qm::ComposeWindow(*r.window, true, true, r.window.get());
        compose->addRecipient(QStringLiteral("bob@example.org"));
        compose->subjectField()->setText(QStringLiteral("Right away"));
        compose->editor()->setPlainText(QStringLiteral("Now"));
        QVERIFY(compose->queueMessage());
        QTRY_COMPARE(r.window->queueText(), queueText(0));
        // The subject typed into the field has to arrive as a header line with CRLF at its end, as
        // in the spool files written by the helper.
        QVERIFY(qm::test::readFile(delivered).find("Subject: Right away\r\n") != std::string::npos);
        QVERIFY(r.questions.boxes().empty());
    }
};

QTEST_MAIN(SendCommandsTest)
#include "send_commands_qtest.moc"
