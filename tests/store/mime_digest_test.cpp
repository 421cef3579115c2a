// MIME digests: the posts of every multipart/digest in a message, at the top
// or nested (Mailman's multipart/mixed, a digest forwarded inside signed
// mail), and nothing from mail that merely carries attachments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/digest_layout.h"

namespace qm {
namespace {

using layout::Post;
using layout::Range;
using layout::Split;

// A section read from `bytes` as the parser would hold it.
struct Mail {
    std::string text;
    std::vector<layout::Line> lines;
    layout::Section section{text, lines};

    explicit Mail(std::string_view bytes) { layout::appendText(section, bytes); }
    Mail(const Mail &) = delete;
    Mail &operator=(const Mail &) = delete;

    Split split() { return layout::splitMime(section, {0, lines.size()}); }

    // The post's body as the reader shows it.
    std::string body(const Post &post) const
    {
        std::string out;
        for (const layout::BodyPiece &piece : post.body) {
            EXPECT_LE(piece.offset + piece.length, text.size());
            if (piece.space)
                out += ' ';
            out += text.substr(piece.offset, piece.length);
        }
        return out;
    }
};

std::vector<std::string> subjects(const Split &split)
{
    std::vector<std::string> out;
    for (const Post &post : split.posts)
        out.push_back(post.subject);
    return out;
}

// multipart/mixed of masthead, table of contents, digest and footer; the
// posts' headers in the order Mailman 2.1 writes them, "Message: N" last.
constexpr const char *kMailman21 = R"(From list-request@example.org Mon Jan  6 12:00:00 2014
From: list-request@example.org
Subject: List Digest, Vol 1, Issue 2
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="===============1234=="

--===============1234==
Content-Type: text/plain; charset="us-ascii"
Content-Description: List Digest, Vol 1, Issue 2

Send List mailing list submissions to
	list@example.org

--===============1234==
Content-Type: text/plain; charset="us-ascii"
Content-Description: Today's Topics (2 messages)

Today's Topics:

