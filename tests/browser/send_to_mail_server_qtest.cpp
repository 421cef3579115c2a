// A message written in a compose window, queued with Send and sent with the
// main window's "Send queued messages" through a real mail server on
// 127.0.0.1 (a private postfix instance) arrives in the server's mailbox as
// the spool file holds it: in the clear, and over STARTTLS with a login
// whose password is typed in the password dialog.
#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/busy_flags.h"
#include "base/status.h"
#include "browser/main_window.h"
#include "fakes/recording_questions.h"
#include "ids.h"
#include "outgoing/spool_file.h"
#include "outgoing/status_reporter.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "support/postfix_server.h"
#include "support/password_dialog_answer.h"
#include "support/reader_window.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "tools/settings.h"

using qm::test::PostfixServer;
namespace id = qm::id;

namespace {

// One list message to start Create from.
constexpr const char *kMailbox = "From anglers-owner@lists.example.org Wed May  5 06:00:01 1999\n"
                                 "Date: Wed, 5 May 1999 06:00:00 -0500\n"
                                 "From: dan@example.org\n"
                                 "Sender: anglers-owner@lists.example.org\n"
                                 "To: anglers@lists.example.org\n"
                                 "Subject: Fly tying in winter\n"
                                 "\n"
                                 "Hooks are cheap this year.\n";

// What the user writes: several lines, a long one, UTF-8 text, and lines a
// mailbox or the SMTP data could mistake for its own (a "From " line, lines
// beginning with a dot). It ends with a line end, as typed text does.
QString typedBody()
{
    QString longLine;
    while (longLine.size() < 400)
        longLine += QStringLiteral("a line longer than any wrapping width; ");
    return QStringLiteral("Hello Bob,\n"
                          "\n"
                          "the club meets on Thursday.\n")
           + longLine + QStringLiteral("\n"
                                       "Gr\u00fc\u00dfe aus K\u00f6ln, 5 \u20ac, \u65e5\u672c\u8a9e\n"
                                       "From the minutes of the last meeting:\n"
                                       ".profile and .mailrc are read first\n"
                                       "...and so on\n"
                                       "Ann\n");
}

const std::string kPassword = "pass w\xC3\xB6rd";

// A reader over the message above with an identity and SMTP to `port` on
// 127.0.0.1.
struct Reader : qm::test::ReaderWindow {
    explicit Reader(int port)
        : ReaderWindow({.emptyMail = true, .outbox = "qoutbox.fld", .database = false, .profile = false,
                        .prepare = [port](ReaderWindow &r) {
                            qm::test::writeFile(r.dir.file("mail/anglers.mbx"), kMailbox);
                            qm::SettingsValues &v = r.settings.edit();
                            v.confirmCloseSend = false;
                            v.smtpButton = true;
                            v.externalProgButton = false;
                            v.serverStr = "127.0.0.1";
                            v.portStr = std::to_string(port);
                            v.fromName = "Ann Angler";
                            v.fromEmail = "ann@example.org";
                        }})
    {
    }

    // The outbox's spool files.
    std::vector<std::string> spoolFiles() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(outbox))
            if (entry.path().extension() == ".spl")
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// Reports of the reader go to its error log for its lifetime, as in the
// program.
struct InstalledReporter {
    explicit InstalledReporter(Reader &r) : reporter(r.outbox, r.window.get()) { qm::installStatusSink(&reporter); }
    ~InstalledReporter() { qm::installStatusSink(nullptr); }
    qm::StatusReporter reporter;
};

// Prints the mail server's log and the reader's error log when the test has
// failed by the time it goes; declare it after both.
struct LogsOnFailure {
    const PostfixServer &server;
    const InstalledReporter &reader;
    ~LogsOnFailure()
    {
        if (QTest::currentTestFailed())
            std::cerr << server.log() << "--- error log of the reader\n"
                      << qm::test::readFile(reader.reporter.errorLogPath());
    }
};

// Where `got` first differs from `expected`, and both from the start of
// that line on.
std::string firstDifference(const std::string &got, const std::string &expected)
{
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    const std::size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
    return "byte " + std::to_string(at) + " (" + std::to_string(got.size()) + " bytes delivered, "
           + std::to_string(expected.size()) + " expected)\ndelivered: " + got.substr(from, 160)
           + "\nexpected:  " + expected.substr(from, 160);
}

} // namespace

