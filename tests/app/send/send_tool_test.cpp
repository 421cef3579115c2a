// quillmere-send run as a process over a prepared program folder: its exit
// statuses, its standard output, the error log and the outbox afterwards.
#include "app/send/send_tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/folder_lock.h"
#include "outgoing/outbox.h"
#include "outgoing/spool_file.h"
#include "support/scripted_smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "tools/profile/ini_profile.h"
#include "tools/settings.h"

// POSIX leaves it to the program to declare environ. The declaration stands outside the namespaces
// because inside one it would name a different variable from the C library's.
extern char **environ;

namespace qm {
namespace {

namespace fs = std::filesystem;

// A child that could not be set up or started shows as status 127 and one killed by a signal as
// -1, so neither can pass for a tool that exited with 0.
struct ToolRun {
    int status = -1; // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs quillmere-send with `arguments`; `extra` holds "NAME=VALUE" entries
// that replace or add to the test's own environment.
ToolRun runTool(const std::vector<std::string> &arguments, const std::vector<std::string> &extra)
{
    // Output is caught in files, not pipes, so the parent can wait first and read afterwards; a
    // full pipe that nobody empties would block the child.
    test::TempDir capture;
    const std::string outPath = capture.file("out");
    const std::string errPath = capture.file("err");

    // Cuts an entry behind its '=': "TMPDIR=/tmp" gives "TMPDIR=". Names are compared whole, so
    // TMP does not replace TMPDIR. An entry without '=' gives an empty name, since npos + 1 wraps
    // to 0.
    auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        // An inherited entry that `extra` also names is dropped, because with two entries of one
        // name it is left open which of them getenv returns.
        bool replaced = false;
        for (const std::string &e : extra)
            replaced = replaced || name(*entry) == name(e);
        if (!replaced)
            environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());

