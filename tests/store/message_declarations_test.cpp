// The Content-Type and Content-Transfer-Encoding every message keeps for its
// stored body: a single message's own, a MIME digest post's own (none left
// to undo once the post was decoded), and for the posts of a plain-text
// digest the digest's text type with the encoding only while the posts are
// still encoded. Bodies stay exactly as they were stored before.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parsed_mail.h"

namespace qm {
namespace {

using test::Message;

// The body holds an encoded character, an empty line and a soft line break, three things that
// decoding would change or lose. The row expects =E9 and the soft break untouched, and the empty
// line stored as a space and a line end. The encoding is written in mixed case, so the row also
// shows that it is kept in lower case.
constexpr const char *kSingleQuotedPrintable = R"(From: Ann <ann@example.org>
Subject: Caf=E9
Date: Mon, 6 Jan 2014 10:00:00 +0000
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: Quoted-Printable

Caf=E9 au lait,

soft=
break.
)";

// With neither declaration present, both expected values are null.
constexpr const char *kSingleUndeclared = R"(From: Ann <ann@example.org>
Subject: Hello
Date: Mon, 6 Jan 2014 10:00:00 +0000

Hello.
)";

// Spells out what a mail without these headers means anyway: plain text with no parameters, and
// 7bit. Both are kept as none, so the result can't be told from that of kSingleUndeclared. The
// type is in capitals, so the check for the default has to ignore case.
constexpr const char *kSingleDefaults = R"(From: Ann <ann@example.org>
Subject: Hello
Content-Type: TEXT/PLAIN
Content-Transfer-Encoding: 7bit

Hello.
)";

// The type runs over three lines, one continued with a tab and one with two blanks; each fold
// becomes a single blank in the kept value. BASE64 has blanks on both sides, which separate
// literals keep visible. X-Other starts at the margin, so it has to end the encoding's value and
// not extend it.
constexpr const char *kSingleFolded = "From: Ann <ann@example.org>\n"
                                      "Subject: Folded\n"
                                      "Content-Type: text/plain;\n"
                                      "\tcharset=\"utf-8\";\n"
                                      "  format=flowed\n"
                                      "Content-Transfer-Encoding:  BASE64 \n"
                                      "X-Other: x\n"
                                      "\n"
                                      "SGVsbG8sIHfDtnJsZC4K\n";

// Mailman's layout: a multipart/digest inside multipart/mixed, read by the
// MIME digest layout, which decodes single-part posts.
constexpr const char *kNestedMimeDigest = R"(From: list-request@example.org
Subject: List Digest, Vol 1, Issue 2
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

--outer
Content-Type: text/plain; charset="us-ascii"

Today's Topics:

   1. Coffee (Ann)
   2. Tea (Bob)
   3. Water (Cid)

--outer
Content-Type: multipart/digest; boundary="inner"

--inner
Content-Type: message/rfc822

Date: Mon, 6 Jan 2014 10:00:00 +0000
From: Ann <ann@example.org>
Subject: Coffee
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Caf=C3=A9 cr=C3=A8me, a long line that goes =
on.

--inner
Content-Type: message/rfc822

Date: Mon, 6 Jan 2014 11:00:00 +0000
From: Bob <bob@example.org>
Subject: Tea
Content-Type: multipart/alternative; boundary="alt"
Content-Transfer-Encoding: 7bit

--alt
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Th=E9 vert.
--alt
Content-Type: text/html

<p>Th&eacute; vert.</p>
--alt--

--inner
Content-Type: message/rfc822

Date: Mon, 6 Jan 2014 12:00:00 +0000
From: Cid <cid@example.org>
Subject: Water

Still.

--inner--

--outer--
)";

// A flat multipart/digest, cut by the parser at its boundary: bodies are
// stored as they stand. The first post declares its encoding before its type.
constexpr const char *kFlatMimeDigest = R"(From: list-request@example.org
Subject: Flat Digest V1 #3
MIME-Version: 1.0
Content-Type: multipart/digest; boundary="flat"

--flat
Content-Type: message/rfc822

Subject: Polish
Content-Transfer-Encoding: quoted-printable
From: Ann <ann@example.org>
Content-Type: text/plain;
 charset=iso-8859-2

Za=BF=F3=B3=E6 g=EA=B6l=B1 ja=BC=F1.

--flat
Content-Type: message/rfc822

Date: Mon, 6 Jan 2014 11:00:00 +0000
From: Bob <bob@example.org>
Subject: Plain