   1. First (Ann)
   2. Second (Bob)

--===============1234==
Content-Type: multipart/digest; boundary="===============5678=="
MIME-Version: 1.0

--===============5678==
Content-Type: message/rfc822
MIME-Version: 1.0

Message-ID: <1@example.org>
Subject: First post,
	folded
From: Ann <ann@example.org>
Date: Mon, 6 Jan 2014 10:00:00 +0000
Content-Type: text/plain; charset=us-ascii
Message: 1


Hello.
   
Second paragraph.


--===============5678==
Content-Type: message/rfc822
MIME-Version: 1.0

Date: Mon, 6 Jan 2014 11:00:00 +0000
From: Bob <bob@example.org>
Subject: Second
Message: 2

Reply.

--===============5678==--

--===============1234==
Content-Type: text/plain; charset="us-ascii"
Content-Description: Digest Footer

_______________________________________________
List mailing list

--===============1234==--
)";

TEST(MimeDigest, Mailman21DigestInsideMixedGivesOnlyTheMessageParts)
{
    Mail mail(kMailman21);
    const Split split = mail.split();
    EXPECT_EQ(split.layout, "Nested MIME digest");
    EXPECT_EQ(split.why, "");
    ASSERT_EQ(split.posts.size(), 2u);

    const Post &first = split.posts[0];
    EXPECT_TRUE(first.hasMessageId && first.hasSubject && first.hasFrom && first.hasDate);
    EXPECT_EQ(first.messageId, "<1@example.org>");
    EXPECT_EQ(first.subject, "First post, folded");
    EXPECT_EQ(first.from, "Ann <ann@example.org>");
    EXPECT_EQ(first.date, "Mon, 6 Jan 2014 10:00:00 +0000");
    // Empty lines at both ends left out; the one inside (blanks only) is
    // its line end after a space.
    EXPECT_EQ(mail.body(first), "Hello.\n \nSecond paragraph.\n");
    ASSERT_EQ(first.body.size(), 3u);
    EXPECT_FALSE(first.body[0].space);
    EXPECT_TRUE(first.body[1].space);
    EXPECT_EQ(first.body[1].length, 1u);

    const Post &second = split.posts[1];
    EXPECT_FALSE(second.hasMessageId);
    EXPECT_EQ(second.messageId, "");
    EXPECT_EQ(second.subject, "Second");
    EXPECT_EQ(mail.body(second), "Reply.\n");
}

// Mailman 3 keeps every header of the post: trace and signature fields come
// first, and a folded signature mentions From: and Date: in its text.
TEST(MimeDigest, Mailman3PostsKeepTheirWholeHeader)
{
    Mail mail(R"(From: list-request@example.org
Subject: List Digest, Vol 3, Issue 1
Content-Type: multipart/mixed; boundary="===============11=="

--===============11==
Content-Type: text/plain

Today's Topics:

--===============11==
Content-Type: multipart/digest; boundary="===============22=="

--===============22==
Content-Type: message/rfc822

Received: from mx.example.org (mx.example.org [192.0.2.1])
	by lists.example.org; Tue, 1 Feb 2022 08:00:00 +0000
DKIM-Signature: v=1; a=rsa-sha256; d=example.org;
	h=From:Date:Subject:Message-ID;
	b=abc
Message-ID-Hash: XYZ
From: Cy <cy@example.org>
Subject: Mailman three
Date: Tue, 1 Feb 2022 07:59:00 +0000
Message-ID: <3@example.org>

Body three.
--===============22==--
--===============11==--
)");
    const Split split = mail.split();
    ASSERT_EQ(split.posts.size(), 1u);
    EXPECT_EQ(split.posts[0].from, "Cy <cy@example.org>");
    EXPECT_EQ(split.posts[0].date, "Tue, 1 Feb 2022 07:59:00 +0000");
    EXPECT_EQ(split.posts[0].messageId, "<3@example.org>");
    EXPECT_EQ(mail.body(split.posts[0]), "Body three.\n");
}

// Mailman 2.0: the digest's parts have empty headers (default type
// message/rfc822), the post header opens with "Message: N", and the close
// delimiter of boundary "__--__--" is "--__--__----". A post with no header
// and one with no body are not posts.
TEST(MimeDigest, Mailman20EmptyPartHeadersAndMessageNumbers)
{
    Mail mail(R"(From: ppp-request@example.org
Subject: Ppp digest, Vol 1 #2 - 4 msgs
Content-Type: multipart/mixed; boundary="192.168.1.2.889"

--192.168.1.2.889
Content-type: text/plain; charset=us-ascii
Content-description: Masthead

Send Ppp mailing list submissions to ppp@example.org

--192.168.1.2.889
Content-Type: multipart/digest; boundary="__--__--"

--__--__--

Message: 1
Date: Fri, 20 Apr 2001 20:16:13 -0400
From: barry@example.org
Subject: testing #1


hello

--__--__--

Message: 2
Date: Fri, 20 Apr 2001 20:16:21 -0400
From: barry@example.org

hello again

--__--__--

Message: 3

no header of a post

--__--__--

Message: 4
From: barry@example.org
Subject: nothing to say



--__--__----

--192.168.1.2.889
Content-type: text/plain; charset=us-ascii
Content-description: Digest Footer

_______________________________________________

--192.168.1.2.889--
)");
    const Split split = mail.split();
    ASSERT_EQ(split.posts.size(), 2u);
    EXPECT_EQ(split.posts[0].subject, "testing #1");
    EXPECT_FALSE(split.posts[1].hasSubject);
    EXPECT_EQ(split.posts[1].date, "Fri, 20 Apr 2001 20:16:21 -0400");
    EXPECT_EQ(mail.body(split.posts[1]), "hello again\n");
}

// A top-level multipart/digest of two posts, its boundary given by
// `contentType` and written in the body as `delimiter` (after "--"; the
// close delimiter keeps its blanks at the end).
std::string topLevelDigest(const std::string &contentType, const std::string &delimiter)
{
    const std::size_t blanks = delimiter.find_last_not_of(" \t") + 1;
    const std::string close = delimiter.substr(0, blanks) + "--" + delimiter.substr(blanks);
    return "From: moderator@example.org\n"
           "Content-Type: " + contentType + "\n\npreamble\n"
           "--" + delimiter + "\n\nFrom: a@example.org\nSubject: one\n\nbody one\n"
           "--" + delimiter + "\nContent-Type: message/rfc822\n\nFrom: b@example.org\nSubject: two\n\nbody two\n"
           "--" + close + "\nepilogue\n";
}

TEST(MimeDigest, BoundaryForms)
{
    struct Row {
        const char *name;
        std::string contentType;
        std::string delimiter;
        std::size_t posts;
        const char *why;
    };
    const Row rows[] = {
        {"quoted, folded, with a blank", "multipart/digest; boundary=\"simple\n boundary\"", "simple boundary", 2, ""},
        {"unquoted, closed by a semicolon", "multipart/digest; boundary=1;", "1", 2, ""},
        {"leading dashes and a blank, on the next line", "multipart/digest;\n\tboundary=\"----- =_aaaaaaaaaa0\"",
         "----- =_aaaaaaaaaa0", 2, ""},
        {"last parameter, name in capitals", "multipart/digest; charset=\"a;b\"; BOUNDARY=xyz", "xyz", 2, ""},
        {"blanks after the delimiter", "multipart/digest; boundary=xyz", "xyz \t", 2, ""},
        {"case differs", "multipart/digest; boundary=abc", "ABC", 0, "boundary never seen in the body"},
        {"body holds a longer boundary", "multipart/digest; boundary=abc", "abcd", 0, "boundary never seen in the body"},
        {"empty boundary", "multipart/digest; boundary=\"\"", "", 0, "no boundary on the Content-Type line"},
        {"no boundary", "multipart/digest", "abc", 0, "no boundary on the Content-Type line"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Mail mail(topLevelDigest(row.contentType, row.delimiter));
        const Split split = mail.split();
        EXPECT_EQ(split.layout, "MIME digest");
        EXPECT_EQ(split.posts.size(), row.posts);
        EXPECT_EQ(split.why, row.why);
        if (row.posts == 2) {
            EXPECT_EQ(subjects(split), (std::vector<std::string>{"one", "two"}));
            EXPECT_EQ(mail.body(split.posts[1]), "body two\n");
        }
    }
}

// One boundary a prefix of the other, both ways round: the outer parts must
// not be cut at the inner delimiters, nor the inner at the outer.
TEST(MimeDigest, BoundaryThatIsAPrefixOfAnother)
{
    for (const auto &[outer, inner] : {std::pair<std::string, std::string>{"abc", "abcd"}, {"abcd", "abc"}}) {
        SCOPED_TRACE(outer + " around " + inner);
        Mail mail("Content-Type: multipart/mixed; boundary=" + outer + "\n\n"
                  "--" + outer + "\n\ncontents\n"
                  "--" + outer + "\nContent-Type: multipart/digest; boundary=" + inner + "\n\n"
                  "--" + inner + "\n\nFrom: a@example.org\n\none\n"
                  "--" + inner + "\n\nFrom: b@example.org\n\ntwo\n"
                  "--" + inner + "--\n"
                  "--" + outer + "\n\nfooter\n"
                  "--" + outer + "--\n");
        const Split split = mail.split();
        ASSERT_EQ(split.posts.size(), 2u);
        EXPECT_EQ(mail.body(split.posts[0]), "one\n");
        EXPECT_EQ(mail.body(split.posts[1]), "two\n");
    }
}

// A digest forwarded as message/rfc822 inside PGP-signed mail
// (signed > mixed > rfc822 > mixed > digest), and a digest post that is
// itself a digest: the inner digests' posts are taken, not the messages
// that carry them.
TEST(MimeDigest, ForwardedDigestsGiveTheirPosts)
{
    const std::string forwarded = R"(From: list-request@example.org
Subject: List Digest, Vol 9, Issue 9
Content-Type: multipart/mixed; boundary="inner-mixed"

--inner-mixed
Content-Type: text/plain

Today's Topics:

--inner-mixed
Content-Type: multipart/digest; boundary="inner-digest"

--inner-digest
Content-Type: message/rfc822

From: Ann <ann@example.org>
Subject: Forwarded one

one
--inner-digest
Content-Type: message/rfc822

From: Bob <bob@example.org>
Subject: Forwarded two

two
--inner-digest--
--inner-mixed--
)";
    Mail signedMail(R"(From: Dee <dee@example.org>
Subject: [Fwd: List Digest, Vol 9, Issue 9]
Content-Type: multipart/signed; micalg="pgp-sha1"; protocol="application/pgp-signature"; boundary="=-signed"

--=-signed
Content-Type: multipart/mixed; boundary="=-mixed"

--=-mixed
Content-Type: text/plain

Have a look.

--=-mixed
Content-Disposition: inline
Content-Type: message/rfc822

)" + forwarded + R"(
--=-mixed--

--=-signed
Content-Type: application/pgp-signature; name="signature.asc"

-----BEGIN PGP SIGNATURE-----
-----END PGP SIGNATURE-----
--=-signed--
)");
    const Split fromSigned = signedMail.split();
    EXPECT_EQ(fromSigned.layout, "Nested MIME digest");
    EXPECT_EQ(subjects(fromSigned), (std::vector<std::string>{"Forwarded one", "Forwarded two"}));
    // The list is named by the forwarded digest's header, not the forwarder's.
    const layout::HeaderField *from = layout::findField(fromSigned.digestHeader, "from");
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->value, "list-request@example.org");

