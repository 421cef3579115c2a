// Where a list takes posts: List-Post values and plain addresses read on
// their own, and what the parser and the filer keep of them and of digest
// mastheads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parsed_mail.h"
#include "store/list_addresses.h"

namespace qm {
namespace {

using namespace std::string_literals;
using test::parseMail;

TEST(ListAddresses, ListPostAddress)
{
    struct Row {
        const char *name;
        // A std::string and not a const char *, because the raw NUL row holds that byte inside its
        // value. Built from a plain pointer, the value would end after "<mailto:li" and the row
        // would test something else.
        std::string value;
        const char *address; // "" for none
    };
    // The checks have to hold for the decoded text: "%2B" becomes a plus sign and passes, while
    // "%00", "%20" and "%0D%0A" stand for bytes that make the whole value give nothing. Otherwise
    // the Bcc row could carry a second header line into whatever is written from the address. A
    // bad address is refused, not cut down to its good part. Web pages are passed over, and of two
    // addresses in one mailto the first counts.
    const Row rows[] = {
        {"in angle brackets", "<mailto:list@example.org>", "list@example.org"},
        {"scheme in capitals, case of the address kept", " <MAILTO:List@Example.org> ", "List@Example.org"},
        {"query dropped", "<mailto:list@example.org?subject=post>", "list@example.org"},
        {"percent escapes decoded", "<mailto:list%2Bposts@example.org>", "list+posts@example.org"},
        {"a web page before the mailto", "<https://example.org/post>, <mailto:list@example.org>",
         "list@example.org"},
        {"bare mailto with a comment", "mailto:list@example.org (posts here)", "list@example.org"},
        {"first of two addresses", "<mailto:a@example.org,b@example.org>", "a@example.org"},
        {"no closing bracket", "<mailto:list@example.org", "list@example.org"},
        {"posting not allowed", "NO (posting not allowed on this list)", ""},
        {"only a web page", "<https://lists.example.org/post>", ""},
        {"empty", "", ""},
        {"mailto without an address", "<mailto:>", ""},
        {"no @", "<mailto:list>", ""},
        {"escaped NUL", "<mailto:li%00st@example.org>", ""},
        {"escaped CR LF and a header", "<mailto:list@example.org%0D%0ABcc:%20x@example.net>", ""},
        {"raw NUL", "<mailto:li\0st@example.org>"s, ""},
        {"8-bit bytes", "<mailto:l\xE9st@example.org>", ""},
        {"escaped blank", "<mailto:my%20list@example.org>", ""},
        {"nested quotes", "<mailto:\"a\\\"b\"@example.org>", ""},
        {"1,000 commas", "<mailto:" + std::string(1000, ',') + ">", ""},
        {"domain ending in a dot", "<mailto:list@example.org.>", ""},
    };
    // EXPECT_EQ lets the loop go on after a bad row, so the trace is what tells which row a
    // failure belongs to.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(listPostAddress(row.value), row.address);
    }
}

// The bytes are judged as they stand, without decoding or trimming: one @ with text on both sides,
// no blank, control or 8-bit byte, no bracket or comma, no dot at the start and no double dot. The
// domain needs no dot, since a run of the letter b passes in the "longest" row.
TEST(ListAddresses, IsPlainAddress)
{
    struct Row {
        const char *name;
        std::string address;
        bool plain;
    };
    // The last two rows fix the greatest length: 64 + 1 + 189 = 254 bytes pass, 64 + 1 + 190 = 255
    // do not.
    const Row rows[] = {
        {"plain", "list@example.org", true},
        {"plus, underscore and digits", "Loop_Frame+2@groups.example.com", true},
        {"no local part", "@example.org", false},
        {"no domain", "list@", false},
        {"two @", "list@host@example.org", false},
        {"blank", "my list@example.org", false},
        {"tab", "my\tlist@example.org", false},
        {"line end", "list@example.org\r\nBcc: x@example.net", false},
        {"NUL", "list\0@example.org"s, false},
        {"DEL", "list\x7F@example.org", false},
        {"8-bit byte", "l\xC3\xA9st@example.org", false},
        {"angle bracket", "<list@example.org>", false},
        {"comma", "a@example.org,b@example.org", false},
        {"double dot", "list@example..org", false},
        {"leading dot", ".list@example.org", false},
        {"longest", std::string(64, 'a') + "@" + std::string(189, 'b'), true},
        {"too long", std::string(64, 'a') + "@" + std::string(190, 'b'), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isPlainAddress(row.address), row.plain);
    }
}

// A Mailman-like MIME digest: the list's own List-Post at the top, a
// masthead part, and two posts, the first with a List-Post of its own (and
// one in its body, which is text).
std::string listDigest(const std::string &masthead)
{
    // The masthead must end in its own line end; the "\n" added after it then makes the blank line
    // before "--b3". The headers of both posts follow their boundary line directly, without the
    // blank line that the nested digest below has there.
    return "From anglers-bounces@lists.example.org Wed May  5 06:00:01 1999\n"
           "Date: Wed, 5 May 1999 06:00:00 -0500\n"
           "From: anglers-request@lists.example.org\n"
           "Subject: Anglers Digest, Vol 1, Issue 3\n"
           "To: anglers@lists.example.org\n"
           "List-Post: <mailto:anglers@lists.example.org>\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b3\"\n"
           "\n"
           "--b3\n"
           "Content-Type: text/plain\n"
           "\n"
           + masthead
           + "\n"
             "--b3\n"
             "Date: Tue, 4 May 1999 19:22:31 -0500\n"
             "From: dan@example.org\n"
             "Subject: Fly tying\n"
             "List-Post: <mailto:fly-tyers@example.org>\n"
             "\n"
             "Hooks are cheap.\n"
             "List-Post: <mailto:in-the-body@example.org>\n"
             "\n"
             "--b3\n"
             "Date: Tue, 4 May 1999 21:05:12 +0200\n"
             "From: eva@example.se\n"
             "Subject: Re: Fly tying\n"
             "\n"
             "Black silk.\n"
             "\n"
             "--b3--\n";
}

// The same digest as a part of the message that holds it: split by the
// MIME layout.
constexpr const char *kNestedDigest =
    "From: anglers-request@lists.example.org\n"
    "Subject: Anglers Digest, Vol 1, Issue 4\n"
    "To: anglers@lists.example.org\n"
    "List-Post: <mailto:anglers@lists.example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "--outer\n"
    "Content-Type: text/plain\n"
    "\n"
    "Send Anglers mailing list submissions to\n"
    "\tanglers-posts@lists.example.org\n"
    "\n"
    "--outer\n"
    "Content-Type: multipart/digest; boundary=\"inner\"\n"
    "\n"
    "--inner\n"
    "\n"
    "Date: Tue, 4 May 1999 19:22:31 -0500\n"
    "From: dan@example.org\n"
    "Subject: Fly tying\n"
    "List-Post: <mailto:fly-tyers@example.org>\n"
    "\n"
    "Hooks are cheap.\n"
    "\n"
    "--inner\n"
    "\n"
    "Date: Tue, 4 May 1999 21:05:12 +0200\n"
    "From: eva@example.se\n"
    "Subject: Re: Fly tying\n"
    "\n"
    "Black silk.\n"
    "\n"
    "--inner--\n"
    "\n"
    "--outer--\n";

// The two mails reach the parser's two ways of splitting a digest, and both must give the same
// result. The List-Post at the top stays with the section, and the one in a post stays with that
// post.
TEST(ListAddresses, ParserKeepsTheDigestsAndThePostsListPost)
{
    struct Row {
        const char *name;
        std::string mail;
        bool layout;
    };
    const Row rows[] = {
        {"cut at its own boundary",
         listDigest("Send Anglers mailing list submissions to\n\tanglers-posts@lists.example.org\n"), false},
        {"split by a layout", kNestedDigest, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::ParseOutcome out = parseMail(row.mail);
        // Asserted, because the next line takes sections[0]. On a wrong count the whole test ends
        // here, later rows included.
        ASSERT_EQ(out.sections.size(), 1u);
        const test::Section &section = out.sections[0];
        EXPECT_TRUE(section.digest);
        EXPECT_EQ(section.layout.empty(), !row.layout);
        EXPECT_EQ(section.header.listPost, "anglers@lists.example.org");
        // The two fields come from different places: listPost from the header line, masthead from
        // the text after "submissions to". The addresses differ, anglers@ against anglers-posts@,
        // so a mix-up would show.
        EXPECT_EQ(section.header.masthead, "anglers-posts@lists.example.org");
        const std::vector<test::Message> messages = out.messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].listPost, "fly-tyers@example.org");
        // The second post has no List-Post, and must get neither the digest's address nor the one
        // of the post before it.
        EXPECT_EQ(messages[1].listPost, std::nullopt);
    }
}