    // execve does not change the strings, but its parameter type wants char *, hence the casts.
    // The first element is both argv[0] and the path that is executed.
    std::vector<char *> argv{const_cast<char *>(QUILLMERE_SEND)};
    for (const std::string &word : arguments)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    // The pointers are taken only once `environment` is complete: a later push_back could move the
    // strings and leave dangling pointers here.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // All vectors and paths are ready before the fork, so the child needs no allocation and makes
    // only system calls until execve replaces it.
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Reading standard input gives end of file at once, so a tool that asked for input could
        // not hang the test.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // This exit and the one after a failed execve use _exit, which skips exit handlers and
        // leaves the stdio buffers copied from the parent unflushed; exit could write the test's
        // pending output a second time.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    ToolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // The child has ended, so both files are complete. They are read while `capture` still exists.
    run.out = test::readFile(outPath);
    run.err = test::readFile(errPath);
    return run;
}

std::vector<std::string> linesOf(const std::string &text)
{
    // getline drops the '\n' and makes no empty line after a final one: "a\nb\n" gives "a" and
    // "b", and so does "a\nb".
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool hasLine(const std::string &text, const std::string &line)
{
    const std::vector<std::string> lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every line of the tool's standard output is one report: "LEVEL : TEXT".
void expectReportLines(const std::string &out)
{
    // regex_match must cover the whole line. The level may be negative, and the text may be empty
    // or start with a space.
    static const std::regex report("-?[0-9]+ : .*");
    for (const std::string &line : linesOf(out))
        EXPECT_TRUE(std::regex_match(line, report)) << line;
    // linesOf cannot tell whether the last line was ended, so that is checked here; no output at
    // all is fine.
    EXPECT_TRUE(out.empty() || out.back() == '\n');
}

class SendToolTest : public ::testing::Test {
protected:
    // Fills in settings that pass the tool's check. FailedSettingsCheckTouchesNothing calls it
    // again for each row, which works because create_directories accepts an existing folder.
    void SetUp() override
    {
        values.smtpButton = true;
        values.serverStr = "127.0.0.1";
        values.portStr = "25";
        values.fromName = "Me";
        values.fromEmail = "me@example.org";
        fs::create_directories(tempFolder);
    }

    // The tool sees `values` only through the file written here, so a test changes them first and
    // then calls this.
    void writeProfile()
    {
        IniProfile profile(profilePath(home.folder()));
        Settings settings;
        settings.edit() = values;
        ASSERT_TRUE(settings.save(profile));
    }
    void queue(const std::string &name, const std::string &subject, std::vector<std::string> recipients)
    {
        SpoolFile spool;
        spool.server = "127.0.0.1";
        spool.recipients = std::move(recipients);
        spool.envelopeSender = "me@example.org";
        spool.subject = subject;
        spool.message = "Subject: " + subject + "\r\n\r\nHello.\r\n";
        ASSERT_EQ(writeSpoolFile(outbox, name, spool), SpoolWrite::Written);
    }
    ToolRun run(const std::vector<std::string> &arguments = {})
    {
        // These replace inherited entries of the same names, so the tool works on this test's
        // folders and not on those of the user running it.
        return runTool(arguments, {"QUILLMERE_HOME=" + home.folder(), "TMPDIR=" + tempFolder,
                                   "QUILLMERE_SMTP_TIMEOUT=20"});
    }
    std::string errorLog() const { return test::readFile(outbox + "/error.lst"); }

    // Must stay ahead of outbox and tempFolder: their initializers call it, and members are
    // constructed in declaration order.
    test::TempDir home;
    std::string outbox = home.file("qoutbox.fld");
    std::string tempFolder = home.file("temp");
    SettingsValues values;
};

TEST_F(SendToolTest, EverythingDeliveredBySmtpExitsZero)
{
    test::ScriptedSmtpServer server;
    ASSERT_TRUE(server.listening());
    values.portStr = std::to_string(server.port());
    writeProfile();
    queue("BAA0.spl", "one", {"ann@example.org"});
    queue("BAA1.spl", "two", {"bob@example.org"});

    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitAllSent) << result.err;
    EXPECT_EQ(countQueued(outbox), 0);
    EXPECT_EQ(server.deliveries().size(), 2u);
    expectReportLines(result.out);
    EXPECT_TRUE(hasLine(result.out, "0 : Mail sent OK")) << result.out;
    EXPECT_TRUE(hasLine(result.out, "0 : send RCPT TO")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(outbox + "/error.lst")) << "progress is not logged";
}

// The login over STARTTLS with the password from the environment, and
// without one (no keyring reachable): the message stays. The password shows
// in no output and no file of the program folder.
TEST_F(SendToolTest, LoginOverStartTlsTakesThePasswordFromTheEnvironment)
{
    const std::string password = "Pä\"ss w'ö€";
    test::TempDir keys;
    const test::TestCertificates certificates(keys.path().string());
    ASSERT_TRUE(certificates.made());
    test::ScriptedSmtpServer::Options script;
    // In SMTP "250-" means that more lines follow and "250 " ends the reply. STARTTLS has to be
    // offered here for the client to switch to TLS.
    script.replies["EHLO"] = "250-test\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
    script.certFile = certificates.valid.certFile;
    script.keyFile = certificates.valid.keyFile;
    script.authUser = "me@example.org";
    script.authPassword = password;
    test::ScriptedSmtpServer server(script);
    ASSERT_TRUE(server.listening());
    values.portStr = std::to_string(server.port());
    values.smtpSecurity = SmtpSecurityStartTls;
    values.smtpUseLogin = true;
    values.smtpUser = "me@example.org";
    values.smtpCaFile = certificates.caFile;
    writeProfile();
    test::TempDir noBus;

    // The order of the rows counts. The first leaves its message in the outbox, the second queues
    // the same name and sends it, which gives the one delivery and the empty outbox checked after
    // the loop.
    const struct {
        const char *name;
        std::string variable; // the password variable's entry; empty: not set
        int status;
        const char *line;
    } rows[] = {
        {"no password anywhere", "", send::kExitNotAllSent,
         "2 :  Login: no password for me@example.org at 127.0.0.1"},
        {"password in the environment", std::string(send::kPasswordVariable) + "=" + password, send::kExitAllSent,
         "0 : Mail sent OK"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        queue("BAA0.spl", "one", {"ann@example.org"});
        std::vector<std::string> environment = {"QUILLMERE_HOME=" + home.folder(), "TMPDIR=" + tempFolder,
                                                "QUILLMERE_SMTP_TIMEOUT=20", "DBUS_SESSION_BUS_ADDRESS=",
                                                "XDG_RUNTIME_DIR=" + noBus.path().string()};
        // runTool passes on the test's own environment, so a password variable set there is
        // removed from this process; otherwise the first row would find a password.
        if (!row.variable.empty())
            environment.push_back(row.variable);
        else
            ::unsetenv(send::kPasswordVariable);
        const ToolRun result = runTool({}, environment);
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_TRUE(hasLine(result.out, row.line)) << result.out;
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(result.err.find(password), std::string::npos);
    }
    ASSERT_EQ(server.deliveries().size(), 1u);
    EXPECT_EQ(server.sessions().back().loggedIn, "me@example.org");
    EXPECT_EQ(countQueued(outbox), 0);
    for (const auto &entry : fs::recursive_directory_iterator(home.folder())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as a function
        // declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
        // A file that stored the password with its double quote escaped would not contain the
        // whole text, but would still contain this piece.
        EXPECT_EQ(bytes.find("w'ö"), std::string::npos) << entry.path();
    }
    // --help names the variable and its risks.
    EXPECT_NE(run({"--help"}).out.find(send::kPasswordVariable), std::string::npos);
}

TEST_F(SendToolTest, OneRefusedExitsOneAndIsLogged)
{
    test::ScriptedSmtpServer::Options script;
    script.refuseRcpt = {2};
    test::ScriptedSmtpServer server(script);
    ASSERT_TRUE(server.listening());
    values.portStr = std::to_string(server.port());
    writeProfile();
    queue("BAA0.spl", "refused", {"ann@example.org", "nobody@example.org"});
    queue("BAA1.spl", "sent", {"bob@example.org"});

    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitNotAllSent);
    EXPECT_EQ(queuedSpoolNames(outbox), std::vector<std::string>{"BAA0.spl"});
    expectReportLines(result.out);
    std::string refusal;
    for (const std::string &line : linesOf(result.out))
        if (line.starts_with("2 : ") && line.find("550") != std::string::npos)
            refusal = line;
    // substr(4) below drops the four characters of "2 : " and would throw on an empty string, so
    // this has to be an ASSERT.
    ASSERT_FALSE(refusal.empty()) << result.out;
    // error.lst: "2 : MM/DD/YY  HH:MM:SS : " and the same text.
    const std::string text = refusal.substr(4);
    // The log puts date and time between level and text, so the two are looked for separately.
    bool logged = false;
    for (const std::string &line : linesOf(errorLog()))
        logged = logged || (line.starts_with("2 : ") && line.find(text) != std::string::npos);
    EXPECT_TRUE(logged) << errorLog();
}

TEST_F(SendToolTest, ExternalProgramDeliveryExitsZero)
{
    const std::string record = home.file("record.txt");
    const std::string script = home.file("mailer.sh");
    // Each call appends one line, so the record shows the number of calls, their order and both
    // arguments.
    test::writeFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '" + record + "'\n");
    ::chmod(script.c_str(), 0755);
    values.smtpButton = false;
    values.externalProgButton = true;
    values.externalProg = script + " %e %s";
    writeProfile();
    queue("BAA0.spl", "Hi there", {"ann@example.org", "bob@example.org"});

    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitAllSent) << result.err;
    // The count goes by recipient: one spool file with two recipients gives #1 and #2.
    EXPECT_EQ(result.out, "0 : Sending file #1\n0 : Sending file #2\n");
    EXPECT_EQ(test::readFile(record), "ann@example.org|Hi there\nbob@example.org|Hi there\n");
    EXPECT_EQ(countQueued(outbox), 0);
    EXPECT_TRUE(fs::is_empty(tempFolder));
}

TEST_F(SendToolTest, FailingExternalProgramExitsOne)
{
    values.smtpButton = false;
    values.externalProgButton = true;
    // exit is a shell builtin, so this works only because the command goes through a shell; its 4
    // comes back as "err # 4".
    values.externalProg = "exit 4";
    writeProfile();
    queue("BAA0.spl", "x", {"ann@example.org"});

    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitNotAllSent);
    EXPECT_EQ(result.out, "0 : Sending file #1\n2 : Error calling external program, err # 4\n");
    EXPECT_NE(errorLog().find(" : Error calling external program, err # 4\n"), std::string::npos) << errorLog();
    EXPECT_EQ(countQueued(outbox), 1);
}

TEST_F(SendToolTest, NothingQueuedExitsZeroSilently)
{
    // The test queues nothing and does not create the outbox folder, so its absence must count as
    // an empty queue.
    writeProfile();
    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitAllSent) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_F(SendToolTest, DamagedSpoolFileIsReportedAndStays)
{
    values.smtpButton = false;
    values.externalProgButton = true;
    values.externalProg = "true";
    writeProfile();
    fs::create_directories(outbox);
    test::writeFile(outbox + "/BAA0.spl", "xy");
    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitNotAllSent);
    EXPECT_EQ(result.out, "1 : Error reading message file: " + outbox + "/BAA0.spl\n");
}

