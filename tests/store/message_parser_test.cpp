/*
 * Feeds whole mails through parseMail and checks the sections, threads and messages that come
 * back. The tests follow the path of the input: bytes are normalised, lines are taken in pieces, a
 * mailbox is cut into sections, and each section is read either as a digest or as one single
 * message. Messages are then grouped into threads by their cleaned subject. Ordinals count the
 * kept messages in file order across sections, while a section lists its messages thread by
 * thread, so the two orders can differ. The tests share constant mails and helpers but no state,
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parsed_mail.h"
#include "store/dates.h"

namespace qm {
namespace {

using test::Message;
using test::parseMail;
using namespace std::string_literals;

using test::readAll;

// For mails that should give exactly one message. The count is checked with EXPECT because ASSERT
// can't be used in a function that returns a value, so the code below it still runs after a
// failure.
Message onlyMessage(std::string_view mail)
{
    const test::ParseOutcome out = parseMail(mail);
    const std::vector<Message> all = out.messages();
    EXPECT_EQ(all.size(), 1u);
    // With no message, front() would be undefined, so a message made from an empty record is
    // returned. The caller's own checks then fail normally instead of crashing the test program.
    return all.empty() ? Message(MessageRecord{}) : all.front();
}

// One mail that passes through most of the clean-up of a single message: a quoted name, stacked
// reply prefixes, blanks around values, a zone, and an extra blank line before the body.
TEST(MessageParser, SingleMessageFieldsAndBody)
{
    const test::ParseOutcome out = parseMail("From: \"John Doe\" <jd@example.org>\n"
                                             "Subject: Re: RE:re:  Hello there  \n"
                                             "Date: Mon, 3 May 1999 22:00:14 -0500\n"
                                             "Message-ID:   <abc@example.org>  \n"
                                             "\n"
                                             "\n"
                                             "First line\n"
                                             "  \t\n"
                                             "Last line\n");
    // Stops the test before sections[0] is used on an empty list; the thread count below is
    // guarded in the same way.
    ASSERT_EQ(out.sections.size(), 1u);
    const test::Section &section = out.sections[0];
    EXPECT_FALSE(section.digest);
    EXPECT_EQ(section.header.subject, "Hello there");
    // A single message leaves the section's own From empty. The sender is found on the thread and
    // on the message instead.
    EXPECT_EQ(section.header.from, "");
    ASSERT_EQ(section.threads.size(), 1u);
    // The thread's sender line is the From value as written.
    EXPECT_EQ(section.threads[0].from, "\"John Doe\" <jd@example.org>");
    const Message &m = section.threads[0].messages.at(0);
    // Only the opening quote is taken off; the closing one and the address stay. The thread's
    // sender above keeps both quotes, so the two values differ on purpose.
    EXPECT_EQ(m.from, "John Doe\" <jd@example.org>");
    // Three prefixes in different case are removed one after another, then the blanks on both
    // sides.
    EXPECT_EQ(m.subject, "Hello there");
    EXPECT_EQ(m.messageId, "<abc@example.org>");
    EXPECT_EQ(m.dateText, "Mon, 3 May 1999");
    // The date as one number, year * 10000 + month * 100 + day: 19990000 + 500 + 3. Such numbers
    // sort by date.
    EXPECT_EQ(m.dateValue, 19990503);
    EXPECT_EQ(m.timeText, "22:00:14");
    // Seconds since midnight in the time as written, with the zone not applied: 79200 + 14 =
    // 79214.
    EXPECT_EQ(m.timeValue, 22 * 3600 + 14);
    EXPECT_EQ(m.zoneText, "-0500");
    // The zone's digits read as a signed number, so -0500 is -500 and not -300 minutes.
    EXPECT_EQ(m.zoneNumber, -500);
    // Blank lines before the body are dropped; a blank one inside it is a space.
    EXPECT_EQ(m.body, "First line\n \nLast line\n");
    // Ordinals start at 1, and a freshly parsed message counts as unread.
    EXPECT_EQ(m.ordinal, 1);
    EXPECT_EQ(m.unread, 1);
    // The path and the file date do not come from the mail, which has neither.
    EXPECT_EQ(m.filePath, "mail.txt");
    EXPECT_EQ(m.fileDate, 20260101);
}

// Missing headers leave defined values: empty text and 0 for date, time and zone, and a fixed text
// for the subject, which is also what threads are grouped by.
TEST(MessageParser, MessageWithoutDateOrSubjectKeepsClearedValues)
{
    const Message m = onlyMessage("From: a@example.org\n\nbody\n");
    EXPECT_EQ(m.subject, "(no subject)");
    EXPECT_EQ(m.dateText, "");
    EXPECT_EQ(m.dateValue, 0);
    EXPECT_EQ(m.timeText, "");
    EXPECT_EQ(m.timeValue, 0);
    EXPECT_EQ(m.zoneText, "");
    EXPECT_EQ(m.zoneNumber, 0);
    // A missing Message-ID is an empty optional, not an empty string.
    EXPECT_EQ(m.messageId, std::nullopt);
}

// From loses leading blanks, then one opening quote, blanks after it, and an opening angle
// bracket; whatever closes them stays. Subject loses each leading "re:" in any case together with
// the blanks after it, and a subject with nothing left becomes "(no subject)".
TEST(MessageParser, HeaderValueForms)
{
    struct Row {
        const char *name;
        const char *header;
        // Null means the mail has no From header, and the message is expected to hold no sender at
        // all.
        const char *from;
        const char *subject;
    };
    // In "re: Re : x" the first prefix goes, leaving "Re : x". There the colon does not follow
    // directly, so stripping stops. "Really" stays whole for the same reason. In the
    // quote-then-angle row, the quote is taken off before the bracket, which is why "<x@y>" in
    // quotes still loses its bracket.
    const Row rows[] = {
        {"angle address", "From: <a@example.org>", "a@example.org>", "(no subject)"},
        {"quote then blanks", "From:   \"  Name\" <x@y>", "Name\" <x@y>", "(no subject)"},
        {"quote then angle", "From: \"<x@y>\"", "x@y>\"", "(no subject)"},
        {"trailing blanks go", "From: a@b (Name)   \t", "a@b (Name)", "(no subject)"},
        {"re prefixes in any case", "Subject: Re: RE:re: Hello", nullptr, "Hello"},
        {"re without blank", "Subject: Re:Re:x", nullptr, "x"},
        {"re with blank before colon stays", "Subject: re: Re : x", nullptr, "Re : x"},
        {"word starting with re stays", "Subject: Really", nullptr, "Really"},
        {"only prefixes leave no subject", "Subject: Re: ", nullptr, "(no subject)"},
        {"empty value", "Subject:", nullptr, "(no subject)"},
        {"blank value", "Subject:  \t", nullptr, "(no subject)"},
        {"prefixes without blanks", "Subject: re:RE:", nullptr, "(no subject)"},
        {"name in any case", "sUBJECT: Mixed Case Value", nullptr, "Mixed Case Value"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The body line is needed, since a mail made of headers alone gives no message.
        const Message m = onlyMessage(std::string(row.header) + "\nDate: 3 May 1999\n\nbody\n");
        EXPECT_EQ(m.from, row.from ? std::optional<std::string>(row.from) : std::nullopt);
        EXPECT_EQ(m.subject, row.subject);
    }
}

// An empty subject, one that is only a prefix and a missing one must all end up as the same text.
// Otherwise the three posts would be filed in separate threads.
TEST(MessageParser, EmptySubjectsJoinTheThreadOfMessagesWithoutOne)
{
    std::string mail = "From: list@example.org\nContent-Type: multipart/digest; boundary=\"parts\"\n\n";
    // The last entry adds no line at all, so that post has only Date and From before its blank
    // line.
    for (const char *subject : {"Subject:\n", "Subject: Re:\n", ""})
        mail += std::string("--parts\n\nDate: 3 May 1999\nFrom: a@x\n") + subject + "\nbody\n";
    const test::ParseOutcome out = parseMail(mail);
    ASSERT_EQ(out.sections.size(), 1u);
    EXPECT_TRUE(out.sections[0].digest);
    // One thread is the point of the test. It is asserted because threads[0] is used next.
    ASSERT_EQ(out.sections[0].threads.size(), 1u);
    const test::Thread &thread = out.sections[0].threads[0];
    EXPECT_EQ(thread.subject, "(no subject)");
    // Collected into one list so that a single comparison checks both the number of messages and
    // their order.
    std::vector<int32_t> ordinals;
    for (const Message &m : thread.messages)
        ordinals.push_back(m.ordinal);
    EXPECT_EQ(ordinals, (std::vector<int32_t>{1, 2, 3}));
}

// The indented line is dropped: it joins neither the subject nor the body. This holds for the
// message's subject; Reply-To in the section header and Content-Type are unfolded.
TEST(MessageParser, ContinuationLinesOfRecordHeadersAreNotJoined)
{
    const Message m = onlyMessage("Subject: part one\n  part two\nFrom: a@b\n\nbody\n");
    EXPECT_EQ(m.subject, "part one");
    EXPECT_EQ(m.body, "body\n");
}

// Only NUL bytes and the CR directly before an LF are removed. Other CRs are content, so "x\r\r\n"
// becomes "x\r\n", and a missing last line end is not added.
TEST(MessageParser, InputIsNormalisedAtTheBoundary)
{
    struct Row {
        const char *name;
        // A std::string and not a plain pointer, because one mail contains NUL bytes and would be
        // cut at the first of them. The s suffix on that literal keeps its full length.
        std::string mail;
        const char *body;
        const char *subject;
    };
    const Row rows[] = {
        {"CR LF line ends", "From: a\r\nSubject: s\r\n\r\nfirst\r\n\r\nsecond\r\n", "first\n \nsecond\n", "s"},
        {"NUL bytes dropped", "From: a\nSubject: a\0b\n\nx\0y\n"s, "xy\n", "ab"},
        {"lone CR kept", "From: a\nSubject: s\n\nx\ry\n", "x\ry\n", "s"},
        {"CR CR LF keeps one CR", "From: a\nSubject: s\n\nx\r\r\n", "x\r\n", "s"},
        {"no final line end", "From: a\nSubject: s\n\nlast", "last", "s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Message m = onlyMessage(row.mail);
        EXPECT_EQ(m.body, row.body);
        EXPECT_EQ(m.subject, row.subject);
    }
}

// Input is read in chunks of 64 KiB: a CR LF split between two reads is still
// one line end, and a read of nothing but NULs ends nothing.
TEST(MessageParser, NormalisingAcrossReads)
{
    // These headers take 9 + 12 + 2 = 23 bytes, the offset at which the expected body starts
    // further down.
    std::string mail = "From: a\r\nSubject: s\r\n\r\n";
    // Lines of 100 bytes are added until the size passes 65000, which happens after 650 lines at
    // 65023.
    while (mail.size() < 65000)
        mail += std::string(98, 'x') + "\r\n";
    // Adds 65535 - 65023 = 512 characters, which puts the CR at offset 65535, the last byte of the
    // first chunk, and its LF at 65536, the first byte of the second.
    mail += std::string(65535 - mail.size(), 'y') + "\r\nafter\r\n";
    // Guards the arithmetic above. If the headers or the filler change, the CR LF may no longer
    // straddle two reads and the test would prove nothing.
    ASSERT_EQ(mail[65535], '\r');
    // The NULs start at offset 65544 and end before 205544, so the third chunk, 131072 to 196607,
    // holds nothing else. A reader that takes an empty result for the end of the file would lose
    // "tail".
    mail += std::string(140000, '\0') + "tail\r\n";

    std::string expected; // the body as read: no NUL, no CR of a CR LF
    // Starts after the headers. Looking at mail[i + 1] stays in bounds because the mail ends in
    // LF, so a CR is never its last character.
    for (std::size_t i = 23; i < mail.size(); ++i)
        if (mail[i] != '\0' && !(mail[i] == '\r' && mail[i + 1] == '\n'))
            expected += mail[i];
    const Message m = onlyMessage(mail);
    // These two narrow checks come first, because a mismatch in the full comparison prints two
    // very long bodies.
    EXPECT_EQ(m.body.find('\r'), std::string::npos);
    EXPECT_TRUE(m.body.ends_with("y\nafter\ntail\n"));
    // The expected body has 650 * 99 + 513 + 6 + 5 = 64874 characters. It has to stay within the
    // 65535 a body can hold, or the end of the text would be cut off and the test would fail for
    // another reason.
    EXPECT_EQ(m.body, expected);
}

// The 600 characters come as pieces of 254, 254 and 92, and only the last one brings the line end.
// For the long header, "Subject: " uses 9 of the first 254 characters, which leaves 245 for the
// value.
TEST(MessageParser, LongLinesArriveInPiecesOf254)
{
    const std::string headers = "From: a\nSubject: s\n\n";
    // A longer line is rejoined in the body, piece by piece.
    EXPECT_EQ(onlyMessage(headers + std::string(600, 'a') + "\n").body, std::string(600, 'a') + "\n");
    // A line of exactly 254 characters leaves its line end as a piece of its
    // own: an empty line, stored as a space and the line end.
    EXPECT_EQ(onlyMessage(headers + std::string(254, 'b') + "\nnext\n").body, std::string(254, 'b') + " \nnext\n");
    // A header longer than a piece keeps its first piece only.
    EXPECT_EQ(onlyMessage("From: a\nSubject: " + std::string(300, 'c') + "\n\nx\n").subject, std::string(245, 'c'));
}

// A body holds at most 65535 characters, and a line that would go past that is left out whole, not
// cut in the middle.
TEST(MessageParser, BodyKeepsTheWholeLinesThatFit)
{
    // Exactly 100 characters with its line end, which keeps the sums below simple.
    const std::string line = std::string(99, 'x') + "\n";
    std::string mail = "From: a\nSubject: s\n\n";
    for (int i = 0; i < 700; ++i)
        mail += line;
    const Message m = onlyMessage(mail);
    // 700 lines would be 70000 characters. 655 of them make 65500, and one more would make 65600,
    // so the body stops there.
    EXPECT_EQ(m.body.size(), 655u * 100u);
    EXPECT_EQ(m.body.back(), '\n');

    // Fills the body to the limit itself: 65500 plus a line of 35 makes 65535. The last line must
    // be kept, which shows that the limit is inclusive.
    std::string exact = "From: a\nSubject: s\n\n";
    for (int i = 0; i < 655; ++i)
        exact += line;
    exact += std::string(34, 'y') + "\n"; // 65535 characters in all
    EXPECT_EQ(onlyMessage(exact).body.size(), 65535u);
}

// A message is kept when at least one header the parser knows was seen and some text that isn't
// blank follows. Failing either, it is dropped without an error.
TEST(MessageParser, MessagesNeedAHeaderAndABody)
{
    struct Row {
        const char *name;
        const char *mail;
        int32_t messages;
    };
    // A line holding just a blank counts as blank too, so it doesn't make a body. To on its own
    // does not count as a known header, while Message-ID on its own does.
    const Row rows[] = {
        {"headers only", "From: a\nSubject: s\n", 0},
        {"headers and blank lines", "From: a\nSubject: s\n\n\n \n", 0},
        {"text without any header", "line one\nline two\n\nline three\n", 0},
        {"unknown headers only before the body", "X-A: 1\nTo: b\n\nbody\n", 0},
        {"one known header is enough", "X-A: 1\nMessage-ID: <m@x>\n\nbody\n", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::ParseOutcome out = parseMail(row.mail);
        // A mail that yields nothing is still read successfully; callers have to look at the count
        // to notice it.
        EXPECT_EQ(out.result, ParseResult::Read);
        // The count reported by the parser and the messages actually delivered are checked
        // separately, so that they can't drift apart.
        EXPECT_EQ(out.messageCount, row.messages);
        EXPECT_EQ(out.messages().size(), static_cast<std::size_t>(row.messages));
    }
}

// A From line separates messages only if a blank line stands before it and a header line follows.
// A header line here is a name without blanks, then a colon and a blank. Without both conditions,
// ordinary text starting with "From " would split a message.
TEST(MessageParser, MailboxIsCutAtFromLinesAfterABlankLineBeforeAHeader)
{
    struct Row {
        const char *name;
        const char *mail;
        // One entry for each message expected, so the list also gives the expected count.
        std::vector<std::string> bodies;
    };
    // The blank line before a separator belongs to the message above it, hence "body1\n \n". When
    // a condition fails, the would-be separator and the lines after it stay in the first body
    // exactly where they were, including "Subject: two".
    const Row rows[] = {
        {"separator",
         "From a@x Mon May  3 10:00:00 1999\nFrom: a@x\nSubject: one\n\nbody1\n\n"
         "From b@x Mon May  3 11:00:00 1999\nFrom: b@x\nSubject: two\n\nbody2\n",
         {"body1\n \n", "body2\n"}},
        {"any case",
         "From: a@x\nSubject: one\n\nbody1\n\nfROM b@x\nReturn-Path: <b@x>\nFrom: b@x\nSubject: two\n\nbody2\n",
         {"body1\n \n", "body2\n"}},
        {"no blank line before",
         "From: a@x\nSubject: one\n\nbody1\nFrom b@x Tue\nFrom: b@x\nSubject: two\n\nbody2\n",
         {"body1\nFrom b@x Tue\nFrom: b@x\nSubject: two\n \nbody2\n"}},
        {"no header after",
         "From: a@x\nSubject: one\n\nbody1\n\nFrom here on, text\nmore\n",
         {"body1\n \nFrom here on, text\nmore\n"}},
        {"blank inside the name is no header",
         "From: a@x\nSubject: one\n\nbody1\n\nFrom b@x\nMy Name: x\n",
         {"body1\n \nFrom b@x\nMy Name: x\n"}},
        {"colon without blank is no header",
         "From: a@x\nSubject: one\n\nbody1\n\nFrom b@x\nFrom:b@x\n",
         {"body1\n \nFrom b@x\nFrom:b@x\n"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::ParseOutcome out = parseMail(row.mail);
        std::vector<std::string> bodies;
        for (const Message &m : out.messages())
            bodies.push_back(m.body);
        EXPECT_EQ(bodies, row.bodies);
        EXPECT_EQ(out.messageCount, static_cast<int32_t>(row.bodies.size()));
    }
}

// The middle message has headers but no body and is dropped. It uses up no number, so the third
// message in the file gets ordinal 2.
TEST(MessageParser, OrdinalsCountKeptMessagesAcrossSections)
{
    const test::ParseOutcome out = parseMail("From a@x Mon\nFrom: a@x\nSubject: one\n\nbody1\n\n"
                                             "From b@x Mon\nFrom: b@x\nSubject: empty\n\n"
                                             "From c@x Mon\nFrom: c@x\nSubject: three\n\nbody3\n");
    const std::vector<Message> all = out.messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ordinal, 1);
    EXPECT_EQ(all[1].subject, "three");
    EXPECT_EQ(all[1].ordinal, 2);
}

// A long file counts as mail only if one of its first 25 lines looks like a header the parser
// knows or like an envelope line.
TEST(MessageParser, FileMustLookLikeMailWithinItsFirst25Lines)
{
    struct Row {
        const char *name;
        std::string mail;
        ParseResult result;
    };
    std::string lines24;
    for (int i = 0; i < 24; ++i)
        lines24 += "line\n";
    const Row rows[] = {
        {"30 plain lines", lines24 + "line\nline\nline\nline\nline\nline\n", ParseResult::NotMail},
        {"mark on line 25", lines24 + "Received: by x\nline\nline\n", ParseResult::Read},
        {"mark on line 26", lines24 + "line\nfrom: a\n", ParseResult::NotMail},
        {"envelope line", "From someone\n" + lines24 + lines24, ParseResult::Read},
        {"from without blank is no mark", "From\n" + lines24 + lines24, ParseResult::NotMail},
        {"10 plain lines are read", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", ParseResult::Read},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseMail(row.mail).result, row.result);
    }
}

// Three parts: a table of contents without headers, then two posts of one thread. Each post has
// its own Reply-To, which shows whose value the thread takes and whose the section takes. There is
// no blank line before the closing delimiter, but text follows it.
constexpr const char *kMimeDigest = "From: list@example.org\n"
                                    "Subject: Example digest, Vol 1 #1\n"
                                    "To: list@example.org\n"
                                    "Sender: owner-list@example.org\n"
                                    "Content-Type: multipart/digest; boundary=\"simple\"\n"
                                    "\n"
                                    "Preamble text\n"
                                    "--simple\n"
                                    "\n"
                                    "Table of contents line\n"
                                    "--simple\n"
                                    "\n"
                                    "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                    "From: alice@example.org\n"
                                    "Subject: First topic\n"
                                    "Reply-To: alice-reply@example.org\n"
                                    "Message-ID: <1@x>\n"
                                    "\n"
                                    "Alice's text\n"
                                    "\n"
                                    "--simple\n"
                                    "\n"
                                    "Date: Tue, 4 May 1999 11:00:00 +0000\n"
                                    "From: bob@example.org\n"
                                    "Subject: Re: First topic\n"
                                    "Reply-To: bob-reply@example.org\n"
                                    "\n"
                                    "Bob's text\n"
                                    "--simple--\n"
                                    "\n"
                                    "Epilogue\n";

// A digest fills the section header from the mail's own headers, unlike a single message, which
// leaves From and To empty there.
TEST(MessageParser, MimeDigestIsCutAtItsBoundary)
{
    const test::ParseOutcome out = parseMail(kMimeDigest);
    ASSERT_EQ(out.sections.size(), 1u);
    const test::Section &section = out.sections[0];
    EXPECT_TRUE(section.digest);
    EXPECT_EQ(section.header.from, "list@example.org");
    EXPECT_EQ(section.header.subject, "Example digest, Vol 1 #1");
    EXPECT_EQ(section.header.to, "list@example.org");
    EXPECT_EQ(section.header.sender, "owner-list@example.org");
    EXPECT_EQ(section.header.replyTo, "bob-reply@example.org"); // the latest message's
    // The table of contents has no header and is dropped; the closing
    // delimiter is no delimiter and stays in the last body.
    ASSERT_EQ(section.threads.size(), 1u);
    const test::Thread &thread = section.threads[0];
    EXPECT_EQ(thread.subject, "First topic");
    // The thread keeps the Reply-To of its first message, while the section above has that of the
    // last one.
    EXPECT_EQ(thread.replyTo, "alice-reply@example.org");
    // In a digest, a thread's sender is the digest's address and not that of the post's author,
    // who is found on the message.
    EXPECT_EQ(thread.from, "list@example.org");
    EXPECT_EQ(thread.unreadCount, 2);
    ASSERT_EQ(thread.messages.size(), 2u);
    // The blank line before the next delimiter is part of the body, stored as a space and a line
    // end.
    EXPECT_EQ(thread.messages[0].body, "Alice's text\n \n");
    EXPECT_EQ(thread.messages[0].messageId, "<1@x>");
    // The dropped table of contents takes no ordinal, so the first real post is number 1.
    EXPECT_EQ(thread.messages[0].ordinal, 1);
    EXPECT_EQ(thread.messages[1].body, "Bob's text\n--simple--\n \nEpilogue\n");
    EXPECT_EQ(thread.messages[1].from, "bob@example.org");
    EXPECT_EQ(thread.messages[1].dateValue, 19990504);
    EXPECT_EQ(thread.messages[1].ordinal, 2);
}

// Cutting at the boundary finds one post, which is not enough for a digest here. The section is
// then read again from the top as one message, so the subject is the outer "Digest".
TEST(MessageParser, MimeDigestWithOneMessageIsReadAsOneSingleMessage)
{
    const test::ParseOutcome out = parseMail("From: list@example.org\n"
                                             "Subject: Digest\n"
                                             "Content-Type: multipart/digest; boundary=\"b1\"\n"
                                             "\n"
                                             "--b1\n"
                                             "\n"
                                             "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                             "From: alice@example.org\n"
                                             "Subject: Only\n"
                                             "\n"
                                             "text\n");
    ASSERT_EQ(out.sections.size(), 1u);
    EXPECT_FALSE(out.sections[0].digest);
    const std::vector<Message> all = out.messages();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].subject, "Digest");
    EXPECT_EQ(all[0].ordinal, 1);
    // The delimiter and the inner headers end up as text, with their blank lines stored as a
    // space.
    EXPECT_EQ(all[0].body, "--b1\n \nDate: Mon, 3 May 1999 10:00:00 +0000\nFrom: alice@example.org\nSubject: Only\n \ntext\n");
}

// The posts are ordered One, Two, Re: One, so that the order by thread differs from the order in
// the file. Dave's post has an extra header after Subject. Eve's group follows his text without a
// blank line, and its Date holds no date.
constexpr const char *kPlainDigest = "From: digest@example.org\n"
                                     "Subject: Plain Digest V1 #2\n"
                                     "To: list@example.org\n"
                                     "\n"
                                     "Today's Topics:\n"
                                     "   One\n"
                                     "\n"
                                     "----------------------------------------------------------------------\n"
                                     "\n"
                                     "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                     "From: carol@example.org\n"
                                     "Subject: One\n"
                                     "\n"
                                     "Carol's text\n"
                                     "\n"
                                     "with a gap\n"
                                     "------------------------------\n"
                                     "\n"
                                     "Date: Tue, 4 May 1999 11:00:00 +0000\n"
                                     "From: dave@example.org\n"
                                     "Subject: Two\n"
                                     "X-Other: header kept as body\n"
                                     "\n"
                                     "Dave's text\n"
                                     "Date: a body line that starts a message\n"
                                     "From: eve@example.org\n"
                                     "Subject: Re: One\n"
                                     "\n"
                                     "Eve's text\n";

// A Date line followed by From and Subject starts a new post wherever it stands, even in the
// middle of a body. The dashed lines do not cut anything and stay in the text.
TEST(MessageParser, PlainTextDigestIsCutAtDateFromSubjectGroups)
{
    const test::ParseOutcome out = parseMail(kPlainDigest);
    ASSERT_EQ(out.sections.size(), 1u);
    const test::Section &section = out.sections[0];
    EXPECT_TRUE(section.digest);
    EXPECT_EQ(section.header.from, "digest@example.org");
    EXPECT_EQ(section.header.subject, "Plain Digest V1 #2");
    EXPECT_EQ(section.header.to, "list@example.org");
    // The mail has no Sender header, which gives an empty value here.
    EXPECT_EQ(section.header.sender, "");
    ASSERT_EQ(section.threads.size(), 2u);
    EXPECT_EQ(section.threads[0].subject, "One");
    EXPECT_EQ(section.threads[0].from, "digest@example.org");
    EXPECT_EQ(section.threads[1].subject, "Two");

    const std::vector<Message> all = section.messages(); // thread by thread
    ASSERT_EQ(all.size(), 3u);
    // Blank body lines of plain-text digests stay bare line ends.
    EXPECT_EQ(all[0].body, "Carol's text\n\nwith a gap\n------------------------------\n\n");
    EXPECT_EQ(all[0].ordinal, 1);
    // Eve's "Re: One" loses its prefix and joins Carol's thread, so it is listed before Dave's
    // post although it comes later in the mail. Its ordinal, 3, still gives the place in the file.
    EXPECT_EQ(all[1].subject, "One");
    EXPECT_EQ(all[1].body, "Eve's text\n");
    // The Date line is enough to start the post, but its text can't be read as a date. The message
    // is kept with kNoDate and the time 00:01.
    EXPECT_EQ(all[1].dateValue, kNoDate);
    EXPECT_EQ(all[1].timeText, "00:01");
    EXPECT_EQ(all[1].ordinal, 3);
    // The group ends at its Subject line. X-Other is therefore already body text, and the empty
    // line after it stays bare.
    EXPECT_EQ(all[2].body, "X-Other: header kept as body\n\nDave's text\n");
    EXPECT_EQ(all[2].from, "dave@example.org");
    EXPECT_EQ(all[2].ordinal, 2);
}

// A forwarded mail that quotes one group of headers must not be taken for a digest. It keeps its
// own subject and sender, and the quoted headers remain in the text.
TEST(MessageParser, OnePlainDigestGroupIsReadAsOneSingleMessage)
{
    const Message m = onlyMessage("From: someone@example.org\n"
                                  "Subject: Fwd: notes\n"
                                  "\n"
                                  "Here is what I got:\n"
                                  "\n"
                                  "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                  "From: carol@example.org\n"
                                  "Subject: One\n"
                                  "\n"
                                  "Carol's text\n");
    EXPECT_EQ(m.subject, "Fwd: notes");
    EXPECT_EQ(m.from, "someone@example.org");
    // The empty lines are stored with a space here, as for other single messages; in a plain-text
    // digest they would stay bare.
    EXPECT_EQ(m.body, "Here is what I got:\n \nDate: Mon, 3 May 1999 10:00:00 +0000\n"
                      "From: carol@example.org\nSubject: One\n \nCarol's text\n");
}

// A last Date/From/Subject group without a body is dropped and the posts
// before it stay a digest. Read again as one single message, the section
// would file every post a second time, inside a copy of the whole digest.
TEST(MessageParser, PlainTextDigestWithAnEmptyLastGroupStaysADigest)
{
    const std::string top = "From: digest@example.org\nSubject: Plain Digest V1 #3\n\n";
    const std::string one = "Date: Mon, 3 May 1999 10:00:00 +0000\nFrom: carol@example.org\nSubject: One\n\n"
                            "Carol's text\n";
    const std::string two = "Date: Tue, 4 May 1999 11:00:00 +0000\nFrom: dave@example.org\nSubject: Two\n\n"
                            "Dave's text\n";
    // The headers are complete and closed by a blank line, but nothing follows, so the group is
    // found and then yields no message.
    const std::string empty = "Date: Wed, 5 May 1999 12:00:00 +0000\nFrom: eve@example.org\nSubject: Three\n\n";
    struct Row {
        const char *name;
        std::string mail;
        std::vector<std::string> subjects;
    };
    // The second row leaves one message and is still a digest, because a second group was found.
    // That is the difference from the mail with a single group, which is read as one message.
    const Row rows[] = {
        {"two posts", top + one + two + empty, {"One", "Two"}},
        {"one post", top + one + empty, {"One"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::ParseOutcome out = parseMail(row.mail);
        ASSERT_EQ(out.sections.size(), 1u);
        // Checked apart from the subjects, since a digest section and a single message are stored
        // with different section headers.
        EXPECT_TRUE(out.sections[0].digest);
        std::vector<std::string> subjects;
        for (const Message &m : out.messages())
            subjects.push_back(m.subject);
        EXPECT_EQ(subjects, row.subjects);
        EXPECT_EQ(out.messageCount, static_cast<int32_t>(row.subjects.size()));
    }
}

// A later section of a mailbox is a digest only when it yields messages of
// its own: a single message quoting one Date/From/Subject group, or a MIME
// message whose parts have no headers, stays one whole message.
TEST(MessageParser, LaterMailboxSectionsNeedMessagesOfTheirOwnToBeDigests)
{
    // Three mailbox sections: an ordinary message, a multipart message whose one part has only a
    // Content-Type, and a message quoting one Date/From/Subject group. The last two look like
    // digests at first.
    const test::ParseOutcome out = parseMail("From a@example.org Mon May  3 10:00:00 1999\n"
                                             "From: a@example.org\n"
                                             "Subject: first\n"
                                             "\n"
                                             "hello\n"
                                             "\n"
                                             "From b@example.org Mon May  3 11:00:00 1999\n"
                                             "From: b@example.org\n"
                                             "Subject: second\n"
                                             "Content-Type: multipart/alternative; boundary=\"alt-boundary\"\n"
                                             "\n"
                                             "--alt-boundary\n"
                                             "Content-Type: text/plain\n"
                                             "\n"
                                             "plain part\n"
                                             "--alt-boundary--\n"
                                             "\n"
                                             "From c@example.org Mon May  3 12:00:00 1999\n"
                                             "From: c@example.org\n"
                                             "Subject: third\n"
                                             "\n"
                                             "quoting:\n"
                                             "\n"
                                             "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                                             "From: carol@example.org\n"
                                             "Subject: One\n"
                                             "\n"
                                             "Carol's text\n");
    ASSERT_EQ(out.sections.size(), 3u);
    const std::vector<Message> all = out.messages();
    // Three sections and three messages: nothing was split, and nothing was filed twice.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(out.sections[1].digest);
    EXPECT_EQ(all[1].subject, "second");
    // The multipart text is kept raw with its delimiters. The blank line before the next From line
    // is stored at the end.
    EXPECT_EQ(all[1].body, "--alt-boundary\nContent-Type: text/plain\n \nplain part\n--alt-boundary--\n \n");
    EXPECT_FALSE(out.sections[2].digest);
    EXPECT_EQ(all[2].subject, "third");
    // Numbering goes on from section to section and does not start again at 1.
    EXPECT_EQ(all[2].ordinal, 3);
}

// Section headers are read by other rules than messages: continuation lines are joined here.
TEST(MessageParser, SingleMessageSectionHeader)
{
    const test::ParseOutcome out = parseMail("From: a@example.org\n"
                                             "Reply-To: first@example.org,\n"
                                             "\tsecond@example.org  \n"
                                             "Sender:  owner@example.org  \n"
                                             "Resent-Sender: later@example.org\n"
                                             "To: list@example.org\n"
                                             "Subject: Re: topic\n"
                                             "\n"
                                             "body\n");
    ASSERT_EQ(out.sections.size(), 1u);
    const test::Section &section = out.sections[0];
    // The line end and the tab become one blank, and the blanks at the end of the value are
    // dropped.
    EXPECT_EQ(section.header.replyTo, "first@example.org, second@example.org");
    // Resent-Sender comes later and contains the same word, so the name has to match from its
    // start for Sender to keep its value.
    EXPECT_EQ(section.header.sender, "owner@example.org");
    EXPECT_EQ(section.header.subject, "topic");
    // Both headers are present in the mail, but a single message does not fill these two fields;
    // the thread below has the sender.
    EXPECT_EQ(section.header.from, "");
    EXPECT_EQ(section.header.to, "");
    EXPECT_EQ(section.threads.at(0).replyTo, "first@example.org, second@example.org");
    EXPECT_EQ(section.threads.at(0).from, "a@example.org");
}

// The digest's own To is empty, and a later post has one with an address. The search must end at
// the first To line, or the post's address would be shown as the digest's.
TEST(MessageParser, DigestToValueStopsAtAnEmptyTo)
{
    std::string digest = kPlainDigest;
    digest.replace(digest.find("To: list@example.org"), 20, "To:");
    // Puts the second To line after the Subject of Dave's post, where it is body text.
    digest.replace(digest.find("X-Other"), 7, "To: someone@example.org\nX-Other");
    const test::ParseOutcome out = parseMail(digest);
    ASSERT_EQ(out.sections.size(), 1u);
    EXPECT_EQ(out.sections[0].header.to, "");
}

// April has 30 days, so the date has the right form but can't be converted. The message is kept
// all the same, and the failure is reported on the stream passed in.
TEST(MessageParser, DateDiagnosticsGoToTheErrorStream)
{
    // A temporary file takes the place of the error stream, so the output can be read back; it is
    // deleted when it is closed.
    std::FILE *err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const test::ParseOutcome out = parseMail("From: a\nSubject: s\nDate: 31 Apr 1999 10:00\n\nbody\n", err);
    ASSERT_EQ(out.messages().size(), 1u);
    EXPECT_EQ(out.messages()[0].dateValue, kNoDate);
    // The text is kept as written even though its numeric value is kNoDate.
    EXPECT_EQ(out.messages()[0].dateText, "31 Apr 1999");
    // Once when the top header block is checked, once when the message is read.
    const std::string line = "249, Error [0] converting date to string [31 Apr 1999]\n\n";
    EXPECT_EQ(readAll(err), line + line);
    std::fclose(err);
}

TEST(MessageParser, BoundaryForms)
{
    struct Row {
        const char *name;
        const char *contentType;
        std::size_t messages;
    };
    // Two parts with headers: a digest of two when the boundary is found,
    // else one single message. An unquoted boundary is read by the MIME
    // layout, which finds both parts.
    const Row rows[] = {
        {"quoted boundary", "Content-Type: multipart/digest; boundary=\"b-one\"", 2},
        {"name in any case", "CONTENT-TYPE: Multipart/Digest; BOUNDARY=\"b-one\"", 2},
        {"not multipart", "Content-Type: text/plain; boundary=\"b-one\"", 1},
        {"unquoted boundary", "Content-Type: multipart/digest; boundary=b-one", 2},
        {"empty boundary", "Content-Type: multipart/digest; boundary=\"\"", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Two dashes plus an empty boundary would make "--" a delimiter. The last two lines start
        // with dashes to show that neither is taken for one in the row with the empty boundary.
        const std::string mail = std::string("From: list@x\nSubject: d\n") + row.contentType
                               + "\n\n--b-one\n\nFrom: a@x\nSubject: one\n\ntext one\n"
                                 "--b-one\n\nFrom: b@x\nSubject: two\n\ntext two\n--\n---\n";
        // The count is enough to tell the outcomes apart: 2 when the parts were separated, 1 when
        // the whole mail became one message.
        EXPECT_EQ(parseMail(mail).messages().size(), row.messages);
    }
}

} // namespace
} // namespace qm
