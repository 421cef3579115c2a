// Encryption and login of the SMTP session against a real TLS-capable server
// on 127.0.0.1, with certificates made for the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fakes/recording_status.h"
#include "outgoing/outbox.h"
#include "outgoing/send_driver.h"
#include "outgoing/smtp_session.h"
#include "outgoing/spool_file.h"
#include "outgoing/status_reporter.h"
#include "support/scripted_smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::RecordingStatus;
using test::ScriptedSmtpServer;
using test::TestCertificates;
using Report = RecordingStatus::Report;
using Options = ScriptedSmtpServer::Options;

// Non-ASCII, both quotes, a backslash and a blank: nothing may be lost or
// quoted on the way.
const std::string kPassword = "Pä\"ss w'ö\\rd €";
// The table's expected "no password for" texts spell this name out, so a change here has to be
// made there too.
const std::string kUser = "ann@hill.example";

// Makes the certificates on the first call and hands the same set to later callers. The folder
// comes first because its path is passed on, and it is therefore destroyed after them.
const TestCertificates &certificates()
{
    static const test::TempDir folder;
    static const TestCertificates made(folder.path().string());
    return made;
}

// A password source that hands out one answer and records who asked.
class FakePasswords final : public PasswordSource {
public:
    // An empty optional is a source without a password, an empty string is an answer that is
    // empty; the table has a row for each.
    explicit FakePasswords(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> password(std::string_view server, std::string_view user) override
    {
        asked.push_back(std::string(user) + "@" + std::string(server));
        return answer_;
    }
    std::vector<std::string> asked;

private:
    std::optional<std::string> answer_;
};

// The stalled rows expect the text "no handshake within 500 ms", so the two change together.
SmtpTimeouts shortTimeouts() { return SmtpTimeouts::uniform(500ms); }

// A submission server: STARTTLS before, AUTH PLAIN and LOGIN under TLS,
// the valid certificate, kUser with kPassword.
Options submissionServer()
{
    Options o;
    // The greeting in the clear names no AUTH, so a login can only follow from the second EHLO,
    // whose reply is ehloUnderTls.
    o.replies["EHLO"] = "250-test\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
    o.certFile = certificates().valid.certFile;
    // Rows with a bad certificate replace certFile and keep this key, so those certificates have
    // to fit it too.
    o.keyFile = certificates().valid.keyFile;
    o.authUser = kUser;
    o.authPassword = kPassword;
    return o;
}

// The port is read from the server, which must therefore be listening already. The password source
// is passed as a bare pointer and has to outlive the send.
SmtpMessage submission(const ScriptedSmtpServer &server, PasswordSource *passwords)
{
    SmtpMessage m;
    m.server = "127.0.0.1";
    m.port = std::to_string(server.port());
    m.recipients = {"bo@fen.example"};
    // Differs from kUser, so the check of loggedIn would notice a login made with the sender's
    // address.
    m.envelopeSender = "al@hill.example";
    m.subject = "Cairn";
    m.data = "Subject: Cairn\r\n\r\nOn the ridge.\r\n";
    m.security = SmtpSecurityStartTls;
    m.useLogin = true;
    m.user = kUser;
    m.caFile = certificates().caFile;
    m.passwords = passwords;
    return m;
}

// A row describes its deviation from a submission that succeeds. The changes are plain function
// pointers: the lambdas cannot capture, and they run inside the test, so building the table does
// not call certificates().
struct TlsCase {
    const char *name;
    void (*server)(Options &);   // changes to submissionServer()
    void (*client)(SmtpMessage &); // changes to submission()
    std::optional<std::string> password;
    // Either a kSmtp constant or the server's own reply code, such as 535 for a refused login.
    int result;
    // Compared whole and in order; an empty list means that no error may be reported.
    std::vector<Report> errors;
    std::vector<std::string> verbs; // the first word of each command the server received
    // Counts commands from 0: after EHLO and STARTTLS the second EHLO is number 2, implicit TLS
    // starts at 0, and -1 is a connection on which TLS never came up.
    int tlsFrom;                    // the server's Session::tlsFrom; -2: no connection was made
};

// The test calls both function pointers without a null check, so a row without changes still needs
// a function.
void none(Options &) {}
void unchanged(SmtpMessage &) {}

// Turns {"EHLO", "AUTH"} into EHLO, AUTH, MAIL, RCPT, DATA, QUIT. One RCPT is right because
// submission() has a single recipient.
std::vector<std::string> withDelivery(std::vector<std::string> verbs)
{
    for (const char *verb : {"MAIL", "RCPT", "DATA", "QUIT"})
        verbs.push_back(verb);
    return verbs;
}

// Must stay below kPassword, which it copies: objects in one source file are initialised in order
// of definition. A "*" among the verbs matches any word in its place; AUTH LOGIN needs two, for
// the user name and the password.
const TlsCase kTlsCases[] = {
    {"StartTlsAndAuthPlainDeliver", none, unchanged, kPassword, kSmtpSent, {},
     withDelivery({"EHLO", "STARTTLS", "EHLO", "AUTH"}), 2},
    {"AuthLoginWhenPlainIsNotOffered", [](Options &o) { o.ehloUnderTls = "250-test\r\n250 AUTH LOGIN\r\n"; },
     unchanged, kPassword, kSmtpSent, {}, withDelivery({"EHLO", "STARTTLS", "EHLO", "AUTH", "*", "*"}), 2},
    {"ImplicitTlsDelivers", [](Options &o) { o.implicitTls = true; },
     [](SmtpMessage &m) { m.security = SmtpSecurityTls; }, kPassword, kSmtpSent, {},
     withDelivery({"EHLO", "AUTH"}), 0},
    {"StartTlsWithoutLoginDelivers", none, [](SmtpMessage &m) { m.useLogin = false; }, std::nullopt, kSmtpSent, {},
     withDelivery({"EHLO", "STARTTLS", "EHLO"}), 2},
    {"StartTlsNotOfferedSendsNothingInTheClear", [](Options &o) { o.replies["EHLO"] = "250 test\r\n"; }, unchanged,
     kPassword, kSmtpNoTls,
     {{2, " STARTTLS is not offered by the server: the message is not sent unencrypted"}}, {"EHLO"}, -1},
    {"PlainTextAfterStartTls", [](Options &o) { o.plainAfterStartTls = true; }, unchanged, kPassword, kSmtpNoTls,
     {{2, " TLS handshake failed: wrong version number"}}, {"EHLO", "STARTTLS"}, -1},
    {"StalledStartTlsHandshakeEnds", [](Options &o) { o.silentAt = "HANDSHAKE"; }, unchanged, kPassword,
     kSmtpNoTls, {{2, " TLS error, no handshake within 500 ms"}}, {"EHLO", "STARTTLS"}, -1},
    {"StalledImplicitHandshakeEnds",
     [](Options &o) {
         o.implicitTls = true;
         // Only the client's timeout ends this attempt. Implicit TLS shakes hands before any SMTP,
         // hence no verbs, yet the connection counts as a session.
         o.silentAt = "HANDSHAKE";
     },
     [](SmtpMessage &m) { m.security = SmtpSecurityTls; }, kPassword, kSmtpNoTls,
     {{2, " TLS error, no handshake within 500 ms"}}, {}, -1},
    {"ExpiredCertificate",
     [](Options &o) { o.certFile = certificates().expired.certFile; }, unchanged, kPassword, kSmtpNoTls,
     {{2, " Certificate of 127.0.0.1 refused: certificate has expired"}}, {"EHLO", "STARTTLS"}, -1},
    {"SelfSignedCertificate",
     [](Options &o) { o.certFile = certificates().selfSigned.certFile; }, unchanged, kPassword, kSmtpNoTls,
     {{2, " Certificate of 127.0.0.1 refused: self-signed certificate"}}, {"EHLO", "STARTTLS"}, -1},
    {"CertificateForAnotherAddress",
     [](Options &o) { o.certFile = certificates().wrongHost.certFile; }, unchanged, kPassword, kSmtpNoTls,
     {{2, " Certificate of 127.0.0.1 refused: IP address mismatch"}}, {"EHLO", "STARTTLS"}, -1},
    {"CertificateForAnotherHost",
     [](Options &o) {
         // The certificate is the one of the row before. Here the client asks for a name instead
         // of an address, which changes the refusal to "hostname mismatch".
         o.certFile = certificates().wrongHost.certFile;
         o.implicitTls = true;
     },
     [](SmtpMessage &m) {
         m.server = "localhost";
         m.security = SmtpSecurityTls;
     },
     kPassword, kSmtpNoTls, {{2, " Certificate of localhost refused: hostname mismatch"}}, {}, -1},
    {"IssuerNotTrustedWithoutTheCertificateFile", none, [](SmtpMessage &m) { m.caFile.clear(); }, kPassword,
     kSmtpNoTls, {{2, " Certificate of 127.0.0.1 refused: unable to get local issuer certificate"}},
     {"EHLO", "STARTTLS"}, -1},
    {"UnreadableCertificateFileConnectsNowhere", none,
     [](SmtpMessage &m) { m.caFile = "/no/such/ca.pem"; }, kPassword, kSmtpNoTls,
     {{2, " TLS error, cannot read the certificate file /no/such/ca.pem"}}, {}, -2},
    {"AuthRefusedWithTheServersText", [](Options &o) { o.authPassword = "another"; }, unchanged, kPassword, 535,
     {{2, " Login refused: 535 5.7.8 credentials invalid"}}, {"EHLO", "STARTTLS", "EHLO", "AUTH"}, 2},
    {"ServerHangsUpAfterAuth", [](Options &o) { o.closeAt = "AUTH"; }, unchanged, kPassword, kSmtpNoReply,
     {{2, " Recv error, connection closed by the server"}}, {"EHLO", "STARTTLS", "EHLO", "AUTH"}, 2},
    {"EmptyPasswordIsNotSent", none, unchanged, std::string(), kSmtpNoLogin,
     {{2, " Login: no password for ann@hill.example at 127.0.0.1"}}, {"EHLO", "STARTTLS", "EHLO"}, 2},
    {"NoPasswordAtAll", none, unchanged, std::nullopt, kSmtpNoLogin,
     {{2, " Login: no password for ann@hill.example at 127.0.0.1"}}, {"EHLO", "STARTTLS", "EHLO"}, 2},
    {"NoUsableAuthMethod", [](Options &o) { o.ehloUnderTls = "250-test\r\n250 AUTH CRAM-MD5\r\n"; }, unchanged,
     kPassword, kSmtpNoLogin, {{2, " Login: the server offers neither AUTH PLAIN nor AUTH LOGIN"}},
     {"EHLO", "STARTTLS", "EHLO"}, 2},
    {"LoginWithoutEncryptionConnectsNowhere", none, [](SmtpMessage &m) { m.security = SmtpSecurityNone; },
     kPassword, kSmtpNoLogin,
     {{2, " Login refused: the connection is not encrypted (choose STARTTLS or TLS)"}}, {}, -2},
    {"EhloRefused", [](Options &o) { o.replies["EHLO"] = "502 not here\r\n"; }, unchanged, kPassword, 502,
     {{2, " Invalid Reply: 502 not here"}}, {"EHLO"}, -1},
};

// "MAIL FROM:<a@b>" gives "MAIL". A command with neither blank nor colon, such as "QUIT", stays
// whole because substr accepts npos as a length.
std::string verbOf(const std::string &command)
{
    return command.substr(0, command.find_first_of(" :"));
}

class TlsBehaviour : public ::testing::TestWithParam<TlsCase> {};

// The order matters: the row changes the options before the server is built from them, and changes
// the message after submission() has filled in the port.
TEST_P(TlsBehaviour, EndsWithItsResult)
{
    const TlsCase &c = GetParam();
    // Stops here if the certificates could not be made; otherwise the rows would fail with
    // misleading TLS errors.
    ASSERT_TRUE(certificates().made());
    Options options = submissionServer();
    c.server(options);
    ScriptedSmtpServer server(options);
    ASSERT_TRUE(server.listening());
    FakePasswords passwords(c.password);
    SmtpMessage message = submission(server, &passwords);
    c.client(message);
    RecordingStatus status;

    EXPECT_EQ(sendMessage(message, status, shortTimeouts()), c.result);
    EXPECT_EQ(status.errors(), c.errors);
    const auto sessions = server.sessions();
    // Exactly one session also rules out a second attempt after a failure. It is an ASSERT because
    // sessions[0] is read below.
    ASSERT_EQ(sessions.size(), c.tlsFrom == -2 ? 0u : 1u);
    if (!sessions.empty()) {
        std::vector<std::string> verbs;
        for (const std::string &command : sessions[0].commands)
            verbs.push_back(verbOf(command));
        // The answers of AUTH LOGIN are base64 words of their own.
        for (std::size_t i = 0; i < verbs.size() && i < c.verbs.size(); ++i)
            if (c.verbs[i] == std::string("*"))
                verbs[i] = "*";
        // Only expected "*" places were overwritten, so a missing or additional command still
        // shows as a difference.
        EXPECT_EQ(verbs, c.verbs);
        EXPECT_EQ(sessions[0].tlsFrom, c.tlsFrom);
        // The server took the login whenever AUTH was sent and not refused.
        const bool loggedIn = std::find(c.verbs.begin(), c.verbs.end(), "AUTH") != c.verbs.end() &&
                              (c.result < 400 || c.result > 599);
        // For the row ending in 535 AUTH was sent but refused, so the name must be empty, as it
        // must be where AUTH never went out.
        EXPECT_EQ(sessions[0].loggedIn, loggedIn ? kUser : "");
    }
    EXPECT_EQ(server.deliveries().size(), c.result == kSmtpSent ? 1u : 0u);
    // The password is asked for only when a login is tried, and never shows.
    for (const Report &r : status.reports())
        EXPECT_EQ(r.text.find(kPassword), std::string::npos) << r.text;
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, TlsBehaviour, ::testing::ValuesIn(kTlsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Whatever a server sends after its 220 to STARTTLS, before the handshake,
// is not taken as a reply under TLS.
TEST(SmtpTls, BytesBeforeTheHandshakeAreDiscarded)
{
    Options options = submissionServer();
    // The two lines after the 220 look like an EHLO reply. If they stayed in the client's buffer,
    // they would answer the second EHLO, and the real answer would be taken for the reply to the
    // next command.
    options.replies["STARTTLS"] = "220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n";
    ScriptedSmtpServer server(options);
    FakePasswords passwords(kPassword);
    RecordingStatus status;
    EXPECT_EQ(sendMessage(submission(server, &passwords), status, shortTimeouts()), kSmtpSent);
    EXPECT_EQ(status.errors(), std::vector<Report>{});
}

// Every file under `folder` whose bytes hold `secret`.
std::vector<std::string> filesHolding(const std::filesystem::path &folder, const std::string &secret)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode keeps the bytes as they are on disk, which the comparison needs.
        std::ifstream in(entry.path(), std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(secret) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// Through the send driver with the error log of a program folder: a login
// the server refuses keeps the message and logs the server's words; the
// right one delivers it. The password is in no file afterwards.
TEST(SmtpTls, SendDriverDeliversThroughStartTlsAndLogin)
{
    test::TempDir home;
    const std::string outbox = (home.path() / kOutboxFolderName).string();
    Options refusing = submissionServer();
    // The client's password stays right throughout; the refusal comes from this server expecting
    // another one.
    refusing.authPassword = "not the one";
    ScriptedSmtpServer refuser(refusing);
    ScriptedSmtpServer accepter(submissionServer());

    // The spool file carries no login data; these come from the settings and the password source.
    SpoolFile spool;
    spool.server = "127.0.0.1";
    spool.recipients = {"bo@fen.example"};
    spool.envelopeSender = "al@hill.example";
    spool.subject = "Cairn";
    spool.message = "Subject: Cairn\r\n\r\nOn the ridge.\r\n";
    ASSERT_EQ(writeSpoolFile(outbox, "BAA0.spl", spool), SpoolWrite::Written);

    SettingsValues settings;
    settings.smtpButton = true;
    settings.serverStr = "127.0.0.1";
    settings.smtpSecurity = SmtpSecurityStartTls;
    settings.smtpUseLogin = true;
    settings.smtpUser = kUser;
    settings.smtpCaFile = certificates().caFile;
    OnePassword passwords("127.0.0.1", kUser, kPassword);
    SendRunOptions options;
    options.outboxFolder = outbox;
    options.timeouts = shortTimeouts();
    options.passwords = &passwords;
    StatusReporter log(outbox);

    // Only the port decides which of the two servers a run reaches.
    settings.portStr = std::to_string(refuser.port());
    EXPECT_EQ(sendQueued(settings, log, options).kept, 1);
    // Read while the reporter still exists, so the entry has to be on disk as soon as the run
    // returns.
    std::ifstream in(log.errorLogPath());
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(" Login refused: 535 5.7.8 credentials invalid"), std::string::npos) << logged;

    // The second run sends the same queued file, which shows that the refusal left it usable.
    settings.portStr = std::to_string(accepter.port());
    const SendRunResult result = sendQueued(settings, log, options);
    EXPECT_EQ(result.delivered, 1);
    EXPECT_EQ(countQueued(outbox), 0);
    ASSERT_EQ(accepter.deliveries().size(), 1u);
    EXPECT_EQ(accepter.sessions()[0].loggedIn, kUser);

    EXPECT_EQ(filesHolding(home.path(), kPassword), std::vector<std::string>{});
    // A piece from between the double quote and the backslash: it would still be found if a writer
    // had escaped those two, when the whole password no longer matches.
    EXPECT_EQ(filesHolding(home.path(), "w'ö"), std::vector<std::string>{});
}

} // namespace
} // namespace qm