TEST_F(SendToolTest, FailedSettingsCheckTouchesNothing)
{
    const struct {
        const char *name;
        void (*change)(SettingsValues &);
        const char *message;
    } rows[] = {
        {"no server", [](SettingsValues &v) { v.serverStr.clear(); }, "You haven't specified an SMTP server yet."},
        {"no port", [](SettingsValues &v) { v.portStr.clear(); }, "You haven't specified an SMTP server yet."},
        {"no program",
         [](SettingsValues &v) {
             v.smtpButton = false;
             v.externalProgButton = true;
             v.externalProg.clear();
         },
         "You haven't specified an external e-mail program yet."},
        {"no identity", [](SettingsValues &v) { v.fromEmail.clear(); }, "You haven't specified your identity yet."},
    };
    queue("BAA0.spl", "x", {"ann@example.org"});
    const std::string before = test::readFile(outbox + "/BAA0.spl");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from fresh values undoes the change of the row before: SetUp does not clear
        // externalProgButton, which the "no program" row switches on.
        values = SettingsValues{};
        SetUp();
        row.change(values);
        writeProfile();
        const ToolRun result = run();
        EXPECT_EQ(result.status, send::kExitNotAllSent);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(test::readFile(outbox + "/BAA0.spl"), before);
        EXPECT_FALSE(fs::exists(outbox + "/error.lst"));
    }
}

