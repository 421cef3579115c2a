/*
 * Tests sendQueued end to end on real spool files in a temporary folder. The base fixture holds
 * settings, options and a recording status sink, and run() hands the driver a fake SMTP delivery
 * that records messages and answers by subject. One derived fixture uses the driver's own SMTP
 * delivery against a scripted loopback server, the other has it call a shell script that logs its
 * arguments. Tests queue files, run, then compare the delivered and kept counts, the files left in
 * the outbox and the status reports. The sending flag is shared state: a run sets it, and it must
 * be clear between tests.
 */
#include "outgoing/send_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "base/busy_flags.h"
#include "fakes/recording_status.h"
#include "outgoing/external_program.h"
#include "outgoing/outbox.h"
#include "outgoing/spool_file.h"
#include "support/scripted_smtp_server.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using Report = test::RecordingStatus::Report;
namespace fs = std::filesystem;

// The message text depends on the subject alone, so a test can rebuild the expected bytes with
// spoolFor(subject).message, whatever recipients or server the queued file had.
SpoolFile spoolFor(const std::string &subject, std::vector<std::string> recipients = {"ann@example.org"})
{
    SpoolFile spool;
    spool.server = "mail.example.org";
    spool.recipients = std::move(recipients);
    spool.envelopeSender = "me@example.org";
    spool.subject = subject;
    spool.message = "Subject: " + subject + "\r\n\r\nbody of " + subject + "\r\n";
    return spool;
}

// An SMTP delivery that records every message and answers from a table of
// subjects (kSmtpSent for one not in it). `during` runs inside each call.
struct FakeSmtp {
    std::vector<SmtpMessage> messages;
    // Runs parallel to `messages`: one entry per call, the sending flag's value as read while the
    // driver waits for the answer.
    std::vector<bool> flagDuringCall;
    std::map<std::string, int> answers;
    std::function<void(const SmtpMessage &)> during;

    SmtpDelivery delivery()
    {
        // The lambda holds a pointer to this object, so the FakeSmtp must outlive the run that
        // uses the delivery.
        return [this](const SmtpMessage &message, StatusSink &, const SmtpTimeouts &, const std::atomic<bool> *) {
            messages.push_back(message);
            flagDuringCall.push_back(sendInProgress().load());
            // The message is recorded before the hook runs, so a hook that starts another run or
            // sets a stop still leaves this call on record.
            if (during)
                during(message);
            // Looked up with find rather than operator[], which would insert a 0 for an unknown
            // subject instead of giving kSmtpSent.
            const auto it = answers.find(message.subject);
            return it == answers.end() ? kSmtpSent : it->second;
        };
    }
    std::vector<std::string> subjects() const
    {
        std::vector<std::string> out;
        for (const SmtpMessage &m : messages)
            out.push_back(m.subject);
        return out;
    }
};

class SendDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag outlives a single fixture, so one failed test could otherwise make the runs of
        // the next be refused.
        sendInProgress().store(false);
        settings.smtpButton = true;
        settings.serverStr = "mail.example.org";
        settings.portStr = "2525";
        settings.fromName = "Me";
        settings.fromEmail = "me@example.org";
        // The outbox path is only named here, while the temp folder is made below. The empty
        // outbox test needs it absent, queue() expects writeSpoolFile to cope with that, and tests
        // that write raw bytes first make the folder themselves.
        options.outboxFolder = outbox;
        options.tempFolder = tempFolder;
        fs::create_directories(tempFolder);
    }
    // A test that sets the flag by hand has to clear it again before it ends, or this check fails
    // it.
    void TearDown() override { EXPECT_FALSE(sendInProgress().load()) << "the run left the sending flag set"; }

    void queue(const std::string &name, const SpoolFile &spool)
    {
        // A fatal assertion leaves only this helper: the test goes on after a failed write, though
        // it is marked as failed.
        ASSERT_EQ(writeSpoolFile(outbox, name, spool), SpoolWrite::Written);
    }
    // Many files at once: the first written as the outbox writes it, the
    // others copied from it without its flush to disk.
    void queueCopies(const std::vector<std::string> &names, const SpoolFile &spool)
    {
        // `names` must not be empty, since front() of an empty vector is undefined. The loop below
        // starts at 1 because the first file is already written.
        queue(names.front(), spool);
        const std::string bytes = test::readFile(outbox + "/" + names.front());
        for (std::size_t i = 1; i < names.size(); ++i)
            test::writeFile(outbox + "/" + names[i], bytes);
    }
    bool queued(const std::string &name) const { return fs::exists(outbox + "/" + name); }
    // Reports and recorded messages add up over several calls in one test; tests that loop over
    // rows clear them, use a local sink or compare just the new tail.
    SendRunResult run() { return sendQueued(settings, status, options, smtp.delivery()); }

    // Must stay ahead of the two paths below: members are initialised in order of declaration, and
    // both paths are built from tmp.
    test::TempDir tmp;
    std::string outbox = tmp.file("qoutbox.fld");
    std::string tempFolder = tmp.file("temp");
    SettingsValues settings;
    SendRunOptions options;
    test::RecordingStatus status;
    FakeSmtp smtp;
};

TEST_F(SendDriverTest, EmptyOrMissingOutboxReportsNothing)
{
    // The missing folder has to come first, because the second pass creates it. Finding nothing to
    // send still counts as a run: `ran` is true with both counts at 0.
    for (bool made : {false, true}) {
        if (made)
            fs::create_directories(outbox);
        const SendRunResult result = run();
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(result.delivered, 0);
        EXPECT_EQ(result.kept, 0);
        EXPECT_TRUE(status.reports().empty());
        EXPECT_TRUE(smtp.messages.empty());
        EXPECT_FALSE(sendInProgress().load());
    }
}