// The mail around the masthead is the same for all rows, so a difference in the result comes from
// the masthead text alone. The address may stand on the same line, on the next, or after a blank
// line. Other text found there gives an empty string: "anglers at lists.example.org" is not turned
// into an address.
TEST(ListAddresses, ParserReadsTheMastheadAddress)
{
    struct Row {
        const char *name;
        const char *masthead;
        const char *address;
    };
    // In the row with two mastheads the first has no address after it. The search has to go on to
    // the second, so a masthead without an address must not end it.
    const Row rows[] = {
        {"on the next line", "Send Anglers mailing list submissions to\n\tanglers-posts@lists.example.org\n",
         "anglers-posts@lists.example.org"},
        {"on the same line", "Send Anglers mailing list submissions to anglers-posts@lists.example.org\n",
         "anglers-posts@lists.example.org"},
        {"after a blank line", "Send Anglers mailing list submissions to\n\n  anglers-posts@lists.example.org\n",
         "anglers-posts@lists.example.org"},
        {"no address", "Send Anglers mailing list submissions to\n\nTo subscribe, visit\n\thttp://example.org/\n",
         ""},
        {"spelt out", "Send Anglers mailing list submissions to\n\tanglers at lists.example.org\n", ""},
        {"quoted local part", "Send Anglers mailing list submissions to\n\t\"anglers\"@lists.example.org\n", ""},
        {"8-bit bytes", "Send Anglers mailing list submissions to\n\tangl\xE9rs@lists.example.org\n", ""},
        {"the second masthead names one",
         "Send Anglers mailing list submissions to\n\nSend Anglers mailing list submissions to\n"
         "\tanglers-posts@lists.example.org\n",
         "anglers-posts@lists.example.org"},
        {"no masthead", "Welcome to the digest.\n", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::ParseOutcome out = parseMail(listDigest(row.masthead));
        ASSERT_EQ(out.sections.size(), 1u);
        EXPECT_EQ(out.sections[0].header.masthead, row.address);
        // The masthead changes nothing else.
        EXPECT_EQ(out.messages().size(), 2u);
    }
}

TEST(ListAddresses, ParserKeepsASingleMessagesListPost)
{
    const test::ParseOutcome out = parseMail("From: someone@example.org\n"
                                             "Subject: A question\n"
                                             "List-Post:\n"
                                             " <mailto:helpers@example.org>\n"
                                             "Sender: helpers-bounces@example.org\n"
                                             "\n"
                                             "Does this work?\n"
                                             "List-Post: <mailto:quoted@example.org>\n");
    ASSERT_EQ(out.sections.size(), 1u);
    EXPECT_FALSE(out.sections[0].digest);
    EXPECT_EQ(out.sections[0].header.listPost, "helpers@example.org");
    ASSERT_EQ(out.messages().size(), 1u);
    EXPECT_EQ(out.messages()[0].listPost, "helpers@example.org");
    EXPECT_EQ(out.messages()[0].body, "Does this work?\nList-Post: <mailto:quoted@example.org>\n");
}

// The Sender line names the group, so the first two posts share one DigestFile. The first brings
// no List-Post and the second fills the gap; a filer that looked at the first post only would
// leave the group without an address.
TEST(ListAddresses, FilerKeepsTheFirstSectionsThatNameThem)
{
    // Two posts of one list, the first without a List-Post; then a message
    // of another list without a sender, which goes to "Messages".
    const char *mailbox = "From a@example.org Wed May  5 06:00:01 1999\n"
                          "From: a@example.org\n"
                          "Sender: helpers-bounces@example.org\n"
                          "Subject: one\n"
                          "\n"
                          "first\n"
                          "\n"
                          "From b@example.org Wed May  5 06:00:02 1999\n"
                          "From: b@example.org\n"
                          "Sender: helpers-bounces@example.org\n"
                          "List-Post: <mailto:helpers@example.org>\n"
                          "Subject: two\n"
                          "\n"
                          "second\n"
                          "\n"
                          "From c@example.org Wed May  5 06:00:03 1999\n"
                          "From: c@example.org\n"
                          "List-Post: <mailto:others@example.org>\n"
                          "Subject: three\n"
                          "\n"
                          "third\n";
    LinkedList *senders = CreatLL();
    {
        // The block ends the parser before the filer it refers to, as locals are destroyed in
        // reverse order. The sender list belongs to the test and outlives both, until
        // freeSenders().
        DigestFiler filer(senders, nullptr);
        MessageFileParser parser(filer, nullptr, nullptr);
        parser.parseText(mailbox, "mail.txt", 20260101);
        filer.finish();
    }
    ListView<DigestFile> digests(senders);
    ASSERT_EQ(CountLL(senders), 2u);
    // nth() counts from 1, so 1 and 2 are the two groups whose number was asserted above.
    const DigestFile &list = *digests.nth(1);
    const DigestFile &messages = *digests.nth(2);
    EXPECT_STREQ(list.sender, "helpers-bounces@example.org");
    EXPECT_EQ(test::textOf(list.listPost), "helpers@example.org");
    EXPECT_EQ(list.mastheadAddress, nullptr);
    EXPECT_STREQ(messages.sender, kMessagesGroup);
    EXPECT_EQ(messages.listPost, nullptr);
    const ThreadRecord &thread = *ListView<ThreadRecord>(messages.threads).nth(1);
    EXPECT_EQ(test::textOf(ListView<MessageRecord>(thread.messages).nth(1)->listPost), "others@example.org");
    test::freeSenders(senders);
}

} // namespace
} // namespace qm
