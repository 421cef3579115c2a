// Mail text made readable: transfer encodings, character sets, multipart
// bodies and encoded words in header texts.
#include "store/readable_text.h"

#include "store/utf8_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qm {
namespace {

using test::validUtf8;

// UTF-8 form of U+FFFD, the replacement character. The charset tests below build expected texts
// from it, and the corpus test checks that it is absent, since its presence would mean bytes read
// with the wrong character set.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// Decoding comes in two steps: the transfer encoding turns the body into bytes, then the charset
// turns those bytes into UTF-8. Encoding names match in either case, as the rows with
// "Quoted-Printable" and "BASE64" show.
TEST(ReadableBody, TransferEncodings)
{
    struct Row {
        const char *name;
        std::string body, contentType, encoding, text;
    };
    // Worked base64 case: "SGVsbG8gV" is nine sextets, 54 bits, which gives six whole bytes,
    // "Hello ", and the six bits left over are dropped. With a tenth sextet there are 60 bits, so
    // a seventh byte, "W", appears. In quoted-printable, CRLF is reduced to LF after decoding, so
    // "=0D=0A" ends up as one "\n". Literals such as "\x9F" "e" are split because a hex escape
    // would otherwise swallow the following "e".
    const Row rows[] = {
        // Quoted-printable (RFC 2045 6.7).
        {"soft breaks", "Now's the time =\r\nfor all folk to come=\n to the aid of their country.",
         "text/plain; charset=us-ascii", "quoted-printable",
         "Now's the time for all folk to come to the aid of their country."},
        {"hex either case", "=3D=3d=41=e9", "text/plain; charset=iso-8859-1", "Quoted-Printable", "==A\xC3\xA9"},
        {"bad = kept", "a=ZZb =4 c=", "text/plain", "quoted-printable", "a=ZZb =4 c"},
        {"soft break after blanks", "ab= \t\r\ncd", "text/plain", "quoted-printable", "abcd"},
        {"encoded line ends", "a=0D=0Ab=0Ac", "text/plain", "quoted-printable", "a\nb\nc"},
        {"utf-8 bytes", "caf=C3=A9", "text/plain; charset=utf-8", "quoted-printable", "caf\xC3\xA9"},
        // Base64.
        {"padded", "SGVsbG8=", "", "base64", "Hello"},
        {"unpadded", "SGVsbG8", "", "base64", "Hello"},
        {"lines and garbage", "SGV*sb\r\n G8g!d29y\nbGQ=\n", "", "BASE64", "Hello world"},
        {"truncated quantum", "SGVsbG8gV", "", "base64", "Hello "},
        {"two sextets", "SGVsbG8gV2", "", "base64", "Hello W"},
        {"base64 latin-1", "R3L832U=", "text/plain; charset=\"ISO-8859-1\"", "base64", "Gr\xC3\xBC\xC3\x9F" "e"},
        // Neither.
        {"none declared", "line one\r\nline two\r\n", "", "", "line one\nline two\n"},
        {"8bit", "caf\xC3\xA9\n", "text/plain; charset=utf-8", "8bit", "caf\xC3\xA9\n"},
        {"lone CR kept", "a\rb\r\n", "", "", "a\rb\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row name
    // tells which one failed.
    for (const Row &row : rows)
        EXPECT_EQ(readableBody(row.body, row.contentType, row.encoding), row.text) << row.name;
}

// The transfer encoding stays empty here, so the rows vary just the bytes and the declared type.
TEST(ReadableBody, CharsetsAndFallback)
{
    struct Row {
        const char *name;
        std::string body, contentType, text;
    };
    // Without a usable charset, lines are judged one at a time: "caf\xC3\xA9" is valid UTF-8 and
    // stays, while the next line's lone \xE9 is read as Latin-1. A declared utf-8 is taken at its
    // word instead, so a bad byte becomes U+FFFD. Double encoding, worked: the big5 bytes A4 E5
    // taken as Latin-1 characters and written as UTF-8 become C2 A4 C3 A5, which is undone before
    // the big5 conversion.
    const Row rows[] = {
        {"no charset, utf-8 and latin-1 lines", "caf\xC3\xA9\ncaf\xE9\n", "text/plain", "caf\xC3\xA9\ncaf\xC3\xA9\n"},
        {"us-ascii with 8-bit", "Gr\xFC\xDF" "e\n", "text/plain; charset=us-ascii", "Gr\xC3\xBC\xC3\x9F" "e\n"},
        {"unknown charset", "Gr\xFC\xDF" "e", "text/plain; charset=x-no-such-set", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"declared utf-8, bad byte", "a\xFF" "b", "text/plain; charset=UTF-8", "a\xEF\xBF\xBD" "b"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "text/plain; charset=koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"html", "<p>Gr&uuml;&#252;<br>&amp; caf\xE9</p>", "text/html; charset=iso-8859-1", "\nGr\n& caf\xC3\xA9"},
        {"html, charset from meta", "<meta charset=\"koi8-r\"><b>\xF0\xD2\xC9\xD7\xC5\xD4</b>", "text/html",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"text/x-patch is text", "+a line\n", "text/x-patch", "+a line\n"},
        // Double-encoded text (bytes read as ISO-8859-1 and written as UTF-8)
        // in a multibyte set is mended; in a one-byte set it is left alone.
        {"double-encoded big5", "\xC2\xA4\xC2\xA4\xC2\xA4\xC3\xA5\n", "text/plain; charset=big5",
         "\xE4\xB8\xAD\xE6\x96\x87\n"},
        {"big5 as it should be", "\xA4\xA4\xA4\xE5\n", "text/plain; charset=big5", "\xE4\xB8\xAD\xE6\x96\x87\n"},
        {"double-encoded latin-1 stays", "caf\xC3\x83\xC2\xA9", "text/plain; charset=iso-8859-1",
         "caf\xC3\x83\xC2\x83\xC3\x82\xC2\xA9"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readableBody(row.body, row.contentType, ""), row.text) << row.name;
}

// The outer body is split at its boundary, and the parts are decoded by their own headers, then
// joined into one text. Parts that aren't shown leave an "[Attachment: ...]" line with type, name
// and decoded size.
TEST(ReadableBody, Multipart)
{
    struct Row {
        const char *name;
        // Content type of the whole message; the boundary for the outermost split comes from here.
        std::string contentType;
        std::string body;
        std::string text;
    };
    // Sizes count decoded bytes: "JVBERi0x" is eight base64 characters, so 6 bytes. The line end
    // before a delimiter belongs to the delimiter, which is why "PK\n" counts 2 bytes. A filename
    // in Content-Disposition wins over the name in Content-Type. In an alternative, plain text
    // wins even when it comes after the HTML, unless it is blank. Digest parts without a type are
    // read as messages, showing From and Subject but not X-Other. Lacking a boundary parameter or
    // a matching boundary line, the body is shown as text.
    const Row rows[] = {
        {"text and attachment", "multipart/mixed; boundary=\"b 1\"",
         "preamble\r\n--b 1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n"
         "--b 1\r\nContent-Type: application/pdf;\r\n name=\"ignored.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0x\r\n--b 1--\r\nepilogue\r\n",
         "Gr\xC3\xBC\xC3\x9F" "e\n\n[Attachment: application/pdf, \"report.pdf\", 6 bytes]\n"},
        {"alternative prefers plain", "multipart/alternative; boundary=x",
         "--x\nContent-Type: text/html\n\n<b>rich</b>\n--x\nContent-Type: text/plain\n\nplain\n--x--\n", "plain\n"},
        {"alternative with blank plain", "multipart/alternative; boundary=x",
         "--x\n\n \n--x\nContent-Type: text/html\n\n<b>rich</b>\n--x--\n", "rich\n"},
        {"single part of another type", "application/octet-stream; name=a.bin", "AAAA",
         "[Attachment: application/octet-stream, \"a.bin\", 4 bytes]\n"},
        {"alternative with only html", "multipart/alternative; boundary=x",
         "--x\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
         "PGk+Y2Fmw6k8L2k+\n--x--\n",
         "caf\xC3\xA9\n"},
        {"nested, footer shown, image listed", "multipart/mixed; boundary=outer",
         "--outer\nContent-Type: multipart/alternative; boundary=\"inner\"\n\n"
         "--inner\nContent-Type: text/plain; charset=utf-8\n\nbody text\n"
         "--inner\nContent-Type: text/html\n\n<p>body html</p>\n--inner--\n"
         "--outer\nContent-Type: image/png; name==?utf-8?q?b=C3=A4r.png?=\n"
         "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
         "--outer\nContent-Type: application/zip\n\nPK\n"
         "--outer\nContent-Type: text/plain; charset=us-ascii\n\n___\nlist footer\n--outer--\n",
         "body text\n\n[Attachment: image/png, \"b\xC3\xA4r.png\", 8 bytes]\n"
         "[Attachment: application/zip, 2 bytes]\n\n___\nlist footer\n"},
        {"missing closing boundary", "multipart/mixed; boundary=z",
         "--z\n\nfirst\n--z\nContent-Type: text/plain\n\nlast, to the end\n",
         "first\n\nlast, to the end\n"},
        {"truncated base64 part", "multipart/mixed; boundary=z",
         "--z\nContent-Transfer-Encoding: base64\n\nSGVsbG8gV29y\nbG",
         "Hello Worl\n"},
        {"boundary compared exactly, trailing blanks allowed", "multipart/mixed; boundary=ab",
         "--abc\n--ab \t\n\none\n--abX\ntwo\n--ab-- \n",
         "one\n--abX\ntwo\n"},
        {"RFC 2231 names, one byte", "multipart/mixed; boundary=q",
         "--q\nContent-Type: application/octet-stream\n"
         "Content-Disposition: attachment; filename*=utf-8''%E2%82%AC%20rates.txt\n\nx\n"
         "--q\nContent-Type: application/octet-stream; name*0*=iso-8859-1''caf%E9; name*1=\".txt\"\n\n\n--q--\n",
         "[Attachment: application/octet-stream, \"\xE2\x82\xAC rates.txt\", 1 byte]\n"
         "[Attachment: application/octet-stream, \"caf\xC3\xA9.txt\", 0 bytes]\n"},
        {"text attachment listed, size with separators", "multipart/mixed; boundary=q",
         "--q\n\nsee log\n--q\nContent-Type: text/plain\nContent-Disposition: attachment; filename=log.txt\n\n"
             + std::string(12345, 'x') + "\n--q--\n",
         "see log\n\n[Attachment: text/plain, \"log.txt\", 12,345 bytes]\n"},
        {"digest parts are messages", "multipart/digest; boundary=d",
         "--d\n\nFrom: =?iso-8859-1?q?J=F6rg?= <j@example.org>\nSubject: first\nX-Other: x\n\nhello\n"
         "--d\nContent-Type: message/rfc822\n\nSubject: second\nContent-Type: text/plain; charset=koi8-r\n\n"
         "\xF0\xD2\xC9\xD7\xC5\xD4\n--d--\n",
         "From: J\xC3\xB6rg <j@example.org>\nSubject: first\n\nhello\n\nSubject: second\n\n"
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"},
        {"signed: text, signature listed", "multipart/signed; boundary=s; protocol=\"application/pgp-signature\"",
         "--s\nContent-Type: text/plain\n\nsigned text\n--s\nContent-Type: application/pgp-signature\n\nSIG\n--s--\n",
         "signed text\n\n[Attachment: application/pgp-signature, 3 bytes]\n"},
        {"no boundary parameter: text", "multipart/mixed", "--x\n\nbody\n", "--x\n\nbody\n"},
        {"no boundary line: text", "multipart/mixed; boundary=nowhere", "just text\n", "just text\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readableBody(row.body, row.contentType, ""), row.text) << row.name;
}

// Nesting is followed to a limit, so a hostile or broken message can't drive the recursion as deep
// as it likes. The test doesn't pin the limit itself, just that it lies below the 200 levels built
// here.
TEST(ReadableBody, DeepNestingIsBounded)
{
    std::string body;
    // Level i opens boundary b<i> and declares b<i+1> for its content: the first round writes
    // "--b0" with boundary=b1. The outer type passed below names b0, so the chain is unbroken from
    // the top down to b200.
    for (int i = 0; i < 200; ++i)
        body += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "\n\n";
    body += "--b200\n\ndeep text\n";
    const std::string text = readableBody(body, "multipart/mixed; boundary=b0", "");
    // The innermost text must not be reached, and the level where reading stops must still be
    // listed as an attachment, so the reader of the mail sees that something was left out.
    EXPECT_EQ(text.find("deep text"), std::string::npos);
    EXPECT_NE(text.find("[Attachment: multipart/mixed"), std::string::npos) << text;
}

// Covers both sides of the decoder: well-formed encoded words turn into text, and malformed ones
// come through literally, so nothing the sender wrote disappears.
TEST(ReadableHeader, EncodedWords)
{
    struct Row {
        std::string text, readable;
    };
    // White space between two encoded words is dropped whatever its length, but between a word and
    // plain text it stays. Neighbouring words have their bytes joined before conversion: "4oI="
    // gives E2 82 and "rA==" gives AC, which form the euro sign only together. Missing base64
    // padding is accepted, yet a stray "*" makes the word malformed, unlike in a body, where
    // garbage is skipped. Unfolding removes the line ends but keeps the blank or tab after them.
    const Row rows[] = {
        // RFC 2047, section 8.
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?=  b)", "(a  b)"},
        {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J\xC3\xB8rn Simonsen"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "Andr\xC3\xA9 Pirard"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
        // Case, language, a character split over two words, stateful sets.
        {"=?utf-8?b?w6k=?= =?UTF-8?q?=C3=A9?=", "\xC3\xA9\xC3\xA9"},
        {"=?US-ASCII*EN?Q?Keith_Moore?=", "Keith Moore"},
        {"=?UTF-8?B?4oI=?= =?utf-8?B?rA==?=", "\xE2\x82\xAC"},
        {"=?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=", "\xE3\x81\xA6\xE3\x81\x99\xE3\x81\xA8"},
        {"=?windows-1251?B?wPLo6u7iYQ==?=", "\xD0\x90\xD1\x82\xD0\xB8\xD0\xBA\xD0\xBE\xD0\xB2" "a"},
        {"Re:=?utf-8?q?caf=C3=A9?=s", "Re:caf\xC3\xA9s"},
        {"=?utf-8?b?w6k?=", "\xC3\xA9"},
        // Malformed words stay; the space after one stays.
        {"=?x-no-such-set?Q?abc?= =?utf-8?q?d?=", "=?x-no-such-set?Q?abc?= d"},
        {"=?utf-8?B?w6k*?=", "=?utf-8?B?w6k*?="},
        {"=?utf-8?B?w6kAA===?=", "=?utf-8?B?w6kAA===?="},
        {"=?utf-8?Q?abc", "=?utf-8?Q?abc"},
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"=?utf-8?Q?a b?=", "=?utf-8?Q?a b?="},
        {"a =? b ?= c", "a =? b ?= c"},
        {"=?utf-8/TRANSLIT?Q?x?=", "=?utf-8/TRANSLIT?Q?x?="},
        // Bytes outside words; folding.
        {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Gr\xC3\xBC\xC3\x9F" "e =?utf-8?q?x?=", "Gr\xC3\xBC\xC3\x9F" "e x"},
        {"a\r\n b\n\tc\r\n", "a b\tc"},
    };
    // The input text serves as the label here, since these rows have no name.
    for (const Row &row : rows)
        EXPECT_EQ(readableHeader(row.text), row.readable) << row.text;
}

TEST(ReadableHeader, BytesInTheDeclaredCharset)
{
    // Header bytes outside encoded words, read with the character set the
    // message declares for its text.
    struct Row {
        const char *name;
        // The charset is a hint: it may be empty, unknown or wrong for the bytes in the text, and
        // the call must still give a readable result.
        std::string text, charset, readable;
    };
    const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
    // Text that is already valid UTF-8 stays, unless undoing a double encoding gives valid text in
    // a declared multibyte set: C2 A4 C2 A4 C2 A4 C3 A5 goes back to A4 A4 A4 E5, which big5 reads
    // as the two characters above. Other bytes are tried in the declared set and, when that fails,
    // read as Latin-1. So \xFF\xFE in a big5 message gives two Latin-1 letters, and no U+FFFD as
    // it would in a body.
    const Row rows[] = {
        {"raw big5", "Re: \xA4\xA4\xA4\xE5", "big5", "Re: " + zhongwen},
        {"raw big5 without a declaration", "\xA4\xA4", "", "\xC2\xA4\xC2\xA4"},
        {"double-encoded big5", "Re: \xC2\xA4\xC2\xA4\xC2\xA4\xC3\xA5", "big5", "Re: " + zhongwen},
        {"double-encoded shift_jis", "\xC2\x93\xC3\xBA\xC2\x96{\xC2\x8C\xC3\xAA", "shift_jis",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"raw windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"utf-8 in a big5 message stays", "Caf\xC3\xA9 au lait", "big5", "Caf\xC3\xA9 au lait"},
        {"utf-8 in a latin-1 message stays", "\xC2\xA4", "iso-8859-1", "\xC2\xA4"},
        {"latin-1 in a utf-8 message", "Caf\xE9", "utf-8", "Caf\xC3\xA9"},
        {"not big5 after all", "\xFF\xFE", "big5", "\xC3\xBF\xC3\xBE"},
        {"unknown set", "Gr\xFC\xDF" "e", "x-no-such-set", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"beside an encoded word", "\xA4\xA4 =?utf-8?q?caf=C3=A9?= \xA4\xE5", "big5",
         "\xE4\xB8\xAD caf\xC3\xA9 \xE6\x96\x87"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readableHeader(row.text, row.charset), row.readable) << row.name;
    // This variant takes the whole Content-Type value and picks the charset out of it, here with
    // quotes around the name.
    EXPECT_EQ(readableMessageHeader("\xA4\xA4", "text/html; charset=\"big5\""), "\xE4\xB8\xAD");
    EXPECT_EQ(readableMessageHeader("plain", "text/html; charset=big5"), "plain");
}

// Exercises how a display name is freed of its quotes when the stored text may lack the opening
// one.
TEST(ReadableHeader, Senders)
{
    // Stored From texts (a leading double quote, then a leading "<",
    // dropped when the message was read) as a person reads them.
    struct Row {
        const char *name;
        // The content type supplies the charset for raw bytes in the name, as the latin-1 row
        // shows.
        std::string stored, contentType, shown;
    };
    const Row rows[] = {
        {"quoted name lost its opening quote", "Ann Example\" <ann@example.org>", "", "Ann Example <ann@example.org>"},
        {"quoted name without a blank before the address", "Ann\"<ann@example.org>", "", "Ann <ann@example.org>"},
        {"quoted name with a comma", "Example, Ann\" <ann@example.org>", "", "Example, Ann <ann@example.org>"},
        {"angle brackets inside the quoted name", "Ann <the cat>\" <ann@example.org>", "",
         "Ann <the cat> <ann@example.org>"},
        {"escaped quote and backslash", "Ann \\\"Cat\\\" O\\\\Brien\" <ann@example.org>", "",
         "Ann \"Cat\" O\\Brien <ann@example.org>"},
        {"quoted name kept its quotes", "\"Lists\" <owner@example.org>", "", "Lists <owner@example.org>"},
        {"quoted word inside an unquoted name", "Ann \"the Cat\" Example <ann@example.org>", "",
         "Ann the Cat Example <ann@example.org>"},
        {"encoded word inside the quotes", "=?utf-8?q?J=C3=B6rg_M=C3=BCller?=\" <jm@example.org>", "",
         "J\xC3\xB6rg M\xC3\xBCller <jm@example.org>"},
        {"raw latin-1 inside the quotes", "J\xF6rg\" <j@example.org>", "text/plain; charset=iso-8859-1",
         "J\xC3\xB6rg <j@example.org>"},
        {"address alone", "ann@example.org", "", "ann@example.org"},
        {"address alone lost its opening bracket", "ann@example.org>", "", "ann@example.org"},
        {"unquoted name", "Ann Example <ann@example.org>", "", "Ann Example <ann@example.org>"},
        {"comment name", "ann@example.org (Ann Example)", "", "ann@example.org (Ann Example)"},
        {"quotes inside a comment stay", "ann@example.org (\"Ann\")", "", "ann@example.org (\"Ann\")"},
        {"unbalanced quote stays", "Ann \"Example <ann@example.org>", "", "Ann \"Example <ann@example.org>"},
        {"quoted name without an address", "Ann Example\"", "", "Ann Example"},
        {"two quoted words, the first without its opening quote, stay", "Ann\" \"Cat\" <ann@example.org>", "",
         "Ann\" \"Cat\" <ann@example.org>"},
        {"empty", "", "", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readableSender(row.stored, row.contentType), row.shown) << row.name;
}

// Subjects are shown on one line, so white runs shrink to a single blank. This is stricter than
// readableHeader, which keeps a tab or a double blank.
TEST(ReadableHeader, SubjectsWithWhiteRuns)
{
    struct Row {
        const char *name;
        std::string stored, shown;
    };
    // The "=09" row fixes the order of work: the encoded word is decoded first and white space
    // collapsed afterwards, or the tab it carries would survive. A lone CR counts as white space
    // too.
    const Row rows[] = {
        {"tab of a fold", "Build cache\tmisses", "Build cache misses"},
        {"blanks and tabs", "Build \t  cache", "Build cache"},
        {"tab inside an encoded word", "=?utf-8?q?a=09b?=", "a b"},
        {"folded line end", "Build cache\r\n\tmisses", "Build cache misses"},
        {"fold with a lone CR", "Build cache\r\tmisses", "Build cache misses"},
        {"single blanks stay", "Build cache misses", "Build cache misses"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(readableSubject(row.stored, ""), row.shown) << row.name;
}

// The cheap test for whether a header has to be decoded at all: true when the text contains "=?"
// or a byte of 0x80 or above.
TEST(ReadableHeader, NeedsDecoding)
{
    // An "=" as the last character must not match, and "=" and "?" count only when adjacent. The
    // two longer rows put the high byte last, at index 15 and index 100, so a scan that stopped
    // short of the end would be caught.
    const std::pair<std::string, bool> rows[] = {
        {"", false},
        {"Plain subject = nothing?", false},
        {"x=", false},
        {"a=?b", true},
        {"=?", true},
        {"caf\xC3\xA9", true},
        {"fifteen ascii b\xE9", true},
        {std::string(100, 'a') + "\x80", true},
    };
    for (const auto &[text, needs] : rows)
        EXPECT_EQ(headerNeedsDecoding(text), needs) << text;
}

// Names are matched without regard to case, and quotes around a name or a language suffix such as
// "*en" are ignored.
TEST(ReadableCharsets, NamesAndAliases)
{
    struct Row {
        const char *charset;
        std::string bytes, text;
    };
    // The same character in two sets shows how they relate: EUC-JP writes A4 A2, and ISO-2022-JP
    // writes 24 22, the same pair without the high bits, between an escape that enters the
    // Japanese set and one that returns to ASCII. An 8-bit byte under us-ascii is read as Latin-1
    // instead of being replaced.
    const Row rows[] = {
        {"latin1", "\xE9", "\xC3\xA9"},
        {"ISO_8859-2", "\xB1", "\xC4\x85"},
        {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
        {"ISO-8859-16", "\xAA", "\xC8\x98"},
        {"iso-8859-8-i", "\xE0", "\xD7\x90"},
        {"cp1252", "\x80", "\xE2\x82\xAC"},
        {"Windows-1251", "\xC0", "\xD0\x90"},
        {"x-cp1250", "\xB9", "\xC4\x85"},
        {"koi8-u", "\xA4", "\xD1\x94"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        {"x-sjis", "\x82\xA0", "\xE3\x81\x82"},
        {"euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
        {"gb2312", "\xD6\xD0", "\xE4\xB8\xAD"},
        {"GBK", "\xD6\xD0", "\xE4\xB8\xAD"},
        {"GB18030", "\x81\x30\x81\x30", "\xC2\x80"},
        {"big5", "\xA4\xA4", "\xE4\xB8\xAD"},
        {"EUC-KR", "\xB0\xA1", "\xEA\xB0\x80"},
        {"ks_c_5601-1987", "\xB0\xA1", "\xEA\xB0\x80"},
        {"\"utf-8\"", "\xC3\xA9", "\xC3\xA9"},
        {"us-ascii", "caf\xE9", "caf\xC3\xA9"},
        {"utf-8*en", "x", "x"},
    };
    for (const Row &row : rows) {
        std::string out;
        EXPECT_TRUE(convertToUtf8(row.bytes, row.charset, out)) << row.charset;
        EXPECT_EQ(out, row.text) << row.charset;
    }
    // A refused charset returns false and must leave the output argument alone, so a caller can go
    // on to a fallback. An empty name is refused, and so is one with an iconv-style "//IGNORE"
    // suffix, which would otherwise change how bad bytes are treated.
    std::string untouched = "kept";
    EXPECT_FALSE(convertToUtf8("abc", "x-no-such-set", untouched));
    EXPECT_FALSE(convertToUtf8("abc", "", untouched));
    EXPECT_FALSE(convertToUtf8("abc", "UTF-8//IGNORE", untouched));
    EXPECT_EQ(untouched, "kept");
}

// Bad bytes don't make the conversion fail: it still returns true and marks the damage in the
// text. False is for a charset name that isn't accepted.
TEST(ReadableCharsets, InvalidSequencesBecomeReplacements)
{
    // A std::string, because the rows join it with literals by "+", which a string_view doesn't
    // offer.
    const std::string r(kFffd);
    struct Row {
        const char *charset;
        std::string bytes, text;
    };
    // One replacement stands for the longest start of a valid sequence, so E2 82 cut off at the
    // end gives one. ED A0 80 gives three, because A0 can't follow ED and the bytes are then
    // rejected singly. The byte after a broken lead is not swallowed: in "a\xC3(b" the "("
    // survives, as does the blank after a lone big5 lead byte.
    const Row rows[] = {
        {"utf-8", "a\xC3(b", "a" + r + "(b"},
        {"utf-8", "a\xE2\x82", "a" + r},
        {"utf-8", "\xC0\xAF", r + r},          // overlong
        {"utf-8", "\xED\xA0\x80", r + r + r}, // surrogate
        {"utf-8", "\xF4\x90\x80\x80" "z", r + r + r + r + "z"},
        {"Shift_JIS", "\x82\xA0\x82", "\xE3\x81\x82" + r},
        {"Shift_JIS", "\x82 x\xFF", r + " x" + r},
        {"big5", "\xA4\xA4\xA4 ", "\xE4\xB8\xAD" + r + " "},
        {"big5", "\xA4", r},
        {"GBK", "\xD6\xD0\xD6", "\xE4\xB8\xAD" + r},
        {"GBK", "\xFF\xFFok", r + r + "ok"},
        {"ISO-2022-JP", "\x1B$B$", r},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(Bok\x1B$B\x21", "\xE3\x81\x82ok" + r},
        {"windows-1252", "\x81", r},
    };
    for (const Row &row : rows) {
        std::string out;
        EXPECT_TRUE(convertToUtf8(row.bytes, row.charset, out)) << row.charset;
        EXPECT_EQ(out, row.text) << row.charset << " " << row.bytes;
    }
}

TEST(ReadableCharsets, EightBitTextLabelledIso2022Jp)
{
    // Text converted to EUC-JP on its way with the label left as it was.
    std::string out;
    // No escape sequence occurs, so a strict reading would reject the high bytes. Taken as EUC-JP,
    // A4 A2 and A4 A4 are two hiragana, and the ASCII "ok" is unaffected.
    EXPECT_TRUE(convertToUtf8("\xA4\xA2\xA4\xA4 ok", "iso-2022-jp", out));
    EXPECT_EQ(out, "\xE3\x81\x82\xE3\x81\x84 ok");
}

TEST(ReadableFallback, LineByLine)
{
    EXPECT_EQ(utf8OrLatin1(""), "");
    // Line ends pass through as they came, CRLF included; turning them into LF is left to
    // readableBody.
    EXPECT_EQ(utf8OrLatin1("\xC3\xA9\n\xE9\r\n\xC3\xA9"), "\xC3\xA9\n\xC3\xA9\r\n\xC3\xA9");
    // The choice is made for a whole line: the lone \xE9 makes the line invalid, so the correct C3
    // A9 earlier in it is also read as Latin-1 and becomes C3 83 C2 A9.
    EXPECT_EQ(utf8OrLatin1("ok \xC3\xA9 \xE9"), "ok \xC3\x83\xC2\xA9 \xC3\xA9");
}

// Real mail beside the repository (skipped where it is not).

struct Mail {
    // Raw bytes on either side of the first blank line; the blank line itself belongs to neither.
    std::string head, body;
};

// The value of the header field `lowerName` with folding undone, or empty.
std::string headerField(const std::string &head, std::string_view lowerName)
{
    std::istringstream lines(head);
    std::string line, value;
    bool in = false;
    while (std::getline(lines, line)) {
        // getline splits at LF and leaves the CR of a CRLF file on the line. Left there, it would
        // end up inside the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A continuation line is appended with its leading blank, so "text/html;" followed by "
        // charset=big5" becomes "text/html; charset=big5".
        if (in && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        // The first line that isn't a continuation ends the field, so when a field is repeated the
        // first one counts.
        if (in)
            break;
        const std::size_t colon = line.find(':');
        // A line without a colon gets an empty name, and the colon test below keeps it from
        // matching even an empty lowerName.
        std::string name = line.substr(0, colon == std::string::npos ? 0 : colon);
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char gives for 8-bit bytes. The field is lowered here but lowerName is not, so
        // callers must pass it in lower case.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (colon != std::string::npos && name == lowerName) {
            // The blank after the colon is kept, so values usually start with a space.
            value = line.substr(colon + 1);
            in = true;
        }
    }
    return value;
}

// Splits a stored mail at its first blank line. A file that can't be opened yields an empty head,
// which the corpus test asserts against.
Mail readMail(const std::filesystem::path &path)
{
    // Binary mode keeps CRLF as it is on platforms that translate line ends; the split below and
    // the line-end checks depend on it.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string all = content.str();
    const std::size_t lf = all.find("\n\n");
    const std::size_t crlf = all.find("\r\n\r\n");
    // Whichever blank line comes first wins. In "A: 1\r\n\r\nx\n\ny" the CRLF pair is at 4 and the
    // LF pair at 9, so the head is "A: 1" and the LF pair stays in the body.
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
        return {all.substr(0, crlf), all.substr(crlf + 4)};
    // With no blank line the whole file is the head and the body is empty.
    if (lf == std::string::npos)
        return {all, {}};
    return {all.substr(0, lf), all.substr(lf + 2)};
}

// The folder comes from the environment. Unset gives an empty path, which callers test before use,
// and the null check must come first because a path can't be built from a null pointer.
std::filesystem::path corpusFolder()
{
    const char *corpus = std::getenv("QUILLMERE_CORPUS");
    return corpus != nullptr ? std::filesystem::path(corpus) / "single" : std::filesystem::path();
}

TEST(ReadableCorpus, KnownWords)
{
    const std::filesystem::path folder = corpusFolder();
    // Skipping instead of failing lets the suite run on a machine without the mails.
    if (folder.empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no corpus";
    struct Row {
        const char *file;
        const char *field; // "body" or a header field
        std::string word;
    };
    const Row rows[] = {
        {"german-latin1-quoted-printable-1996-crlf.msg", "body", "Verf\xC3\xBCgung"},
        {"list-post-html-only-big5-base64.eml", "body", "\xE6\xB0\xB8\xE4\xB9\x85\xE7\xB6\xB2\xE5\x9D\x80"}, // 永久網址
        {"debian-list-post-gb2312-rfc2047.eml", "subject", "\xE7\xA1\xAC\xE7\xA2\x9F"},                    // 硬碟
        {"debian-list-post-gb2312-rfc2047.eml", "body", "\xE7\xA1\xAC\xE7\xA2\x9F"},
        {"freebsd-list-post-iso-2022-jp.eml", "body", "\xE5\xBF\x83\xE5\xBD\x93\xE3\x81\x9F\xE3\x82\x8A"},   // 心当たり
        {"date-year-3609-cp1251-qp-crlf.eml", "from", "\xD0\x90\xD1\x82\xD0\xB8\xD0\xBA\xD0\xBE\xD0\xB2"}, // Атиков
        {"date-year-3609-cp1251-qp-crlf.eml", "body", "believed to be clean.\n"},
        {"mailman-list-post-multipart-footer-latin1.eml", "body",
         "None the less, I will also post my question on the Poco forums."},
        // Headers never encoded: raw big5, and big5 double-encoded (its body too).
        {"list-post-html-only-big5-base64.eml", "subject", "\xE6\x96\xB0\xE7\x89\x87\xE5\x8F\x88\xE5\x88\xB0"}, // 新片又到
        {"html-only-big5-no-date-empty-cte-crlf.eml", "subject",
         "\xE5\xA4\xA7\xE5\xAE\xB6\xE8\xAA\xAA\xE8\x8B\xB1\xE8\xAA\x9E"}, // 大家說英語
        {"html-only-big5-no-date-empty-cte-crlf.eml", "body", "\xE5\xB7\xA5\xE5\x85\xB7\xE5\x88\x97"}, // 工具列
    };
    for (const Row &row : rows) {
        const Mail mail = readMail(folder / row.file);
        // ASSERT here, because with an empty head the checks that follow would say nothing useful
        // about decoding.
        ASSERT_FALSE(mail.head.empty()) << row.file;
        const std::string field = row.field;
        // The body goes through readableBody with both of its declaring fields. Other fields go
        // through readableMessageHeader, which needs the content type for bytes that were never
        // encoded.
        const std::string text = field == "body"
            ? readableBody(mail.body, headerField(mail.head, "content-type"),
                           headerField(mail.head, "content-transfer-encoding"))
            : readableMessageHeader(headerField(mail.head, field), headerField(mail.head, "content-type"));
        EXPECT_NE(text.find(row.word), std::string::npos) << row.file << ": " << text;
        // A known word can be right while the rest is damaged, so the text is also searched for
        // replacement characters and for leftover carriage returns.
        EXPECT_EQ(text.find(kFffd), std::string::npos) << row.file;
        EXPECT_EQ(text.find('\r'), std::string::npos) << row.file;
    }
    // The list footer part follows the text; the HTML alternative does not.
    const Mail footer = readMail(folder / "mailman-list-post-multipart-footer-latin1.eml");
    // The outer transfer encoding is passed as empty; the parts of a multipart body declare their
    // own.
    const std::string text = readableBody(footer.body, headerField(footer.head, "content-type"), "");
    const std::string tail = "\n\n_______________________________________________\nsqlite-dev mailing list\n";
    EXPECT_NE(text.find(tail), std::string::npos);
    EXPECT_EQ(text.find("<div"), std::string::npos);
}

// Mutated inputs: whatever comes in, valid UTF-8 comes out.
TEST(ReadableRobustness, MutatedInputsGiveUtf8)
{
    // Pairs of content type and body. They cover nested multiparts, stateful and multibyte sets,
    // split file names and texts that are already cut off, so a few edits reach many different
    // paths.
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"multipart/mixed; boundary=q",
         "--q\nContent-Type: text/plain; charset=iso-2022-jp\n\n\x1B$B$\"\x1B(B\n--q\nContent-Type: multipart/"
         "alternative; boundary=r\n\n--r\nContent-Type: text/html; charset=big5\nContent-Transfer-Encoding: base64\n\n"
         "PGI+pKQ8L2I+\n--r--\n--q\nContent-Type: message/rfc822\n\nSubject: =?utf-8?q?x?=\n\nbody\n"
         "--q\nContent-Type: image/gif; name*0*=utf-8''%E2%82; name*1*=%AC\n\nGIF\n--q--\n"},
        {"text/plain; charset=shift_jis", "\x82\xA0\x82\xA2 abc =?gbk?b?1tA=?= \x82"},
        {"text/plain; charset=utf-8", "=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?= caf\xC3\xA9 =E9=\n"},
        {"multipart/digest; boundary=d", "--d\n\nFrom: =?euc-kr?b?sKE=?=\n\n\xB0\xA1\n--d"},
    };
    // The corpus adds real mails when present. That changes the number of seeds, so a given round
    // number then picks a different input.
    const std::filesystem::path folder = corpusFolder();
    if (!folder.empty() && std::filesystem::is_directory(folder)) {
        for (const char *file : {"debian-list-post-gb2312-rfc2047.eml", "freebsd-list-post-iso-2022-jp.eml",
                                 "date-year-3609-cp1251-qp-crlf.eml", "list-post-html-only-big5-base64.eml"}) {
            const Mail mail = readMail(folder / file);
            // Cutting at 1500 bytes keeps the rounds quick and often ends in the middle of a part
            // or an encoded run, which is a useful input in itself.
            seeds.emplace_back(headerField(mail.head, "content-type"), mail.body.substr(0, 1500));
        }
    }
    const char *encodings[] = {"", "base64", "quoted-printable", "7bit"};
    const char *charsets[] = {"utf-8", "iso-2022-jp", "gb18030", "big5", "shift_jis", "euc-kr", "utf-16", "utf-7"};
    // A fixed seed makes a failing round repeatable with the same build and the same seeds.
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; ++round) {
        const auto &[type, seed] = seeds[random() % seeds.size()];
        // Copies, so the edits of one round don't carry over into the seeds of the next.
        std::string body = seed;
        std::string contentType = type;
        const int edits = 1 + static_cast<int>(random() % 8);
        // The emptiness check guards the modulo by body.size() below, since a truncation at 0
        // leaves nothing to edit.
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const std::size_t at = random() % body.size();
            switch (random() % 5) {
            case 0: body[at] = static_cast<char>(random()); break;
            // A count that runs past the end is clamped by erase, as it is by substr in the next
            // case.
            case 1: body.erase(at, random() % 16); break;
            // substr makes a copy, so inserting a piece of the body into itself is well defined.
            case 2: body.insert(at, body.substr(random() % body.size(), random() % 32)); break;
            // The literal holds six characters, and index 6 is its terminating NUL, so zero bytes
            // are inserted as well. The others are characters with meaning to the decoders:
            // encoded-word marks, ESC, line ends and the boundary dash.
            case 3: body.insert(at, std::string(1 + random() % 3, "=?\x1B\n-\r"[random() % 7])); break;
            default: body.resize(at); break;
            }
        }
        // Every fourth round drops the seed's type for plain text in a random set, so bodies meet
        // charsets they were not written in, utf-16 and utf-7 among them.
        if (round % 4 == 0)
            contentType = "text/plain; charset=" + std::string(charsets[random() % std::size(charsets)]);
        const std::string text = readableBody(body, contentType, encodings[random() % std::size(encodings)]);
        // Stops at the first bad round and prints the input through PrintToString, which escapes
        // control and 8-bit bytes so the case can be copied.
        ASSERT_TRUE(validUtf8(text)) << "round " << round << "\n" << contentType << "\n" << testing::PrintToString(body) << "\n" << testing::PrintToString(text);
        // The same bytes also serve as a header text. Cutting at 300 may split a character or an
        // encoded word, and the result must still be valid UTF-8.
        const std::string header = readableHeader(body.substr(0, 300));
        ASSERT_TRUE(validUtf8(header)) << "round " << round;
    }
}

} // namespace
} // namespace qm