TEST_F(SendDriverTest, SmtpGetsEachSpoolFileWithThePortSettingAndCountsSessions)
{
    // Written in reverse order, so that BAA0.spl coming out first shows the order is by name and
    // not by time of writing.
    queue("BAA1.spl", spoolFor("second", {"bob@example.org", "cy@example.org"}));
    queue("BAA0.spl", spoolFor("first"));
    const SendRunResult result = run();

    ASSERT_EQ(smtp.messages.size(), 2u);
    const SmtpMessage &m = smtp.messages[0];
    // Sessions are numbered from 1 and the count carries on over the spool files of a run; the
    // external program's count, by contrast, starts again for each file.
    EXPECT_EQ(m.number, 1);
    EXPECT_EQ(m.server, "mail.example.org");
    EXPECT_EQ(m.port, "2525");
    EXPECT_EQ(m.recipients, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(m.envelopeSender, "me@example.org");
    EXPECT_EQ(m.subject, "first");
    EXPECT_EQ(m.data, spoolFor("first").message);
    EXPECT_EQ(m.spoolName, "BAA0.spl");
    EXPECT_EQ(smtp.messages[1].number, 2);
    EXPECT_EQ(smtp.messages[1].spoolName, "BAA1.spl");
    EXPECT_EQ(smtp.messages[1].recipients, (std::vector<std::string>{"bob@example.org", "cy@example.org"}));
    EXPECT_EQ(smtp.flagDuringCall, (std::vector<bool>{true, true})) << "the sending flag is set during the run";

    EXPECT_EQ(result.delivered, 2);
    EXPECT_EQ(result.kept, 0);
    EXPECT_FALSE(queued("BAA0.spl"));
    EXPECT_FALSE(queued("BAA1.spl"));
    EXPECT_TRUE(status.reports().empty());
}

TEST_F(SendDriverTest, SpoolFilesAreTakenInNameOrder)
{
    // Names compare as text, not as numbers: BAA10.spl comes before BAA9.spl because '1' sorts
    // before '9'. Z.SPL shows that the extension is accepted in upper case too.
    for (const char *name : {"BAB7.spl", "BAA10.spl", "BAA9.spl", "Z.SPL", "A.spl"})
        queue(name, spoolFor(name));
    run();
    EXPECT_EQ(smtp.subjects(),
              (std::vector<std::string>{"A.spl", "BAA10.spl", "BAA9.spl", "BAB7.spl", "Z.SPL"}));
}

TEST_F(SendDriverTest, RefusedMessageStaysAndTheNextIsSent)
{
    queue("BAA0.spl", spoolFor("refused"));
    queue("BAA1.spl", spoolFor("accepted"));
    // An answer other than kSmtpSent keeps the file. The refusal costs just this message: BAA1.spl
    // is still tried and removed, giving one delivered and one kept.
    smtp.answers["refused"] = 550;
    const SendRunResult result = run();
    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_FALSE(queued("BAA1.spl"));
    EXPECT_EQ(result.delivered, 1);
    EXPECT_EQ(result.kept, 1);
    // Counts the folder itself, so the `kept` figure is checked against what is really still
    // queued.
    EXPECT_EQ(countQueued(outbox), 1);
}

TEST_F(SendDriverTest, SessionFailuresKeepTheFileAndOnlyAMissingStackIsReportedHere)
{
    // The session reports its own failures, except a missing stack.
    const struct {
        const char *name;
        int answer;
        std::vector<Report> reports;
    } rows[] = {
        {"no stack", kSmtpNoStack, {{1, "TCP/IP is not installed."}}},
        {"no address", kSmtpNoAddress, {}},
        {"no socket", kSmtpNoSocket, {}},
        {"no connection", kSmtpNoConnection, {}},
        {"no reply", kSmtpNoReply, {}},
        {"bad envelope", kSmtpBadEnvelope, {}},
        {"refused recipient", 550, {}},
        {"refused greeting", 421, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A sink for this row alone, so reports from earlier rows do not get into the comparison.
        test::RecordingStatus local;
        // The file of the row before is still queued, as asserted below, so this write replaces
        // it.
        queue("BAA0.spl", spoolFor("x"));
        smtp.answers["x"] = row.answer;
        const SendRunResult result = sendQueued(settings, local, options, smtp.delivery());
        EXPECT_EQ(local.reports(), row.reports);
        EXPECT_TRUE(queued("BAA0.spl"));
        EXPECT_EQ(result.delivered, 0);
        EXPECT_EQ(result.kept, 1);
    }
}

TEST_F(SendDriverTest, DeliveredFileThatCannotBeRemovedIsReported)
{
    queue("BAA0.spl", spoolFor("gone"));
    // Deletes the spool file while it is being delivered, so the driver's own removal afterwards
    // finds nothing and fails. The message still counts as delivered, because the answer decides
    // that and not the removal.
    smtp.during = [&](const SmtpMessage &) { fs::remove(outbox + "/BAA0.spl"); };
    const SendRunResult result = run();
    EXPECT_EQ(status.reports(), (std::vector<Report>{{1, "Error deleting file"}}));
    EXPECT_EQ(result.delivered, 1);
}

// The copy address goes behind the spool file's own recipients and needs both the switch and a
// non-empty field. Either one missing leaves the recipients as they were queued, without a report.
TEST_F(SendDriverTest, CopyAddressIsAddedOnlyWhenSwitchedOnAndSet)
{
    const struct {
        const char *name;
        bool on;
        const char *address;
        std::vector<std::string> recipients;
    } rows[] = {
        {"on and set", true, "copy@example.org", {"ann@example.org", "bob@example.org", "copy@example.org"}},
        {"off but set", false, "copy@example.org", {"ann@example.org", "bob@example.org"}},
        {"on but empty", true, "", {"ann@example.org", "bob@example.org"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        settings.sendCopyButton = row.on;
        settings.sendCopyToEF = row.address;
        // The fake keeps its messages from run to run; without this the second row would find two
        // and look at the first row's.
        smtp.messages.clear();
        queue("BAA0.spl", spoolFor("x", {"ann@example.org", "bob@example.org"}));
        run();
        ASSERT_EQ(smtp.messages.size(), 1u);
        EXPECT_EQ(smtp.messages[0].recipients, row.recipients);
        // The copy address is added to the envelope alone. Recipients are not part of the text
        // spoolFor builds, so its default recipient makes no difference to this comparison.
        EXPECT_EQ(smtp.messages[0].data, spoolFor("x").message) << "the copy address is not in the text";
    }
}

// The copy setting is read as typed addresses are: the envelope gets bare
// addresses; one that is not valid sends no copy and is reported once a run.
TEST_F(SendDriverTest, CopyAddressAsPeopleWriteIt)
{
    const struct {
        const char *name;
        const char *address;
        std::vector<std::string> copies;
        const char *error; // nullptr: none
    } rows[] = {
        {"a name and an address", "Archive <copy@example.org>", {"copy@example.org"}, nullptr},
        {"several in the field", "a@example.org, \"Lee, B\" <b@example.org>", {"a@example.org", "b@example.org"},
         nullptr},
        {"not valid: no copy at all", "a@example.org, copy.example.org", {},
         "The copy address \"copy.example.org\" is not valid: it has no \"@\".  No copy is sent."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        settings.sendCopyButton = true;
        settings.sendCopyToEF = row.address;
        smtp.messages.clear();
        // `status` collects over the rows, so the count before the run marks where this row's
        // errors begin.
        const std::size_t reportsBefore = status.errors().size();
        queue("BAA0.spl", spoolFor("x", {"ann@example.org"}));
        // Two files are queued so that an error raised per file would show up twice; the
        // comparison below allows one for the run. Both messages still go to their own recipients
        // when the copy field is rejected.
        queue("BAA1.spl", spoolFor("y", {"bob@example.org"}));
        run();
        ASSERT_EQ(smtp.messages.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<std::string> expected{i == 0 ? "ann@example.org" : "bob@example.org"};
            expected.insert(expected.end(), row.copies.begin(), row.copies.end());
            EXPECT_EQ(smtp.messages[i].recipients, expected);
        }
        const std::vector<Report> errors = status.errors();
        // The slice from the earlier count to the end is what this run added. The cast is there
        // because iterator arithmetic takes a signed offset.
        std::vector<Report> added(errors.begin() + static_cast<std::ptrdiff_t>(reportsBefore), errors.end());
        const std::vector<Report> expected = row.error ? std::vector<Report>{{1, row.error}} : std::vector<Report>{};
        EXPECT_EQ(added, expected);
    }
}

// The copy takes the spool file's name with .msg in place of .spl, so BAA0.spl is saved as
// BAA0.msg. A slash at the end of the folder setting makes no difference.
TEST_F(SendDriverTest, SaveCopyWritesNameDotMsgIntoTheFolder)
{
    const std::string saved = tmp.file("saved");
    fs::create_directories(saved);
    const struct {
        const char *name;
        std::string setting;
    } rows[] = {{"no trailing slash", saved}, {"trailing slash", saved + "/"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the file saved by the first row could satisfy the check of the second.
        fs::remove(saved + "/BAA0.msg");
        settings.saveCopyButton = true;
        settings.saveCopyInEF = row.setting;
        SpoolFile spool = spoolFor("saved");
        // The length 7 is given because the text starts with a zero byte, where a plain C string
        // would end. The copy must match byte for byte: zero and high bytes survive, and the line
        // holding a single dot is not changed.
        spool.message += std::string("\0\xff\r\n.\r\n", 7);
        queue("BAA0.spl", spool);
        run();
        EXPECT_EQ(test::readFile(saved + "/BAA0.msg"), spool.message);
        EXPECT_FALSE(queued("BAA0.spl")) << "delivery goes on";
    }
    EXPECT_TRUE(status.reports().empty());
}

TEST_F(SendDriverTest, SaveCopyNeedsSwitchAndFolder)
{
    const std::string saved = tmp.file("saved");
    fs::create_directories(saved);
    // The folder is set and exists, so the switch being off is the one thing that holds the copy
    // back.
    settings.saveCopyButton = false;
    settings.saveCopyInEF = saved;
    queue("BAA0.spl", spoolFor("x"));
    run();
    EXPECT_TRUE(fs::is_empty(saved));
}

TEST_F(SendDriverTest, CopiesThatCannotBeWrittenAreReportedAndDeliveryGoesOn)
{
    // The folder is named but not created, so both copies fail with ENOENT. The driver reports the
    // saved copy before the appended one, each at level 1, and neither failure stops the delivery.
    const std::string missing = tmp.file("missing");
    settings.saveCopyButton = true;
    settings.saveCopyInEF = missing;
    settings.appendCopyButton = true;
    settings.appendCopyInEF = missing + "/all.txt";
    queue("BAA0.spl", spoolFor("x"));
    const SendRunResult result = run();
    const std::string enoent = std::to_string(ENOENT);
    EXPECT_EQ(status.reports(),
              (std::vector<Report>{{1, "Unable to save file in " + missing + "/BAA0.msg.  Error # " + enoent},
                                   {1, "Unable to append file to " + missing + "/all.txt.  Error # " + enoent}}));
    EXPECT_EQ(result.delivered, 1);
}

// The separator goes in front of each message, not after it, so text already in the file is set
// off as well and the file ends with the last message's own line end.
TEST_F(SendDriverTest, AppendCopyAddsCrLfCrLfAndTheMessageEachRun)
{
    const std::string file = tmp.file("all.txt");
    test::writeFile(file, "before");
    settings.appendCopyButton = true;
    settings.appendCopyInEF = file;
    queue("BAA0.spl", spoolFor("one"));
    queue("BAA1.spl", spoolFor("two"));
    // The refused message is appended too, since the copy is made before the delivery is tried. A
    // message that stays queued is therefore copied once per run.
    smtp.answers["two"] = 550;
    run();
    const std::string afterFirstRun = "before\r\n\r\n" + spoolFor("one").message + "\r\n\r\n" + spoolFor("two").message;
    EXPECT_EQ(test::readFile(file), afterFirstRun);
    run(); // "two" is still queued and copied again
    EXPECT_EQ(test::readFile(file), afterFirstRun + "\r\n\r\n" + spoolFor("two").message);
}

TEST_F(SendDriverTest, UnreadableSpoolFilesAreReportedAndKeptWhileOthersGo)
{
    // Needed because the raw files below are written directly, before queue() has been called.
    fs::create_directories(outbox);
    const struct {
        const char *name;
        // Held as std::string with explicit lengths because the bytes include zeros, which would
        // cut a C string short.
        std::string bytes;
    } rows[] = {
        {"BAA1.spl", ""},                                   // empty
        {"BAA2.spl", std::string("\x10\0\0\0abc", 7)},      // server cut short
        {"BAA3.spl", std::string("\0\0\0\0\xff\xff\xff\xff", 8)}, // negative count
    };
    for (const auto &row : rows)
        test::writeFile(outbox + "/" + row.name, row.bytes);
    // The good files sort before and after the three bad ones, so good4 arriving shows that the
    // run goes on past each of them.
    queue("BAA0.spl", spoolFor("good0"));
    queue("BAA4.spl", spoolFor("good4"));
    const SendRunResult result = run();

    std::vector<Report> expected;
    for (const auto &row : rows)
        expected.push_back({1, "Error reading message file: " + outbox + "/" + row.name});
    EXPECT_EQ(status.reports(), expected);
    EXPECT_EQ(smtp.subjects(), (std::vector<std::string>{"good0", "good4"}));
    // An unreadable file is left as it was, byte for byte, and is counted in `kept` with the
    // others that stay.
    for (const auto &row : rows)
        EXPECT_EQ(test::readFile(outbox + "/" + row.name), row.bytes) << row.name;
    EXPECT_EQ(result.delivered, 2);
    EXPECT_EQ(result.kept, 3);
}

TEST_F(SendDriverTest, OutboxGivenWithTrailingSlashNamesFilesOnce)
{
    // The folder and the name are joined with a single slash: the path in the report has to be the
    // same as when the setting has no slash at its end.
    options.outboxFolder = outbox + "/";
    fs::create_directories(outbox);
    test::writeFile(outbox + "/BAA1.spl", "");
    run();
    EXPECT_EQ(status.reports(), (std::vector<Report>{{1, "Error reading message file: " + outbox + "/BAA1.spl"}}));
}

TEST_F(SendDriverTest, SecondRunWhileOneIsInProgressDoesNothing)
{
    queue("BAA0.spl", spoolFor("x"));
    // Stands in for a run in progress. The refused run returns with `ran` false before it touches
    // the outbox, and leaves the flag to the run that owns it.
    sendInProgress().store(true);
    const SendRunResult refused = run();
    EXPECT_FALSE(refused.ran);
    EXPECT_TRUE(smtp.messages.empty());
    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_TRUE(sendInProgress().load()) << "a refused run must not clear the running run's flag";
    sendInProgress().store(false);

    // A run started from inside a run, as a Send in a window could.
    SendRunResult inner;
    FakeSmtp innerSmtp;
    // The hook runs inside the outer run's delivery, when the flag is set, so the inner call is
    // refused by the same check. The outer run then carries on and counts its one file as usual.
    smtp.during = [&](const SmtpMessage &) { inner = sendQueued(settings, status, options, innerSmtp.delivery()); };
    const SendRunResult outer = run();
    EXPECT_TRUE(outer.ran);
    EXPECT_FALSE(inner.ran);
    EXPECT_TRUE(innerSmtp.messages.empty());
    EXPECT_EQ(outer.delivered, 1);
}

// The stop is set during the first delivery, which is still completed and counted. It takes effect
// before the next spool file, and that file counts as kept although it was not tried.
TEST_F(SendDriverTest, StopStartsNoFurtherSpoolFile)
{
    std::atomic<bool> stop{false};
    options.stop = &stop;
    queue("BAA0.spl", spoolFor("first"));
    queue("BAA1.spl", spoolFor("second"));
    smtp.during = [&](const SmtpMessage &) { stop.store(true); };
    const SendRunResult result = run();
    EXPECT_EQ(smtp.subjects(), std::vector<std::string>{"first"});
    EXPECT_EQ(result.delivered, 1);
    EXPECT_EQ(result.kept, 1);
    EXPECT_TRUE(queued("BAA1.spl"));
}

TEST_F(SendDriverTest, AThousandSpoolFilesInOneRun)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        // Four digits keep name order the same as number order up to 0999. A name such as
        // BAA0999.spl is 11 characters, so it fits the buffer with its closing zero.
        std::snprintf(name, sizeof name, "BAA%04d.spl", i);
        names.push_back(name);
    }
    queueCopies(names, spoolFor("m"));
    const SendRunResult result = run();
    EXPECT_EQ(result.delivered, 1000);
    EXPECT_EQ(result.kept, 0);
    EXPECT_EQ(smtp.messages.back().number, 1000);
    EXPECT_TRUE(fs::is_empty(outbox));
    EXPECT_TRUE(status.reports().empty());
}

// ---------------------------------------------------------------------------
// SMTP through a scripted server on the loopback interface.

class SmtpDeliveryTest : public SendDriverTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it clears the flag and fills in the settings and folders this
        // fixture builds on.
        SendDriverTest::SetUp();
        // Bounds on every wait, so a fault fails the test instead of hanging it.
        for (auto *limit : {&options.timeouts.connect, &options.timeouts.greeting, &options.timeouts.mailFrom,
                            &options.timeouts.rcptTo, &options.timeouts.dataInit, &options.timeouts.dataBlock,
                            &options.timeouts.dataEnd})
            *limit = std::chrono::seconds(20);
    }
    // Sends to the loopback address instead of the host name spoolFor puts in. The text does not
    // change, so it can still be compared with spoolFor(subject).message.
    SpoolFile spoolTo(const std::string &subject, std::vector<std::string> recipients)
    {
        SpoolFile spool = spoolFor(subject, std::move(recipients));
        spool.server = "127.0.0.1";
        return spool;
    }
    // Calls sendQueued without a delivery argument, so the driver uses its own SMTP delivery and
    // not the fake. The port is copied into the settings on each call because a test may start a
    // new server per row.
    SendRunResult runWith(const test::ScriptedSmtpServer &server)
    {
        // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(server.listening());
        settings.portStr = std::to_string(server.port());
        return sendQueued(settings, status, options);
    }
    static int rcptCount(const test::ScriptedSmtpServer::Session &session)
    {
        // rfind with position 0 can match at the start alone, so this is a prefix test: a command
        // with RCPT further along is not counted.
        return static_cast<int>(std::count_if(session.commands.begin(), session.commands.end(),
                                              [](const std::string &c) { return c.rfind("RCPT", 0) == 0; }));
    }
};

TEST_F(SmtpDeliveryTest, FirstRefusedStaysSecondIsDeliveredAndRemoved)
{
    test::ScriptedSmtpServer::Options script;
    script.refuseRcpt = {2}; // only the first message has a second recipient
    test::ScriptedSmtpServer server(script);
    queue("BAA0.spl", spoolTo("refused", {"ann@example.org", "nobody@example.org"}));
    queue("BAA1.spl", spoolTo("accepted", {"bob@example.org"}));
    const SendRunResult result = runWith(server);

    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_FALSE(queued("BAA1.spl"));
    EXPECT_EQ(result.delivered, 1);
    EXPECT_EQ(result.kept, 1);
    const auto deliveries = server.deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].sender, "me@example.org");
    EXPECT_EQ(deliveries[0].recipients, std::vector<std::string>{"bob@example.org"});
    EXPECT_EQ(deliveries[0].data, spoolFor("accepted").message);
    bool refusalLogged = false;
    // Searched for and not compared as a whole list, so other reports from the session do not
    // matter here.
    for (const Report &r : status.reports())
        refusalLogged = refusalLogged || (r.level == 2 && r.text.find("550") != std::string::npos);
    EXPECT_TRUE(refusalLogged) << "the session reports the refusal";
}

