// Plain-text digest layouts: "Message: N" digests, Yahoo Groups, Google
// Groups and RFC 934 encapsulation, on small digests written for these
// tests, on ordinary mail that must not split, on hostile input, and (when
// QUILLMERE_CORPUS names a folder of real mail) on real digests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/digest_layout.h"

namespace qm {
namespace {

using layout::Post;
using layout::Split;

// A section made of `bytes`, split over a range of its lines.
class Digest {
public:
    // Fills text_ and lines_ through section_, which refers to them. The methods below can
    // therefore read the two members directly once the constructor is done.
    explicit Digest(std::string_view bytes) { layout::appendText(section_, bytes); }
    // A copied section_ would go on referring to the text and lines of the object it was copied
    // from, so copying is ruled out.
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    // Takes the section from its first line, for texts that have no mail header of their own. A
    // range is a first line and the line after the last, so {0, lines_.size()} covers everything
    // and {n, n} nothing.
    Split split() { return layout::splitPlain(section_, {0, lines_.size()}); }
    // Hands the range on unchecked, so that a test can pass one that is reversed or reaches past
    // the end.
    Split split(layout::Range range) { return layout::splitPlain(section_, range); }
    // The body of a message: the lines after its mail header.
    Split splitBody() { return split({layout::readTopHeader(section_, {0, lines_.size()}).bodyStart, lines_.size()}); }

    // Puts a post's text together from its pieces, which are offsets and lengths in text_ and not
    // copies. Whatever a layout drops from the middle of a body, such as the "- " of a stuffed
    // line, is simply a gap between two pieces.
    std::string body(const Post &post) const
    {
        std::string out;
        for (const layout::BodyPiece &piece : post.body) {
            EXPECT_FALSE(piece.space);
            // Needed because substr quietly shortens a length that runs past the end; without this
            // check a piece that is too long would go unnoticed.
            EXPECT_LE(piece.offset + piece.length, text_.size());
            out += text_.substr(piece.offset, piece.length);
        }
        return out;
    }
    std::size_t lineCount() const { return lines_.size(); }

private:
    std::string text_;
    std::vector<layout::Line> lines_;
    // Members are initialised in the order they are declared, so this one must stay below the two
    // it is built from.
    layout::Section section_{text_, lines_};
};

// Lets a test compare the whole list in one step, so that a missing, extra or misplaced post shows
// together with its neighbours.
std::vector<std::string> subjects(const Split &split)
{
    std::vector<std::string> out;
    for (const Post &post : split.posts)
        out.push_back(post.subject);
    return out;
}

// A Mailman digest with its traps built in: a Message-ID in the outer header that belongs to no
// post, a folded Subject, and a dashed rule inside a post. A footer with its own Subject line also
// stands where a third post would. The raw string is broken off once so that a line holding only a
// tab stays visible as "\t\n"; it lies in the middle of Bob's head, before his Content-Type.
constexpr std::string_view kMailman = R"(From: quill-list-request@example.org
Subject: Quill-list Digest, Vol 4, Issue 2
Message-ID: <not-a-post@example.org>

Send Quill-list mailing list submissions to
	quill-list@example.org

Today's Topics:

   1. Ink drying times (Ann Example)
   2. Re: Ink drying times (Bob Sample)


----------------------------------------------------------------------

Message: 1
Date: Mon, 3 Mar 2025 10:00:00 +0000
From: Ann Example <ann@example.org>
To: quill-list@example.org
Subject: [Quill] Ink drying times on
	heavy paper
Message-ID: <a1@example.org>
Content-Type: text/plain; charset="us-ascii"


How long does iron gall ink take?

Ann


------------------------------

Message: 2
Date: Mon, 3 Mar 2025 11:00:00 +0000
From: Bob Sample <bob@example.org>
Subject: Re: [Quill] Ink drying times
Message-ID:
	<b2@example.org>
)" "\t\n" R"(Content-Type: text/plain; charset="us-ascii"

About a minute.
------------------------------
A dashed line above, and this is still Bob's.

------------------------------

Subject: Digest Footer

_______________________________________________
Quill-list mailing list
quill-list@example.org

------------------------------

End of Quill-list Digest, Vol 4, Issue 2
****************************************
)";

TEST(PlainDigestMessageNumber, MailmanDigestGivesItsPostsWithoutMastheadOrFooter)
{
    Digest digest(kMailman);
    // The text starts with a mail header, so only the lines after it are split; otherwise the
    // list's own Subject and Message-ID would be in the range too.
    const Split split = digest.splitBody();
    EXPECT_EQ(split.layout, "\"Message: N\" digest");
    // The reason is filled in for a text that looks like a digest and gives no posts, so it stays
    // empty after a successful split.
    EXPECT_TRUE(split.why.empty());
    // Fatal, because the lines below index the posts.
    ASSERT_EQ(split.posts.size(), 2u);

    const Post &ann = split.posts[0];
    EXPECT_EQ(ann.date, "Mon, 3 Mar 2025 10:00:00 +0000");
    EXPECT_EQ(ann.from, "Ann Example <ann@example.org>");
    // The line end and the tab of the fold become a single space: "on", then "heavy paper" on the
    // next line, gives "on heavy paper".
    EXPECT_EQ(ann.subject, "[Quill] Ink drying times on heavy paper");
    EXPECT_EQ(ann.messageId, "<a1@example.org>");
    EXPECT_TRUE(ann.hasDate && ann.hasFrom && ann.hasSubject && ann.hasMessageId);
    // The two empty lines after the head and those before the next rule are not part of the body,
    // while the one inside it stays. The last text line keeps its line end.
    EXPECT_EQ(digest.body(ann), "How long does iron gall ink take?\n\nAnn\n");

    const Post &bob = split.posts[1];
    // Here the value stands wholly on the continuation line, with nothing after "Message-ID:"
    // itself.
    EXPECT_EQ(bob.messageId, "<b2@example.org>");
    // The body starts after the Content-Type line, so the line with only a tab did not end the
    // head. The rule inside stays because Bob's text goes on right below it, while the same 30
    // dashes before the footer do close the body.
    EXPECT_EQ(digest.body(bob), "About a minute.\n------------------------------\n"
                                "A dashed line above, and this is still Bob's.\n");
}

// Checks that a head is read by its field names and not by their order or indentation. In the
// first text an address of the CC list starts at the left edge, without the indent of a
// continuation, and the Date after it must still be found. In the second, Date and From are
// indented while Subject is not.
TEST(PlainDigestMessageNumber, HeadLinesInAnyOrderIndentedOrFolded)
{
    // Older Mailman: Subject first, Date last, a fold that lost its indent.
    constexpr std::string_view subjectFirst = R"(Today's Topics:

  1. Pens (Carol)
  2. Nibs (Dan)

----------------------------------------------------------------------

Message: 1
Subject: Pens
From: Carol <carol@example.org>
CC: "Someone" <someone@example.org>,
<other@example.org>,
       "Third" <third@example.org>
Date: Tue, 4 Mar 2025 09:00:00 -0500

Carol's text.

------------------------------

Message: 2
Subject: Nibs
    and more nibs
From: Dan <dan@example.org>
Date: Tue, 4 Mar 2025 10:00:00 -0500

Dan's text.

------------------------------

_______________________________________________
Quill mailing list

End of Quill Digest
)";
    // Yahoo Groups' older layout: indented Date and From, double rules.
    constexpr std::string_view yahoo = R"(There are 2 messages in this issue.

Topics in this digest:

      1. Blotters
           From: "Eve" <eve@example.org>
      2. Re: Blotters
           From: Fay <fay@example.org>


________________________________________________________________________
________________________________________________________________________

Message: 1
   Date: Wed, 5 Mar 2025 08:00:00 -0000
   From: "Eve" <eve@example.org>
Subject: Blotters

Eve's text.



________________________________________________________________________
________________________________________________________________________

Message: 2
  Date: Wed, 5 Mar 2025 09:00:00 -0000
  From: Fay <fay@example.org>
Subject: Re: Blotters

Fay's text.

________________________________________________________________________
________________________________________________________________________


Unsubscribing info is here: http://help.example.org/unsubscribe
------------------------------------------------------------------------
Yahoo! Groups Links
)";
    // The four lists run in parallel: entry i of each belongs to post i, so a new case needs them
    // equally long.
    struct Case {
        std::string_view name, text;
        std::vector<std::string> froms, dates, subjects, bodies;
    };
    const Case cases[] = {
        {"subject first", subjectFirst, {"Carol <carol@example.org>", "Dan <dan@example.org>"},
         {"Tue, 4 Mar 2025 09:00:00 -0500", "Tue, 4 Mar 2025 10:00:00 -0500"},
         {"Pens", "Nibs and more nibs"}, {"Carol's text.\n", "Dan's text.\n"}},
        {"yahoo", yahoo, {"\"Eve\" <eve@example.org>", "Fay <fay@example.org>"},
         {"Wed, 5 Mar 2025 08:00:00 -0000", "Wed, 5 Mar 2025 09:00:00 -0000"},
         {"Blotters", "Re: Blotters"}, {"Eve's text.\n", "Fay's text.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Digest digest(c.text);
        // Neither text has a mail header, so the whole of it is split. The numbered lists at the
        // top, with their indented From lines in the Yahoo text, must give no posts.
        const Split split = digest.split();
        EXPECT_EQ(split.layout, "\"Message: N\" digest");
        // The loop indexes the expected lists by the number of posts, so a surplus post has to
        // stop the test here before it reads past them.
        ASSERT_EQ(split.posts.size(), c.froms.size());
        for (std::size_t i = 0; i < split.posts.size(); ++i) {
            EXPECT_EQ(split.posts[i].from, c.froms[i]);
            EXPECT_EQ(split.posts[i].date, c.dates[i]);
            EXPECT_EQ(split.posts[i].subject, c.subjects[i]);
            // For the Yahoo text this also shows that both lines of a double rule stay out of the
            // body, and that Fay's text ends before the unsubscribing notice.
            EXPECT_EQ(digest.body(split.posts[i]), c.bodies[i]);
        }
    }
}

// A "Message: N" line opens a post only when header lines follow it. Where none does, the split
// gives no posts, and its reason tells a text that looks like a digest from one that does not.
TEST(PlainDigestMessageNumber, MessageLinesWithoutHeadsAreNoPosts)
{
    // "Message: 2" has no header lines: it stays in the first post's body.
    Digest inBody(R"(------------------------------

Message: 1
From: Gil <gil@example.org>
Subject: Paper

Gil's text.

------------------------------

Message: 2

Not a head, only text.
)");
    const Split one = inBody.split();
    ASSERT_EQ(one.posts.size(), 1u);
    // The rule before "Message: 2" stays in the body as well: with no head after it, it separates
    // nothing, and the first post runs on to the end of the text.
    EXPECT_EQ(inBody.body(one.posts[0]),
              "Gil's text.\n\n------------------------------\n\nMessage: 2\n\nNot a head, only text.\n");

    struct Case {
        std::string_view name, text, why;
    };
    // The first case has both a table of contents and "Message: N" lines, and the reason names the
    // lines, so that finding comes before the one about the contents. The last case has neither
    // and leaves the reason empty, which is how ordinary text is told from a digest that could not
    // be split.
    const Case cases[] = {
        {"message lines only", "Today's Topics:\n\n1. x\n\n------\n\nMessage: 1\n\nhello\n\nMessage: 2\n",
         "\"Message: N\" lines without a post head"},
        {"contents only", "[List] Issue 12\n\nToday's Topics:\n[...]\n\nRegards\n",
         "no post heads after the table of contents"},
        {"in this issue", "In this issue:\n  - pens\n  - nibs\n", "no post heads after the table of contents"},
        {"nothing digest-like", "Hello,\n\nsee you on Friday.\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Digest digest(c.text);
        const Split split = digest.split();
        EXPECT_TRUE(split.posts.empty());
        EXPECT_EQ(split.why, c.why);
    }
}

// A forward inside a post looks like one more encapsulated message; it is
// the post's text, so encapsulation does not outnumber the posts.
TEST(PlainDigestMessageNumber, MessageForwardedInAPostStaysInItsBody)
{
    // The forward has a dashed line above it and its own From, Date and Subject, just the shape
    // the RFC 934 layout looks for. Encapsulation would find one message here against two
    // "Message: N" posts.
    Digest digest(R"(Today's Topics:

   1. Minutes (Ann)
   2. Re: Minutes (Bob)

----------------------------------------------------------------------

Message: 1
Date: Mon, 3 Mar 2025 10:00:00 +0000
From: Ann <ann@example.org>
Subject: Minutes

Passing this on.

---------- Forwarded message ---------
From: Cy <cy@example.org>
Date: Sun, 2 Mar 2025 09:00:00 +0000
Subject: Minutes

The minutes.

------------------------------

Message: 2
Date: Mon, 3 Mar 2025 11:00:00 +0000
From: Bob <bob@example.org>
Subject: Re: Minutes

Thanks.

------------------------------

End of Quill Digest, Vol 1, Issue 1
***********************************
)");
    const Split split = digest.split();
    EXPECT_EQ(split.layout, "\"Message: N\" digest");
    ASSERT_EQ(split.posts.size(), 2u);
    // The forward's dashed line and header lines come back as they were written, so nothing of the
    // first post is lost to the layout that was not chosen.
    EXPECT_EQ(digest.body(split.posts[0]), "Passing this on.\n\n---------- Forwarded message ---------\n"
                                           "From: Cy <cy@example.org>\nDate: Sun, 2 Mar 2025 09:00:00 +0000\n"
                                           "Subject: Minutes\n\nThe minutes.\n");
}

// In this form a post's head is a rule of underscores followed by Subject, From and Date. The list
// of topics at the top has Subject and From lines too, but neither a rule above each nor a Date,
// so its three entries must not be counted as posts.
TEST(PlainDigestYahoo, TraditionalHeadsTakeTheTopicNumberOffTheSubject)
{
    // The subjects in the topic list end in four spaces, as the heads further down do not. Ivy's
    // post quotes a message with From, Sent, To and Subject lines, which must not start a post of
    // their own.
    Digest digest(R"(There are 3 messages in this issue.

Topics in this digest:

Subject: 1a. Sealing wax    
From: Hal
Subject: 1b. Re: Sealing wax    
From: Ivy

Subject: 12. Ribbons    
From: Jon

________________________________________________________________________
Subject: 1a. Sealing wax
From: "Hal" hal@example.org hal77
Date: Fri Jan 30, 2015 6:35 am ((PST))

Which colour lasts?

________________________________________________________________________
Subject: 1b. Re: Sealing wax
From: "Ivy" ivy@example.org ivy
Date: Fri Jan 30, 2015 7:00 am ((PST))

Red.

From: Hal [mailto:hal@example.org]
Sent: Friday, January 30, 2015 6:35 AM
To: group@example.org
Subject: Sealing wax

Which colour lasts?

________________________________________________________________________
Subject: 12. Ribbons
From:  jon@example.org jon
Date: Sat Jan 31, 2015 2:42 am ((PST))

Silk or cotton?

------------------------------------------------------------------------
Yahoo Groups Links

<*> To visit your group on the web, go to:
    http://groups.example.org/group/wax/
)");
    const Split split = digest.split();
    EXPECT_EQ(split.layout, "Yahoo Groups digest");
    ASSERT_EQ(split.posts.size(), 3u);
    // The topic number goes, with its letter if it has one: "1a. Sealing wax" becomes "Sealing
    // wax" and "12. Ribbons" becomes "Ribbons". What follows it, such as "Re:", is left alone.
    EXPECT_EQ(subjects(split), (std::vector<std::string>{"Sealing wax", "Re: Sealing wax", "Ribbons"}));
    // The sender is kept as the digest gives it, including the account name after the address;
    // nothing is rearranged into a mail address here.
    EXPECT_EQ(split.posts[0].from, "\"Hal\" hal@example.org hal77");
    EXPECT_EQ(split.posts[0].date, "Fri Jan 30, 2015 6:35 am ((PST))");
    EXPECT_EQ(digest.body(split.posts[1]), "Red.\n\nFrom: Hal [mailto:hal@example.org]\n"
                                           "Sent: Friday, January 30, 2015 6:35 AM\nTo: group@example.org\n"
                                           "Subject: Sealing wax\n\nWhich colour lasts?\n");
    // The rule of dashes and the links notice after it end the last post, which has no further
    // head to end it.
    EXPECT_EQ(digest.body(split.posts[2]), "Silk or cotton?\n");
}

// In this form the subject stands on a line of its own without a "Subject:" label, and the sender
// follows "Posted by:". Each body ends at its "Messages in this topic" line, even when a second
// rule or the group's own words come after it.
TEST(PlainDigestYahoo, PostedByHeadsEndAtTheTopicCount)
{
    Digest digest(R"(There are 3 messages in this issue.

Topics in this digest:

1a. Re: Quills    
    From: Kim
1b. Re: Quills    
    From: Lee

2.1. Inkwells    
    From: Max


Messages
________________________________________________________________________
1a. Re: Quills
    Posted by: "Kim Example" kim@example.org kimmy
    Date: Sun Feb 8, 2015 1:20 pm ((PST))

Goose or swan?


Messages in this topic (2)
________________________________________________________________________
1b. Re: Quills
    Posted by:  lee@example.org lee
    Date: Sun Feb 8, 2015 2:19 pm ((PST))

Goose.

-----Original Message-----
From: Kim Example
Sent: Sunday, February 8, 2015 1:20 PM
Subject: Quills

Goose or swan?

Messages in this topic (2)
________________________________________________________________________
________________________________________________________________________
2.1. Inkwells
    Posted by: "Max" max@example.org max
    Date: Sun Feb 8, 2015 4:42 pm ((PST))

Glass ones.

Messages in this topic (1)


The group's own closing words.

------------------------------------------------------------------------
Yahoo Groups Links
)");
    const Split split = digest.split();
    EXPECT_EQ(split.layout, "Yahoo Groups digest");
    ASSERT_EQ(split.posts.size(), 3u);
    // Topic numbers may also have the form "2.1.", which is removed whole, so that "2.1. Inkwells"
    // gives "Inkwells" and not "1. Inkwells".
    EXPECT_EQ(subjects(split), (std::vector<std::string>{"Re: Quills", "Re: Quills", "Inkwells"}));
    EXPECT_EQ(split.posts[0].from, "\"Kim Example\" kim@example.org kimmy");
    // The source has two spaces after "Posted by:" where a display name is missing; they are
    // trimmed off the front of the value.
    EXPECT_EQ(split.posts[1].from, "lee@example.org lee");
    EXPECT_EQ(split.posts[2].date, "Sun Feb 8, 2015 4:42 pm ((PST))");
    EXPECT_EQ(digest.body(split.posts[0]), "Goose or swan?\n");
    // The quoted message has a dashed line and a From line directly below it, yet it stays in
    // Lee's text. Only the topic count further down ends the body.
    EXPECT_EQ(digest.body(split.posts[1]), "Goose.\n\n-----Original Message-----\nFrom: Kim Example\n"
                                           "Sent: Sunday, February 8, 2015 1:20 PM\nSubject: Quills\n\n"
                                           "Goose or swan?\n");
    // The closing words of the group stand between the topic count and the links notice. They are
    // left out only because the count ends the body; stopping at the notice alone would take them
    // in.
    EXPECT_EQ(digest.body(split.posts[2]), "Glass ones.\n");
}

// Posts in this layout have no Subject line, only "== 1 of 2 ==" with a Date and a From. The
// subject is carried down from the latest "TOPIC:" line, so it has to change when the next topic
// begins.
TEST(PlainDigestGoogle, PostsTakeTheirTopicsSubject)
{
    Digest digest(R"(=============================================================================
Today's topics:

* Parchment - 2 messages, 2 authors
  http://groups.example.com/group/scribes/t/aaa
* Vellum - 1 messages, 1 author
  http://groups.example.com/group/scribes/t/bbb

==============================================================================
TOPIC: Parchment
http://groups.example.com/group/scribes/t/aaa
==============================================================================

== 1 of 2 ==
Date: Tue, Jan 3 2012 5:52 am
From: Nora <nora@example.org>


Where do you buy it?

== 2 of 2 ==
Date: Tue, Jan 3 2012 6:10 am
From: Otto <otto@example.org>

From the tannery.



==============================================================================
TOPIC: Vellum
http://groups.example.com/group/scribes/t/bbb
==============================================================================

== 1 of 1 ==
Date: Wed, Jan 4 2012 8:00 am
From: Pia <pia@example.org>

Calf, mostly.
== not a head ==



==============================================================================

You received this message because you are subscribed to the Google Groups "scribes"
group.
)");
    const Split split = digest.split();
    EXPECT_EQ(split.layout, "Google Groups digest");
    ASSERT_EQ(split.posts.size(), 3u);
    // The first topic has two posts and both get its name; the third post must take the new one
    // and not keep "Parchment".
    EXPECT_EQ(subjects(split), (std::vector<std::string>{"Parchment", "Parchment", "Vellum"}));
    EXPECT_EQ(split.posts[1].from, "Otto <otto@example.org>");
    EXPECT_EQ(split.posts[1].date, "Tue, Jan 3 2012 6:10 am");
    EXPECT_EQ(digest.body(split.posts[0]), "Where do you buy it?\n");
    EXPECT_EQ(digest.body(split.posts[1]), "From the tannery.\n");
    // "== not a head ==" has the equals signs of a head but no "1 of 1" count, so it is text. The
    // long rule after it ends the body, and the subscription notice stays out.
    EXPECT_EQ(digest.body(split.posts[2]), "Calf, mostly.\n== not a head ==\n");
}

// RFC 934 puts "- " before a body line that starts with a dash, so that it cannot be taken for a
// boundary. The boundaries have to be found in the stuffed text first and the "- " removed
// afterwards; the other way round, the line "- ------- Forwarded Message" would itself open a
// message.
TEST(PlainDigestEncapsulated, MessagesBetweenBoundariesAreUnstuffed)
{
    Digest digest(R"(Here are the notes I mentioned.

------- Forwarded Messages

From: Quinn <quinn@example.org>
Date: Thu, 6 Mar 2025 12:00:00 +0000
Subject: First note

First body.
- -- a stuffed line
- ------- Forwarded Message
-----------
A short rule above, not followed by a message.

------- Message 2

From: Rosa <rosa@example.org>
Subject: Second note

Second body.

-----Original Message-----
From: Quinn
Sent: Thursday, March 6, 2025 12:00
Subject: First note

quoted

------- End of Forwarded Messages

Trailing words of the forwarder.
)");
    const Split split = digest.split();
    EXPECT_EQ(split.layout, "RFC 934 digest");
    // The words before the first boundary and those after the closing one belong to the forwarder,
    // so they make no third post.
    ASSERT_EQ(split.posts.size(), 2u);
    EXPECT_EQ(subjects(split), (std::vector<std::string>{"First note", "Second note"}));
    EXPECT_EQ(split.posts[0].date, "Thu, 6 Mar 2025 12:00:00 +0000");
    // Rosa's head has no Date. The flag records that, and the "Sent:" line quoted in her body must
    // not be used in its place.
    EXPECT_FALSE(split.posts[1].hasDate);
    // Both stuffed lines lose just their first two characters. The short rule was never stuffed,
    // but with ordinary text below it and no header lines it is no boundary, so it stays as it is.
    EXPECT_EQ(digest.body(split.posts[0]), "First body.\n-- a stuffed line\n------- Forwarded Message\n"
                                           "-----------\nA short rule above, not followed by a message.\n");
    // An Outlook separator also starts with dashes and has header lines after it, yet it splits
    // nothing here; the closing boundary ends the text instead.
    EXPECT_EQ(digest.body(split.posts[1]), "Second body.\n\n-----Original Message-----\nFrom: Quinn\n"
                                           "Sent: Thursday, March 6, 2025 12:00\nSubject: First note\n\nquoted\n");
}

// Each of these has something a digest layout reacts to, and splitting one would tear up a message
// that belongs together.
TEST(PlainDigestOrdinaryMail, GivesNoPosts)
{
    struct Case {
        std::string_view name, text;
    };
    // The cases are a signature line of dashes, a chain of three replies with their quoted heads,
    // a single forward with a full head, and a digest head quoted with "> ". The forward shows
    // that one encapsulated message does not make a digest, and the last case that a quoted
    // "Message: 1" is no head.
    const Case cases[] = {
        {"plain message", "From: Sam <sam@example.org>\nSubject: Lunch\n\nSee you at noon.\n\n-- \nSam\n"},
        {"outlook reply chain", R"(From: Tia <tia@example.org>
Subject: RE: Budget

Agreed.

-----Original Message-----
From: Uma [mailto:uma@example.org]
Sent: Monday, March 3, 2025 9:00 AM
To: Tia
Subject: RE: Budget

Fine by me.

-----Original Message-----
From: Tia [mailto:tia@example.org]
Sent: Monday, March 3, 2025 8:00 AM
To: Uma
Subject: Budget

Numbers attached.

----- Original Message -----
From: Vic
Date: Sunday, March 2, 2025
Subject: Budget draft

Draft.
)"},
        {"one forwarded message", R"(From: Wes <wes@example.org>
Subject: Fwd: Minutes

FYI.

---------- Forwarded message ---------
From: Xia <xia@example.org>
Date: Mon, 3 Mar 2025 at 10:00
Subject: Minutes
To: Wes

The minutes.
)"},
        {"quotes a digest head", R"(From: Yan <yan@example.org>
Subject: Re: Quill-list Digest, Vol 4, Issue 2

> Message: 1
> Date: Mon, 3 Mar 2025 10:00:00 +0000
> From: Ann Example <ann@example.org>

Two minutes here.
------------------------------
Yan
)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Digest digest(c.text);
        EXPECT_TRUE(digest.splitBody().posts.empty());
    }
}

// The expected number of posts is exact for each input, so the test notices posts that are made up
// as well as posts that are lost. The large inputs would also make a splitter that rescans the
// text for every line noticeably slow.
TEST(PlainDigestHostile, AnyBytesGiveSaneCounts)
{
    std::string manyMessageLines;
    for (int i = 0; i < 5000; ++i)
        manyMessageLines += "Message: 1\n";
    std::string manyHeads;
    // Each round is a complete post, a rule, a head with one field and a body of one line, so the
    // count must come to exactly 2,000. There is no empty line between one body and the next rule.
    for (int i = 0; i < 2000; ++i)
        manyHeads += "------------------------------\nMessage: 1\nFrom: a\n\nx\n";
    std::string manyBoundaries;
    // Each line starts with a dash, as a boundary does, and also has the name and colon of a
    // header line. None of the 3,000 may start a post.
    for (int i = 0; i < 3000; ++i)
        manyBoundaries += "-x: y\n";
    const std::string longLine(700, 'w');
    const std::string longRule(600, '-');
    // The first head follows a rule of 30 dashes and is accepted despite its From value of 700
    // characters. The second follows a rule of 600 dashes, and the expected count of 1 says that
    // it does not open another post.
    const std::string longHead = "------------------------------\nMessage: 1\nFrom: " + longLine + "\n\n" + longLine
        + "\n" + longRule + "\nMessage: 2\nFrom: b\n\ny\n";
    std::string binary;
    // 131 is odd, so the values run through all 256 bytes before they repeat: 7, 138, 13 and so
    // on, 16 times over in 4,096 bytes. The input is mixed but the same in each run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131 + 7) % 256);

    struct Case {
        std::string name;
        std::string text;
        std::size_t posts;
    };
    // A head that ends with the text, with no body after it, gives no post; that holds for
    // "Message: 7" with a From line and for the Google head alike.
    const Case cases[] = {
        {"empty", "", 0},
        {"message line at the very end", "Message: 7", 0},
        {"head at the very end", "Message: 7\nFrom: a@example.org", 0},
        {"thousands of message lines", manyMessageLines, 0},
        {"thousands of heads", manyHeads, 2000},
        {"thousands of boundaries", manyBoundaries, 0},
        {"long lines in heads and bodies", longHead, 1},
        {"google head at the very end", "== 1 of 1 ==\nDate: x", 0},
        {"binary", binary, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Digest digest(c.text);
        const Split split = digest.split();
        EXPECT_EQ(split.posts.size(), c.posts);
        // A post that is returned must have at least one piece of body, so a caller never meets
        // one with nothing to show.
        for (const Post &post : split.posts)
            EXPECT_FALSE(post.body.empty());
        // Ranges that are empty, reversed or reach past the section.
        const std::size_t n = digest.lineCount();
        // Where nothing can be read the result has to be no posts: n lines from n on are none, and
        // a range that ends before it starts must not wrap round to a huge length. A range that
        // goes five lines too far is treated as ending at the last line, so its count is that of
        // the full split.
        EXPECT_TRUE(digest.split({n, n}).posts.empty());
        EXPECT_TRUE(digest.split({n, 0}).posts.empty());
        EXPECT_EQ(digest.split({0, n + 5}).posts.size(), c.posts);
    }
}

TEST(PlainDigestHostile, LinesLongerThanAPieceKeepTheirText)
{
    const std::string subject = "Pens " + std::string(300, 'p') + " end";
    const std::string line = std::string(260, 'b') + " tail";
    Digest digest("------------------------------\nMessage: 1\nSubject: " + subject + "\nFrom: Zed\n\n" + line
                  + "\nshort\n\n------------------------------\n\nEnd of Pens Digest\n");
    const Split split = digest.split();
    ASSERT_EQ(split.posts.size(), 1u);
    EXPECT_EQ(split.posts[0].subject, subject);
    // The long line comes back unbroken, with no line end or space added inside it, and the short
    // one follows on its own line.
    EXPECT_EQ(digest.body(split.posts[0]), line + "\nshort\n");
}

// Real digests, and ordinary mail that must stay whole.
std::string readFile(const std::filesystem::path &path)
{
    // Binary, so that the "\r\n" line ends of the corpus reach the layouts unchanged on Windows
    // too. A file that cannot be opened gives an empty string and not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PlainDigestCorpus, RealDigestsGiveTheirPosts)
{
    const char *root = std::getenv("QUILLMERE_CORPUS");
    // The null check has to come first, since a path must not be built from a null pointer.
    // Without the corpus the test is skipped and not failed, so the suite still runs on a machine
    // that lacks it.
    if (root == nullptr || !std::filesystem::is_directory(std::filesystem::path(root) / "plain-digests"))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder of plain digests";
    // Maps a file name to the number of posts it must give. A count of 0 means a text that is
    // recognised as a digest but has no post heads, and then the reason is checked as well.
    const std::map<std::string, std::size_t> expected = {
        {"macjordomo-digest-headers-only-truncated.eml", 0},
        {"mailman-bitcoin-dev-digest-v100-issue1-headerless-crlf.txt", 4},
        {"mailman-bitcoin-dev-digest-v101-issue7-headerless-crlf.txt", 6},
        {"mailman-bitcoin-dev-digest-v99-issue38-headerless-crlf.txt", 1},
        {"mailman-perl-win32-users-digest-v1-issue1-headerless-subject-first.txt", 3},
        {"mailman-perl-win32-users-digest-v1-issue2-headerless-subject-first.txt", 14},
        {"risks-digest-28.06-rfc1153-full-headers-crlf.eml", 20},
        {"yahoo-groups-digest-6168-subject-from-date-lines-crlf.eml", 15},
        {"yahoo-groups-digest-6181-posted-by-lines-crlf.eml", 7},
        {"yahoo-groups-digest-inoalist-12-messages-crlf.eml", 12},
        {"yahoo-groups-pbml-digest-1-headerless.txt", 11},
        {"yahoo-groups-pbml-digest-2-headerless.txt", 8},
        {"yahoo-groups-pbml-digest-3-headerless.txt", 7},
    };
    for (const auto &[name, posts] : expected) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = std::filesystem::path(root) / "plain-digests" / name;
        // A corpus that holds only some of the files is accepted; those not there are passed over
        // without a message.
        if (!std::filesystem::exists(path))
            continue;
        Digest digest(readFile(path));
        // The .eml files begin with a mail header that has to be skipped first. The others, whose
        // names say headerless, start with the digest itself, and looking for a header there could
        // swallow its first lines.
        const Split split = path.extension() == ".eml" ? digest.splitBody() : digest.split();
        EXPECT_EQ(split.posts.size(), posts);
        if (posts == 0) {
            EXPECT_EQ(split.why, "no post heads after the table of contents");
        }
    }
}

TEST(PlainDigestCorpus, MailboxMessagesAloneGiveNoPosts)
{
    const char *root = std::getenv("QUILLMERE_CORPUS");
    if (root == nullptr || !std::filesystem::is_directory(std::filesystem::path(root) / "mbox"))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder of mailboxes";
    // Counts the messages tried, so that an empty folder, or files in which no message start is
    // found, fails at the end instead of passing with nothing checked.
    int messages = 0;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "mbox")) {
        // This archive holds one message that quotes a whole digest.
        if (entry.path().filename().string().find("quoting-whole-digest") != std::string::npos)
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string file = readFile(entry.path());
        // A message begins at a "From " line at the start or after an empty line.
        std::vector<std::size_t> starts;
        // Starts as true so that a "From " line at the very top of the file counts, with no line
        // before it.
        bool afterEmpty = true;
        for (std::size_t at = 0; at < file.size();) {
            // The last line may have no line end. find then returns npos, and the smaller value,
            // the file's size, is used as its end.
            const std::size_t end = std::min(file.find('\n', at), file.size());
            const std::string_view line = std::string_view(file).substr(at, end - at);
            if (afterEmpty && line.starts_with("From "))
                starts.push_back(at);
            // In a file with "\r\n" line ends an empty line still holds its "\r" here, because
            // only the "\n" was split off.
            afterEmpty = line.empty() || line == "\r";
            // Steps over the line end, so the loop moves on even at an empty line. After a last
            // line without one this is one past the size, and the loop condition ends it.
            at = end + 1;
        }
        // The file's size closes the last message. With starts at 0 and 500 in a file of 900 bytes
        // the list is 0, 500, 900, which gives the messages 0 to 499 and 500 to 899. With no start
        // at all it has one entry and the loop below does not run.
        starts.push_back(file.size());
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            // The piece still begins with its "From " envelope line, so splitBody is used, which
            // leaves the mail header out of what is split.
            Digest digest(std::string_view(file).substr(starts[k], starts[k + 1] - starts[k]));
            EXPECT_TRUE(digest.splitBody().posts.empty()) << "message " << k;
            ++messages;
        }
    }
    EXPECT_GT(messages, 0);
}

} // namespace
} // namespace qm