    Mail digestOfDigest("From: moderator@example.org\n"
                        "Content-Type: multipart/digest; boundary=outer\n\n"
                        "--outer\n\nFrom: Eve <eve@example.org>\nSubject: Plain post\n\nplain\n"
                        "--outer\n\n" + forwarded + "--outer--\n");
    EXPECT_EQ(subjects(digestOfDigest.split()),
              (std::vector<std::string>{"Plain post", "Forwarded one", "Forwarded two"}));
}

// An encoded digest part is decoded and read; a post whose own body is
// quoted-printable is decoded; a multipart post keeps its raw lines.
TEST(MimeDigest, EncodedPartsAndPosts)
{
    Mail mail(R"(Content-Type: multipart/mixed; boundary=m

--m
Content-Type: multipart/digest; boundary=d
Content-Transfer-Encoding: base64

LS1kCgpGcm9tOiBBbm4gPGFubkBleGFtcGxlLm9yZz4KU3ViamVjdDogRW5jb2RlZAoKSW5zaWRl
IGJhc2U2NC4KLS1kLS0K
--m
Content-Type: multipart/digest; boundary=e

--e

From: Bob <bob@example.org>
Subject: Printable
Content-Transfer-Encoding: quoted-printable

caf=C3=A9 and a soft=
 break=3D

--e

From: Cy <cy@example.org>
Subject: Alternative
Content-Type: multipart/alternative; boundary=alt
Content-Transfer-Encoding: 7bit

--alt
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

caf=C3=A9
--alt--
--e--
--m--
)");
    const std::size_t ownText = mail.text.size();
    const Split split = mail.split();
    ASSERT_EQ(subjects(split), (std::vector<std::string>{"Encoded", "Printable", "Alternative"}));
    EXPECT_EQ(mail.body(split.posts[0]), "Inside base64.\n");
    EXPECT_GE(split.posts[0].body[0].offset, ownText); // read from the decoded text
    EXPECT_EQ(mail.body(split.posts[1]), "caf\xC3\xA9 and a soft break=\n");
    EXPECT_EQ(mail.body(split.posts[2]),
              "--alt\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n \n"
              "caf=C3=A9\n--alt--\n");
}