Nothing declared.

--flat--
)";

// Date/From/Subject groups in KOI8-R ("Privet." and "Da.").
constexpr const char *kKoi8Digest = "From: digest@example.org\n"
                                    "Subject: Koi Digest V1 #2\n"
                                    "Date: Mon, 6 Jan 2014 09:00:00 +0000\n"
                                    "Content-Type: text/plain; charset=koi8-r\n"
                                    "Content-Transfer-Encoding: 8bit\n"
                                    "\n"
                                    "Today:\n"
                                    "\n"
                                    "Date: Mon, 6 Jan 2014 10:00:00 +0000\n"
                                    "From: Ann <ann@example.org>\n"
                                    "Subject: First\n"
                                    "\n"
                                    "\xf0\xd2\xc9\xd7\xc5\xd4.\n"
                                    "\n"
                                    "------------------------------\n"
                                    "\n"
                                    "Date: Mon, 6 Jan 2014 11:00:00 +0000\n"
                                    "From: Bob <bob@example.org>\n"
                                    "Subject: Second\n"
                                    "\n"
                                    "\xe4\xc1.\n";

// The same groups quoted-printable: the parser cuts them out undecoded.
constexpr const char *kQuotedGroupsDigest = R"(From: digest@example.org
Subject: Quoted Digest V1 #2
Date: Mon, 6 Jan 2014 09:00:00 +0000
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Today:

Date: Mon, 6 Jan 2014 10:00:00 +0000
From: Ann <ann@example.org>
Subject: First

Caf=E9.

------------------------------

Date: Mon, 6 Jan 2014 11:00:00 +0000
From: Bob <bob@example.org>
Subject: Second

Th=E9.
)";

// A "Message: N" digest in base64, split after decoding; "Zaunkönig" in UTF-8.
constexpr const char *kBase64Digest = R"(From: birds-request@example.net
Subject: Birds Digest, Vol 4, Issue 2
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: base64

VG9kYXkncyBUb3BpY3M6CgogICAxLiBXcmVucyAoQW5uKQogICAyLiBSb2JpbnMgKEJvYikKCi0t
LS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0t
LS0tLS0tLS0tLS0KCk1lc3NhZ2U6IDEKRGF0ZTogRnJpLCA5IE1hciAyMDAxIDA4OjEwOjAwICsw
MDAwCkZyb206IEFubiA8YW5uQGV4YW1wbGUubmV0PgpTdWJqZWN0OiBXcmVucwoKWmF1bmvDtm5p
Zy4KCi0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLQoKTWVzc2FnZTogMgpEYXRlOiBGcmks
IDkgTWFyIDIwMDEgMDk6MzA6MDAgKzAwMDAKRnJvbTogQm9iIDxib2JAZXhhbXBsZS5jb20+ClN1
YmplY3Q6IFJvYmlucwoKUm90a2VobGNoZW4uCgotLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0tLS0t
LS0KCkVuZCBvZiBCaXJkcyBEaWdlc3QsIFZvbCA0LCBJc3N1ZSAyCioqKioqKioqKioqKioqKioq
KioqKioqKioqKioqKioqKioqCg==
)";

// What one message keeps; null for none.
struct Kept {
    // Also the trace label of the message, so a failure inside a digest names the post it belongs
    // to.
    const char *subject;
    // Compared byte for byte in the charset of the mail: the KOI8-R rows hold raw KOI8-R bytes,
    // not UTF-8.
    std::string body;
    const char *contentType;
    // Null covers three cases: nothing was declared, the declared value (7bit or 8bit) leaves
    // nothing to undo, or the post was decoded before it was stored.
    const char *transferEncoding;
};

