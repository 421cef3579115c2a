/*
 * Drives sendMessage against a scripted SMTP server on the loopback and compares three views of
 * one session: the returned result, the reports left in a RecordingStatus, and the commands, data
 * and deliveries the server kept. Tables of cases feed parameterized tests, and small helpers
 * build the message, the time limits and the expected dialogue, which is mostly a prefix of one
 * complete list of commands. The wire form of the data, the hello name, the port setting and the
 * time limits from the environment are also checked by direct calls, without a server. Expected
 * texts repeat values fixed in the helpers, such as message number 3 and the 300 ms limit, so the
 * two must change together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakes/recording_status.h"
#include "outgoing/smtp_session.h"
#include "store/digest_layout.h"
#include "support/scripted_smtp_server.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::RecordingStatus;
using test::ScriptedSmtpServer;
using Report = RecordingStatus::Report;

// Short enough that a silent server ends a test quickly.
SmtpTimeouts shortTimeouts()
{
    SmtpTimeouts t;
    // The silent-server cases expect the text "no reply within 300 ms", so a new value here has to
    // be carried into that table.
    t.connect = t.greeting = t.mailFrom = t.rcptTo = t.dataInit = t.dataBlock = t.dataEnd = 300ms;
    return t;
}

// Long enough never to matter on a loaded machine.
SmtpTimeouts generousTimeouts()
{
    SmtpTimeouts t;
    // The stop tests rely on this length too: with a minute to wait, a session that ends promptly
    // was ended by the stop flag and not by a time limit.
    t.connect = t.greeting = t.mailFrom = t.rcptTo = t.dataInit = t.dataBlock = t.dataEnd = 60s;
    return t;
}

// Two recipients by default, so that a case can refuse the second after the first was accepted.
// The caller's list replaces both.
SmtpMessage messageTo(const ScriptedSmtpServer &server, std::vector<std::string> recipients = {"bo@fen.example",
                                                                                             "cy@moor.example"})
{
    SmtpMessage m;
    // Appears in the expected progress texts as "Msg # 3".
    m.number = 3;
    m.server = "127.0.0.1";
    m.port = std::to_string(server.port());
    m.recipients = std::move(recipients);
    m.envelopeSender = "al@hill.example";
    m.subject = "Cairn";
    // No line begins with a dot and the last one ends with CR LF, so the data reaches the server
    // unchanged and tests can compare it with the queued text directly.
    m.data = "Subject: Cairn\r\n\r\nOn the ridge.\r\n";
    return m;
}

// Splits off the reports with a level above 0, keeping their order. Level 0 is progress, which
// progressOf collects, so a test can check errors without listing each step.
std::vector<Report> errorsOf(const RecordingStatus &status)
{
    std::vector<Report> errors;
    for (const Report &r : status.reports())
        if (r.level > 0)
            errors.push_back(r);
    return errors;
}

std::vector<std::string> progressOf(const RecordingStatus &status)
{
    std::vector<std::string> texts;
    for (const Report &r : status.reports())
        if (r.level == 0)
            texts.push_back(r.text);
    return texts;
}

// What this machine says in EHLO and HELO for messageTo's sender.
const std::string kHelloName = smtpHelloName(localCanonicalName(), "al@hill.example");

// Built from kHelloName, so it has to stay below it: constants in one source file are initialized
// from top to bottom. The expected commands of the tables are cut from this list by position, so
// inserting or moving an entry shifts those counts. QUIT stands last because refused sessions are
// expected to end without it.
const std::vector<std::string> kWholeDialogue = {
    "EHLO " + kHelloName,       "MAIL FROM:<al@hill.example>", "RCPT TO:<bo@fen.example>",
    "RCPT TO:<cy@moor.example>", "DATA",                        "QUIT"};

// Takes the leading commands by position: 2 ends with MAIL FROM, 4 with the second RCPT TO, 5 with
// DATA. n must not exceed the six entries, as the iterator arithmetic is unchecked.
std::vector<std::string> firstCommands(std::size_t n)
{
    return {kWholeDialogue.begin(), kWholeDialogue.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The dialogue with HELO after a refused EHLO: its first `n` commands.
std::vector<std::string> heloCommands(std::size_t n = kWholeDialogue.size() + 1)
{
    std::vector<std::string> commands = kWholeDialogue;
    // HELO goes in right behind EHLO, which makes seven commands, the default for n.
    // heloCommands(2) is thus EHLO and HELO alone. A larger n than seven would make resize append
    // empty strings.
    commands.insert(commands.begin() + 1, "HELO " + kHelloName);
    commands.resize(n);
    return commands;
}

TEST(SmtpSession, AcceptedMessageWalksTheWholeDialogue)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    const SmtpMessage message = messageTo(server);

    EXPECT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);

    // The whole list is compared, so order and wording both count. The server is given as an
    // address, which is why name and address agree in the "Host" line. The data is shorter than
    // 1024 bytes and so gives no percentage, only "completed". The summary with "To:" names the
    // last of the two recipients.
    const std::vector<Report> expected = {
        {0, "Lookup host: 127.0.0.1"},
        {0, "Host - 127.0.0.1 (127.0.0.1)"},
        {0, "send EHLO"},
        {0, "send MAIL FROM"},
        {0, "send RCPT TO"},
        {0, "send RCPT TO"},
        {0, "send DATA"},
        {0, "Msg # 3, completed."},
        {0, "send QUIT"},
        {0, " Quillmere - To: cy@moor.example, Subject: Cairn"},
        {0, "Mail sent OK"},
    };
    EXPECT_EQ(status.reports(), expected);
    const auto sessions = server.sessions();
    // ASSERT and not EXPECT, because the next lines index the first session and must not run on an
    // empty list.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].commands, kWholeDialogue);
    EXPECT_EQ(sessions[0].data, message.data);
    const auto deliveries = server.deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].sender, "al@hill.example");
    EXPECT_EQ(deliveries[0].recipients, (std::vector<std::string>{"bo@fen.example", "cy@moor.example"}));
    EXPECT_EQ(deliveries[0].data, message.data);
}

// How the session ends for each way a server can behave.
struct ServerCase {
    const char *name;
    ScriptedSmtpServer::Options options;
    // The server's own reply code when it refuses with a well-formed one, such as 421 or 550,
    // otherwise one of the kSmtp constants. It can even be 250, when that code comes where DATA
    // needs a go-ahead.
    int result;
    std::vector<Report> errors;        // reports of level 1 and above, in order
    std::vector<std::string> commands; // what the server received
};

// Changes the reply to a single step and leaves the other options at their defaults. The greeting
// answers no command and has a field of its own. Other steps are keys such as "EHLO" or "MAIL",
// with "DOT" for the reply to the end of the data.
ScriptedSmtpServer::Options withReply(const std::string &step, const std::string &reply)
{
    ScriptedSmtpServer::Options o;
    if (step == "GREETING")
        o.greeting = reply;
    else
        o.replies[step] = reply;
    return o;
}

// For cases that set several options or something other than a reply. The parameter is a plain
// function pointer, so the lambdas passed in must not capture anything.
ScriptedSmtpServer::Options with(void (*change)(ScriptedSmtpServer::Options &))
{
    ScriptedSmtpServer::Options o;
    change(o);
    return o;
}

// One more character makes 4097 bytes, which LineOverFourKilobytes expects to fail. The two cases
// together pin the limit to the byte.
const std::string kLongLine = std::string(4090, 'x'); // "250 " + this + CR LF is 4096 bytes

// Each continuation line is 4 + 60 + 2 = 66 bytes, far below the limit for one line. 1100 of them
// make 72600 bytes, above 65536, so only the limit on the whole reply can be what ends the
// session.
std::string manyLines(std::size_t count)
{
    std::string reply;
    for (std::size_t i = 0; i < count; ++i)
        reply += "250-" + std::string(60, 'y') + "\r\n";
    return reply + "250 done\r\n";
}

// The command list shows how far each session got: a refusal or failure ends it at the command
// concerned, without QUIT. Refusals quote the reply, with the lines of a longer one joined by
// blanks, and those of MAIL and RCPT add the address. A code must be three digits followed by a
// blank, a hyphen or the line end: "250\n" passes, while "25 ok", "250ok" and "000 hi" give
// kSmtpNoReply.
const ServerCase kServerCases[] = {
    {"MultiLineRepliesAccepted",
     with([](auto &o) {
         // A hyphen after the code announces another line and a blank marks the last. A client
         // that stopped at the first line would take the rest as the answer to its next command.
         o.greeting = "220-first\r\n220-second\r\n220 third\r\n";
         o.replies["EHLO"] = "250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n";
         o.replies["DOT"] = "250-queued\r\n250 as 12\r\n";
     }),
     kSmtpSent, {}, kWholeDialogue},
    {"RepliesArrivingByteByByteAccepted",
     with([](auto &o) {
         // Combined with a two-line reply, so that the border between the continuation and the
         // last line also arrives in pieces and has to be put together again.
         o.splitReplies = true;
         o.replies["MAIL"] = "250-sender\r\n250 ok\r\n";
     }),
     kSmtpSent, {}, kWholeDialogue},
    {"BareCodeAndBareLineFeedAccepted", withReply("EHLO", "250\n"), kSmtpSent, {}, kWholeDialogue},
    {"LineOfFourKilobytesAccepted", withReply("EHLO", "250 " + kLongLine + "\r\n"), kSmtpSent, {}, kWholeDialogue},
    {"GreetingRefused", withReply("GREETING", "421 busy\r\n"), 421, {{2, " Invalid Reply: 421 busy"}}, {}},
    {"LastLineOfGreetingDecides", withReply("GREETING", "220-fine\r\n421 not really\r\n"), 421,
     {{2, " Invalid Reply: 220-fine 421 not really"}}, {}},
    {"EhloUnknownWith500FallsBackToHelo", withReply("EHLO", "500 what\r\n"), kSmtpSent, {}, heloCommands()},
    {"EhloUnknownWith502FallsBackToHelo", withReply("EHLO", "502 not here\r\n"), kSmtpSent, {}, heloCommands()},
    {"EhloRefusedOtherwiseEndsWithoutHelo", withReply("EHLO", "501 who\r\n"), 501, {{2, " Invalid Reply: 501 who"}},
     firstCommands(1)},
    {"EhloRefusedAsBusyEndsWithoutHelo", withReply("EHLO", "421 busy\r\n"), 421, {{2, " Invalid Reply: 421 busy"}},
     firstCommands(1)},
    {"HeloRefusedAfterTheFallback",
     with([](auto &o) {
         // Both greetings are refused, and the result must be the 501 given to HELO, not the 500
         // that only led to the fallback.
         o.replies["EHLO"] = "500 what\r\n";
         o.replies["HELO"] = "501 who\r\n";
     }),
     501, {{2, " Invalid Reply: 501 who"}}, heloCommands(2)},
    {"SenderRefusedNamesTheSender", withReply("MAIL", "553 not you\r\n"), 553,
     {{2, " Invalid Reply: 553 not you (sender <al@hill.example>)"}}, firstCommands(2)},
    {"SecondRecipientRefusedStopsBeforeData", with([](auto &o) { o.refuseRcpt = {2}; }), 550,
     {{2, " Invalid Reply: 550 no such user (recipient <cy@moor.example>)"}}, firstCommands(4)},
    {"FirstRecipientRefusedLeavesTheRestUntried", with([](auto &o) { o.refuseRcpt = {1}; }), 550,
     {{2, " Invalid Reply: 550 no such user (recipient <bo@fen.example>)"}}, firstCommands(3)},
    {"DataRefused", withReply("DATA", "554 no\r\n"), 554, {{2, " Invalid Reply: 554 no"}}, firstCommands(5)},
    {"DataAnsweredWithoutGoAhead", withReply("DATA", "250 ok\r\n"), 250, {{2, " Invalid Reply: 250 ok"}},
     firstCommands(5)},
    {"MessageRefusedAtItsEnd", withReply("DOT", "552 too big\r\n"), 552, {{2, " Invalid Reply: 552 too big"}},
     firstCommands(5)},
    {"LettersForCode", withReply("MAIL", "abc\r\n"), kSmtpNoReply,
     {{2, " Invalid Reply: abc (sender <al@hill.example>)"}}, firstCommands(2)},
    {"TwoDigitCode", withReply("MAIL", "25 ok\r\n"), kSmtpNoReply,
     {{2, " Invalid Reply: 25 ok (sender <al@hill.example>)"}}, firstCommands(2)},
    {"CodeRunIntoText", withReply("MAIL", "250ok\r\n"), kSmtpNoReply,
     {{2, " Invalid Reply: 250ok (sender <al@hill.example>)"}}, firstCommands(2)},
    {"CodeThatWouldReadAsSuccess", withReply("GREETING", "000 hi\r\n"), kSmtpNoReply, {{2, " Invalid Reply: 000 hi"}},
     {}},
    {"LineOverFourKilobytes", withReply("EHLO", "250 " + kLongLine + "x\r\n"), kSmtpNoReply,
     {{2, " Recv error, reply too long"}}, firstCommands(1)},
    {"ReplyOverSixtyFourKilobytes", withReply("EHLO", manyLines(1100)), kSmtpNoReply,
     {{2, " Recv error, reply too long"}}, firstCommands(1)},
    {"ClosedInsteadOfReplying", with([](auto &o) { o.closeAt = "MAIL"; }), kSmtpNoReply,
     {{2, " Recv error, connection closed by the server"}}, firstCommands(2)},
    {"ClosedAfterHalfAMultiLineReply",
     with([](auto &o) {
         // Only a continuation line arrives before the close. The reply is unfinished, so its 250
         // must not count as acceptance of the recipient.
         o.replies["RCPT"] = "250-half\r\n";
         o.closeAfter = "RCPT";
     }),
     kSmtpNoReply, {{2, " Recv error, connection closed by the server"}}, firstCommands(3)},
    {"ClosedInTheMiddleOfALine",
     with([](auto &o) {
         // Two digits without a line end. The expected error is the closed connection, not an
         // invalid reply that quotes the fragment.
         o.replies["DATA"] = "35";
         o.closeAfter = "DATA";
     }),
     kSmtpNoReply, {{2, " Recv error, connection closed by the server"}}, firstCommands(5)},
    {"SilentGreeting", with([](auto &o) { o.silentAt = "GREETING"; }), kSmtpNoReply,
     {{2, " Recv error, no reply within 300 ms"}}, {}},
    {"SilentAfterEhlo", with([](auto &o) { o.silentAt = "EHLO"; }), kSmtpNoReply,
     {{2, " Recv error, no reply within 300 ms"}}, firstCommands(1)},
    {"SilentAfterHeloOfTheFallback",
     with([](auto &o) {
         // The 502 leads the client to HELO, where the silence begins. This shows that the wait
         // after the fallback is limited as well.
         o.replies["EHLO"] = "502 no\r\n";
         o.silentAt = "HELO";
     }),
     kSmtpNoReply, {{2, " Recv error, no reply within 300 ms"}}, heloCommands(2)},
    {"SilentAtTheEndOfTheData", with([](auto &o) { o.silentAt = "DOT"; }), kSmtpNoReply,
     {{2, " Recv error, no reply within 300 ms"}}, firstCommands(5)},
};

// Needs no members: it ties the suite name to its case type, and each test makes its own server
// and status.
class ServerBehaviour : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerBehaviour, EndsWithItsResult)
{
    const ServerCase &c = GetParam();
    ScriptedSmtpServer server(c.options);
    RecordingStatus status;

    // The short limits keep the silent cases brief and produce the 300 ms in their error texts.
    EXPECT_EQ(sendMessage(messageTo(server), status, shortTimeouts()), c.result);
    EXPECT_EQ(errorsOf(status), c.errors);
    const auto sessions = server.sessions();
    // One connection is expected whatever the outcome, so a refused or broken session must not be
    // followed by a second try.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].commands, c.commands);
    // Also covers the cases that fail after the data went out: a refusal or silence at the final
    // dot must leave nothing delivered.
    EXPECT_EQ(server.deliveries().size(), c.result == kSmtpSent ? 1u : 0u);
    const std::vector<std::string> progress = progressOf(status);
    // Looked for in failed sessions too, where the success text must be missing. A wrong result
    // and a wrong message to the user are thus caught separately.
    const bool saidSent = std::find(progress.begin(), progress.end(), "Mail sent OK") != progress.end();
    EXPECT_EQ(saidSent, c.result == kSmtpSent);
}

// The case name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there, and no name twice in one table.
INSTANTIATE_TEST_SUITE_P(Table, ServerBehaviour, ::testing::ValuesIn(kServerCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Transparency: what goes on the wire for each message.
struct DataCase {
    const char *name;
    std::string message;
    // Everything sent after the go-ahead for DATA, including the line with the single dot that
    // ends it.
    std::string wire;
};

// A line beginning with a dot gets one more, so ".x" becomes "..x" and "..." becomes "....". The
// exception is a line of exactly "..", which counts as already stuffed and stays, while "..x"
// still becomes "...x". A missing last line end is added before the closing dot. An empty message
// therefore gives the same bytes as a message of one empty line.
const DataCase kDataCases[] = {
    {"LoneDotGetsASecond", "a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
    {"LoneDotStuffedWhenQueuedKept", "a\r\n..\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
    {"DotBeforeText", ".x\r\n", "..x\r\n.\r\n"},
    {"TwoDotsBeforeText", "..x\r\n", "...x\r\n.\r\n"},
    {"ThreeDots", "...\r\n", "....\r\n.\r\n"},
    {"BlankThenDotKept", " .\r\n", " .\r\n.\r\n"},
    {"DotInsideALineKept", "a.b\r\n", "a.b\r\n.\r\n"},
    {"LastLineWithoutLineEnd", "a\r\nlast", "a\r\nlast\r\n.\r\n"},
    {"LastLineALoneDotWithoutLineEnd", "a\r\n.", "a\r\n..\r\n.\r\n"},
    {"LastLineStuffedDotWithoutLineEnd", "a\r\n..", "a\r\n..\r\n.\r\n"},
    {"EndingWithLineEndGetsNoEmptyLine", "a\r\n", "a\r\n.\r\n"},
    {"OnlyAnEmptyLine", "\r\n", "\r\n.\r\n"},
    {"EmptyMessage", "", "\r\n.\r\n"},
};

class Transparency : public ::testing::TestWithParam<DataCase> {};

TEST_P(Transparency, WireBytes) { EXPECT_EQ(smtpDataBytes(GetParam().message), GetParam().wire); }

INSTANTIATE_TEST_SUITE_P(Table, Transparency, ::testing::ValuesIn(kDataCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows the dots through both ends: the session keeps the data as it was on the wire, the
// delivery keeps it after the server took the extra dots off.
TEST(SmtpSession, ReceiverGetsEveryLineAsWritten)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    SmtpMessage message = messageTo(server);
    message.data = "Subject: dots\r\n\r\n..\r\n.x\r\n..y\r\n .\r\nend";

    ASSERT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    ASSERT_EQ(server.sessions().size(), 1u);
    const std::string wire = smtpDataBytes(message.data);
    // The last three bytes are the closing dot with its CR LF, which the server does not record as
    // data.
    EXPECT_EQ(server.sessions()[0].data, wire.substr(0, wire.size() - 3));
    ASSERT_EQ(server.deliveries().size(), 1u);
    // The queued ".." went out unchanged and so arrives as ".". The line ".x" went out as "..x"
    // and "..y" as "...y", and both come back as written. The unfinished last line has gained its
    // CR LF.
    EXPECT_EQ(server.deliveries()[0].data, "Subject: dots\r\n\r\n.\r\n.x\r\n..y\r\n .\r\nend\r\n");
}

// Progress over the 1024-byte blocks of the data as sent.
struct ProgressCase {
    const char *name;
    std::string data;
    std::vector<std::string> reports; // between "send DATA" and "send QUIT"
};

// `size` bytes of 70-byte text lines after `firstLine`, the last line
// shorter and ending with CR LF too.
std::string textOf(std::size_t size, const std::string &firstLine = "")
{
    // The size must leave at least two bytes after firstLine for the final CR LF, since the
    // subtraction below is unsigned. The loop adds a 70-byte line only while two bytes remain
    // beyond it. For 1000 it stops after 14 lines, or 980 bytes, and the last line takes 18
    // letters and CR LF.
    std::string text = firstLine;
    while (text.size() + 72 <= size)
        text += std::string(68, 'z') + "\r\n";
    return text + std::string(size - text.size() - 2, 'z') + "\r\n";
}

// The percentage is the count of full blocks before this one over all full blocks, leaving out the
// rest: 2500 bytes hold two, reported as 0/2 and 1/2, so 0% and 50%. Less than one block gives no
// percentage. In StuffingMakesOneBlock the dot added to ".x" raises 1023 bytes to 1024, which
// shows that the blocks are counted after stuffing.
const ProgressCase kProgressCases[] = {
    {"TwoFullBlocksAndARest", textOf(2500),
     {"Msg # 3, Sending, 0% completed", "Msg # 3, Sending, 50% completed", "Msg # 3, completed."}},
    {"LessThanOneBlock", textOf(1000), {"Msg # 3, completed."}},
    {"ExactlyOneBlock", textOf(1024), {"Msg # 3, Sending, 0% completed", "Msg # 3, completed."}},
    {"StuffingMakesOneBlock", textOf(1023, ".x\r\n"), {"Msg # 3, Sending, 0% completed", "Msg # 3, completed."}},
    {"FourBlocks", textOf(4096),
     {"Msg # 3, Sending, 0% completed", "Msg # 3, Sending, 25% completed", "Msg # 3, Sending, 50% completed",
      "Msg # 3, Sending, 75% completed", "Msg # 3, completed."}},
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ReportedAfterEachFullBlock)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    SmtpMessage message = messageTo(server);
    message.data = GetParam().data;

    ASSERT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    const std::vector<std::string> progress = progressOf(status);
    const auto from = std::find(progress.begin(), progress.end(), "send DATA");
    const auto to = std::find(progress.begin(), progress.end(), "send QUIT");
    // Both marks must be there before the range between them is built, because stepping past an
    // end iterator is undefined.
    ASSERT_TRUE(from != progress.end() && to != progress.end());
    // Starts one past "send DATA" and stops before "send QUIT", so a surplus report in between
    // fails the test just as a missing one does.
    EXPECT_EQ(std::vector<std::string>(from + 1, to), GetParam().reports);
    ASSERT_EQ(server.deliveries().size(), 1u);
    // textOf ends its text with CR LF, so nothing is added on the way, and the dot stuffed into
    // one case is gone again on delivery.
    EXPECT_EQ(server.deliveries()[0].data, message.data);
}

INSTANTIATE_TEST_SUITE_P(Table, Progress, ::testing::ValuesIn(kProgressCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    // Binding to port 0 lets the system choose a free port, and getsockname writes the choice back
    // into the address. The socket never listens, so after the close a connection to that port is
    // refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Passed to getsockname by pointer, which reads it as the room available and overwrites it
    // with the length used.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(SmtpSession, UnknownHostHasNoAddress)
{
    RecordingStatus status;
    SmtpMessage message;
    // The top-level domain "invalid" is reserved and never resolves, so the test does not depend
    // on the network it runs in.
    message.server = "no-such-host.invalid";
    message.port = "25";
    // Needed to reach the lookup at all, since an envelope without recipients is refused before
    // it.
    message.recipients = {"bo@fen.example"};

    EXPECT_EQ(sendMessage(message, status, shortTimeouts()), kSmtpNoAddress);
    // The complete list: after the failed lookup neither a port nor a connection may be reported.
    EXPECT_EQ(status.reports(), (std::vector<Report>{{0, "Lookup host: no-such-host.invalid"},
                                                     {2, "Could not get the IP address!"}}));
}

// The error a refused connection ends with, for a server given as an
// address and by name (which adds the address that refused).
TEST(SmtpSession, RefusedConnectionNamesTheReasonTheServerAndThePort)
{
    const std::string port = std::to_string(closedPort());
    // The number is taken from ECONNREFUSED because it differs between platforms. The wording of
    // the system's message is fixed here.
    const std::string reason = " Error connecting socket, code: " + std::to_string(ECONNREFUSED) +
                               " (Connection refused), ";
    // Start and end are separate because "localhost" may resolve to an IPv4 or an IPv6 address,
    // and whatever stands between the brackets is left open. For the numeric address the start
    // already holds the full text, and the end shows that nothing follows it.
    const struct {
        const char *server;
        std::string start; // of the error
        std::string end;
    } rows[] = {
        {"127.0.0.1", reason + "127.0.0.1 port " + port, "127.0.0.1 port " + port},
        {"localhost", reason + "localhost (", ") port " + port},
    };
    for (const auto &row : rows) {
        RecordingStatus status;
        SmtpMessage message;
        message.server = row.server;
        message.port = port;
        message.recipients = {"bo@fen.example"};

        EXPECT_EQ(sendMessage(message, status, shortTimeouts()), kSmtpNoConnection) << row.server;
        const std::vector<Report> errors = errorsOf(status);
        // A name can have several addresses, yet only one error is allowed for the whole session,
        // not one for each address tried.
        ASSERT_EQ(errors.size(), 1u) << row.server;
        EXPECT_EQ(errors[0].level, 2);
        EXPECT_TRUE(errors[0].text.starts_with(row.start)) << errors[0].text;
        EXPECT_TRUE(errors[0].text.ends_with(row.end)) << errors[0].text;
        EXPECT_EQ(status.reports().back(), errors[0]) << "the last address's failure ends the session";
    }
}

TEST(SmtpSession, IPv6Loopback)
{
    ScriptedSmtpServer::Options options;
    options.ipv6 = true;
    ScriptedSmtpServer server(options);
    // Machines and containers without IPv6 cannot run this, which is no failure of the client.
    if (!server.listening())
        GTEST_SKIP() << "no IPv6 loopback here";
    RecordingStatus status;
    // The address is accepted bare and in brackets. Both sessions go to the same server and report
    // to the same status, hence the two deliveries below.
    for (const char *name : {"::1", "[::1]"}) {
        SmtpMessage message = messageTo(server);
        message.server = name;
        EXPECT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent) << name;
    }
    const std::vector<std::string> progress = progressOf(status);
    // The address is reported without brackets, both as the name and as the result of the lookup.
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Host - ::1 (::1)"), progress.end());
    EXPECT_EQ(server.deliveries().size(), 2u);
}

// Envelopes refused before anything is looked up or connected.
struct EnvelopeCase {
    const char *name;
    std::string sender;
    std::vector<std::string> recipients;
    std::string error;
};

// Bytes that cannot be printed appear as \x and two upper-case hex digits. Only the first
// offending byte is named: the sender with a line break also holds a line feed and angle brackets,
// but the carriage return comes first. The bad address in RecipientWithLineFeed is the second, so
// the whole list is checked before anything starts. The string with the NUL byte needs its
// explicit length of 6, or it would end at "bo@f".
const EnvelopeCase kEnvelopeCases[] = {
    {"SenderWithLineBreak", "al@hill\r\nRCPT TO:<x@y>", {"bo@fen"},
     " Invalid envelope sender \"al@hill\\x0D\\x0ARCPT TO:<x@y>\": it holds a carriage return"},
    {"RecipientWithLineFeed", "al@hill", {"bo@fen", "cy@\nmoor"},
     " Invalid recipient \"cy@\\x0Amoor\": it holds a line feed"},
    {"RecipientWithNul", "al@hill", {std::string("bo@f\0n", 6)},
     " Invalid recipient \"bo@f\\x00n\": it holds a NUL byte"},
    {"RecipientWithControl", "al@hill", {"bo\x01@fen"},
     " Invalid recipient \"bo\\x01@fen\": it holds a control character"},
    {"RecipientWithDel", "al@hill", {"bo\x7f@fen"}, " Invalid recipient \"bo\\x7F@fen\": it holds a DEL character"},
    {"RecipientWithEightBit", "al@hill", {"b\xc3\xb6@fen"},
     " Invalid recipient \"b\\xC3\\xB6@fen\": it holds a byte above 127"},
    {"RecipientWithOpeningBracket", "al@hill", {"<bo@fen"}, " Invalid recipient \"<bo@fen\": it holds a \"<\""},
    {"SenderWithClosingBracket", "al@hill>", {"bo@fen"},
     " Invalid envelope sender \"al@hill>\": it holds a \">\""},
    {"NoRecipients", "al@hill", {}, " Invalid envelope: no recipients"},
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelope, RefusedWithNothingSent)
{
    // Runs and could be reached, so the empty session list at the end proves that the client never
    // connected.
    ScriptedSmtpServer server;
    RecordingStatus status;
    SmtpMessage message = messageTo(server, GetParam().recipients);
    message.envelopeSender = GetParam().sender;

    EXPECT_EQ(sendMessage(message, status, shortTimeouts()), kSmtpBadEnvelope);
    // The error is the only report. Not even the lookup of the host may be announced before the
    // envelope has passed.
    EXPECT_EQ(status.reports(), (std::vector<Report>{{2, GetParam().error}}));
    EXPECT_TRUE(server.sessions().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Envelope, ::testing::ValuesIn(kEnvelopeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SmtpSession, EmptySenderIsTheNullSender)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    SmtpMessage message = messageTo(server, {"bo@fen.example"});
    message.envelopeSender.clear();

    EXPECT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    ASSERT_EQ(server.sessions().size(), 1u);
    // Index 1 is the command after EHLO. The empty sender must go out as "<>" and not be refused
    // like an empty recipient list.
    EXPECT_EQ(server.sessions()[0].commands.at(1), "MAIL FROM:<>");
}

TEST(SmtpSession, LongAddressesNeedNoLimit)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    // 300 characters are well above the 64 the SMTP standard asks servers to accept for a local
    // part. The client is expected to pass such addresses on whole, neither cut nor refused.
    const std::string local(300, 'l');
    SmtpMessage message = messageTo(server, {local + "@fen.example"});
    message.envelopeSender = local + "@hill.example";

    EXPECT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    ASSERT_EQ(server.deliveries().size(), 1u);
    EXPECT_EQ(server.deliveries()[0].sender, local + "@hill.example");
    EXPECT_EQ(server.deliveries()[0].recipients, std::vector<std::string>{local + "@fen.example"});
}

// A server hanging up while the data flows must not end the program by a
// broken-pipe signal.
TEST(SmtpSession, ServerClosingMidDataEndsTheSessionOnly)
{
    ScriptedSmtpServer::Options options;
    options.closeMidData = true;
    ScriptedSmtpServer server(options);
    RecordingStatus status;
    SmtpMessage message = messageTo(server);
    // One mebibyte, so that much is still unsent when the server hangs up. A short message could
    // fit into the socket buffers and never meet a failing write.
    message.data = textOf(1 << 20);

    EXPECT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpNoReply);
    // The text is left open, because the close may show up while sending or while reading,
    // depending on timing.
    EXPECT_FALSE(errorsOf(status).empty());
    EXPECT_TRUE(server.deliveries().empty());
}

TEST(SmtpSession, StopBeforeStartEndsAtTheFirstWait)
{
    ScriptedSmtpServer server;
    RecordingStatus status;
    // Set before the call, so the session has to notice it without any change happening while it
    // runs.
    const std::atomic<bool> stop{true};

    EXPECT_EQ(sendMessage(messageTo(server), status, generousTimeouts(), &stop), kSmtpNoReply);
    // A stop returns the same kSmtpNoReply as a broken connection. The two differ only in the
    // reports: a stop leaves no error and ends with a report of level 0.
    EXPECT_TRUE(errorsOf(status).empty());
    EXPECT_EQ(status.reports().back(), (Report{0, "Send stopped"}));
}

TEST(SmtpSession, StopEndsAWaitForAReply)
{
    ScriptedSmtpServer::Options options;
    // The server takes the command and never answers, which holds the client in the wait that the
    // stop flag must end.
    options.silentAt = "MAIL";
    ScriptedSmtpServer server(options);
    RecordingStatus status;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // Waits until the server holds EHLO and MAIL. Stopping earlier could end the session in
        // another wait and leave the second command out of the comparison below.
        while (server.sessions().empty() || server.sessions()[0].commands.size() < 2)
            std::this_thread::sleep_for(5ms);
        stop = true;
    });

    // EXPECT is needed here: a failing ASSERT would return before the join, and destroying a
    // thread that is still joinable terminates the program.
    EXPECT_EQ(sendMessage(messageTo(server), status, generousTimeouts(), &stop), kSmtpNoReply);
    stopper.join();
    EXPECT_TRUE(errorsOf(status).empty());
    EXPECT_EQ(status.reports().back(), (Report{0, "Send stopped"}));
    // The session ends where it stood, without a QUIT after the stop.
    EXPECT_EQ(server.sessions()[0].commands, firstCommands(2));
}

TEST(SmtpSession, HelloName)
{
    // The host's name is used if it holds a dot and its labels are valid: 1 to 63 letters, digits
    // or hyphens, no hyphen at either end, 253 characters in all. Otherwise the text after the
    // sender's last "@" is taken, which needs no dot, and failing that "localhost". The long names
    // test the border: 63 + 1 + 63 + 1 + 63 + 1 + 61 is 253 and passes, while 62 at the end makes
    // 254. Line ends are refused in both sources, so no further command can slip into the
    // greeting.
    const struct {
        const char *name;
        std::string canonical;
        std::string sender;
        std::string hello;
    } rows[] = {
        {"fully qualified host name", "vm7.hill.example", "al@fen.example", "vm7.hill.example"},
        {"host name with hyphens and digits", "mx-1.a-b.example", "al@fen.example", "mx-1.a-b.example"},
        {"host name without a dot gives the sender's domain", "vm", "al@fen.example", "fen.example"},
        {"no host name gives the sender's domain", "", "al@fen.example", "fen.example"},
        {"last at sign of the sender counts", "", "\"a@b\"@fen.example", "fen.example"},
        {"sender domain need not hold a dot", "", "al@mailhost", "mailhost"},
        {"host name with an underscore is not sent", "my_host.example", "al@fen.example", "fen.example"},
        {"host name with a blank is not sent", "my host.example", "al@fen.example", "fen.example"},
        {"host name ending in a dot is not sent", "vm.hill.example.", "al@fen.example", "fen.example"},
        {"empty label is not sent", "vm..example", "al@fen.example", "fen.example"},
        {"label beginning with a hyphen is not sent", "-vm.example", "al@fen.example", "fen.example"},
        {"label ending with a hyphen is not sent", "vm-.example", "al@fen.example", "fen.example"},
        {"label of 64 characters is not sent", std::string(64, 'a') + ".example", "al@fen.example",
         "fen.example"},
        {"label of 63 characters is sent", std::string(63, 'a') + ".example", "al@fen.example",
         std::string(63, 'a') + ".example"},
        {"name of 253 characters is sent", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                std::string(63, 'c') + "." + std::string(61, 'd'),
         "al@fen.example",
         std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd')},
        {"name of 254 characters is not sent", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                   std::string(63, 'c') + "." + std::string(62, 'd'),
         "al@fen.example", "fen.example"},
        {"eight-bit host name is not sent", "h\xc3\xb6st.example", "al@fen.example", "fen.example"},
        {"line end in the host name is not sent", "vm.example\r\nMAIL", "al@fen.example", "fen.example"},
        {"null sender gives localhost", "vm", "", "localhost"},
        {"sender without domain gives localhost", "vm", "al", "localhost"},
        {"sender with an empty domain gives localhost", "vm", "al@", "localhost"},
        {"address literal gives localhost", "vm", "al@[192.0.2.1]", "localhost"},
        {"sender domain with a line end gives localhost", "vm", "al@fen\r\nRSET", "localhost"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(smtpHelloName(row.canonical, row.sender), row.hello) << row.name;
}

TEST(SmtpSession, EhloAndHeloSayTheHelloNameOfTheSender)
{
    // The first reply accepts EHLO, the second forces the fallback, so both commands are checked
    // for the same name.
    for (const char *ehloReply : {"250 hello\r\n", "502 no\r\n"}) {
        ScriptedSmtpServer server(withReply("EHLO", ehloReply));
        RecordingStatus status;
        SmtpMessage message = messageTo(server);
        message.envelopeSender = "al@fen.example";

        ASSERT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent) << ehloReply;
        // Computed afresh, since kHelloName belongs to the default sender and this message has
        // another domain.
        const std::string name = smtpHelloName(localCanonicalName(), "al@fen.example");
        EXPECT_NE(name, "localhost") << "the sender's domain stands in for a host without a full name";
        const auto commands = server.sessions().at(0).commands;
        EXPECT_EQ(commands.at(0), "EHLO " + name);
        // Only the refused EHLO is followed by HELO. In the other round the second command is
        // already MAIL.
        if (ehloReply[0] == '5') {
            EXPECT_EQ(commands.at(1), "HELO " + name);
            const std::vector<std::string> progress = progressOf(status);
            EXPECT_NE(std::find(progress.begin(), progress.end(), "send HELO"), progress.end());
        }
    }
}

// The MAIL command and the data as the server stores it, for each kind of
// data and what the server offers.
struct EightBitCase {
    const char *name;
    std::string ehlo;      // the server's reply to EHLO
    std::string data;      // as queued
    std::string mail;      // the MAIL command the server receives
    std::string delivered; // the data the server stores
};

// Holds raw UTF-8 in the subject besides declaring 8bit. A conversion has to replace the
// declaration but leave the subject's bytes alone, as quoted-printable applies to the body only.
const std::string kUtf8Header = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n"
                                "Subject: Gr\xc3\xbc\xc3\x9f\r\n\r\n";
// The blank before the line end is deliberate: quoted-printable has to write it as =20, because
// trailing blanks may be lost in transport.
const std::string kUtf8Body = "Gr\xc3\xbc\xc3\x9f aus M\xc3\xbcnchen \r\n";
// The keyword stands on the last line, behind "250 " and not "250-", so a search through the
// continuation lines alone would miss it.
const std::string kOffers8BitMime = "250-hello\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n";
const std::string kMailFrom = "MAIL FROM:<al@hill.example>";

// Data with bytes above 127 goes out unchanged with BODY=8BITMIME if the server offers it, even if
// only the header holds them. Without the offer the body is converted: an existing encoding field
// is replaced in place, a missing one is added at the end of the header. Plain ASCII is never
// touched, so "=3D" and a trailing blank survive as queued. Eight-bit bytes in the header alone
// stay raw, as there is nothing in the body to convert.
const EightBitCase kEightBitCases[] = {
    {"OfferedSaysBody8BitMimeAndSendsTheBytes", kOffers8BitMime, kUtf8Header + kUtf8Body,
     kMailFrom + " BODY=8BITMIME", kUtf8Header + kUtf8Body},
    {"OfferedInLowerCase", "250-hello\r\n250 8bitmime\r\n", kUtf8Header + kUtf8Body, kMailFrom + " BODY=8BITMIME",
     kUtf8Header + kUtf8Body},
    {"NotOfferedSendsTheBodyQuotedPrintable", "250-hello\r\n250 SIZE 10240000\r\n", kUtf8Header + kUtf8Body,
     kMailFrom,
     "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
     "Subject: Gr\xc3\xbc\xc3\x9f\r\n\r\nGr=C3=BC=C3=9F aus M=C3=BCnchen=20\r\n"},
    {"HeloServerGetsTheBodyQuotedPrintable", "502 no\r\n", "Subject: x\r\n\r\n\xe9t\xe9\r\n", kMailFrom,
     "Subject: x\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E9t=E9\r\n"},
    {"SevenBitIsSentAsQueuedWhenOffered", kOffers8BitMime, "Subject: x\r\n\r\nplain =3D text \r\n", kMailFrom,
     "Subject: x\r\n\r\nplain =3D text \r\n"},
    {"SevenBitIsSentAsQueuedWhenNotOffered", "250 hello\r\n", "Subject: x\r\n\r\nplain =3D text \r\n",
     kMailFrom, "Subject: x\r\n\r\nplain =3D text \r\n"},
    {"EightBitHeaderAloneAnnouncedWhenOffered", kOffers8BitMime, "Subject: \xe9\r\n\r\nplain\r\n",
     kMailFrom + " BODY=8BITMIME", "Subject: \xe9\r\n\r\nplain\r\n"},
    {"EightBitHeaderAloneStaysWhenNotOffered", "250 hello\r\n", "Subject: \xe9\r\n\r\nplain\r\n", kMailFrom,
     "Subject: \xe9\r\n\r\nplain\r\n"},
};

class EightBit : public ::testing::TestWithParam<EightBitCase> {};

TEST_P(EightBit, GoesOnlyToAServerThatOffersIt)
{
    const EightBitCase &c = GetParam();
    ScriptedSmtpServer server(withReply("EHLO", c.ehlo));
    RecordingStatus status;
    SmtpMessage message = messageTo(server, {"bo@fen.example"});
    message.data = c.data;

    ASSERT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    EXPECT_TRUE(errorsOf(status).empty());
    const auto commands = server.sessions().at(0).commands;
    // Exactly one MAIL command: the client must decide from the EHLO reply and not try one form
    // and then the other.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string &command) { return command.starts_with("MAIL"); }),
              1);
    // Compares the entire command, so an unexpected BODY parameter fails as surely as a missing
    // one.
    EXPECT_NE(std::find(commands.begin(), commands.end(), c.mail), commands.end());
    ASSERT_EQ(server.deliveries().size(), 1u);
    EXPECT_EQ(server.deliveries()[0].data, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Table, EightBit, ::testing::ValuesIn(kEightBitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every byte value, long lines, trailing blanks and dots where a soft break
// falls: what a server without 8BITMIME stores reads back as what was queued.
TEST(SmtpSession, QuotedPrintableBodyDecodesToTheQueuedBytes)
{
    // The loop puts 253 different bytes on one line, leaving out NUL, CR and LF. CR and LF would
    // break the line.
    std::string body;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\r' && byte != '\n')
            body += static_cast<char>(byte);
    // 75 letters and the "=" of a soft break fill a line of 76 exactly, so the dot after them can
    // come first on the next encoded line, where it needs stuffing of its own.
    body += "\r\n" + std::string(74, 'a') + ".b\r\n" + std::string(75, 'c') + ".d\r\n";
    // Each "=" takes three characters when encoded, so the run must be broken several times
    // without splitting a triplet. The blank and tab before the line end need encoding, and the
    // last line has no line end.
    body += "\xc3\xa9 " + std::string(200, '=') + " \t\r\n\r\n..\r\nlast \xff";
    ScriptedSmtpServer server;
    RecordingStatus status;
    SmtpMessage message = messageTo(server, {"bo@fen.example"});
    // The field name is in lower case and its value folded onto a second line. Both lines must be
    // recognized as one field and replaced by the single line expected below.
    message.data = "Content-Type: text/plain; charset=UTF-8\r\nContent-transfer-encoding:\r\n 8bit\r\n"
                   "Subject: x\r\n\r\n" + body;

    ASSERT_EQ(sendMessage(message, status, generousTimeouts()), kSmtpSent);
    ASSERT_EQ(server.deliveries().size(), 1u);
    const std::string stored = server.deliveries()[0].data;
    EXPECT_FALSE(
        std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }));
    const std::string header = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
                               "quoted-printable\r\nSubject: x\r\n\r\n";
    ASSERT_EQ(stored.substr(0, header.size()), header);
    std::size_t longest = 0;
    // Measures each stored body line without its CR LF. If no further line end is found, min turns
    // npos into the size of the text, and the step of two then ends the loop.
    for (std::size_t from = header.size(), end; from < stored.size(); from = end + 2) {
        end = std::min(stored.find("\r\n", from), stored.size());
        longest = std::max(longest, end - from);
    }
    // The limit set by the quoted-printable standard, which counts the "=" of a soft break but not
    // the CR LF.
    EXPECT_LE(longest, 76u);
    // The queued body is dot-stuffed: its ".." line reads as ".".
    std::string expected = body;
    // Replaces six bytes by five, taking one dot away. The dots inside other lines stay, because
    // only a line of exactly ".." counts as stuffed in the queue.
    expected.replace(expected.find("\r\n..\r\n"), 6, "\r\n.\r\n");
    // The final CR LF is added because the queued body ended without one.
    EXPECT_EQ(layout::decodeTransfer("quoted-printable", stored.substr(header.size())), expected + "\r\n");
}

TEST(SmtpSession, PortSetting)
{
    // Valid settings are decimal numbers from 1 to 65535, with blanks around them allowed. A sign,
    // a trailing letter or an empty text gives no port, and 99999999999 must be refused and not
    // wrap round to some number in range.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"25", 25},           {"2525", 2525},       {" 587 ", 587},       {"1", 1},
        {"65535", 65535},     {"0", std::nullopt},  {"65536", std::nullopt}, {"", std::nullopt},
        {"smtp", std::nullopt}, {"+25", std::nullopt}, {"25x", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto &[setting, port] : cases)
        EXPECT_EQ(smtpPortSetting(setting), port) << '"' << setting << '"';
}

// Whatever answers on the service's port, the service table is asked right
// after the address is known; a usable setting skips it.
TEST(SmtpSession, UnusablePortSettingAsksTheServiceTable)
{
    RecordingStatus status;
    SmtpMessage message;
    message.server = "127.0.0.1";
    message.port = "smtp";
    // Reserved domains, so that a mail server which does happen to run on this machine has no real
    // address to deliver to.
    message.recipients = {"bo@fen.invalid"};
    message.envelopeSender = "al@hill.invalid";
    // The result is ignored, since it depends on whether something listens on the service's port
    // here.
    sendMessage(message, status, shortTimeouts());
    const std::vector<Report> reports = status.reports();
    // The first two reports are the lookup and the address found, so index 2 is the earliest place
    // for the service table.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[2], (Report{0, "GetServByName"}));

    ScriptedSmtpServer server;
    RecordingStatus viaSetting;
    ASSERT_EQ(sendMessage(messageTo(server), viaSetting, generousTimeouts()), kSmtpSent);
    const std::vector<std::string> progress = progressOf(viaSetting);
    EXPECT_EQ(std::find(progress.begin(), progress.end(), "GetServByName"), progress.end());
}

TEST(SmtpSession, TimeoutsFromTheEnvironment)
{
    const SmtpTimeouts defaults;
    // 0 ms is a marker and not a limit: it stands for a value that cannot be used and must leave
    // the defaults in force. Usable values are whole seconds above zero, so "45" becomes 45000 ms.
    const std::pair<const char *, std::chrono::milliseconds> cases[] = {
        {"1", 1000ms}, {"45", 45000ms}, {"0", 0ms}, {"-3", 0ms}, {"abc", 0ms}, {"5x", 0ms}, {"", 0ms},
    };
    for (const auto &[value, expected] : cases) {
        ::setenv("QUILLMERE_SMTP_TIMEOUT", value, 1);
        const SmtpTimeouts t = SmtpTimeouts::fromEnvironment();
        if (expected == 0ms) {
            EXPECT_EQ(t.greeting, defaults.greeting) << value;
            EXPECT_EQ(t.dataEnd, defaults.dataEnd) << value;
            EXPECT_EQ(t.connect, defaults.connect) << value;
        } else {
            // A usable value replaces all seven limits alike, although their defaults differ from
            // step to step.
            for (auto limit : {t.connect, t.greeting, t.mailFrom, t.rcptTo, t.dataInit, t.dataBlock, t.dataEnd})
                EXPECT_EQ(limit, expected) << value;
        }
    }
    ::unsetenv("QUILLMERE_SMTP_TIMEOUT");
    // The variable belongs to the whole process, so removing it also keeps the last value from
    // reaching later tests.
    const SmtpTimeouts unset = SmtpTimeouts::fromEnvironment();
    // Without the variable each step has its own limit: 2 minutes for the go-ahead, 3 for a block
    // of data, 10 for the reply to the final dot and 5 for MAIL.
    EXPECT_EQ(unset.dataInit, 120000ms);
    EXPECT_EQ(unset.dataBlock, 180000ms);
    EXPECT_EQ(unset.dataEnd, 600000ms);
    EXPECT_EQ(unset.mailFrom, 300000ms);
}

} // namespace
} // namespace qm
