// The parser with the digest layouts: which reading a file gets, the
// ordinals and sender fields of a section split by a layout, files saved
// without a mail header, the lines on the error stream, and one list per
// sender address.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "parsed_mail.h"
#include "store/digest_filer.h"
#include "store/readable_text.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using test::readAll;

// Parses `text` and returns the error stream's lines too.
struct Reading {
    test::ParseOutcome outcome;
    std::string err;
};

Reading read(std::string_view text)
{
    // Takes what the parser reports, so that tests can search it as text; the file is gone once it
    // is closed.
    std::FILE *err = std::tmpfile();
    // Braces evaluate their members from left to right, so the parse has finished writing before
    // the stream is read back. Swapping the two members of Reading would break this.
    Reading reading{test::parseMail(text, err), readAll(err)};
    std::fclose(err);
    return reading;
}

std::vector<std::string> subjects(const test::ParseOutcome &out)
{
    // Kept in message order, so one comparison with a list checks the number of messages, their
    // order and their subjects.
    std::vector<std::string> all;
    for (const test::Message &m : out.messages())
        all.push_back(m.subject);
    return all;
}

// A Mailman-style digest: multipart/mixed around a masthead, the topics, a
// multipart/digest of message parts and a footer. The top boundary ends in
// "==" as Mailman's do.
const std::string kNestedDigest = R"(From owner@example.org Sat Mar 10 12:00:00 2001
Date: Sat, 10 Mar 2001 12:00:00 +0000
From: birds-request@lists.example.org
Subject: Birds Digest, Vol 4, Issue 2
To: birds@lists.example.org
Sender: birds-bounces@lists.example.org
Content-Type: multipart/mixed; boundary="===============1111=="

--===============1111==
Content-Type: text/plain

Send Birds mailing list submissions to
	birds@lists.example.org

--===============1111==
Content-Type: text/plain

Today's Topics:

   1. Wrens (Ann)
   2. Robins (Bob)

--===============1111==
Content-Type: multipart/digest; boundary="===============2222=="

--===============2222==
Content-Type: message/rfc822
MIME-Version: 1.0

Received: from mx.example.net by lists.example.org; Fri, 9 Mar 2001 08:10:05 +0000
DKIM-Signature: v=1; a=rsa-sha256; d=example.net;
	b=abc
Subject: Wrens
Message-ID: <w1@example.net>
From: Ann <ann@example.net>
Date: Fri, 9 Mar 2001 08:10:00 +0000
Message: 1

A wren nests in the shed.

--===============2222==
Content-Type: message/rfc822
MIME-Version: 1.0

From: Bob <bob@example.com>
Date: Fri, 9 Mar 2001 09:30:00 +0000
Subject: Re: Robins
Message: 2

Robins too.

--===============2222==--

--===============1111==
Content-Type: text/plain

_______________________________________________
Birds mailing list

--===============1111==--
)";

// The posts lie two levels deep: the 1111 boundary separates masthead, topics, inner digest and
// footer, and 2222 separates the posts within the inner digest. Masthead, topics and footer must
// not turn into messages, and the digest stays one section.
TEST(DigestReading, NestedMimeDigestGivesEachPost)
{
    const Reading r = read(kNestedDigest);
    ASSERT_EQ(r.outcome.sections.size(), 1u);
    const test::Section &section = r.outcome.sections[0];
    EXPECT_TRUE(section.digest);
    // The section's sender is the Sender field, not the From field, which names birds-request
    // here.
    EXPECT_EQ(section.header.sender, "birds-bounces@lists.example.org");
    EXPECT_EQ(section.header.subject, "Birds Digest, Vol 4, Issue 2");
    const std::vector<test::Message> messages = r.outcome.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(r.outcome.messageCount, 2);
    // Ordinals count the posts only: the reading it replaced left none.
    EXPECT_EQ(messages[0].ordinal, 1);
    EXPECT_EQ(messages[1].ordinal, 2);
    EXPECT_EQ(messages[0].from, "Ann <ann@example.net>");
    // The date is that of the post, 9 March, not that of the digest sent on 10 March. The Received
    // line, which also holds a date, comes first in the post and is not mistaken for it.
    EXPECT_EQ(messages[0].dateValue, 20010309);
    EXPECT_EQ(messages[0].messageId, "<w1@example.net>");
    // "Message: 1" belongs to the post's header, and the empty line before the next boundary is
    // not part of the body.
    EXPECT_EQ(messages[0].body, "A wren nests in the shed.\n");
    // The post says "Re: Robins"; the reply prefix is taken off the subject.
    EXPECT_EQ(messages[1].subject, "Robins");
    EXPECT_EQ(messages[1].body, "Robins too.\n");
    // Threads take the section's sender line, as digest threads do.
    EXPECT_EQ(section.threads[0].from, "owner@example.org");
}