TEST_F(SendToolTest, MissingProfileIsNotWritten)
{
    queue("BAA0.spl", "x", {"ann@example.org"});
    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitNotAllSent);
    // First-start settings name no server.
    EXPECT_NE(result.err.find("You haven't specified an SMTP server yet."), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(profilePath(home.folder())));
    EXPECT_EQ(countQueued(outbox), 1);
}

TEST_F(SendToolTest, RefusesWhileAReaderHoldsTheFolder)
{
    values.smtpButton = false;
    values.externalProgButton = true;
    values.externalProg = "true";
    writeProfile();
    queue("BAA0.spl", "x", {"ann@example.org"});
    // The test process holds the lock for the whole run of the child. With "true" as the program,
    // a run that ignored the lock would empty the outbox.
    const FolderLock reader(home.folder());
    ASSERT_EQ(reader.outcome(), FolderLock::Outcome::Held);

    const ToolRun result = run();
    EXPECT_EQ(result.status, send::kExitNotAllSent);
    EXPECT_TRUE(hasLine(result.err, kFolderInUseText)) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(countQueued(outbox), 1);
}

TEST_F(SendToolTest, UsageErrorsAndHelp)
{
    writeProfile();
    queue("BAA0.spl", "x", {"ann@example.org"});
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int status;
    } rows[] = {
        {"unknown option", {"--bogus"}, send::kExitUsage},
        {"a word", {"outbox"}, send::kExitUsage},
        {"help", {"--help"}, send::kExitAllSent},
        {"help after a word", {"x", "--help"}, send::kExitAllSent},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status);
        const std::string &usage = row.status == send::kExitUsage ? result.err : result.out;
        EXPECT_TRUE(hasLine(usage, send::kUsage)) << usage;
        EXPECT_EQ(countQueued(outbox), 1) << "nothing is sent";
    }
}

TEST(SendToolLines, ReportsBecomeOneLineEach)
{
    // Line ends at the end are dropped and each inner '\r' or '\n' becomes one space: "a\r\nb\nc"
    // gets two spaces after a and one after b.
    const struct {
        const char *name;
        const char *text;
        const char *line;
    } rows[] = {
        {"plain", "send HELO", "send HELO"},
        {"trailing line end", " Invalid Reply: 550 no\r\n", " Invalid Reply: 550 no"},
        {"inner line ends", "a\r\nb\nc", "a  b c"},
        {"empty", "", ""},
        {"only line ends", "\r\n\n", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(send::oneLineReport(row.text), row.line) << row.name;
}

TEST(SendToolLines, PrintingStatusWritesAndForwardsUnchanged)
{
    struct Log : StatusSink {
        std::vector<std::pair<int, std::string>> seen;
        void report(int level, std::string_view text) override { seen.emplace_back(level, std::string(text)); }
    } log;
    test::TempDir dir;
    std::FILE *out = std::fopen(dir.file("out").c_str(), "w+");
    ASSERT_NE(out, nullptr);
    send::PrintingStatus status(out, log);
    status.report(0, "Lookup host: x");
    status.report(2, " Invalid Reply: 421 bye\r\n");
    // Closing flushes the buffer; before that the file could still be empty when it is read.
    std::fclose(out);
    // The printed form loses the "\r\n" while its leading space stays, hence two spaces after the
    // colon. The sink gets the text with its line end.
    EXPECT_EQ(test::readFile(dir.file("out")), "0 : Lookup host: x\n2 :  Invalid Reply: 421 bye\n");
    EXPECT_EQ(log.seen, (std::vector<std::pair<int, std::string>>{{0, "Lookup host: x"},
                                                                   {2, " Invalid Reply: 421 bye\r\n"}}));
}

} // namespace
} // namespace qm
