// Hostile input: whatever the bytes, the parser and the filer finish, read
// nothing outside their input (the sanitizer builds check that) and keep
// their own limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parsed_mail.h"

namespace qm {
namespace {

using namespace std::string_literals;

// Builds the bulk rows of the tables below. The full size is reserved first, so a row of several
// hundred kilobytes is filled without being moved as it grows; zero times gives an empty string.
// For example, "re:" taken 80 times is 240 bytes.
std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Parses `bytes` into a sender list of its own through the real filer and
// checks the store's invariants.
void parseAndFile(const std::string &bytes)
{
    // The list is made outside the block below because the filer and the parser work on it until
    // they are destroyed at the block's end. Only then does freeSenders release the records, so
    // neither of them can touch freed ones.
    LinkedList *senders = CreatLL();
    {
        DigestFiler filer(senders, nullptr);
        // The filer is the parser's sink, so it has to be declared first: the parser is then
        // destroyed before the object it refers to.
        MessageFileParser parser(filer, nullptr, nullptr);
        // The result is ignored on purpose. Some inputs here are no mail, and the checks below
        // must hold whether or not the parser accepted the bytes; with nothing filed, the loops
        // run zero times.
        parser.parseText(bytes, "hostile.txt", 20260101);
        const int32_t count = parser.messageCount();
        // Must run before the walk, as in fileSenders, since the counts and lists are checked as
        // the filer finally leaves them.
        filer.finish();
        int32_t stored = 0;
        for (DigestFile &digest : ListView<DigestFile>(senders)) {
            int32_t inDigest = 0;
            for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
                for (MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                    // Fatal checks, unlike the EXPECT lines after them, because strlen below would
                    // crash on a null body.
                    ASSERT_NE(message.body, nullptr);
                    ASSERT_NE(message.subject, nullptr);
                    // The terminating NUL is not counted, so a body of exactly kBodyCap characters
                    // still passes.
                    EXPECT_LE(std::strlen(message.body), kBodyCap);
                    // A thread groups messages by subject, so the two texts must agree to the
                    // byte, including any "Re:" and upper or lower case.
                    EXPECT_STREQ(message.subject, thread.subject);
                    EXPECT_GE(message.ordinal, 1);
                    // Ordinals start at 1 and cannot pass the number of messages the parser
                    // counted in this one file. That they are distinct is not checked here.
                    EXPECT_LE(message.ordinal, count);
                    ++inDigest;
                }
            }
            // Compares the counter kept in the record with the messages really reachable through
            // its threads; a message linked without being counted, or counted without being
            // linked, shows up here.
            EXPECT_EQ(digest.messageCount, inDigest);
            stored += inDigest;
        }
        // An upper bound and not an equality: the store may hold fewer messages than the parser
        // counted, but a surplus would mean one was filed twice or made up.
        EXPECT_LE(stored, count);
    }
    test::freeSenders(senders);
}

TEST(ParserHostileInput, NoInputBreaksTheParser)
{
    // Ends with the empty line that closes the header, so a row can append part lines at once.
    // With the boundary "xyz" a part opens with the line "--xyz".
    const std::string mime = "From: l@x\nSubject: d\nContent-Type: multipart/digest; boundary=\"xyz\"\n\n";
    struct Row {
        const char *name;
        // A std::string and not a character pointer, so that a row keeps its length when it holds
        // NUL bytes.
        std::string bytes;
    };
    // Literals with NUL bytes inside need the s suffix. Without it the row "NUL bytes between
    // headers" would be cut at its first NUL and test no more than "From: a". Sizes such as 3 <<
    // 20 are bytes, here 3,145,728, written as one line without an end.
    const Row rows[] = {
        {"empty", ""},
        {"one line end", "\n"},
        {"NUL bytes only", std::string(100000, '\0')},
        {"NUL bytes between headers", "From: a\0\0\nSubject: \0\n\0\n\0body\0\n"s},
        {"CR only", std::string(100000, '\r')},
        {"CR at the very end", "From: a\nSubject: s\n\nbody\r"},
        {"no line end at all", "From x\n" + std::string(3 << 20, 'a')},
        {"megabyte lines in a plain digest",
         "From: d@x\nSubject: s\n\n\nDate: 1 May 1999\nFrom: a\nSubject: t\n\n" + std::string(2 << 20, 'b')
             + "\nDate: 2 May 1999\nFrom: b\nSubject: u\n\n" + std::string(1 << 20, 'c')},
        {"truncated MIME part", mime + "--xyz\n\nDate: Mon, 3 May 19"},
        {"boundary line at the end", mime + "--xyz\n\nFrom: a\nSubject: s\n\ntext\n--xyz"},
        {"boundary lines only", mime + repeat("--xyz\n", 10000)},
        {"empty boundary", "From: a\nContent-Type: multipart/digest; boundary=\"\"\n\n--\n\nFrom: b\nSubject: s\n\nx\n"},
        {"boundary quote at the end", "Content-Type: multipart/mixed; boundary=\""},
        {"boundary of one character", "Content-Type: multipart/mixed; boundary=\"x"},
        {"content type repeated", repeat("Content-Type: multipart/digest; boundary=\"abcdef\"\n", 5000)},
        {"envelope lines only", repeat("\nFrom a@x\nX-Y: z\n", 20000)},
        {"separator with nothing after", "From: a\nSubject: s\n\nbody\n\nFrom "},
        {"headers without values", "From:\nSubject:\nDate:\nMessage-ID:\nReply-To:\nSender:\nTo:\n\nbody\n"},
        {"many digest groups",
         "From: d@x\nSubject: s\n\n" + repeat("\nDate: 3 May 1999\nFrom: a\nSubject: t\n\nline\n", 30000)},
        {"continuation lines without end", "From: a\nReply-To: x\n" + repeat(" y\n", 100000) + "\nbody\n"},
        {"hostile dates",
         "Date: " + std::string(240, ':') + "\nDate: ,,,,\nDate: -/-.\nDate: 99999999999999999999 99:99:99 "
         "+99999999999999999999\nDate: Mon, 31 Feb 1999 24:00:01 pm\nFrom: a\n\nbody\n"},
        {"re prefixes only", "Subject: " + repeat("re:", 80) + "\nFrom: a\n\nbody\n"},
        {"quote and angle only", "From: \"<\nSubject: s\n\nbody\n"},
        {"latin-1 and high bytes", "From: \xe9\xff\nSubject: \xfe\xfe\n\n\x80\x81\n"},
    };
    for (const Row &row : rows) {
        // The checks sit in a helper shared by all rows, so a failure would name only the helper's
        // line; the trace adds which input caused it.
        SCOPED_TRACE(row.name);
        parseAndFile(row.bytes);
    }
}

// Hostile digests: the layouts read them without a crash, a hang or a read
// out of bounds, and the store keeps its limits.
TEST(ParserHostileInput, HostileDigestLayouts)
{
    // Left open, with no empty line at its end. A row either adds more header lines, such as a
    // Content-Type, or closes the header itself with "\n".
    const std::string digestHeader = "From: l-request@x\nSubject: L Digest, Vol 1, Issue 1\n";
    std::string deepMixed = digestHeader + "Content-Type: multipart/mixed; boundary=\"b0\"\n\n";
    std::string deepMessages = digestHeader + "Content-Type: message/rfc822\n\n";
    // Each round opens a part of the level above and declares the next one: round 1 writes "--b0"
    // and declares b1, round 10,000 writes "--b9999" and declares b10000. No level is ever closed.
    // A reader that recursed once per level without a limit could run out of stack.
    for (int i = 1; i <= 10000; ++i) {
        deepMixed += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(i)
                   + "\"\n\n";
        deepMessages += "Content-Type: message/rfc822\n\n";
    }
    // Puts one ordinary message at the very bottom, inside the last declared boundary, so the
    // nesting is well formed all the way down.
    deepMixed += "--b10000\nContent-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a\nSubject: s\n\nx\n";
    deepMessages += "From: a\nSubject: s\n\nx\n";
    // The boundaries are x and xy, so "--xy" begins with "--x", and the body line "--xyz" begins
    // with both. Comparing only the start of a line would take these for the wrong boundary.
    // Neither closing line, "--xy--" or "--x--", appears.
    const std::string nested = digestHeader + "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\n"
                               "Content-Type: multipart/digest; boundary=\"xy\"\n\n--xy\n\nFrom: a\nSubject: one\n\n"
                               "--x\n--xyz\nbody\n--xy\n\nFrom: b\nSubject: two\n\nbody\n";
    struct Row {
        const char *name;
        std::string bytes;
    };
    const Row rows[] = {
        {"multiparts nested 10,000 deep", deepMixed},
        {"messages nested 10,000 deep", deepMessages},
        {"a boundary that is a prefix of another, parts that never end", nested},
        {"base64 with garbage",
         digestHeader + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
             + repeat("!!##\xff\x00TWVzc2FnZTogMQpEYXRlOiAx=\n"s, 2000)},
        {"encoded digest part with garbage",
         digestHeader + "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: multipart/digest; boundary=d\n"
                        "Content-Transfer-Encoding: base64\n\n" + repeat("@@@@====\n", 1000) + "--m--\n"},
        {"quoted-printable cut in a code", digestHeader + "Content-Transfer-Encoding: quoted-printable\n\nMessage: 1=\n=4"},
        {"Message: N without a post", digestHeader + "\n" + repeat("Message: 1\n", 20000)},
        {"Message: N at the very end", digestHeader + "\n------------------------------\n\nMessage: 1"},
        {"heads without bodies", digestHeader + "\n" + repeat("Message: 7\nDate: 1 May 1999\nFrom: a\n\n", 5000)},
        {"bare file with no post head", repeat("a masthead line\n", 6000)},
        {"bare file of heads only", repeat("text\n", 30) + repeat("Message: 2\n  From: a\n", 3000)},
        {"RFC 934 boundaries only", "From: a\nSubject: s\n\n" + repeat("------- Message\n\nFrom: a\nSubject: s\n\n", 5000)},
        {"group heads only", "From: g\nSubject: Digest for g\n\n" + repeat("== 1 of 2 ==\n", 5000)},
        {"rules only", "From: g\nSubject: [g] Digest Number 1\n\n" + repeat(std::string(72, '_') + "\n", 5000)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        parseAndFile(row.bytes);
    }
}

TEST(ParserHostileInput, RandomBytes)
{
    // A fixed seed, so that a failure comes back on the next run. The engine's numbers are set by
    // the standard, but those of the distribution are not, so another standard library may give
    // other bytes.
    const unsigned seed = 20260101;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        // The length grows by 997 bytes a round, from 65,536 to 84,479, so the input ends at a
        // different offset each time.
        std::string bytes(64 * 1024 + round * 997, '\0');
        for (char &c : bytes)
            c = static_cast<char>(byte(random));
        bytes.insert(0, "From x\n"); // past the mail check
        parseAndFile(bytes);
    }
}

// Random digests made of the pieces the layouts react to.
TEST(ParserHostileInput, RandomDigestPieces)
{
    const unsigned seed = 1153;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The pieces are joined with nothing between them. A header or boundary therefore starts a
    // line only when the piece before it ended one; otherwise the two run together, as in
    // "--mFrom: a@x".
    const std::vector<std::string> pieces = {
        "\n", "\n\n", " ", "\t", "From: a@x", "Date: 1 May 1999", "Subject: L Digest", "Message: 1", "Message: 12",
        "  From: b", "Content-Type: multipart/mixed; boundary=m", "Content-Type: multipart/digest; boundary=\"d\"",
        "Content-Type: message/rfc822", "Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: quoted-printable",
        "--m", "--d", "--d--", "--m--", " boundary=m", std::string(30, '-'), std::string(72, '_'), std::string(77, '='),
        "== 1 of 3 ==", "TOPIC: t", "- ", "------- Message 2", "1a. Re: t", "    Posted by: x", "Messages in this topic (2)",
        "Subject: Digest Footer", "End of L Digest", "Send L mailing list submissions to", "Today's Topics:", "TWVz=",
        "=3D", "=\n", std::string(300, 'L'),
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 300; ++round) {
        // Rounds 0, 3, 6 and so on start with no header. The others start with one that lacks its
        // closing empty line, so the random pieces first continue that header.
        std::string bytes = round % 3 == 0 ? "" : "From: l@x\nSubject: L Digest, Vol 1\n";
        // From 50 pieces in round 0 up to 2,143 in round 299.
        const int count = 50 + round * 7;
        for (int i = 0; i < count; ++i)
            bytes += pieces[pick(random)];
        parseAndFile(bytes);
    }
}

// Random files made of the pieces the parser reacts to.
TEST(ParserHostileInput, RandomMailPieces)
{
    const unsigned seed = 4711;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The lone "\r" and the "\r\n" mix line ends within one file. The NUL piece needs its s
    // suffix, or it would become an empty string and add nothing.
    const std::vector<std::string> pieces = {
        "\n", "\n\n", "\r\n", "\r", " ", "\t", "From ", "From: a@x", "from:", "Date: Mon, 3 May 1999 10:00",
        "Date:", "Subject: Re: s", "subject:", "Message-ID: <m>", "Reply-To: r", "Sender: s", "To: t", "To:",
        "Content-Type: multipart/digest; boundary=\"bb\"", "--bb", "--bb--", "--", "x", "Received: y",
        std::string(300, 'L'), "\0"s, ": ", "\xff",
    };
    std::mt19937 random(seed);
    // Both ends of this distribution are included, hence the size less one; the plain size would
    // now and then index past the vector.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int count = 50 + round * 7;
        for (int i = 0; i < count; ++i)
            bytes += pieces[pick(random)];
        parseAndFile(bytes);
    }
}

} // namespace
} // namespace qm
