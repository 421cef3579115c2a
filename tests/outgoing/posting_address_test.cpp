// Where a followup to a list goes: the chooser's rules one by one, hostile
// candidates, and the address each list of the mail corpus gets (when a
// folder of it is named by QUILLMERE_CORPUS; skipped otherwise).
#include "outgoing/posting_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/parsed_mail.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using namespace std::string_literals;

constexpr const char *kList = "anglers@lists.example.org";

// The five candidates stand in the order in which postingAddress() prefers them, so a row reads
// from left to right and the first usable one is the answer. An empty string is a candidate that
// the mail does not have.
struct Row {
    const char *name;
    std::string postListPost, digestListPost, digestReplyTo, masthead, digestTo;
    // The user's own identities, with or without a display name; empty entries are allowed.
    std::vector<std::string> own;
    std::string expected; // empty: none found
};

std::string chosen(const Row &row)
{
    PostingCandidates candidates{row.postListPost, row.digestListPost, row.digestReplyTo, row.masthead,
                                 row.digestTo};
    // These views point into the row's strings, which outlive the call.
    std::vector<std::string_view> own(row.own.begin(), row.own.end());
    return postingAddress(candidates, own);
}

TEST(PostingAddress, RulesInOrder)
{
    const std::string post = "fly-tyers@example.org";
    const std::string robot = "anglers-request@lists.example.org";
    const std::string masthead = "anglers-posts@lists.example.org";
    // The empty second entry is a user without a separate reply-to address; it must not match
    // anything.
    const std::vector<std::string> ann{"ann@example.org", ""};
    // The first rows empty the candidates one by one from the left, so each rule in turn gets to
    // answer. A robot's address is passed over both as reply address and as To. The To also drops
    // out when it is one of the user's own addresses, compared without the display name and
    // without regard to case, because a digest sent straight to the subscriber does not name the
    // list there.
    const Row rows[] = {
        {"the post's own List-Post first", post, kList, "reply@example.org", masthead, "to@example.org", ann, post},
        {"then the digest's List-Post", "", kList, "reply@example.org", masthead, "to@example.org", ann, kList},
        {"then the digest's reply address", "", "", "reply@example.org", masthead, "to@example.org", ann,
         "reply@example.org"},
        {"the reply address without its name", "", "", "\"Anglers\" <reply@example.org>", "", "", ann,
         "reply@example.org"},
        {"a robot's reply address: the masthead", "", "", robot, masthead, "to@example.org", ann, masthead},
        {"a robot's reply address, no masthead: the To", "", "", robot, "", "Anglers <" + std::string(kList) + ">",
         ann, kList},
        {"Yahoo's no-reply notifier: the To", "", "", "\"No Reply\"<notify-dg-Loop_Frame@yahoogroups.com>", "",
         "Loop_Frame@yahoogroups.com", ann, "Loop_Frame@yahoogroups.com"},
        {"the subscriber's own To is not the list", "", "", robot, "", "ann@example.org", ann, ""},
        {"own To with a name, in other case", "", "", "", "", "\"Ann\" <Ann@Example.ORG>", ann, ""},
        {"the reply-to identity is the user's too", "", "", "", "", "ann-lists@example.org",
         {"ann@example.org", "\"Ann\" <ann-lists@example.org>"}, ""},
        {"no identity: any To is the list's", "", "", "", "", "ann@example.org", {"", ""}, "ann@example.org"},
        {"a robot's To", "", "", "", "", "anglers-owner@lists.example.org", ann, ""},
        {"nothing at all", "", "", "", "", "", ann, ""},
    };
    for (const Row &row : rows) {
        // Adds the row's name to a failure message, since all rows share the same check.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chosen(row), row.expected);
    }
}

TEST(PostingAddress, Robots)
{
    struct RobotRow {
        const char *address;
        bool robot;
    };
    // A marker counts just in its own place: "-request" ends the local part, so "request-line" is
    // an ordinary name, and "owner-" needs something after it, so plain "owner" is one too. After
    // "-bounces" a "+" and the subscriber's address may follow. Letter case makes no difference.
    const RobotRow rows[] = {
        {"anglers-request@lists.example.org", true},
        {"anglers-bounces@lists.example.org", true},
        {"anglers-bounces+ann=example.org@lists.example.org", true}, // a bounce address for one subscriber
        {"anglers-owner@lists.example.org", true},
        {"anglers-admin@lists.example.org", true},
        {"owner-anglers@lists.example.org", true},
        {"noreply@example.org", true},
        {"do-not-reply@example.org", false},
        {"No-Reply-Digest@example.org", true},
        {"notify-dg-anglers@yahoogroups.com", true},
        {"ANGLERS-REQUEST@lists.example.org", true},
        {"anglers@lists.example.org", false},
        {"request-line@example.org", false},
        {"anglers@request.example.org", false}, // only the local part counts
        {"owner@example.org", false},
    };
    for (const RobotRow &row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(isRobotAddress(row.address), row.robot);
    }
}

