/*
 * Tests the conversion of HTML to plain text by tables of input and expected output. expectCases
 * passes each row to convert, which runs htmlToText and also checks what was written to the error
 * stream. The groups cover line breaks, tags, references, script blocks, the size limit and
 * hostile input. Broken markup is turned into text or dropped; the conversion fails, with no text
 * at all, when a single tag, reference or piece of script grows too long.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/html_text.h"

namespace qm {
namespace {

using namespace std::string_literals;

// Compared byte for byte with the error stream, so both lines and their line ends must stay as
// they are.
constexpr std::string_view kTooLongDiagnostics =
    "Error: encountered a tag larger than 1024.\n"
    "Recompile with a larger MAX_TAG_SIZE value.\n";

struct Case {
    const char *name;
    // A std::string rather than a char pointer, so that rows can hold NUL bytes; those rows need
    // the s suffix, without which the literal would end at its first NUL.
    std::string html;
    std::optional<std::string> text;  // none: the conversion fails
};

// Converts `html` read from a buffer of exactly its size, so that the
// sanitizer builds catch a read past its end, and checks that the error
// stream gets the two lines on failure and nothing otherwise.
std::optional<std::string> convert(std::string_view html)
{
    const std::vector<char> bytes(html.begin(), html.end());
    std::FILE *err = std::tmpfile();
    if (err == nullptr) {
        ADD_FAILURE() << "no tmpfile";
        return std::nullopt;
    }
    auto text = htmlToText(std::string_view(bytes.data(), bytes.size()), err);
    std::string diagnostics;
    // The stream was just written to, and C requires a repositioning call before it may be read.
    std::rewind(err);
    // c is an int so that the byte 0xff is not taken for EOF.
    for (int c; (c = std::fgetc(err)) != EOF;)
        diagnostics += char(c);
    std::fclose(err);
    // The test is whether there is a result, not whether it has characters: an empty text is a
    // success and must come without diagnostics.
    EXPECT_EQ(diagnostics, text ? std::string_view() : kTooLongDiagnostics);
    return text;
}

void expectCases(const std::vector<Case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.html), c.text);
    }
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Line breaks in the source are copied up to the first tag or decoded reference and dropped from
// then on. "a<br>\r\nb" therefore gives one break, the one made by the tag.
TEST(HtmlTextTest, TextAndLineBreaks)
{
    expectCases({
        {"EmptyInput", "", ""},
        {"PlainTextCopied", "hello, world; 1 > 0", "hello, world; 1 > 0"},
        {"BreaksBeforeMarkupKept", "one\r\ntwo\nthree<b>", "one\r\ntwo\nthree"},
        {"BreakAfterTagJoinsWords", "<b>one</b>\r\ntwo", "onetwo"},
        {"BreakAfterReferenceDropped", "&lt;\nb", "<b"},
        {"BlankLinesAfterMarkupDropped", "<b>a</b>\r\n\r\nb", "ab"},
        {"BreakAfterTagsBreakDropped", "a<br>\r\nb", "a\r\nb"},
        {"NulAndHighBytesCopied", "a\0b\x80\xe9\xff<b>\0\xc3\xa9"s, "a\0b\x80\xe9\xff\0\xc3\xa9"s},
    });
}

// Tags are told apart by their first letters, so "<pre>" acts as "<p" and "<hr>" as a lower-case
// heading. The first ">" ends a tag even inside quotes, while a "<" does not: in "1 < 2 and 3 > 2"
// everything from "<" to ">" is one tag, which leaves "1 " and " 2".
TEST(HtmlTextTest, Tags)
{
    expectCases({
        {"BreakTag", "a<br>b", "a\r\nb"},
        {"BreakTagUpperCaseSelfClosing", "a<BR/>b", "a\r\nb"},
        {"ParagraphWithAttributes", "<P class=x>a", "\r\na"},
        {"ParagraphPrefixMatchesPre", "<pre>a", "\r\na"},
        {"ParagraphEndGivesNothing", "a</p>b", "ab"},
        {"DivEndOnly", "<div>a</DIV>b", "a\r\nb"},
        {"LowerCaseHeading", "<h1>T</h1>x", "\r\n\tT\r\nx"},
        {"RuleIsAHeadingByItsH", "a<hr>b", "a\r\n\tb"},
        {"UpperCaseHeadingOpensNothing", "<H1>T</H1>x", "T\r\nx"},
        {"TitleAnyCase", "<TITLE>T</Title>", "\r\n\tT\r\n"},
        {"TableCells", "<td>a<TH>b", "\ta\tb"},
        {"TableRowTabThenBreak", "<tr>a", "\t\r\na"},
        {"WholeTable", "<table><tr><td>a</td><td>b</td></tr></table>", "\t\r\n\ta\tb"},
        {"OtherTagsGiveNothing", "<span><b>a</b><a href=\"u\">b</a><!-- c -->", "ab"},
        {"LessThanInsideTagDoesNotEndIt", "<a <br>x", "x"},
        {"FirstGreaterThanEndsTag", "<a title=\"1>0\">x", "0\">x"},
        {"StrayLessThanSwallowsToNextGreaterThan", "1 < 2 and 3 > 2", "1  2"},
        {"UnterminatedTagAtEndGivesItsBreak", "a<br", "a\r\n"},
    });
}

// Decimal and hexadecimal numbers follow different rules. Decimal gives a character for 32 to 126
// and a blank for 160; hexadecimal gives the byte itself for 1 to 255, so "&#x9;" is a tab and
// "&#9;" nothing. Larger codes must not be cut to a byte: 0x141 and 65601 would both turn into "A"
// (65). An "&" that starts no reference stays as text.
TEST(HtmlTextTest, References)
{
    expectCases({
        {"NamedReferences", "&nbsp;&lt;&gt;&amp;&quot;", " <>&\""},
        {"NamedCaseIgnored", "&AMP;&NbSp;&Quot;", "& \""},
        {"UnknownNameGivesNothing", "a&copy;b&eacute;c", "abc"},
        {"DecimalLetter", "&#65;&#0066;", "AB"},
        {"HexLetterAnyCase", "&#x41;&#X4a;&#x6B;", "AJk"},
        {"NoBreakSpaceDecimal", "a&#160;b", "a b"},
        {"HexGivesTheByteOfItsCode", "a&#xA0;&#xe9;&#x9;b", "a\xa0\xe9\tb"},
        {"PrintableBounds", "&#32;&#126;", " ~"},
        {"UnprintableDecimalCodesGiveNothing", "a&#9;&#10;&#127;&#233;&#0;b", "ab"},
        {"HexNulGivesNothing", "a&#x0;&#x00;b", "ab"},
        {"CodesAboveByteNotTruncated", "a&#x141;&#65601;&#x2019;b", "ab"},
        {"HugeNumberGivesNothing", "a&#99999999999999999999999;&#xffffffffffffffff41;b", "ab"},
        {"NumberWithOtherBytesGivesNothing", "a&#65x;&#x4G;&#;&#x;&#-1;b", "a&#-1;b"},
        {"ReferenceDecodedOnce", "&amp;lt;", "&lt;"},
        {"AmpersandBeforeBlankIsText", "Q & A", "Q & A"},
        {"AmpersandWithoutSemicolonIsText", "AT&T<b>x</b>", "AT&Tx"},
        {"AmpersandBeforeTagIsText", "&a<b>c", "&ac"},
        {"AmpersandBeforeAmpersand", "&&amp;", "&&"},
        {"AmpersandSemicolonIsText", "&;", "&;"},
        {"UnterminatedAtEndIsText", "a&amp", "a&amp"},
        {"TextAmpersandIsNotMarkup", "Q&A\nnext", "Q&A\nnext"},
    });
}

// Inside a script each "<" starts a new piece, and a piece ended by another "<" is not a closing
// tag. That is why "a<b) f();" does not hide the "</script>" behind it, and why "</script<br>"
// leaves the block open.
TEST(HtmlTextTest, ScriptBlocks)
{
    expectCases({
        {"ContentDropped", "a<script>var x = 1;</script>b", "ab"},
        {"AnyCaseAndAttributes", "<SCRIPT type=\"t\">x</Script >y", "y"},
        {"TagsInsideDropped", "<script>document.write('<p>a</p>');</script>b", "b"},
        {"LessThanBeforeClosingTag", "<script>if (a<b) f();</script>z", "z"},
        {"RunOfLessThan", "<script><<<</script>z", "z"},
        {"ShortClosingTagDoesNotClose", "<script>x</script<br>y", ""},
        {"NotClosingTagDoesNotClose", "<script>x</scrip>y", ""},
        {"EndOfInputCloses", "a<script>b<br>", "a"},
        {"UnterminatedOpeningTag", "a<script src=x", "a"},
        {"ClosingTagOutsideBlockIsOrdinary", "a</script>b", "ab"},
        {"ConversionGoesOnAfterBlock", "<script>x</script><br>y", "\r\ny"},
    });
}

TEST(HtmlTextTest, LengthLimits)
{
    // With "<" and ">" around it this makes 1024 bytes, exactly the limit; one more letter fails.
    // A piece that has not ended may hold 1023 bytes, since at 1024 there is no room left for its
    // end. "<script", 1017 blanks and ">" make 1025.
    const std::string name1022(1022, 'n');
    expectCases({
        {"TagOfLimitSize", "<" + name1022 + ">x", "x"},
        {"TagOverLimit", "<" + name1022 + "n>x", std::nullopt},
        {"UnterminatedTagBelowLimit", "x<" + name1022, "x"},
        {"UnterminatedTagAtLimit", "x<n" + name1022, std::nullopt},
        {"ReferenceOfLimitSize", "&" + name1022 + ";x", "x"},
        {"ReferenceOverLimit", "&n" + name1022 + ";x", std::nullopt},
        {"ReferenceRunAtLimitWithoutEnd", "&n" + name1022, std::nullopt},
        {"LongTextAfterAmpersand", "&" + std::string(4000, ' '), "&" + std::string(4000, ' ')},
        {"OpeningScriptTagOverLimit", "<script" + std::string(1017, ' ') + ">", std::nullopt},
        {"ScriptPieceOfLimitSize", "<script><" + name1022 + "></script>x", "x"},
        {"ScriptPieceCutAtLimit", "<script><n" + name1022 + "<</script>x", std::nullopt},
        {"ScriptPieceCutBelowLimit", "<script><" + name1022 + "<</script>x", "x"},
        {"ScriptTextOutsidePiecesUnlimited", "<script>" + std::string(4000, 'j') + "</script>x", "x"},
    });
}

// Without a stream the failure is told by the return value alone. The input is an unterminated tag
// of MAX_TAG_SIZE + 1 bytes.
TEST(HtmlTextTest, FailureWithoutErrorStream)
{
    EXPECT_EQ(htmlToText("<" + std::string(MAX_TAG_SIZE, 'a'), nullptr), std::nullopt);
}

// Every byte value once, in order: "<=>" is the one tag, the "&" before "'"
// is text, and the line breaks come before any markup.
std::string everyByteWithoutTag()
{
    std::string s;
    // b is an int because a one-byte counter would wrap after 255 and never reach 256.
    for (int b = 0; b < 256; ++b)
        if (b != '<' && b != '=' && b != '>')
            s += char(b);
    return s;
}

std::string everyByte()
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += char(b);
    return s;
}

TEST(HtmlTextTest, HostileInput)
{
    const std::size_t mega = 1 << 20;
    // Deep enough to exhaust the stack of a converter that called itself for each nested tag.
    const std::size_t deep = 100000;
    // A megabyte of "<" fails outside a script, where it is one endless tag, but passes inside
    // one, where each "<" cuts off the piece before it and no piece reaches the limit. Ampersands
    // likewise end one another and stay text. A NUL is an ordinary byte: "<b\0r>" is no break, but
    // "<br\0>" is one.
    expectCases({
        {"LessThanAtEnd", "abc<", "abc"},
        {"UnterminatedTag", "abc<b", "abc"},
        {"AmpersandAtEnd", "abc&", "abc&"},
        {"UnterminatedNumber", "abc&#6", "abc&#6"},
        {"NulInTags", "a\0<b\0r>\0<br\0>"s, "a\0\0\r\n"s},
        {"NulInReference", "&am\0p;"s, "&am\0p;"s},
        {"NulInScript", "<script>\0<\0/script>\0</script>\0"s, "\0"s},
        {"EveryByteValue", everyByte(), everyByteWithoutTag()},
        {"NonAsciiInMarkup", "\xc3\xa9<\xe8r>\xff&\xe9;&#\xb9;"s, "\xc3\xa9\xff&\xe9;&#\xb9;"s},
        {"MegabyteWithoutGreaterThan", "x<" + std::string(mega, 'a'), std::nullopt},
        {"MegabyteOfLessThan", std::string(mega, '<'), std::nullopt},
        {"MegabyteOfAmpersands", std::string(mega, '&'), std::string(mega, '&')},
        {"MegabyteOfGreaterThan", std::string(mega, '>'), std::string(mega, '>')},
        {"MegabyteInOpenScript", "<script>" + std::string(mega, 'a'), ""},
        {"MegabyteOfLessThanInScript", "<script>" + std::string(mega, '<') + ">x", ""},
        {"DeeplyNestedTags", repeat("<b>", deep) + "x" + repeat("</b>", deep), "x"},
        {"RepeatedBreaks", repeat("<br>", deep), repeat("\r\n", deep)},
        {"RepeatedScriptOpenings", repeat("<script>", deep) + "</script>x", "x"},
        {"RepeatedTagsInScript", "<script>" + repeat("<a>", deep) + "</script>x", "x"},
        {"RepeatedReferences", repeat("&amp;", deep), std::string(deep, '&')},
    });
}

} // namespace
} // namespace qm