// Mail that is no digest gives no post, and says why when it is multipart.
TEST(MimeDigest, NoPostsAndWhy)
{
    struct Row {
        const char *name;
        std::string mail;
        const char *why;
    };
    const Row rows[] = {
        {"attachments, one of them a message",
         "From gray@example.org Sat Nov 26 22:45:20 2011\n"
         "From: gray@example.org\nSubject: mail with a message inside\n"
         "Content-Type: multipart/mixed; boundary=\"x=:1\"\n\n"
         "--x=:1\nContent-Type: text/plain\n\nSee attached.\n"
         "--x=:1\nContent-Type: message/rfc822; name=\"1.msg\"\n\n"
         "From: someone@example.org\nSubject: attached\nDate: Sat, 26 Nov 2011 22:00:00 +0000\n\nattached body\n"
         "--x=:1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAAA\n"
         "--x=:1--\n",
         "no multipart/digest part"},
        {"not multipart", "From: a@example.org\nSubject: hello\n\n--b\n\nFrom: x\n\ny\n", ""},
        {"digest of a table of contents and empty posts",
         "Content-Type: multipart/digest; boundary=d\n\n"
         "--d\nContent-Type: text/plain\n\nTable of contents\n"
         "--d\n\nX-Nothing: here\n\nno post header\n"
         "--d\n\nFrom: a@example.org\n\n\n\n"
         "--d--\n",
         "no post with a header and a body in the digest"},
        {"nested digest without boundary",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: multipart/digest\n\n--m--\n",
         "no boundary on the Content-Type line"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Mail mail(row.mail);
        const Split split = mail.split();
        EXPECT_TRUE(split.posts.empty());
        EXPECT_EQ(split.why, row.why);
    }
}

// Only the range is read: a part that never ends stops at the range's end,
// not in the next message of the section.
TEST(MimeDigest, UnclosedPartEndsWithTheRange)
{
    Mail mail("From a@example.org Mon Jan  6 12:00:00 2014\n"
              "Content-Type: multipart/digest; boundary=d\n\n"
              "--d\n\nFrom: a@example.org\nSubject: open\n\nfirst message\n\n"
              "From b@example.org Mon Jan  6 12:00:00 2014\n"
              "From: b@example.org\n\nsecond message\n");
    std::size_t second = 0;
    while (mail.section.raw(second).substr(0, 7) != "From b@")
        ++second;
    const Split split = layout::splitMime(mail.section, {0, second});
    ASSERT_EQ(split.posts.size(), 1u);
    EXPECT_EQ(mail.body(split.posts[0]), "first message\n");
}

// Hostile input: no crash, no hang, nothing read outside the section.
TEST(MimeDigest, HostileInput)
{
    std::string deep = "Content-Type: multipart/mixed; boundary=b0\n\n";
    for (int level = 1; level <= 10000; ++level)
        deep += "--b" + std::to_string(level - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(level) + "\n\n";
    deep += "--b10000\nContent-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a@example.org\n\nburied\n--d--\n";

    std::string junk = "Content-Type: multipart/digest; boundary=j\n\n--j\n\nFrom: a\n\n";
    unsigned seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk += static_cast<char>(seed >> 16);
    }

    const std::string longLine(254, 'x');
    struct Row {
        const char *name;
        std::string mail;
        std::size_t posts;
        const char *why;
    };
    const Row rows[] = {
        {"10,000 nested multiparts", deep, 0, "no multipart/digest part"},
        {"part that never ends", "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a\n\nbody\n", 1, ""},
        {"base64 garbage",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: multipart/digest; boundary=d\n"
         "Content-Transfer-Encoding: base64\n\n!!**@@ \x01\xff===AAAA\n--m--\n",
         0, "boundary never seen in the body"},
        {"delimiter text inside a longer line",
         "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a\n\n" + longLine + "--d\n\nFrom: b\n\nsame post\n--d--\n",
         1, ""},
        {"only a longer boundary in the body",
         "Content-Type: multipart/digest; boundary=d\n\n--dd\n\nFrom: a\n\nx\n--dd--\n", 0,
         "boundary never seen in the body"},
        {"random bytes in a post", junk, 1, ""},
        {"header only", "Content-Type: multipart/digest; boundary=d", 0, "boundary never seen in the body"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Mail mail(row.mail);
        const Split split = mail.split();
        EXPECT_EQ(split.posts.size(), row.posts);
        EXPECT_EQ(split.why, row.why);
        for (const Post &post : split.posts)
            mail.body(post); // checks every piece lies inside the text
    }
}

// Real mail, when QUILLMERE_CORPUS names the folder of it: each digest gives
// its posts, and mail that only carries messages as attachments gives none.
TEST(MimeDigest, CorpusPostCounts)
{
    namespace fs = std::filesystem;
    const char *root = std::getenv("QUILLMERE_CORPUS");
    if (root == nullptr || !fs::is_directory(fs::path(root) / "mime-digests"))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder of mail";
    const std::pair<const char *, std::size_t> files[] = {
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v108i9-received.eml", 6},
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v175i3.eml", 1},
        {"mime-digests/centos-announce-mime-digest-forwarded-inside-pgp-signed.eml", 6},
        {"mime-digests/mailman-2.0-mime-digest-nested-multipart-digest.txt", 5},
        {"mime-digests/mime-tools-top-level-multipart-digest-folded-boundary-crlf.msg", 2},
        {"mime-digests/multipart-digest-nested-mixed-empty-parts-crlf.msg", 1},
        {"mime-digests/multipart-digest-unquoted-boundary-nested-mixed.eml", 3},
        {"mime-digests/rfc2046-digest-example-mixed-wrapping-digest-folded-boundaries.eml", 2},
        {"mbox/mailutils-mime-message-rfc822-parts.mbox", 0},
    };
    for (const auto &[name, posts] : files) {
        SCOPED_TRACE(name);
        std::ifstream in(fs::path(root) / name, std::ios::binary);
        if (!in)
            continue; // the folder may hold another selection
        std::ostringstream bytes;
        bytes << in.rdbuf();
        Mail mail(bytes.str());
        // A mailbox: each message from its envelope line.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < mail.lines.size(); ++i)
            if (starts.empty() || (mail.section.raw(i).substr(0, 5) == "From " && mail.section.empty(i - 1)))
                starts.push_back(i);
        starts.push_back(mail.lines.size());
        std::size_t found = 0;
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            const Split split = layout::splitMime(mail.section, {starts[k], starts[k + 1]});
            found += split.posts.size();
            for (const Post &post : split.posts) {
                EXPECT_TRUE(post.hasHeader());
                EXPECT_NE(mail.body(post), "");
            }
        }
        EXPECT_EQ(found, posts);
    }
}

} // namespace
} // namespace qm
