// The helpers the digest splitters share: line pieces, header blocks,
// parameters and transfer decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/digest_layout.h"

namespace qm {
namespace {

using layout::HeaderField;
using namespace std::string_literals;

// Pieces of `bytes` as the text of each, with the named text's length.
struct Pieces {
    // The section works on the two members above it: text appended through it shows up as new
    // entries in lines. It is declared last so that both exist when it is set up.
    std::string text;
    std::vector<layout::Line> lines;
    layout::Section section{text, lines};

    explicit Pieces(std::string_view bytes) { layout::appendText(section, bytes); }

    // Reads the header that starts at piece first, with all the remaining pieces on offer. If end
    // is given it receives the index of the piece after the block; it counts pieces, so a long
    // line moves it by more than one.
    std::vector<HeaderField> header(std::size_t first, std::size_t *end = nullptr) const
    {
        std::vector<HeaderField> fields;
        const std::size_t after = layout::readHeaderBlock(section, {first, lines.size()}, fields);
        if (end != nullptr)
            *end = after;
        return fields;
    }
};

TEST(DigestLayout, ParameterOf)
{
    struct Row {
        const char *value;
        const char *name;
        const char *parameter;
    };
    // The rows fix these rules: names match in either case but only as a whole, so xboundary is no
    // match; a backslash in quotes keeps the next character; a semicolon in quotes separates
    // nothing; an unclosed quote runs to the end; a name without "=" gives an empty value.
    const Row rows[] = {
        {R"(multipart/mixed; boundary="a\"b\\c")", "boundary", R"(a"b\c)"},
        {"multipart/mixed; boundary=xyz; charset=us-ascii", "boundary", "xyz"},
        {"multipart/digest; boundary=1;", "boundary", "1"},
        {"multipart/mixed; charset=us-ascii; BOUNDARY=last", "boundary", "last"},
        {R"(multipart/mixed; name="a;boundary=evil"; boundary=good)", "boundary", "good"},
        {R"(multipart/mixed; boundary = "spaced out" ; x=y)", "boundary", "spaced out"},
        {"multipart/mixed; xboundary=no", "boundary", ""},
        {"multipart/mixed; boundary", "boundary", ""},
        {"multipart/mixed", "boundary", ""},
        {R"(multipart/mixed; boundary="unclosed)", "boundary", "unclosed"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(layout::parameterOf(row.value, row.name), row.parameter);
    }
}

TEST(DigestLayout, FoldedContentTypeReadsAsOneValue)
{
    // The tab fold lies between the type and its parameter, so the boundary is found only if both
    // lines are joined first. The blank inside the quoted boundary has to survive.
    const Pieces pieces("Content-Type: Multipart/Digest;\n"
                        "\tboundary=\"----- =_aaaaaaaaaa0\"\n"
                        "Subject: x\n\nbody\n");
    const std::vector<HeaderField> fields = pieces.header(0);
    const HeaderField *type = layout::findField(fields, "content-type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(layout::mediaTypeOf(type->value), "multipart/digest");
    EXPECT_EQ(layout::parameterOf(type->value, "boundary"), "----- =_aaaaaaaaaa0");
}

TEST(DigestLayout, DecodeTransfer)
{
    struct Row {
        const char *name;
        const char *encoding;
        std::string text;
        std::string decoded;
    };
    // Base64 skips foreign characters and line ends and stops at the padding, so AAAA after "bGQ="
    // adds nothing. A lone last Q carries six bits, less than a byte, and is dropped. In
    // quoted-printable a soft break may have blanks after its "=".
    const Row rows[] = {
        {"base64 across lines, with garbage", "base64", "SGVs\nbG8*gd2\r\n9y bGQ=\nAAAA", "Hello world"},
        {"base64 without padding", "BASE64", "SGk", "Hi"},
        {"base64 with a lone last character", "base64", "SGkh\nQ", "Hi!"},
        {"base64 of nothing but garbage", "base64", "!!!\x01\xff\n", ""},
        {"printable codes and soft breaks", "quoted-printable", "a=3Db=\nc= \t\r\nd=C3=a9\n", "a=bcd\xC3\xA9\n"},
        {"printable bad codes stay", "quoted-printable", "=XY=4", "=XY=4"},
        {"printable trailing equals", "quoted-printable", "end=", "end"},
        {"other encodings unchanged", " 8bit ", "=3D\n", "=3D\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(layout::decodeTransfer(row.encoding, row.text), row.decoded);
    }
}

TEST(DigestLayout, AppendTextCutsLinesAsTheParser)
{
    Pieces pieces("first\r\n");
    const std::string longLine(300, 'x');
    // The s suffix keeps the literal whole past its NUL character; as a plain C string it would
    // end at "ta".
    const std::size_t first = layout::appendText(pieces.section, longLine + "\nta\0il \t\r\nlast"s);
    // The result is the index of the first piece added; "first" already holds index 0.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(pieces.section.raw(0), "first\n");

    struct Expected {
        std::string raw;
        std::string named;
    };
    // The 300 characters become pieces of 254 and 46, and only the second has the line end. NUL
    // and CR vanish from the raw text, while the named text also loses trailing blanks and the
    // line end.
    const std::vector<Expected> expected = {
        {"first\n", "first"},
        {std::string(254, 'x'), std::string(254, 'x')},
        {std::string(46, 'x') + "\n", std::string(46, 'x')},
        {"tail \t\n", "tail"},
        {"last", "last"},
    };
    ASSERT_EQ(pieces.lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces.section.raw(i), expected[i].raw);
        EXPECT_EQ(pieces.section.named(i), expected[i].named);
    }
}

TEST(DigestLayout, ReadHeaderBlock)
{
    // Folded values joined by single spaces; the block ends past its empty
    // line.
    std::size_t end = 0;
    const Pieces folded("Subject: one\n   two\n\tthree  \nX-Empty:\nFrom: a@b\n\nFrom: body\n");
    std::vector<HeaderField> fields = folded.header(0, &end);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "subject");
    EXPECT_EQ(fields[0].value, "one two three");
    EXPECT_EQ(fields[1].value, "");
    EXPECT_EQ(layout::findField(fields, "from")->value, "a@b");
    EXPECT_EQ(end, 6u);

    // A line that is no header ends the block there; an empty part header
    // is one empty line.
    const Pieces stopped("Message: 1\nnot a header\nDate: later\n");
    // The line that stops the block is not consumed, so the end is its own index 1. In the next
    // case the end is also 1, but because the empty line at 0 was consumed.
    EXPECT_EQ(stopped.header(0, &end).size(), 1u);
    EXPECT_EQ(end, 1u);
    const Pieces emptyHeader("\nFrom: body\n");
    EXPECT_TRUE(emptyHeader.header(0, &end).empty());
    EXPECT_EQ(end, 1u);

    // A line longer than a piece is read whole, also where a piece ends in
    // a blank, on the field's own line and on a continuation line.
    const std::string ownLine = std::string(244, 'a') + " tail " + std::string(300, 'b');
    const std::string continued = std::string(252, 'c') + " tail";
    const std::pair<std::string, std::string> longOnes[] = {
        {"Subject: " + ownLine + "\n", ownLine},
        {"Subject: x\n " + continued + "\n", "x " + continued},
    };
    for (const auto &[header, value] : longOnes) {
        const Pieces longLine(header + "\nbody\n");
        fields = longLine.header(0, &end);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].value, value);
        // The end is checked by the text found there, since its number depends on how many pieces
        // the long line was cut into.
        EXPECT_EQ(longLine.section.raw(end), "body\n");
    }
}

} // namespace
} // namespace qm
