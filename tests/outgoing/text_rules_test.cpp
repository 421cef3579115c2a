/*
 * Checks the text rules an outgoing message goes through: quoting, the lines around a reply or a
 * forwarded message, line ends, reflow, wrapping and dot stuffing. Nearly all tests are tables of
 * an input and its exact expected bytes, and a failing row prints its name. Two wrappers are told
 * apart by their tables: reflowText() only inserts CR LF, while wrapForSending() drops blanks at a
 * break and repeats quote marks. The last test runs large and odd texts through these functions
 * and checks properties where no literal result would be practical.
 */
#include "outgoing/line_ends.h"
#include "outgoing/quoting.h"
#include "outgoing/reflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using std::string;

string rep(char c, std::size_t n) { return string(n, c); }

struct Case {
    const char *name;
    string input;
    string expected;
};

// New quotes read "> text"; a line quoted already gets ">" alone (">> "),
// and so does an empty line (no trailing blank).
TEST(TextRules, QuoteReply)
{
    // Only a CR LF pair ends a line here. Text after the last pair is one more line, but when
    // nothing follows that pair no further mark is written: "one\r\ntwo\r\n" gives two marks.
    // Empty text still counts as one line and gives ">".
    const Case cases[] = {
        {"two CR LF lines, nothing after the last", "one\r\ntwo\r\n", "> one\r\n> two\r\n"},
        {"one line without line end", "hello", "> hello"},
        {"empty text", "", ">"},
        {"text ending in CR", "one\r\ntwo\r", "> one\r\n> two\r"},
        {"text ending in CR LF and one character", "a\r\nb", "> a\r\n> b"},
        {"empty lines get the mark alone, the final one none", "a\r\n\r\nb\r\n\r\n", "> a\r\n>\r\n> b\r\n>\r\n"},
        {"quoted lines get one more level", "> a\r\n>> b\r\n>c\r\n", ">> a\r\n>>> b\r\n>>c\r\n"},
        {"a line beginning with a blank is text", " > a", ">  > a"},
        {"lone CR is no line end", "a\rbc", "> a\rbc"},
        {"LF alone is no line end", "a\nb", "> a\nb"},
        {"run of lone CRs", "\r\r\rxx", "> \r\r\rxx"},
        {"CR CR LF: the pair is the second CR and the LF", "a\r\r\nb", "> a\r\r\n> b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::quoteReply(c.input), c.expected) << c.name;
}

TEST(TextRules, QuoteForward)
{
    // Unlike quoteReply(), the empty rest after a final CR LF is marked as well, so
    // "one\r\ntwo\r\n" gives three marks, the last one without a line end.
    const Case cases[] = {
        {"two CR LF lines get a last line of only the mark", "one\r\ntwo\r\n", "> one\r\n> two\r\n>"},
        {"one line without line end", "hello", "> hello"},
        {"empty text", "", ">"},
        {"lone CR and lone LF are no line ends", "a\rb\nc", "> a\rb\nc"},
        {"empty middle line", "a\r\n\r\nb", "> a\r\n>\r\n> b"},
        {"quoted line", ">> a\r\nb", ">>> a\r\n> b"},
        {"CR CR LF: the pair is the second CR and the LF", "a\r\r\nb", "> a\r\r\n> b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::quoteForward(c.input), c.expected) << c.name;
}

TEST(TextRules, ForwardOfTwoLinesIsFiveLines)
{
    // The quoted text ends in a bare ">", so withClosingBanner() has to add a CR LF before the end
    // banner. Begin banner, two text lines, the lone mark and the end banner make the five lines.
    const string text = qm::withClosingBanner(string(qm::kForwardBegin) + qm::quoteForward("one\r\ntwo\r\n"));
    EXPECT_EQ(text, "==================BEGIN FORWARDED MESSAGE==================\r\n"
                    "> one\r\n> two\r\n>\r\n"
                    "===================END FORWARDED MESSAGE===================\r\n");
}

TEST(TextRules, AttributionLine)
{
    struct Row {
        const char *name;
        const char *date;
        const char *author;
        const char *expected;
    };
    // The name decides whether there is a line at all, while a missing date only shortens it. Each
    // CR or LF turns into one blank, so the CR LF in "Tue,\r\n4 May" leaves two blanks and the LF
    // in "Eva\nL" one.
    const Row rows[] = {
        {"date and name", "Tue, 4 May 1999 19:22:31 -0500", "Eva Lindqvist",
         "On Tue, 4 May 1999 19:22:31 -0500, Eva Lindqvist wrote:\r\n"},
        {"no date", "", "dan@example.org", "dan@example.org wrote:\r\n"},
        {"no name: no line", "Tue, 4 May 1999", "", ""},
        {"a blank name: no line", "Tue, 4 May 1999", "  ", ""},
        {"line ends become blanks", "Tue,\r\n4 May", "Eva\nL", "On Tue,  4 May, Eva L wrote:\r\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(qm::attributionLine(row.date, row.author), row.expected) << row.name;
}

TEST(TextRules, ForwardedHeaderLines)
{
    EXPECT_EQ(qm::forwardedHeaderLines("Eva <eva@example.se>", "Tue, 4 May 1999 19:22:31 -0500", "Fly tying",
                                       "anglers@lists.example.org"),
              "From: Eva <eva@example.se>\r\n"
              "Date: Tue, 4 May 1999 19:22:31 -0500\r\n"
              "Subject: Fly tying\r\n"
              "List: anglers@lists.example.org\r\n"
              "\r\n");
    EXPECT_EQ(qm::forwardedHeaderLines("dan@example.org", "", "Hooks", ""),
              "From: dan@example.org\r\nSubject: Hooks\r\n\r\n")
        << "a line without a value is left out";
    EXPECT_EQ(qm::forwardedHeaderLines("", "", "", ""), "") << "nothing known: not even the empty line";
    // CR and LF in a value become blanks, so "List: forged" stays part of the From line and cannot
    // start a header line of its own.
    EXPECT_EQ(qm::forwardedHeaderLines("a\r\nList: forged", "", "", ""), "From: a  List: forged\r\n\r\n");
}

TEST(TextRules, WithClosingBanner)
{
    const string begin(qm::kForwardBegin);
    const string end(qm::kForwardEnd);
    // The begin banner is 59 characters plus its CR LF, and the closing banner is added only when
    // all 61 are found, wherever they stand in the text. A CR LF goes in before it only when the
    // text has no line end at its end; a lone LF is enough.
    const Case cases[] = {
        {"no banner: unchanged", "text\r\n", "text\r\n"},
        {"empty text: unchanged", "", ""},
        {"banner without its CR LF does not count", begin.substr(0, 59), begin.substr(0, 59)},
        {"banner, text ends in CR LF", begin + ">x\r\n", begin + ">x\r\n" + end},
        {"banner, no final line end", begin + ">", begin + ">\r\n" + end},
        {"banner in the middle of the text", "a\r\n" + begin + "b", "a\r\n" + begin + "b\r\n" + end},
        {"banner, text ends in a lone LF", begin + "x\n", begin + "x\n" + end},
        {"banner alone", begin, begin + end},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::withClosingBanner(c.input), c.expected) << c.name;
}

TEST(TextRules, LineEnds)
{
    // A pair counts once and a lone CR or LF counts as a line end of its own. In "\r\r\n" the
    // first CR is alone and the second belongs to the pair, so two line ends come out.
    const Case toCrlf[] = {
        {"mixed", "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
        {"LF CR is two line ends", "\n\r", "\r\n\r\n"},
        {"CR CR LF", "\r\r\n", "\r\n\r\n"},
        {"none", "abc", "abc"},
        {"empty", "", ""},
    };
    for (const Case &c : toCrlf)
        EXPECT_EQ(qm::crlfLineEnds(c.input), c.expected) << c.name;
    // The same reading of line ends in the other direction: "\r\n\r" is a pair and a lone CR, thus
    // two LFs.
    const Case toLf[] = {
        {"mixed", "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"CR LF then lone CR", "\r\n\r", "\n\n"},
        {"LF CR is two line ends", "\n\r", "\n\n"},
        {"empty", "", ""},
    };
    for (const Case &c : toLf)
        EXPECT_EQ(qm::lfLineEnds(c.input), c.expected) << c.name;
}

// Shared by the tables for reflowText() and wrapForSending(), since both take a text and a width.
struct ReflowCase {
    const char *name;
    string input;
    int width;
    string expected;
};

TEST(TextRules, ReflowText)
{
    // 10 + 1 + 23 + 1 + 25 = 60 characters. At width 40 the blank at 35 is the last one in reach,
    // so the first line holds 35 characters with that blank and 25 remain.
    const string b60 = rep('a', 10) + " " + rep('a', 23) + " " + rep('b', 25); // blanks at 11 and 35
    // At width 40 a line of 39 characters passes, but 40 without a blank are broken even when the
    // line ends there, which leaves an empty line. The blank at a break stays on the upper line,
    // even as character 41. At width 12 the window over "one two three" is "one two thre", so the
    // break falls after "two ".
    const ReflowCase cases[] = {
        {"39 characters and CR LF at width 40 unchanged", rep('a', 39) + "\r\n", 40, rep('a', 39) + "\r\n"},
        {"60 characters break after the last blank", b60, 40,
         rep('a', 10) + " " + rep('a', 23) + " \r\n" + rep('b', 25)},
        {"60 characters with CR LF", b60 + "\r\n", 40,
         rep('a', 10) + " " + rep('a', 23) + " \r\n" + rep('b', 25) + "\r\n"},
        {"blank just past the width stays on the broken line", rep('a', 40) + " " + rep('b', 10), 40,
         rep('a', 40) + " \r\n" + rep('b', 10)},
        {"blank as first character does not count", " " + rep('a', 49), 40,
         " " + rep('a', 39) + "\r\n" + rep('a', 10)},
        {"100 characters without blanks: 40, 40, 20", rep('x', 100), 40,
         rep('x', 40) + "\r\n" + rep('x', 40) + "\r\n" + rep('x', 20)},
        {"words broken repeatedly", "one two three four five six seven", 12,
         "one two \r\nthree four \r\nfive six \r\nseven"},
        {"11 characters at width 72 unchanged", "hello world", 72, "hello world"},
        {"exactly the width without blank: empty line after it", rep('x', 40) + "\r\n", 40,
         rep('x', 40) + "\r\n\r\n"},
        {"exactly the width at the end of the text", rep('x', 40), 40, rep('x', 40) + "\r\n"},
        {"width minus one at the end of the text unchanged", rep('x', 39), 40, rep('x', 39)},
        {"LF CR line ends", "abcdefgh\n\rabcdefgh\n\r", 10, "abcdefgh\n\rabcdefgh\n\r"},
        {"lone CR line ends", "abcdefgh\rabcdefgh\r", 10, "abcdefgh\rabcdefgh\r"},
        {"lone LF is an ordinary character", "abcd\nefghijklmn", 10, "abcd\nefghi\r\njklmn"},
        {"LF CR pair at the window's end", "abcdefghi\n\rxyz", 10, "abcdefghi\n\rxyz"},
        {"short lines are never joined", "a\r\nb\r\n", 40, "a\r\nb\r\n"},
        {"lines of width minus one one after another unchanged", rep('a', 9) + "\r\n" + rep('b', 9) + "\r\n", 10,
         rep('a', 9) + "\r\n" + rep('b', 9) + "\r\n"},
        {"width 0 counts as 1", "abc", 0, "a\r\nb\r\nc"},
        {"negative width counts as 1", "abc", -5, "a\r\nb\r\nc"},
        {"width 1 keeps a blank on the broken line", "a b", 1, "a \r\nb"},
        {"empty text", "", 40, ""},
        {"single character", "x", 1, "x"},
    };
    for (const ReflowCase &c : cases)
        EXPECT_EQ(qm::reflowText(c.input, c.width), c.expected) << c.name;
}

// Joins n copies with single blanks and none at the end, so n words of four letters take 5n - 1
// characters; the width rows below rest on that. Zero copies give an empty string.
string words(const char *word, int n)
{
    string out;
    for (int i = 0; i < n; ++i)
        out += (i > 0 ? " " : "") + string(word);
    return out;
}

TEST(TextRules, WrapForSending)
{
    const string ae = "\xC3\xA4"; // one character, two bytes
    string ae20;
    for (int i = 0; i < 20; ++i)
        ae20 += ae;
    // Twelve marks with their blanks take 24 characters, more than the width of 10 used with them,
    // so a blank inside the prefix must not be taken for a place to break.
    const string prefix12 = "> > > > > > > > > > > > ";
    // Here the width itself still fits, the blanks at a break vanish and a word is never cut.
    // "aaaa bbbb cccc dddd" takes 19 of 20, and "eeee" would make it 24, so it moves down. With ">
    // " in front the fourth word would end at 21, so the break comes one word earlier and the
    // prefix is repeated. Widths are held between 1 and 78: 15 words of "abcd" take 74 and 16
    // would take 79, so 255 gives the same lines as 78.
    const ReflowCase cases[] = {
        {"a short line as typed", "hello world", 20, "hello world"},
        {"exactly the width kept", "aaaa bbbb cccc ddddd", 20, "aaaa bbbb cccc ddddd"},
        {"broken at the last blank within the width, the blank dropped", "aaaa bbbb cccc dddd eeee", 20,
         "aaaa bbbb cccc dddd\r\neeee"},
        {"a blank just past the width is a break", "aaaaaaaaa bbbbbbbbbb x", 20, "aaaaaaaaa bbbbbbbbbb\r\nx"},
        {"a run of blanks dropped whole", rep('a', 16) + "    bbbb", 20, rep('a', 16) + "\r\nbbbb"},
        {"a long word alone on its line", "a " + rep('x', 30) + " b", 20, "a\r\n" + rep('x', 30) + "\r\nb"},
        {"a long first word", rep('x', 30) + " b", 20, rep('x', 30) + "\r\nb"},
        {"one long word kept", rep('x', 30), 20, rep('x', 30)},
        {"leading blanks are no break", "    " + rep('x', 30), 20, "    " + rep('x', 30)},
        {"a quoted paragraph keeps its prefix", "> aaaa bbbb cccc dddd eeee", 20, "> aaaa bbbb cccc\r\n> dddd eeee"},
        {"a nested prefix with blanks between", ">> > aaaa bbbb cccc dddd eeee", 20,
         ">> > aaaa bbbb cccc\r\n>> > dddd eeee"},
        {"a prefix without a blank", ">>aaaa bbbb cccc dddd eeee", 20, ">>aaaa bbbb cccc\r\n>>dddd eeee"},
        {"never split inside a prefix wider than the line", prefix12 + "xx yy", 10,
         prefix12 + "xx\r\n" + prefix12 + "yy"},
        {"a long quoted word stays whole after its prefix", "> " + rep('x', 30) + " b", 20,
         "> " + rep('x', 30) + "\r\n> b"},
        {"blanks typed at the end of a line that fits stay", "aaaa bbbb cccc ddddd   ", 20, "aaaa bbbb cccc ddddd   "},
        {"blanks typed at the end go with the last piece", "aaaa bbbb cccc dddd eeee  ", 20,
         "aaaa bbbb cccc dddd\r\neeee  "},
        {"lines are never joined", "a\r\nb\r\n\r\n", 20, "a\r\nb\r\n\r\n"},
        {"each line on its own", "aaaa bbbb cccc dddd eeee\r\n> x y\r\n", 20,
         "aaaa bbbb cccc dddd\r\neeee\r\n> x y\r\n"},
        {"UTF-8 characters count once", ae20 + " x", 22, ae20 + " x"},
        {"UTF-8 characters at the break", ae20 + " x", 20, ae20 + "\r\nx"},
        {"a tab is a blank", "aaaa\tbbbb", 5, "aaaa\r\nbbbb"},
        {"at most 78 wide", words("abcd", 30), 255, words("abcd", 15) + "\r\n" + words("abcd", 15)},
        {"78 itself", words("abcd", 30), 78, words("abcd", 15) + "\r\n" + words("abcd", 15)},
        {"the first-start width", words("abcd", 30), 72,
         words("abcd", 14) + "\r\n" + words("abcd", 14) + "\r\n" + words("abcd", 2)},
        {"width below 1 counts as 1", "a b", 0, "a\r\nb"},
        {"empty body", "", 72, ""},
    };
    for (const ReflowCase &c : cases)
        EXPECT_EQ(qm::wrapForSending(c.input, c.width), c.expected) << c.name;
}

// smtpServerBug selects what is put before the dot: a blank when true, a second dot when false.
struct StuffCase {
    const char *name;
    string input;
    bool smtpServerBug;
    string expected;
};

TEST(TextRules, DotStuff)
{
    // In the row of consecutive dot lines, the CR LF that ends one line also begins the next, so a
    // search that steps past the whole match would miss every second dot. The start and the end of
    // the text count as line borders too, which is why a body of just "." is changed.
    const StuffCase cases[] = {
        {"single dot line doubled", "a\r\n.\r\nb\r\n", false, "a\r\n..\r\nb\r\n"},
        {"single dot line gets a blank with the server bug", "a\r\n.\r\nb\r\n", true, "a\r\n .\r\nb\r\n"},
        {"first line", ".\r\nb", false, "..\r\nb"},
        {"first line with the server bug", ".\r\nb", true, " .\r\nb"},
        {"consecutive dot lines all stuffed", "\r\n.\r\n.\r\n.\r\n", false, "\r\n..\r\n..\r\n..\r\n"},
        {"two dots kept", "a\r\n..\r\n", false, "a\r\n..\r\n"},
        {"three dots kept", "a\r\n...\r\n", false, "a\r\n...\r\n"},
        {"dot and text kept", ".x\r\na\r\n.x\r\n", false, ".x\r\na\r\n.x\r\n"},
        {"blank and dot kept", "a\r\n .\r\n", false, "a\r\n .\r\n"},
        {"dot at a line's end kept", "a.\r\n", false, "a.\r\n"},
        {"final dot without line end stuffed", "a\r\n.", false, "a\r\n.."},
        {"body of one dot stuffed", ".", false, ".."},
        {"lone LF before the dot is no line end", "a\n.\r\n", false, "a\n.\r\n"},
        {"lone CR after the dot is no line end", "a\r\n.\rb", false, "a\r\n.\rb"},
        {"empty body", "", false, ""},
    };
    for (const StuffCase &c : cases)
        EXPECT_EQ(qm::dotStuff(c.input, c.smtpServerBug), c.expected) << c.name;
}

TEST(TextRules, DotStuffBodyOfOnlyDotLines)
{
    string body, expected;
    // 21845 lines of three bytes make 65535 bytes of input; each grows by one, so the result is
    // 87380 bytes and must not be cut at 65536.
    for (int i = 0; i < 65536 / 3; ++i) {
        body += ".\r\n";
        expected += "..\r\n";
    }
    EXPECT_EQ(qm::dotStuff(body, false), expected);
}

// True when `out` can be `in` with CR LF pairs inserted: the same text apart
// from line-end characters, and as many more CRs as more LFs.
bool onlyCrlfInserted(const string &in, const string &out)
{
    // Both characters are dropped one by one, not as pairs, because the input may hold lone CRs
    // and LFs.
    const auto withoutLineEnds = [](const string &s) {
        string kept;
        for (char c : s)
            if (c != '\r' && c != '\n')
                kept += c;
        return kept;
    };
    // std::count returns a signed number, so a lost CR makes moreCr negative and the test for >= 0
    // catches it.
    const auto count = [](const string &s, char c) { return std::count(s.begin(), s.end(), c); };
    const auto moreCr = count(out, '\r') - count(in, '\r');
    return withoutLineEnds(in) == withoutLineEnds(out) && moreCr >= 0 && moreCr == count(out, '\n') - count(in, '\n');
}

TEST(TextRules, HostileInput)
{
    // Each byte value stands on a line of its own, so the control characters, CR, LF and the dot
    // each meet a line start and a line end.
    string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte += static_cast<char>(b);
        everyByte += "\r\n";
    }
    const string longLine = rep('x', 65535);
    string longWords;
    // "word " is five bytes, so the loop stops at exactly 65535 with a blank as the last
    // character; the rejoining at the end depends on that blank.
    while (longWords.size() < 65535)
        longWords += "word ";
    string bytesRepeated;
    while (bytesRepeated.size() < 65535)
        for (int b = 0; b < 256; ++b)
            bytesRepeated += static_cast<char>(b);

    for (const string *text : std::vector<const string *>{&everyByte, &longLine, &longWords, &bytesRepeated}) {
        // 65535 is exactly the length of longLine, and 70000 is wider than any of the texts.
        for (int width : {1, 2, 40, 72, 255, 65535, 70000}) {
            const string out = qm::reflowText(*text, width);
            EXPECT_TRUE(onlyCrlfInserted(*text, out)) << "width " << width << ", size " << text->size();
        }
        // No result is compared from here to the end of the loop; these calls only have to return
        // for every text.
        for (int width : {1, 40, 72, 255})
            qm::wrapForSending(*text, width);
        qm::dotStuff(*text, false);
        qm::dotStuff(*text, true);
        qm::quoteReply(*text);
        qm::quoteForward(*text);
    }

    // Only the line holding the single "." is stuffed.
    string expected = everyByte;
    // find() gives the CR that ends the line before; two characters further stands the dot, and
    // the insertion doubles it.
    expected.insert(expected.find("\r\n.\r\n") + 2, 1, '.');
    EXPECT_EQ(qm::dotStuff(everyByte, false), expected);

    // A long line without blanks breaks hard at the width.
    const string broken = qm::reflowText(longLine, 72);
    std::size_t lineStart = 0, lines = 0;
    // Walks from one CR LF to the next. What follows the last pair is left for the checks after
    // the loop, with lineStart at its beginning.
    for (std::size_t at; (at = broken.find("\r\n", lineStart)) != string::npos; lineStart = at + 2, ++lines)
        EXPECT_EQ(at - lineStart, 72u) << "line " << lines;
    // 65535 = 910 * 72 + 15: 910 full lines and a rest of 15 characters.
    EXPECT_EQ(lines, 65535u / 72);
    EXPECT_EQ(broken.size() - lineStart, 65535u % 72);

    // A long line of words wraps to lines within the width that end in no
    // blank, and loses nothing but the blanks at the breaks.
    const string wrapped = qm::wrapForSending("> " + longWords, 72);
    // Undoes the wrapping: each line loses its "> " and gets back the single blank dropped at its
    // break. Fourteen words and the prefix take 71 characters, and a fifteenth would need 76.
    string rejoined;
    lineStart = 0;
    for (std::size_t at; (at = wrapped.find("\r\n", lineStart)) != string::npos; lineStart = at + 2) {
        const string line = wrapped.substr(lineStart, at - lineStart);
        EXPECT_LE(line.size(), 72u);
        EXPECT_EQ(line.substr(0, 2), "> ");
        EXPECT_NE(line.back(), ' ');
        rejoined += line.substr(2) + " ";
    }
    // The last piece has no CR LF and keeps the blank that ends longWords, so none is added here.
    rejoined += wrapped.substr(lineStart + 2);
    EXPECT_EQ(rejoined, longWords);
}

} // namespace