// A subject whose fold kept its tab (or a lone CR and a tab) names the same
// thread as the subject folded with blanks: within a section and when
// sections are filed under one sender. The messages keep their subjects as
// read; the thread keeps its first message's.
TEST(DigestReading, SubjectsFoldedWithATabOrABlankAreOneThread)
{
    // Three ordinary messages whose subjects differ in blanks: a tab, a CR and a tab behind a
    // reply prefix, and two spaces. They must meet in one thread although their posters differ.
    const std::string mailbox = "From ann@example.org Mon Jan  8 10:00:00 2024\n"
                                "Date: Mon, 8 Jan 2024 10:00:00 +0000\n"
                                "From: \"Ann Example\" <ann@example.org>\n"
                                "Subject: [Demo] Build cache\tmisses\n"
                                "\n"
                                "The fold kept its tab.\n"
                                "\n"
                                "From bob@example.org Mon Jan  8 11:00:00 2024\n"
                                "Date: Mon, 8 Jan 2024 11:00:00 +0000\n"
                                "From: Bob <bob@example.org>\n"
                                "Subject: Re: [Demo] Build cache\r\tmisses\n"
                                "\n"
                                "A fold with a lone CR.\n"
                                "\n"
                                "From cy@example.org Mon Jan  8 12:00:00 2024\n"
                                "Date: Mon, 8 Jan 2024 12:00:00 +0000\n"
                                "From: Cy <cy@example.org>\n"
                                "Subject: [Demo] Build  cache misses\n"
                                "\n"
                                "Blanks only.\n";
    // The same question inside one digest. Each part starts with an empty line, that is, an empty
    // part header, and the post's own header follows it.
    const std::string digest = "From: demo-request@example.org\n"
                               "Subject: Demo digest\n"
                               "Content-Type: multipart/digest; boundary=\"next\"\n"
                               "\n"
                               "--next\n"
                               "\n"
                               "Date: Mon, 8 Jan 2024 10:00:00 +0000\n"
                               "From: Ann <ann@example.org>\n"
                               "Subject: [Demo] Build cache\tmisses\n"
                               "\n"
                               "The fold kept its tab.\n"
                               "--next\n"
                               "\n"
                               "Date: Mon, 8 Jan 2024 11:00:00 +0000\n"
                               "From: Bob <bob@example.org>\n"
                               "Subject: [Demo] Build cache misses\n"
                               "\n"
                               "Folded with a blank.\n"
                               "--next--\n";
    struct Row {
        const char *name;
        // A reference is enough here: both strings are locals declared before the rows and outlive
        // them.
        const std::string &file;
        std::vector<std::string> subjects; // of the messages, as read
    };
    // The expected subjects keep tab, CR and double space exactly as read; only the "Re: " of the
    // second mailbox message is gone. So matching may ignore the kind of blank, but must not
    // rewrite what is stored.
    const Row rows[] = {
        {"sections of a mailbox", mailbox,
         {"[Demo] Build cache\tmisses", "[Demo] Build cache\r\tmisses", "[Demo] Build  cache misses"}},
        {"posts of one digest", digest, {"[Demo] Build cache\tmisses", "[Demo] Build cache misses"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Goes one stage further than read(): the messages are filed into the list of senders,
        // which the test has to give back with freeSenders once it has looked at it.
        LinkedList *senders = test::fileSenders(row.file, "folds.txt");
        ASSERT_EQ(CountLL(senders), 1u);
        const DigestFile &list = *ListView<DigestFile>(senders).begin();
        // If blanks counted in the comparison, the mailbox would give three threads here and the
        // digest two.
        ASSERT_EQ(CountLL(list.threads), 1u);
        const ThreadRecord &thread = *ListView<ThreadRecord>(list.threads).begin();
        EXPECT_STREQ(thread.subject, "[Demo] Build cache\tmisses");
        // Only the form for the reader turns the tab into a space; the stored subject, checked
        // just above, still has it.
        EXPECT_EQ(readableSubject(thread.subject, ""), "[Demo] Build cache misses");
        // This local hides the helper function of the same name, which works on a parse outcome
        // and not on filed records.
        std::vector<std::string> subjects;
        for (const MessageRecord &m : ListView<MessageRecord>(thread.messages))
            subjects.emplace_back(m.subject);
        EXPECT_EQ(subjects, row.subjects);
        // Nothing has been marked as read, so the unread count equals the number of messages:
        // three for the mailbox, two for the digest.
        EXPECT_EQ(thread.unreadCount, static_cast<int32_t>(row.subjects.size()));
        EXPECT_EQ(list.messageCount, static_cast<int32_t>(row.subjects.size()));
        test::freeSenders(senders);
    }
}

// Drives the filer and parser directly instead of through read(), because the line under test
// names the file and here the name is chosen by the test.
TEST(DigestReading, LayoutLinesOnTheErrorStream)
{
    LinkedList *senders = CreatLL();
    std::FILE *err = std::tmpfile();
    {
        // The inner block ends the life of parser and filer, in that order, while the list and the
        // stream they were given still exist. Both are released only after the checks.
        DigestFiler filer(senders, err);
        MessageFileParser parser(filer, nullptr, err);
        parser.parseText(kNestedDigest, "birds.dig", 20010311);
        filer.finish();
    }
    // The line gives the layout, the number of posts found, the name passed to parseText and the
    // sender of the section. It is searched for, not compared with the whole stream, so other
    // lines may stand beside it.
    EXPECT_NE(readAll(err).find("Nested MIME digest with 2 messages, file: birds.dig    sender: "
                                "birds-bounces@lists.example.org\n"),
              std::string::npos);
    std::fclose(err);
    test::freeSenders(senders);
}

// A file the first reading cuts right keeps that reading, even when a layout
// would read it too: same ordinals, same bodies (empty lines as " \n").
TEST(DigestReading, FlatDigestKeepsItsFirstReading)
{
    // Both posts follow the b-one boundary directly. The second is itself multipart with a
    // boundary of its own, which must not lead to a further message.
    const std::string flat = "From: list-request@example.org\nSubject: List Digest\nSender: owner@example.org\n"
                             "Content-Type: multipart/digest; boundary=\"b-one\"\n\n"
                             "--b-one\n\nDate: 1 May 1999 10:00\nFrom: a@x\nSubject: one\n\ntext\n\none\n"
                             "--b-one\nContent-Type: multipart/alternative; boundary=\"alt\"\n\n"
                             "Date: 2 May 1999 10:00\nFrom: b@x\nSubject: two\n\n--alt\n\ntwo\n--alt--\n"
                             "--b-one--\n";
    const Reading r = read(flat);
    ASSERT_EQ(r.outcome.messages().size(), 2u);
    // The space on the empty line between "text" and "one" is the mark of the first reading, so
    // this also shows which reading was kept.
    EXPECT_EQ(r.outcome.messages()[0].body, "text\n \none\n");
    // These words are also part of "Nested MIME digest with", so one search rules out the report
    // of either form.
    EXPECT_EQ(r.err.find("MIME digest with"), std::string::npos);
}

// Digests saved without their mail header: found by their post heads after
// a masthead of any length, filed under the list the masthead names, else
// under "Messages".
TEST(DigestReading, FilesSavedWithoutTheirMailHeader)
{
    const std::string masthead = "Send Birds mailing list submissions to\n\tbirds@lists.example.org\n\n";
    std::string topics = "Today's Topics:\n\n";
    for (int i = 1; i <= 30; ++i)
        topics += "   " + std::to_string(i) + ". A topic (Someone)\n";
    // The second post has an indented From line, which by the folding rule would continue its
    // Subject. The checks below expect it to be a field of its own: subject "Robins", and Bob as
    // the poster. That post also has no Date.
    const std::string posts = "\n----------------------------------------------------------------------\n\n"
                              "Message: 1\nDate: Fri, 9 Mar 2001 08:10:00 +0000\nFrom: Ann <ann@example.net>\n"
                              "Subject: Wrens\n\nA wren.\n\n------------------------------\n\n"
                              "Message: 2\nSubject: Robins\n  From: Bob <bob@example.com>\n\nA robin.\n\n"
                              "------------------------------\n\nEnd of Birds Digest, Vol 4, Issue 2\n*****\n";
    struct Row {
        const char *name;
        std::string text;
        const char *sender; // "" for "Messages"
    };
    const Row rows[] = {
        {"long masthead", masthead + topics + posts, "birds@lists.example.org"},
        {"short masthead, a From line among its first lines", masthead + "Today's Topics:\n" + posts,
         "birds@lists.example.org"},
        {"no masthead", "------ Sponsor ------\nBuy ink.\n\n" + topics + posts, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Reading r = read(row.text);
        ASSERT_EQ(r.outcome.result, ParseResult::Read);
        ASSERT_EQ(r.outcome.sections.size(), 1u);
        EXPECT_EQ(r.outcome.sections[0].header.sender, row.sender);
        // A file without a list address is still split into its posts, but its section is not
        // marked as a digest.
        EXPECT_EQ(r.outcome.sections[0].digest, *row.sender != '\0');
        // The parentheses around the vector are needed: the macro would otherwise split its
        // arguments at the comma between the braces. It is an ASSERT because the next two lines
        // index both messages.
        ASSERT_EQ(subjects(r.outcome), (std::vector<std::string>{"Wrens", "Robins"}));
        // The body ends before the empty line and the row of dashes that separate it from the next
        // post.
        EXPECT_EQ(r.outcome.messages()[0].body, "A wren.\n");
        EXPECT_EQ(r.outcome.messages()[1].from, "Bob <bob@example.com>");
    }
    // Thirty lines of text and no post head are no mail, as before.
    EXPECT_EQ(read(topics).outcome.result, ParseResult::NotMail);
}

// "Message: N" digest body shared by the encoded cases.
const std::string kMessageDigestBody = "Today's Topics:\n\n   1. Wrens (Ann)\n   2. Robins (Bob)\n\n"
                                       "----------------------------------------------------------------------\n\n"
                                       "Message: 1\nDate: Fri, 9 Mar 2001 08:10:00 +0000\nFrom: Ann <ann@example.net>\n"
                                       "Subject: Wrens\n\nA wren = a bird.\n\n------------------------------\n\n"
                                       "Message: 2\nDate: Fri, 9 Mar 2001 09:30:00 +0000\nFrom: Bob <bob@example.com>\n"
                                       "Subject: Robins\n\nA robin.\n\n------------------------------\n\n"
                                       "Subject: Digest Footer\n\nBirds list\n\n------------------------------\n\n"
                                       "End of Birds Digest, Vol 4, Issue 2\n*****\n";

// Encodes just enough for the decoder to have work: "=" is the one character of this ASCII text
// that cannot stand for itself. Long lines are left as they are.
std::string quotedPrintable(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += c == '=' ? std::string("=3D") : std::string(1, c);
    // A soft line break in the middle of a head.
    out.replace(out.find("Ann <ann"), 8, "Ann <a=\nnn");
    return out;
}

// The plain layouts through the parser: each post a message under the list.
TEST(DigestReading, PlainLayoutsGiveTheirPosts)
{
    // Ends without the empty line, so that a row can add its Content-Type and transfer encoding
    // before it closes the header.
    const std::string header = "From: birds-request@lists.example.org\nSender: birds-bounces@lists.example.org\n"
                               "Subject: Birds Digest, Vol 4, Issue 2\n";
    struct Row {
        const char *name;
        std::string text;
        std::vector<std::string> subjects;
        // The exact name of the layout as the section records it; for the encoded rows it includes
        // the encoding.
        const char *layout;
    };
    // Besides the posts, the texts hold parts that must not become messages: the topics, the
    // "Digest Footer" block, which has a Subject but no "Message:" line, and the sentence before
    // the first RFC 934 post. The Google Groups posts have no Subject, so both take theirs from
    // the TOPIC line.
    const Row rows[] = {
        {"\"Message: N\"", header + "\n" + kMessageDigestBody, {"Wrens", "Robins"}, "\"Message: N\" digest"},
        {"base64", header + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + std::string("VG9kYXkncyBUb3BpY3M6CgogICAxLiBXcmVucyAoQW5uKQogICAyLiBSb2JpbnMgKEJvYikKCi0t\nLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0t\nLS0tLS0tLS0tLS0KCk1lc3NhZ2U6IDEKRGF0ZTogRnJpLCA5IE1hciAyMDAxIDA4OjEwOjAwICsw\nMDAwCkZyb206IEFubiA8YW5uQGV4YW1wbGUubmV0PgpTdWJqZWN0OiBXcmVucwoKQSB3cmVuID0g\nYSBiaXJkLgoKLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tCgpNZXNzYWdlOiAyCkRhdGU6\nIEZyaSwgOSBNYXIgMjAwMSAwOTozMDowMCArMDAwMApGcm9tOiBCb2IgPGJvYkBleGFtcGxlLmNv\nbT4KU3ViamVjdDogUm9iaW5zCgpBIHJvYmluLgoKLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0t\nLS0tCgpTdWJqZWN0OiBEaWdlc3QgRm9vdGVyCgpCaXJkcyBsaXN0CgotLS0tLS0tLS0tLS0tLS0t\nLS0tLS0tLS0tLS0tLS0KCkVuZCBvZiBCaXJkcyBEaWdlc3QsIFZvbCA0LCBJc3N1ZSAyCioqKioq\nCg==\n"),
         {"Wrens", "Robins"}, "Base64 encoded \"Message: N\" digest"},
        {"quoted-printable",
         header + "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
             + quotedPrintable(kMessageDigestBody),
         {"Wrens", "Robins"}, "Quoted-printable encoded \"Message: N\" digest"},
        {"RFC 934",
         "From: Dee <dee@example.org>\nSubject: Two posts for you\n\nHere they are.\n\n------- Message 1\n\n"
         "From: Ann <ann@example.net>\nDate: Fri, 9 Mar 2001 08:10:00 +0000\nSubject: Wrens\n\nA wren.\n"
         "- --- not a boundary\n\n------- Message 2\n\nFrom: Bob <bob@example.com>\nSubject: Robins\n\nA robin.\n\n"
         "------- End of Forwarded Messages\n",
         {"Wrens", "Robins"}, "RFC 934 digest"},
        {"Google Groups",
         "From: birds@googlegroups.com\nSubject: Digest for birds@googlegroups.com - 2 updates in 1 topic\n\n"
         "=============================================================================\nToday's topics:\n\n"
         "* Wrens - 2 messages, 2 authors\n\n"
         "=============================================================================\nTOPIC: Wrens\n"
         "http://groups.google.com/group/birds/t/1\n"
         "==============================================================================\n\n== 1 of 2 ==\n"
         "Date: Mon, Jan 3 2011 10:00 am\nFrom: Ann <ann@example.net>\n\nA wren.\n\n== 2 of 2 ==\n"
         "Date: Mon, Jan 3 2011 11:00 am\nFrom: Bob <bob@example.com>\n\nAnother.\n\n"
         "==============================================================================\n"
         "You received this message because you are subscribed to the Google Groups \"birds\" group.\n",
         {"Wrens", "Wrens"}, "Google Groups digest"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Reading r = read(row.text);
        // Prints the error stream on a mismatch, where the parser reports the layout it used or
        // why it did not split the file.
        EXPECT_EQ(subjects(r.outcome), row.subjects) << r.err;
        ASSERT_EQ(r.outcome.sections.size(), 1u);
        EXPECT_EQ(r.outcome.sections[0].layout, row.layout);
    }
    // From here rows are picked by position: 1 is base64, 2 quoted-printable, 3 RFC 934. A row
    // inserted before them shifts these checks.
    const test::ParseOutcome encoded = read(rows[1].text).outcome;
    ASSERT_EQ(encoded.messages().size(), 2u);
    // The "=" in the body is plain text once the transfer encoding is undone; decoding a second
    // time as quoted-printable could damage it.
    EXPECT_EQ(encoded.messages()[0].body, "A wren = a bird.\n");
    // The list address comes from the header outside the encoded body, so decoding must not
    // replace the section's own header.
    EXPECT_EQ(encoded.sections[0].header.sender, "birds-bounces@lists.example.org");
    // The address was cut by the soft line break, so it is whole only if the body was decoded
    // before the post heads were read.
    EXPECT_EQ(read(rows[2].text).outcome.messages()[0].from, "Ann <ann@example.net>");
    // Shows that the dashed line stayed in the first post's body instead of ending it. The search
    // matches with or without the "- " in front.
    EXPECT_NE(read(rows[3].text).outcome.messages()[0].body.find("--- not a boundary"), std::string::npos);
}

// Files that yield no message, or look like a digest and yield one, say why.
TEST(DigestReading, WhyAFileWasNotSplit)
{
    struct Row {
        const char *name;
        std::string text;
        const char *why;
    };
    std::string thirtyLines;
    for (int i = 0; i < 30; ++i)
        thirtyLines += "just some text\n";
    // The first and third rows are only multipart/mixed and look like digests by their Subject;
    // the second does so by its type alone. The last row stops after the header, without the empty
    // line that would begin a body.
    const Row rows[] = {
        {"no boundary", "From: a@x\nSubject: List Digest\nContent-Type: multipart/mixed\n\nbody\n",
         "Not split: no boundary on the Content-Type line, file: mail.txt\n"},
        {"boundary never seen", "From: a@x\nSubject: s\nContent-Type: multipart/digest; boundary=zz\n\nbody\n",
         "Not split: boundary never seen in the body, file: mail.txt\n"},
        {"no digest part",
         "From: a@x\nSubject: L Digest\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n\nbody\n--zz--\n",
         "Not split: no multipart/digest part, file: mail.txt\n"},
        {"not mail", thirtyLines, "Not split: not mail: no mail header in its first lines and no post head, file: mail.txt\n"},
        {"no body", "From: a@x\nSubject: s\n", "Not split: no message with a header and a body, file: mail.txt\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The message after << is evaluated only when the check fails, so the second parse costs
        // nothing in a passing run.
        EXPECT_NE(read(row.text).err.find(row.why), std::string::npos) << read(row.text).err;
    }
    // An ordinary message says nothing, multipart or not.
    EXPECT_EQ(read("From: a@x\nSubject: hello\n\nbody\n").err.find("Not split"), std::string::npos);
    // Same structure as the "no digest part" row, with the Subject "s" in place of "L Digest":
    // without a sign of a digest, an unsplit multipart message is no cause for a report.
    EXPECT_EQ(read("From: a@x\nSubject: s\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n\nbody\n--zz--\n")
                  .err.find("Not split"),
              std::string::npos);
}

// One entry per list: senders compare by the address inside them, ignoring
// case; the entry keeps the first text seen.
TEST(DigestReading, OneEntryPerListAddress)
{
    // The key is the address in angle brackets, in lower case; a bare address loses a comment in
    // parentheses. A List-Id has no "@" and still counts when it stands in brackets. Text without
    // an address, such as "Messages", is its own key in lower case.
    EXPECT_EQ(senderKey("\"CentOS-announce\" <centos-announce-bounces@centos.org>"),
              "centos-announce-bounces@centos.org");
    EXPECT_EQ(senderKey("Centos-Announce-Bounces@centos.org"), "centos-announce-bounces@centos.org");
    EXPECT_EQ(senderKey("owner@example.org (List Owner)"), "owner@example.org");
    EXPECT_EQ(senderKey("Birds list <birds.lists.example.org>"), "birds.lists.example.org");
    EXPECT_EQ(senderKey("Messages"), "messages");

    LinkedList *senders = CreatLL();
    {
        // No error stream is given to the filer or the parser here; this test looks only at the
        // filed list.
        DigestFiler filer(senders, nullptr);
        MessageFileParser parser(filer, nullptr, nullptr);
        // Both files go through the same parser and filer, with a single finish() after them, so
        // the second has to find the entry made by the first. Their senders differ in display name
        // and case, and their posters differ too.
        parser.parseText("Sender: \"Announce\" <Announce-Bounces@example.org>\nFrom: a@x\nSubject: one\n\nbody\n",
                         "one.msg", 20010101);
        parser.parseText("Sender: announce-bounces@example.org\nFrom: b@x\nSubject: two\n\nbody\n", "two.msg",
                         20010102);
        filer.finish();
    }
    ASSERT_EQ(CountLL(senders), 1u);
    const DigestFile &list = *ListView<DigestFile>(senders).begin();
    // The key serves only for comparison: the entry still shows the first file's text with its
    // name and capitals, although the second file wrote the address in lower case.
    EXPECT_STREQ(list.sender, "\"Announce\" <Announce-Bounces@example.org>");
    EXPECT_EQ(list.messageCount, 2);
    test::freeSenders(senders);
}

// A digest without Sender is filed under its List-Id.
TEST(DigestReading, DigestWithoutSenderGoesUnderItsListId)
{
    // A copy, since the shared text is constant and other tests read it.
    std::string digest = kNestedDigest;
    // 40 is the length of the whole Sender line with its line end, so no empty line is left behind
    // that would end the header early. Both numbers and text must change together.
    digest.replace(digest.find("Sender: birds-bounces@lists.example.org\n"), 40,
                   "List-Id: Birds <birds.lists.example.org>\n");
    const Reading r = read(digest);
    ASSERT_EQ(r.outcome.sections.size(), 1u);
    // The List-Id is taken whole, with its name, and preferred to the From address birds-request.
    // By the rule of senderKey, the address in its brackets then decides which entry it joins.
    EXPECT_EQ(r.outcome.sections[0].header.sender, "Birds <birds.lists.example.org>");
}

} // namespace
} // namespace qm