// Hostile candidates count as absent: the next rule answers, or none is
// found; nothing chosen holds a line end, a NUL, a blank or a comma.
TEST(PostingAddress, BadCandidatesArePassedOver)
{
    const std::string commas(1000, ',');
    const std::vector<std::string> ann{"ann@example.org"};
    const Row rows[] = {
        {"NUL in the post's List-Post", "fly\0tyers@example.org"s, kList, "", "", "", ann, kList},
        {"CR LF and a header in the List-Post", "", "anglers@lists.example.org\r\nBcc: x@example.net", "",
         "", "to@example.org", ann, "to@example.org"},
        {"LF in the reply address", "", "", "reply@example.org\nBcc: x@example.net", "m@example.org", "", ann,
         "m@example.org"},
        {"8-bit bytes", "", "l\xE9st@example.org", "r\xC3\xA9ply@example.org", "", "to@example.org", ann,
         "to@example.org"},
        {"nested quotes", "", "", "\"a \"b\" c\"@example.org", "", "to@example.org", ann, "to@example.org"},
        {"unbalanced angle bracket", "", "", "Anglers <reply@example.org", "", "to@example.org", ann,
         "to@example.org"},
        {"1,000 commas", commas, commas, commas, commas, commas, ann, ""},
        {"1,000 commas around an address", "", "", commas + kList + commas, "", "", ann, kList},
        {"no @", "", "", "", "anglers", "list", ann, ""},
        {"only blanks and control bytes", " \t", "\x01\x02", "\r\n", " ", "\x7F", ann, ""},
        {"a masthead with a blank", "", "", "", "anglers at lists.example.org", "", ann, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = chosen(row);
        EXPECT_EQ(address, row.expected);
        // Holds for the empty result as well. The NUL is added as a single character because it
        // would be easy to lose inside a literal.
        EXPECT_EQ(address.find_first_of("\r\n\t ,\"<>"s + '\0'), std::string::npos);
    }
}

// Every message of each list file of the corpus, loaded as the reader loads
// it, is followed up to the list's posting address.
TEST(PostingAddress, CorpusLists)
{
    const char *root = std::getenv("QUILLMERE_CORPUS");
    // The null test has to come first, because a path cannot be made from a null pointer.
    // GTEST_SKIP leaves the test at once, so nothing below runs without a corpus.
    if (root == nullptr || !std::filesystem::is_directory(root))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder";
    struct CorpusRow {
        const char *file;
        // Empty when none of the file's candidates is a usable address; the messages must then get
        // no address at all.
        const char *address;
    };
    const CorpusRow rows[] = {
        // MIME digests: the List-Post, or a masthead where the reply address
        // is the list's "-request" command address.
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v108i9-received.eml", "centos-announce@centos.org"},
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v175i3.eml", "centos-announce@centos.org"},
        {"mime-digests/centos-announce-mime-digest-forwarded-inside-pgp-signed.eml", "centos-announce@centos.org"},
        {"mime-digests/mailman-2.0-mime-digest-nested-multipart-digest.txt", "ppp@zzz.org"},
        {"mime-digests/mime-tools-top-level-multipart-digest-folded-boundary-crlf.msg", "nsb@bellcore.com"},
        {"mime-digests/multipart-digest-nested-mixed-empty-parts-crlf.msg", "me@example.com"},
        // Placeholders ("Moderator-Address <moderator>") are no addresses.
        {"mime-digests/multipart-digest-unquoted-boundary-nested-mixed.eml", ""},
        {"mime-digests/rfc2046-digest-example-mixed-wrapping-digest-folded-boundaries.eml", ""},
        // Plain digests: Yahoo's go to the group's To, not to the no-reply
        // notifier of their Reply-To; files saved without a header to their
        // masthead's address, or nowhere when they name none.
        {"plain-digests/macjordomo-digest-headers-only-truncated.eml", "iscrizioni@comunic.it"},
        {"plain-digests/mailman-bitcoin-dev-digest-v100-issue1-headerless-crlf.txt",
         "bitcoin-dev@lists.linuxfoundation.org"},
        {"plain-digests/mailman-bitcoin-dev-digest-v101-issue7-headerless-crlf.txt",
         "bitcoin-dev@lists.linuxfoundation.org"},
        {"plain-digests/mailman-bitcoin-dev-digest-v99-issue38-headerless-crlf.txt",
         "bitcoin-dev@lists.linuxfoundation.org"},
        {"plain-digests/mailman-perl-win32-users-digest-v1-issue1-headerless-subject-first.txt",
         "perl-win32-users@listserv.ActiveState.com"},
        {"plain-digests/mailman-perl-win32-users-digest-v1-issue2-headerless-subject-first.txt",
         "perl-win32-users@listserv.ActiveState.com"},
        {"plain-digests/risks-digest-28.06-rfc1153-full-headers-crlf.eml", "risko@csl.sri.com"},
        {"plain-digests/yahoo-groups-digest-6168-subject-from-date-lines-crlf.eml", "Loopframe_Guzzi@yahoogroups.com"},
        {"plain-digests/yahoo-groups-digest-6181-posted-by-lines-crlf.eml", "Loopframe_Guzzi@yahoogroups.com"},
        {"plain-digests/yahoo-groups-digest-inoalist-12-messages-crlf.eml", "INOALIST@yahoogroups.com"},
        {"plain-digests/yahoo-groups-pbml-digest-1-headerless.txt", ""},
        {"plain-digests/yahoo-groups-pbml-digest-2-headerless.txt", ""},
        {"plain-digests/yahoo-groups-pbml-digest-3-headerless.txt", ""},
        // Posts of lists: their own List-Post, also before a list's Reply-To.
        {"single/linuxppc-users-thread/01-2019-08-29-original-latin1-qp.eml", "linuxppc-users@lists.ozlabs.org"},
        {"single/linuxppc-users-thread/02-2019-09-03-reply-utf8-qp.eml", "linuxppc-users@lists.ozlabs.org"},
        {"single/linuxppc-users-thread/03-2019-09-03-reply-cp1252-qp.eml", "linuxppc-users@lists.ozlabs.org"},
        {"single/linuxppc-users-thread/04-2019-09-04-reply-utf8-base64.eml", "linuxppc-users@lists.ozlabs.org"},
        {"single/linuxppc-users-thread/05-2019-09-05-reply-long-lines.eml", "linuxppc-users@lists.ozlabs.org"},
        {"single/date-fractional-seconds-mixed-crlf-lf.msg", "vm-dev@lists.squeakfoundation.org"},
        {"single/debian-list-post-gb2312-rfc2047.eml", "debian-chinese-gb@lists.debian.org"},
        {"single/html-only-list-post-latin1-qp-crlf.txt", "ecologeeks@listes.eelv.fr"},
        {"single/list-post-date-gmt-comment-latin1.eml", "spamassassin-talk@lists.sourceforge.net"},
        {"single/list-post-html-only-big5-base64.eml", "slat-talk@softwareliberty.org"},
        {"single/mailman-list-post-multipart-footer-latin1.eml", "sqlite-dev@sqlite.org"},
        {"single/mailman-list-post-wine-release-no-weekday.eml", "wine-announce@winehq.com"},
    };
    // None of the expected addresses is this reader's, so the rule about the user's own To does
    // not get in the way of them.
    const std::string_view own[] = {"reader@example.org", ""};
    // The records hold C strings that may be null, and a string_view must not be built from a null
    // pointer. Null becomes an empty view, which the chooser treats as an absent candidate.
    const auto text = [](const char *t) { return t != nullptr ? std::string_view(t) : std::string_view(); };
    for (const CorpusRow &row : rows) {
        SCOPED_TRACE(row.file);
        const std::filesystem::path path = std::filesystem::path(root) / row.file;
        // Stops the whole test when a listed file is missing. It stands before the list is built,
        // so there is nothing to release at that point.
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        // The caller owns this list and gives it back through freeSenders() at the end of the
        // round; the candidates below point into its records, so they are used up before that.
        LinkedList *senders = test::fileSenders(test::readFile(path.string()), path.string());
        int messages = 0;
        for (DigestFile &digest : ListView<DigestFile>(senders))
            for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
                for (MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                    // The first candidate comes from the message itself and the other four from
                    // the digest around it, so messages of one digest can differ only by their own
                    // List-Post.
                    const PostingCandidates candidates{text(message.listPost), text(digest.listPost),
                                                       text(digest.replyTo), text(digest.mastheadAddress),
                                                       text(digest.to)};
                    // EXPECT rather than ASSERT: a wrong address is reported, and the loop still
                    // goes on to the other messages and reaches freeSenders().
                    EXPECT_EQ(postingAddress(candidates, own), row.address) << message.subject;
                    ++messages;
                }
        // A file that loads without messages would otherwise pass, as the check inside the loops
        // would not run once.
        EXPECT_GT(messages, 0);
        test::freeSenders(senders);
    }
}

} // namespace
} // namespace qm