// A refused envelope is logged with the spool file that stays queued, so
// the user can find the message to mend.
TEST_F(SmtpDeliveryTest, RefusedEnvelopeNamesTheQueuedFile)
{
    // In the first two rows the scripted server refuses a command. The last three leave the script
    // alone, so the refusal has to come from the sending side's own check of the envelope. Control
    // characters in a bad address are reported as escapes, \x0D and \x0A, which keeps the report
    // on one line.
    const struct {
        const char *name;
        // A plain function pointer is enough, since the lambdas capture nothing and so convert to
        // it.
        void (*script)(test::ScriptedSmtpServer::Options &);
        std::string sender;
        std::vector<std::string> recipients;
        std::string error;
    } rows[] = {
        {"server refuses the sender", [](auto &o) { o.replies["MAIL"] = "553 not you\r\n"; }, "me@example.org",
         {"ann@example.org"}, " Invalid Reply: 553 not you (sender <me@example.org>, queued as BXY1234.spl)"},
        {"server refuses a recipient", [](auto &o) { o.refuseRcpt = {2}; }, "me@example.org",
         {"ann@example.org", "nobody@example.org"},
         " Invalid Reply: 550 no such user (recipient <nobody@example.org>, queued as BXY1234.spl)"},
        {"unusable sender", [](auto &) {}, "me@example.org\r\nRSET", {"ann@example.org"},
         " Invalid envelope sender \"me@example.org\\x0D\\x0ARSET\": it holds a carriage return "
         "(queued as BXY1234.spl)"},
        {"unusable recipient", [](auto &) {}, "me@example.org", {"ann@example.org", "<bob@example.org>"},
         " Invalid recipient \"<bob@example.org>\": it holds a \"<\" (queued as BXY1234.spl)"},
        {"no recipients", [](auto &) {}, "me@example.org", {},
         " Invalid envelope: no recipients (queued as BXY1234.spl)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::ScriptedSmtpServer::Options script;
        row.script(script);
        test::ScriptedSmtpServer server(script);
        SpoolFile spool = spoolTo("x", row.recipients);
        spool.envelopeSender = row.sender;
        queue("BXY1234.spl", spool);
        // Taken before the run, so that the comparison covers just the errors of this row: exactly
        // one, at level 2.
        const std::size_t before = status.errors().size();
        runWith(server);

        const std::vector<Report> errors = status.errors();
        EXPECT_EQ(std::vector<Report>(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end()),
                  (std::vector<Report>{{2, row.error}}));
        EXPECT_TRUE(queued("BXY1234.spl"));
        EXPECT_TRUE(server.deliveries().empty());
    }
}

TEST_F(SmtpDeliveryTest, CopyAddressAddsOneRcpt)
{
    const struct {
        const char *name;
        bool on;
        int extra;
    } rows[] = {{"copy on", true, 1}, {"copy off", false, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new server per row starts with no sessions, so the size checks below count one run.
        test::ScriptedSmtpServer server;
        settings.sendCopyButton = row.on;
        settings.sendCopyToEF = "copy@example.org";
        queue("BAA0.spl", spoolTo("x", {"ann@example.org", "bob@example.org"}));
        runWith(server);
        const auto sessions = server.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        // With the copy on this is 2 + 1 = 3 RCPT commands in one session; with it off, 2. The
        // copy does not open a session of its own.
        EXPECT_EQ(rcptCount(sessions[0]), 2 + row.extra);
        ASSERT_EQ(server.deliveries().size(), 1u);
        EXPECT_EQ(server.deliveries()[0].recipients.back(), row.on ? "copy@example.org" : "bob@example.org");
        EXPECT_FALSE(queued("BAA0.spl"));
    }
}

TEST_F(SmtpDeliveryTest, ManySpoolFilesEachInASessionOfItsOwn)
{
    test::ScriptedSmtpServer server;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("BAA" + std::to_string(i) + ".spl");
    // The numbers are not padded, so BAA10.spl is sent before BAA2.spl. That does not matter here,
    // as the files are identical and the test checks totals.
    queueCopies(names, spoolTo("m", {"ann@example.org"}));
    const SendRunResult result = runWith(server);
    EXPECT_EQ(result.delivered, 20);
    EXPECT_EQ(result.kept, 0);
    EXPECT_EQ(server.deliveries().size(), 20u);
    EXPECT_TRUE(fs::is_empty(outbox));
}

// ---------------------------------------------------------------------------
// The external program.

TEST(ExternalCommandLine, PlaceholdersAreReplacedOnceByQuotedValues)
{
    // One occurrence of each placeholder is replaced. A lower case one is preferred and upper case
    // serves when there is none, so "%F %f" leaves %F standing. A percent sign has no escape: in
    // "%%e" the first stays as text and "%e" is replaced, and a lone % at the end is kept.
    const struct {
        const char *name;
        const char *setting;
        const char *expected;
    } rows[] = {
        {"all three", "mailer %f %e %s", "mailer '/t/qm1' 'a@b' 'Hi'"},
        {"another order", "m -s %s -t %e < %f", "m -s 'Hi' -t 'a@b' < '/t/qm1'"},
        {"none", "mailer --fixed", "mailer --fixed"},
        {"upper case", "m %F %E %S", "m '/t/qm1' 'a@b' 'Hi'"},
        {"lower case first", "m %F %f %E %e", "m %F '/t/qm1' %E 'a@b'"},
        {"first occurrence only", "m %e %e %s%s", "m 'a@b' %e 'Hi'%s"},
        {"adjacent", "%f%e%s", "'/t/qm1''a@b''Hi'"},
        {"percent before", "m %%e 100%", "m %'a@b' 100%"},
        {"empty setting", "", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(externalCommandLine(row.setting, "/t/qm1", "a@b", "Hi"), row.expected) << row.name;
}

// Placeholders are looked for in the setting, not in values already put in. Replacing one after
// the other in the growing text would go wrong here: with the path '/t/%e' in place, a search for
// %e would hit the path first.
TEST(ExternalCommandLine, InsertedValuesAreNeverScannedAgain)
{
    EXPECT_EQ(externalCommandLine("m %f %e %s", "/t/%e", "%s@x", "%f"), "m '/t/%e' '%s@x' '%f'");
}

TEST(ExternalCommandLine, QuotesAreWrittenSoTheShellKeepsThem)
{
    EXPECT_EQ(shellQuoted(""), "''");
    // A single quote cannot stand inside single quotes, so it is written as '\'': close the
    // quotes, an escaped quote, open them again. The value it's thus becomes 'it'\''s'.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted("''"), "''\\'''\\'''");
    // A zero byte is dropped, since a shell command is a C string and would end there. The
    // explicit length 3 gets it into the test value in the first place.
    EXPECT_EQ(shellQuoted(std::string("a\0b", 3)), "'ab'");
}

TEST(ExternalCommandLine, ExitStatusAndSignalDeath)
{
    // An exit code comes back as it is, up to 200 in this table. Death by a signal gives 128 plus
    // its number: 137 for KILL, 143 for TERM. $$ is the shell itself, so there the shell dies and
    // not a child of it. 127 is the shell's own status for a command it cannot find. The last row
    // succeeds because read fails at once on empty input.
    const struct {
        const char *name;
        const char *command;
        int status;
    } rows[] = {
        {"success", "true", 0},
        {"exit code", "exit 3", 3},
        {"high exit code", "exit 200", 200},
        {"killed", "kill -KILL $$", 128 + 9},
        {"terminated", "kill -TERM $$", 128 + 15},
        {"unknown command", "/nonexistent/quillmere-no-such-program", 127},
        {"standard input is empty", "read line; test $? -ne 0", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(runShellCommand(row.command), row.status) << row.name;
}

// Switches the base fixture from SMTP to an external program, a shell script that logs how it was
// called. Expected logs are built with callRecord and compared as whole text, which checks the
// number and order of calls together with their arguments.
class ExternalProgramTest : public SendDriverTest {
protected:
    void SetUp() override
    {
        SendDriverTest::SetUp();
        settings.smtpButton = false;
        settings.externalProgButton = true;
        // Records, per call: the number of arguments, each argument on a
        // line of its own, the mode of the first (when it is a file) and the
        // file's contents, then "end".
        test::writeFile(script, "#!/bin/sh\n"
                                "{\n"
                                "  echo \"call $#\"\n"
                                "  for a in \"$@\"; do printf 'arg <%s>\\n' \"$a\"; done\n"
                                "  if [ -f \"$1\" ]; then\n"
                                "    printf 'mode %s\\n' \"$(stat -c %a \"$1\")\"\n"
                                "    printf 'file <'; cat \"$1\"; printf '>\\n'\n"
                                "  fi\n"
                                "  echo end\n"
                                "} >> '" + record + "'\n"
                                "exit \"${QM_TEST_EXIT:-0}\"\n");
        ::chmod(script.c_str(), 0755);
    }
    std::string recordText() const { return test::readFile(record); }
    static std::string callRecord(const std::vector<std::string> &arguments, const std::string &file = {})
    {
        std::string out = "call " + std::to_string(arguments.size()) + "\n";
        for (const std::string &a : arguments)
            out += "arg <" + a + ">\n";
        // The mode is part of the expected text, so each comparison that includes the file also
        // checks that its owner alone can read and write it.
        if (!file.empty())
            out += "mode 600\nfile <" + file + ">\n";
        return out + "end\n";
    }
    // The temporary file's path as the first call saw it.
    std::string firstPath() const
    {
        // Needs at least one recorded call whose first argument is the path, so the setting must
        // have %f first. The 5 skips "arg <", and the path runs up to the next '>'.
        const std::string text = recordText();
        const std::size_t at = text.find("arg <") + 5;
        return text.substr(at, text.find('>', at) - at);
    }

    // Tests put this path into the setting unquoted, so it must hold no character that is special
    // to the shell.
    std::string script = tmp.file("mailer.sh");
    std::string record = tmp.file("record.txt");
};

TEST_F(ExternalProgramTest, RunsOncePerRecipientWithTheSameTemporaryFile)
{
    settings.externalProg = script + " %f %e %s";
    const SpoolFile spool = spoolFor("Greetings", {"ann@example.org", "bob@example.org"});
    queue("BAA0.spl", spool);
    const SendRunResult result = run();

    // The file's name is not known beforehand, so it is read back from the first call. Using it in
    // both expected records then proves that the two calls were given the same file.
    const std::string path = firstPath();
    EXPECT_EQ(path.rfind(tempFolder + "/qm", 0), 0u) << path;
    EXPECT_EQ(recordText(), callRecord({path, "ann@example.org", "Greetings"}, spool.message)
                                + callRecord({path, "bob@example.org", "Greetings"}, spool.message));
    EXPECT_FALSE(fs::exists(path)) << "the temporary file is removed after the calls";
    EXPECT_TRUE(fs::is_empty(tempFolder));
    EXPECT_EQ(status.reports(), (std::vector<Report>{{0, "Sending file #1"}, {0, "Sending file #2"}}));
    EXPECT_TRUE(smtp.messages.empty());
    EXPECT_FALSE(queued("BAA0.spl")) << "every call returned 0";
    EXPECT_EQ(result.delivered, 1);
    EXPECT_EQ(result.kept, 0);
}

// The copy address is called like a further recipient, after the file's own. With one recipient
// per file that makes two calls each, numbered 1, 2 and then 1, 2 again.
TEST_F(ExternalProgramTest, CallCountStartsAgainForEachSpoolFileAndIncludesTheCopyAddress)
{
    settings.externalProg = script + " %e";
    settings.sendCopyButton = true;
    settings.sendCopyToEF = "copy@example.org";
    queue("BAA0.spl", spoolFor("a", {"ann@example.org"}));
    queue("BAA1.spl", spoolFor("b", {"bob@example.org"}));
    run();
    EXPECT_EQ(recordText(), callRecord({"ann@example.org"}) + callRecord({"copy@example.org"})
                                + callRecord({"bob@example.org"}) + callRecord({"copy@example.org"}));
    EXPECT_EQ(status.reports(), (std::vector<Report>{{0, "Sending file #1"},
                                                     {0, "Sending file #2"},
                                                     {0, "Sending file #1"},
                                                     {0, "Sending file #2"}}));
}

TEST_F(ExternalProgramTest, SettingWithoutPlaceholdersRunsUnchanged)
{
    // The setting still runs once per recipient, with the same arguments each time. It goes
    // through a shell, which is why 'two words' arrives as one argument.
    settings.externalProg = script + " fixed 'two words'";
    queue("BAA0.spl", spoolFor("x", {"ann@example.org", "bob@example.org"}));
    run();
    EXPECT_EQ(recordText(), callRecord({"fixed", "two words"}) + callRecord({"fixed", "two words"}));
}

TEST_F(ExternalProgramTest, ShellCharactersInSubjectAndAddressArriveLiterally)
{
    // Each command hidden in the subject or address would create a file with this prefix and its
    // own number: 1 to 5 from the subject, 6 and 7 from the address. A file that exists would
    // therefore tell which piece the shell ran.
    const std::string marker = tmp.file("pwned");
    // Ends with a line break and %e, so it also checks that an argument may span lines and that an
    // inserted placeholder stays as text.
    const std::string subject = "; touch " + marker + "1; $(touch " + marker + "2) `touch " + marker
                                + "3` ' \" && touch " + marker + "4 | > " + marker + "5 \\ * ~ #\n%e";
    const std::string address = "x'$(touch " + marker + "6)'@example.org; touch " + marker + "7";
    settings.externalProg = script + " %s %e";
    queue("BAA0.spl", spoolFor(subject, {address}));
    run();
    EXPECT_EQ(recordText(), callRecord({subject, address}));
    for (int i = 1; i <= 7; ++i)
        EXPECT_FALSE(fs::exists(marker + std::to_string(i))) << i;
}

// A failed temporary file ends the whole run, unlike a failed copy or a failed call. There is one
// report for two queued files, and the second counts as kept without having been looked at.
TEST_F(ExternalProgramTest, MissingTemporaryFolderEndsTheRun)
{
    options.tempFolder = tmp.file("no-such-folder");
    settings.externalProg = script + " %f %e";
    const std::string saved = tmp.file("saved");
    fs::create_directories(saved);
    settings.saveCopyButton = true;
    settings.saveCopyInEF = saved;
    queue("BAA0.spl", spoolFor("a"));
    queue("BAA1.spl", spoolFor("b"));
    const SendRunResult result = run();
    EXPECT_EQ(status.reports(),
              (std::vector<Report>{{1, "Unable to create temp file.  Error # " + std::to_string(ENOENT)}}));
    EXPECT_FALSE(fs::exists(record)) << "nothing is run";
    EXPECT_TRUE(fs::exists(saved + "/BAA0.msg")) << "the copies come before the delivery";
    EXPECT_FALSE(fs::exists(saved + "/BAA1.msg")) << "the run ended at the first file";
    EXPECT_EQ(result.delivered, 0);
    EXPECT_EQ(result.kept, 2);
}

TEST_F(ExternalProgramTest, TemporaryFolderDefaultsToTmpdir)
{
    options.tempFolder.clear();
    // Copied into a string because setenv may invalidate the pointer getenv returned. `had` tells
    // an unset variable from an empty one, which need different treatment at the end.
    const std::string previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const bool had = std::getenv("TMPDIR") != nullptr;
    settings.externalProg = script + " %f";

    ::setenv("TMPDIR", tempFolder.c_str(), 1);
    queue("BAA0.spl", spoolFor("a"));
    run();
    EXPECT_EQ(firstPath().rfind(tempFolder + "/qm", 0), 0u) << firstPath();

    // The record is appended to, so it is cleared between the runs; otherwise firstPath() would
    // return the path from an earlier one.
    fs::remove(record);
    ::setenv("TMPDIR", tmp.file("no-such-folder").c_str(), 1);
    // The first run delivered and removed the file, so it is queued again. This run fails for want
    // of the folder and does not fall back to /tmp; the file stays in the outbox, which is why the
    // third run needs no new one.
    queue("BAA0.spl", spoolFor("a"));
    run();
    EXPECT_FALSE(fs::exists(record));

    fs::remove(record);
    ::setenv("TMPDIR", "", 1);
    run();
    // An empty TMPDIR is treated like one that is not set, and /tmp is used.
    EXPECT_EQ(firstPath().rfind("/tmp/qm", 0), 0u) << firstPath();

    // The environment belongs to the process, so it is put back for the tests that run after this
    // one.
    if (had)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(ExternalProgramTest, FailingCallIsReportedTheNextRecipientTriedAndTheFileKept)
{
    // The shell takes the leading assignment as an environment variable for this one command, so
    // the script exits with 3.
    settings.externalProg = "QM_TEST_EXIT=3 " + script + " %e";
    queue("BAA0.spl", spoolFor("x", {"ann@example.org", "bob@example.org"}));
    const SendRunResult result = run();
    EXPECT_EQ(recordText(), callRecord({"ann@example.org"}) + callRecord({"bob@example.org"}));
    EXPECT_EQ(status.reports(), (std::vector<Report>{{0, "Sending file #1"},
                                                     {2, "Error calling external program, err # 3"},
                                                     {0, "Sending file #2"},
                                                     {2, "Error calling external program, err # 3"}}));
    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_EQ(result.delivered, 0);
    EXPECT_EQ(result.kept, 1);
}

TEST_F(ExternalProgramTest, OneFailingRecipientKeepsTheFile)
{
    settings.externalProg = "test %e != bad@example.org";
    queue("BAA0.spl", spoolFor("x", {"ann@example.org", "bad@example.org"}));
    const SendRunResult result = run();
    EXPECT_EQ(status.reports(), (std::vector<Report>{{0, "Sending file #1"},
                                                     {0, "Sending file #2"},
                                                     {2, "Error calling external program, err # 1"}}));
    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_EQ(result.delivered, 0);
}

// Without a recipient no call can fail, yet the file does not count as delivered. It stays queued,
// and no temporary file is left behind.
TEST_F(ExternalProgramTest, NoRecipientMeansNoCallAndTheFileStays)
{
    settings.externalProg = script + " %e";
    queue("BAA0.spl", spoolFor("x", {}));
    const SendRunResult result = run();
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(queued("BAA0.spl"));
    EXPECT_EQ(result.delivered, 0);
    EXPECT_TRUE(fs::is_empty(tempFolder));
}

TEST_F(ExternalProgramTest, StopStartsNoFurtherCall)
{
    std::atomic<bool> stop{false};
    options.stop = &stop;
    // The first call's report sets the stop, as a window would between calls.
    struct StopOnReport : StatusSink {
        // Has to be set before the run, because report() writes through it without a check.
        std::atomic<bool> *stop;
        void report(int, std::string_view) override { stop->store(true); }
    } stopping;
    stopping.stop = &stop;
    settings.externalProg = script + " %e";
    queue("BAA0.spl", spoolFor("x", {"ann@example.org", "bob@example.org"}));
    queue("BAA1.spl", spoolFor("y"));
    // Called directly and not through run(), which would pass the recording sink in place of this
    // one.
    const SendRunResult result = sendQueued(settings, stopping, options, smtp.delivery());
    // The stop is set by the report that comes ahead of the first call. That call is still made;
    // the stop is seen before the second recipient, and the file is kept because it is not
    // finished.
    EXPECT_EQ(recordText(), callRecord({"ann@example.org"}));
    EXPECT_TRUE(queued("BAA0.spl")) << "not every recipient got it";
    EXPECT_TRUE(queued("BAA1.spl"));
    EXPECT_EQ(result.kept, 2);
}

TEST_F(ExternalProgramTest, AThousandSpoolFilesThroughTrue)
{
    // `true` ignores its arguments and returns 0, so each file counts as delivered. The setting
    // uses %f, so a temporary file is made for each, and the folder must be empty again at the
    // end.
    settings.externalProg = "true %f %e %s";
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back("BAA" + std::to_string(i) + ".spl");
    queueCopies(names, spoolFor("m"));
    const SendRunResult result = run();
    EXPECT_EQ(result.delivered, 1000);
    EXPECT_EQ(result.kept, 0);
    EXPECT_TRUE(fs::is_empty(outbox));
    EXPECT_TRUE(fs::is_empty(tempFolder));
}

} // namespace
} // namespace qm
