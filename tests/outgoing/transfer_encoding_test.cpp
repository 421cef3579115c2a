/*
 * Checks how outgoing bytes are made fit for a seven-bit path: base64(), quotedPrintable() and
 * sevenBitBody(), which applies quoted-printable to the body of a whole message and makes its
 * header say so. Each quoted-printable row is also decoded again, so encoder and decoder are held
 * to the same rules.
 */
#include "outgoing/transfer_encoding.h"

#include <gtest/gtest.h>

#include "store/digest_layout.h"

namespace qm {
namespace {

TEST(TransferEncoding, Base64)
{
    // One byte left over gives "==", two give "=", three give no padding. The last row needs its
    // explicit length because it begins with NUL.
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto &[bytes, encoded] : rows)
        EXPECT_EQ(base64(bytes), encoded) << encoded;
}

// Lines that each need one of the encoder's rules, read back by the
// program's own decoder.
TEST(TransferEncoding, QuotedPrintableReadsBack)
{
    // An encoded line has at most 76 characters with the "=" of a soft break, so 75 x's fit. After
    // 74 x's, "=E9" would end at 77, so it moves down whole. A dot that a soft break brings to a
    // line start becomes "=2E", while one that began its line in the body stays.
    const struct {
        const char *name;
        std::string body;
        std::string encoded;
    } rows[] = {
        {"plain text stays", "plain text\r\n", "plain text\r\n"},
        {"eight-bit bytes and equals signs", "\xc3\xa9=\r\n", "=C3=A9=3D\r\n"},
        {"blank and tab at a line's end", "a \r\nb\t\r\nc d\r\n", "a=20\r\nb=09\r\nc d\r\n"},
        {"bare CR and LF inside a line", "a\rb\nc\r\n", "a=0Db=0Ac\r\n"},
        {"a stuffed dot begins its line", "..\r\n.x\r\n", "..\r\n.x\r\n"},
        {"long line broken softly", std::string(80, 'x') + "\r\n",
         std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
        {"dot after a soft break escaped", std::string(75, 'x') + ".y\r\n",
         std::string(75, 'x') + "=\r\n=2Ey\r\n"},
        {"escape never split by a soft break", std::string(74, 'x') + "\xe9\r\n",
         std::string(74, 'x') + "=\r\n=E9\r\n"},
        {"last line without line end", "a\r\nend ", "a\r\nend=20"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(quotedPrintable(row.body), row.encoded) << row.name;
        EXPECT_EQ(layout::decodeTransfer("quoted-printable", row.encoded), row.body) << row.name;
    }
}

TEST(TransferEncoding, SevenBitBody)
{
    // Only an eight-bit byte after the first empty line causes a change; such bytes in the header
    // neither count nor get encoded. The first Content-Transfer-Encoding field is replaced in
    // place with its folded lines, a second one is dropped, and a missing one goes in just before
    // the empty line. The seven-bit row keeps even its "=" and the blank at the line's end, which
    // encoding would have changed.
    const struct {
        const char *name;
        std::string message;
        std::string sent;
    } rows[] = {
        {"8bit field replaced, other fields kept in place",
         "From: a\r\nContent-Transfer-Encoding: 8bit\r\nSubject: s\r\n\r\n\xe9\r\n",
         "From: a\r\nContent-Transfer-Encoding: quoted-printable\r\nSubject: s\r\n\r\n=E9\r\n"},
        {"field name in any case, blank before the colon",
         "CONTENT-transfer-Encoding : 8BIT\r\n\r\n\xe9\r\n",
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E9\r\n"},
        {"folded field replaced whole", "A: 1\r\nContent-Transfer-Encoding:\r\n\t8bit\r\n (x)\r\nB: 2\r\n\r\n\xe9",
         "A: 1\r\nContent-Transfer-Encoding: quoted-printable\r\nB: 2\r\n\r\n=E9"},
        {"missing field added at the end of the header", "A: 1\r\nB: 2\r\n\r\n\xe9\r\n",
         "A: 1\r\nB: 2\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E9\r\n"},
        {"second field dropped", "Content-Transfer-Encoding: 8bit\r\nContent-Transfer-Encoding: binary\r\n\r\n\xe9",
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E9"},
        {"longer field name left alone", "Content-Transfer-Encodings: x\r\n\r\n\xe9",
         "Content-Transfer-Encodings: x\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E9"},
        {"no header at all", "\r\n\xe9\r\n", "Content-Transfer-Encoding: quoted-printable\r\n\r\n=E9\r\n"},
        {"eight-bit header bytes stay", "Subject: \xe9\r\n\r\n\xe9\r\n",
         "Subject: \xe9\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=E9\r\n"},
        {"seven-bit body unchanged", "Subject: \xe9\r\nContent-Transfer-Encoding: 8bit\r\n\r\na=b \r\n",
         "Subject: \xe9\r\nContent-Transfer-Encoding: 8bit\r\n\r\na=b \r\n"},
        {"no empty line: all header, unchanged", "Subject: \xe9\r\nX: \xe9\r\n", "Subject: \xe9\r\nX: \xe9\r\n"},
        {"empty message unchanged", "", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(sevenBitBody(row.message), row.sent) << row.name;
}

} // namespace
} // namespace qm