// Turns a table entry into the type the message fields are compared as. A null entry becomes an
// empty optional, which differs from an optional holding an empty string, so a message that kept
// "" where nothing was expected would fail.
std::optional<std::string> noneOr(const char *text)
{
    // The null test has to come first, because building a std::string from a null pointer is
    // undefined. Naming the optional type on one side gives the conditional a type that nullopt
    // can convert to.
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Body and encoding are checked as a pair, because one is wrong without the other. "Caf=E9." must
// come with quoted-printable, while the decoded "Café" of the nested digest must come with none;
// keeping the encoding there would have a reader decode the text twice.
TEST(MessageDeclarations, EachMessageKeepsWhatAppliesToItsStoredBody)
{
    struct Row {
        const char *name;
        const char *mail;
        // In the order messages() returns them. The posts of each digest here have different
        // subjects, so this is also their order in the mail.
        std::vector<Kept> messages;
    };
    // The bodies show which path cut a digest. The nested MIME digest joins "goes =" and "on." and
    // ends a post without its last blank line. The flat one keeps that line as " \n" and leaves
    // "--flat--" in the last body, since the closing line does not cut there. The
    // Date/From/Subject digests keep the dashed separator and bare line ends in the first post,
    // while the base64 digest loses its separators. A change that moves a mail to another path
    // therefore shows up in the body as well as in the declarations.
    const Row rows[] = {
        {"single message: its charset and encoding, body as read",
         kSingleQuotedPrintable,
         {{"Caf=E9", "Caf=E9 au lait,\n \nsoft=\nbreak.\n", "text/plain; charset=iso-8859-1", "quoted-printable"}}},
        {"single message without declarations", kSingleUndeclared, {{"Hello", "Hello.\n", nullptr, nullptr}}},
        {"bare text/plain and 7bit are the defaults", kSingleDefaults, {{"Hello", "Hello.\n", nullptr, nullptr}}},
        {"folded Content-Type unfolded, encoding trimmed and in lower case",
         kSingleFolded,
         {{"Folded", "SGVsbG8sIHfDtnJsZC4K\n", "text/plain; charset=\"utf-8\"; format=flowed", "base64"}}},
        {"MIME digest: a decoded post keeps its charset and no encoding, a multipart its boundary, a post "
         "without a type none",
         kNestedMimeDigest,
         {{"Coffee", "Caf\xc3\xa9 cr\xc3\xa8me, a long line that goes on.\n", "text/plain; charset=utf-8", nullptr},
          {"Tea",
           "--alt\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n \n"
           "Th=E9 vert.\n--alt\nContent-Type: text/html\n \n<p>Th&eacute; vert.</p>\n--alt--\n",
           "multipart/alternative; boundary=\"alt\"", nullptr},
          {"Water", "Still.\n", nullptr, nullptr}}},
        {"flat MIME digest: the embedded message's declarations, not message/rfc822, body still encoded",
         kFlatMimeDigest,
         {{"Polish", "Za=BF=F3=B3=E6 g=EA=B6l=B1 ja=BC=F1.\n \n", "text/plain; charset=iso-8859-2",
           "quoted-printable"},
          {"Plain", "Nothing declared.\n \n--flat--\n", nullptr, nullptr}}},
        {"Date/From/Subject digest: every post gets the digest's charset",
         kKoi8Digest,
         {{"First", "\xf0\xd2\xc9\xd7\xc5\xd4.\n\n------------------------------\n\n", "text/plain; charset=koi8-r",
           nullptr},
          {"Second", "\xe4\xc1.\n", "text/plain; charset=koi8-r", nullptr}}},
        {"Date/From/Subject digest cut undecoded: every post keeps the encoding",
         kQuotedGroupsDigest,
         {{"First", "Caf=E9.\n\n------------------------------\n\n", "text/plain; charset=iso-8859-1",
           "quoted-printable"},
          {"Second", "Th=E9.\n", "text/plain; charset=iso-8859-1", "quoted-printable"}}},
        {"base64 digest split after decoding: the charset, no encoding",
         kBase64Digest,
         {{"Wrens", "Zaunk\xc3\xb6nig.\n", "text/plain; charset=\"utf-8\"", nullptr},
          {"Robins", "Rotkehlchen.\n", "text/plain; charset=\"utf-8\"", nullptr}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The parse outcome is a temporary that is gone after this statement, so the messages are
        // held in a vector of their own for the loop below.
        const std::vector<Message> messages = test::parseMail(row.mail).messages();
        // Has to stop the test on a mismatch: the loop indexes both lists with the same i and
        // would run past the end of the shorter one. The rows after it are then not run.
        ASSERT_EQ(messages.size(), row.messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const Message &got = messages[i];
            const Kept &want = row.messages[i];
            // Nested inside the row's trace, so a failure reports both the row and the post.
            SCOPED_TRACE(want.subject);
            EXPECT_EQ(got.subject, want.subject);
            EXPECT_EQ(got.body, want.body);
            // Both sides are optionals, so "none" matches only "none". The text is compared as
            // kept, including quotes around a charset and the case of parameter values.
            EXPECT_EQ(got.contentType, noneOr(want.contentType));
            EXPECT_EQ(got.transferEncoding, noneOr(want.transferEncoding));
        }
    }
}

} // namespace
} // namespace qm