class SendToMailServerTest : public QObject {
    Q_OBJECT

private slots:
    void aQueuedMessageArrivesAsQueued_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain, no login") << false;
        QTest::newRow("STARTTLS and login") << true;
    }
    void aQueuedMessageArrivesAsQueued()
    {
        QFETCH(bool, secure);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no keyring: the dialog asks
        qm::test::TempDir keys;
        std::optional<qm::test::TestCertificates> certificates;
        PostfixServer::Options options;
        if (secure) {
            certificates.emplace(keys.path().string());
            QVERIFY(certificates->made());
            options.certFile = certificates->valid.certFile;
            options.keyFile = certificates->valid.keyFile;
            options.loginUser = "ann";
            options.loginPassword = kPassword;
        }
        PostfixServer server(options);
        if (server.state() == PostfixServer::State::Unavailable)
            QSKIP(("no mail server to send to: " + server.problem()).c_str());
        Reader r(server.port());
        const InstalledReporter reporter(r);
        const LogsOnFailure shown{server, reporter};
        QVERIFY2(server.running(), server.problem().c_str());

        qm::SettingsValues &v = r.settings.edit();
        if (secure) {
            v.smtpSecurity = qm::SmtpSecurityStartTls;
            v.smtpUseLogin = true;
            v.smtpUser = "ann";
            v.smtpCaFile = certificates->caFile;
        }
        QVERIFY(r.load());
        QCOMPARE(r.window->entryTree().digests().size(), std::size_t{1});
        r.window->selectInTree(r.window->entryTree().digests().front().get());

        // Write the message as the user does.
        r.window->dispatchCommand(id::CmdCreate);
        const auto composes = r.childWindowsOf<qm::ComposeWindow>();
        QCOMPARE(composes.size(), std::size_t{1});
        QPointer<qm::ComposeWindow> compose = composes.front();
        qm::test::RecordingQuestions composeQuestions;
        compose->setQuestions(&composeQuestions);
        for (int listed = compose->addressList()->count(); listed > 0; --listed) {
            compose->addressList()->setCurrentRow(0);
            compose->dispatchCommand(id::ButtonDeleteAddress);
        }
        const std::string to = PostfixServer::address("bob");
        QTest::keyClicks(compose->addressEntry(), QString::fromStdString(to));
        QTest::keyClick(compose->addressEntry(), Qt::Key_Tab);
        QCOMPARE(compose->listedRecipients(), QStringList{QString::fromStdString(to)});
        QTest::keyClicks(compose->subjectField(), QStringLiteral("Minutes of the meeting"));
        compose->editor()->setFocus();
        compose->editor()->insertPlainText(typedBody());
        compose->dispatchCommand(id::MsgButtonSend);
        QVERIFY(composeQuestions.boxes().empty());
        QTRY_VERIFY(compose.isNull());

        const std::vector<std::string> queued = r.spoolFiles();
        QCOMPARE(queued.size(), std::size_t{1});
        qm::SpoolFile spool;
        QCOMPARE(qm::readSpoolFile(r.outbox, queued.front(), spool), qm::SpoolRead::Read);
        QCOMPARE(spool.recipients, std::vector<std::string>{to});
        for (const char *part : {"\r\nFrom the minutes", "\r\n.profile", "\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"})
            QVERIFY2(spool.message.find(part) != std::string::npos, part);

        // Send the queue, answering the password dialog.
        qm::test::PasswordDialogAnswer answer(kPassword);
        r.window->dispatchCommand(id::CmdSendQueued);
        QTRY_VERIFY_WITH_TIMEOUT(r.spoolFiles().empty(), 30000);
        QTRY_VERIFY(!qm::sendInProgress());
        answer.stop();
        QCOMPARE(answer.asked(), secure ? 1 : 0);

        const std::vector<std::string> delivered = server.waitForMessages("bob", 1, std::chrono::seconds(30));
        QCOMPARE(delivered.size(), std::size_t{1});
        const std::string got = PostfixServer::withoutTraceHeaders(delivered.front());
        const std::string expected = PostfixServer::withLfLineEnds(spool.message);
        QVERIFY2(got == expected, firstDifference(got, expected).c_str());
        QVERIFY(r.questions.boxes().empty());
    }
};

QTEST_MAIN(SendToMailServerTest)
#include "send_to_mail_server_qtest.moc"
