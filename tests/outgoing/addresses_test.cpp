/*
 * Drives the address parser with tables of literal entries, then with generated ones, and compares
 * the lists, faults and rendered forms that come back. Accepted entries are followed from the
 * parsed name and address to the two texts made from them, one for a header line and one as a
 * person would type it. Rejected entries must give a particular fault together with the member
 * that caused it, and the addresses read before that member are kept. The last table covers the
 * lenient reading of a From text, which still yields a name or an address from input the strict
 * parser refuses.
 */
#include "outgoing/addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qm::AddressFault;
using qm::AddressList;
using qm::MailAddress;

// What one parsed address must give. Header and typed text are kept apart because they differ for
// a bare address, which gains angle brackets only in the header, and for a name with bytes above
// 127, which is encoded only there.
struct Expected {
    // The name after unquoting and folding of blanks; empty when the entry gives none, as for a
    // bare address.
    std::string name;
    std::string address;
    std::string header; // headerForm
    std::string typed;  // typedForm
};

TEST(AddressList, FormsPeopleWrite)
{
    struct Row {
        const char *name;
        std::string entry;
        // One element for each address in entry order. It is empty for entries that hold only
        // blanks and commas, which parse without a fault.
        std::vector<Expected> expected;
    };
    // The name decides the quoting: a comma, dot, @, parenthesis or leading "=?" forces quotes,
    // while the apostrophe and hyphen of O'Brien-Smith do not. Names come from the phrase before
    // the brackets or from a comment after a bare address; a comment inside the phrase is dropped,
    // so "Ann (home) Lee" becomes "Ann Lee". Commas separate only outside quotes and comments.
    const Row rows[] = {
        {"bare address", "ann@example.org", {{"", "ann@example.org", "<ann@example.org>", "ann@example.org"}}},
        {"angle brackets only", " <ann@example.org> ", {{"", "ann@example.org", "<ann@example.org>", "ann@example.org"}}},
        {"name and address", "Ann Lee <ann@example.org>",
         {{"Ann Lee", "ann@example.org", "Ann Lee <ann@example.org>", "Ann Lee <ann@example.org>"}}},
        {"blanks in the name and the brackets folded", "  Ann \t Lee<  ann@example.org >",
         {{"Ann Lee", "ann@example.org", "Ann Lee <ann@example.org>", "Ann Lee <ann@example.org>"}}},
        {"quoted name with a comma", "\"Lee, Ann\" <lee@example.org>",
         {{"Lee, Ann", "lee@example.org", "\"Lee, Ann\" <lee@example.org>", "\"Lee, Ann\" <lee@example.org>"}}},
        {"escaped quote and backslash in a quoted name", R"("Ann \"Q\" \\ Lee" <a@x.org>)",
         {{R"(Ann "Q" \ Lee)", "a@x.org", R"("Ann \"Q\" \\ Lee" <a@x.org>)", R"("Ann \"Q\" \\ Lee" <a@x.org>)"}}},
        {"comment after the address names the person", "ann@example.org (Ann Lee)",
         {{"Ann Lee", "ann@example.org", "Ann Lee <ann@example.org>", "Ann Lee <ann@example.org>"}}},
        {"nested comment kept in the name", "a@x.org (Ann (work))",
         {{"Ann (work)", "a@x.org", "\"Ann (work)\" <a@x.org>", "\"Ann (work)\" <a@x.org>"}}},
        {"comment in the phrase dropped", "Ann (home) Lee <a@x.org>",
         {{"Ann Lee", "a@x.org", "Ann Lee <a@x.org>", "Ann Lee <a@x.org>"}}},
        {"comma in a comment does not separate", "a@x.org (Lee, Ann)",
         {{"Lee, Ann", "a@x.org", "\"Lee, Ann\" <a@x.org>", "\"Lee, Ann\" <a@x.org>"}}},
        {"several in one entry, empty members skipped", ", a@x.org, Bo <b@y.org> ,,\t\"Ek, C\" <c@z.org>,",
         {{"", "a@x.org", "<a@x.org>", "a@x.org"},
          {"Bo", "b@y.org", "Bo <b@y.org>", "Bo <b@y.org>"},
          {"Ek, C", "c@z.org", "\"Ek, C\" <c@z.org>", "\"Ek, C\" <c@z.org>"}}},
        {"dotted name quoted in the header", "Dr. Ann <a@x.org>",
         {{"Dr. Ann", "a@x.org", "\"Dr. Ann\" <a@x.org>", "\"Dr. Ann\" <a@x.org>"}}},
        {"address used as the name", "ann@x.org <ann@x.org>",
         {{"ann@x.org", "ann@x.org", "\"ann@x.org\" <ann@x.org>", "\"ann@x.org\" <ann@x.org>"}}},
        {"atom characters need no quotes", "O'Brien-Smith <o@x.org>",
         {{"O'Brien-Smith", "o@x.org", "O'Brien-Smith <o@x.org>", "O'Brien-Smith <o@x.org>"}}},
        {"a name like an encoded word is quoted", "=?utf-8?q?x?= <a@x.org>",
         {{"=?utf-8?q?x?=", "a@x.org", "\"=?utf-8?q?x?=\" <a@x.org>", "\"=?utf-8?q?x?=\" <a@x.org>"}}},
        {"UTF-8 name encoded in the header only", "J\xC3\xBCrgen M\xC3\xBCller <jm@x.de>",
         {{"J\xC3\xBCrgen M\xC3\xBCller", "jm@x.de", "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <jm@x.de>",
           "J\xC3\xBCrgen M\xC3\xBCller <jm@x.de>"}}},
        {"UTF-8 name in a quoted string", "\"M\xC3\xBCller, J\" <jm@x.de>",
         {{"M\xC3\xBCller, J", "jm@x.de", "=?UTF-8?B?TcO8bGxlciwgSg==?= <jm@x.de>",
           "\"M\xC3\xBCller, J\" <jm@x.de>"}}},
        {"quoted local part kept with its quotes", "\"john smith\"@x.org",
         {{"", "\"john smith\"@x.org", "<\"john smith\"@x.org>", "\"john smith\"@x.org"}}},
        {"domain literal", "a@[127.0.0.1]", {{"", "a@[127.0.0.1]", "<a@[127.0.0.1]>", "a@[127.0.0.1]"}}},
        {"atom characters in the local part", "a.b+list!x@sub-1.x_y.org",
         {{"", "a.b+list!x@sub-1.x_y.org", "<a.b+list!x@sub-1.x_y.org>", "a.b+list!x@sub-1.x_y.org"}}},
        {"nothing but blanks and commas", " , ,\t,", {}},
        {"empty entry", "", {}},
    };
    for (const Row &row : rows) {
        const AddressList list = qm::parseAddressList(row.entry);
        EXPECT_EQ(list.fault, AddressFault::None) << row.name << ": " << qm::addressFaultText(list);
        // Must stay an ASSERT: the loop below indexes the parsed list by the expected count, so a
        // shorter list would be read past its end. A mismatch here ends the whole test, leaving
        // the later rows unchecked.
        ASSERT_EQ(list.addresses.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            const MailAddress &got = list.addresses[i];
            const Expected &want = row.expected[i];
            EXPECT_EQ(got.name, want.name) << row.name << " #" << i;
            EXPECT_EQ(got.address, want.address) << row.name << " #" << i;
            EXPECT_EQ(qm::headerForm(got), want.header) << row.name << " #" << i;
            EXPECT_EQ(qm::typedForm(got), want.typed) << row.name << " #" << i;
        }
    }
}

TEST(AddressList, InvalidOnesNamedWithTheReason)
{
    struct Row {
        const char *name;
        // A std::string rather than a char pointer, so that the NUL row can pass its length of 8
        // and keep the bytes after the NUL.
        std::string entry;
        AddressFault fault;
        // The member at fault, not the whole entry: ", bad ," gives "bad". Line ends and control
        // characters are replaced one for one by blanks, so CR LF shows as two, and blanks at the
        // ends are trimmed, which is why the trailing escape character leaves no trace.
        std::string faulty;
    };
    const Row rows[] = {
        {"no @", "ann.example.org", AddressFault::NoAt, "ann.example.org"},
        {"a name alone", "Ann Lee", AddressFault::NoAt, "Ann Lee"},
        {"empty brackets", "Ann <>", AddressFault::NoAt, "Ann <>"},
        {"an @ only in a quoted local part", "\"a@b\"", AddressFault::NoAt, "\"a@b\""},
        {"nothing before the @", "@example.org", AddressFault::EmptyLocalPart, "@example.org"},
        {"nothing after the @", "Ann <ann@>", AddressFault::EmptyDomain, "Ann <ann@>"},
        {"two @", "a@b@c.org", AddressFault::SeveralAts, "a@b@c.org"},
        {"unclosed <", "Ann <ann@x.org", AddressFault::UnbalancedAngle, "Ann <ann@x.org"},
        {"stray >", "ann@x.org>", AddressFault::UnbalancedAngle, "ann@x.org>"},
        {"brackets the wrong way round", "Ann >ann@x.org<", AddressFault::UnbalancedAngle, "Ann >ann@x.org<"},
        {"two pairs of brackets", "<a@x.org> <b@x.org>", AddressFault::Garbled, "<a@x.org> <b@x.org>"},
        {"unclosed quote takes the rest of the entry", "b@y.org, \"Lee, Ann <lee@x.org>, c@z.org",
         AddressFault::UnclosedQuote, "\"Lee, Ann <lee@x.org>, c@z.org"},
        {"unclosed comment", "a@x.org (Ann", AddressFault::UnbalancedComment, "a@x.org (Ann"},
        {"stray )", "a@x.org Ann)", AddressFault::UnbalancedComment, "a@x.org Ann)"},
        {"CR LF shown as blanks", "a@x.org\r\nBcc: b@y.org", AddressFault::LineBreak, "a@x.org  Bcc: b@y.org"},
        {"lone LF inside a quoted name", "\"Ann\nLee\" <a@x.org>", AddressFault::LineBreak, "\"Ann Lee\" <a@x.org>"},
        {"NUL", std::string("a@x\0.org", 8), AddressFault::ControlCharacter, "a@x .org"},
        {"escape character", "a@x.org\x1b", AddressFault::ControlCharacter, "a@x.org"},
        {"DEL", "Ann\x7f <a@x.org>", AddressFault::ControlCharacter, "Ann  <a@x.org>"},
        {"8-bit local part", "j\xC3\xBCrgen@x.de", AddressFault::EightBitAddress, "j\xC3\xBCrgen@x.de"},
        {"8-bit domain", "J <j@ex\xC3\xA4mple.de>", AddressFault::EightBitAddress, "J <j@ex\xC3\xA4mple.de>"},
        {"8-bit quoted local part", "\"j\xC3\xBC\"@x.de", AddressFault::EightBitAddress, "\"j\xC3\xBC\"@x.de"},
        {"a name without brackets", "Ann Lee ann@x.org", AddressFault::Garbled, "Ann Lee ann@x.org"},
        {"two addresses without a comma", "a@x.org b@y.org", AddressFault::Garbled, "a@x.org b@y.org"},
        {"text after the brackets", "Ann <a@x.org> Lee", AddressFault::Garbled, "Ann <a@x.org> Lee"},
        {"a special in the local part", "a[b@x.org", AddressFault::Garbled, "a[b@x.org"},
        {"empty label", "a@x..org", AddressFault::BadDomain, "a@x..org"},
        {"leading dot in the domain", "a@.x.org", AddressFault::BadDomain, "a@.x.org"},
        {"trailing dot in the domain", "a@x.org.", AddressFault::BadDomain, "a@x.org."},
        {"a special in the domain", "a@x!y.org", AddressFault::BadDomain, "a@x!y.org"},
        {"unclosed domain literal", "a@[127.0.0.1", AddressFault::BadDomain, "a@[127.0.0.1"},
        {"the first fault after good ones", "a@x.org, bad , c@y.org", AddressFault::NoAt, "bad"},
    };
    for (const Row &row : rows) {
        const AddressList list = qm::parseAddressList(row.entry);
        EXPECT_EQ(list.fault, row.fault) << row.name << ": " << qm::addressFaultReason(list.fault);
        EXPECT_EQ(list.faulty, row.faulty) << row.name;
    }
    // The full sentence is compared, for two of the faults, because it combines the faulty text
    // with the reason; the table above checks only the fault and the text.
    EXPECT_EQ(qm::addressFaultText(qm::parseAddressList("ann.example.org")),
              "The address \"ann.example.org\" is not valid: it has no \"@\".");
    EXPECT_EQ(qm::addressFaultText(qm::parseAddressList("Ann <a@x.org")),
              "The address \"Ann <a@x.org\" is not valid: its \"<\" and \">\" do not pair up.");
    const AddressList partly = qm::parseAddressList("a@x.org, bad, c@y.org");
    ASSERT_EQ(partly.addresses.size(), 1u) << "those before the fault";
    EXPECT_EQ(partly.addresses[0].address, "a@x.org");
}

TEST(AddressList, EntriesInOrderUpToTheFirstFault)
{
    const AddressList list = qm::parseAddressEntries({"a@x.org", "Bo <b@y.org>, c@z.org", "bad", "d@w.org"});
    EXPECT_EQ(list.fault, AddressFault::NoAt);
    EXPECT_EQ(list.faulty, "bad");
    ASSERT_EQ(list.addresses.size(), 3u);
    EXPECT_EQ(list.addresses[1].name, "Bo");
    EXPECT_EQ(list.addresses[2].address, "c@z.org");
    EXPECT_EQ(qm::parseAddressEntries({}).addresses.size(), 0u);
}

// Whatever the entry: no crash, and what parses can go into a header line
// and an SMTP command as it is.
void expectSafe(const std::string &entry, const std::string &what)
{
    // The fault is left unchecked, since callers pass both good and bad entries. Addresses read
    // before a fault are still held to the rules below.
    const AddressList list = qm::parseAddressList(entry);
    for (const MailAddress &address : list.addresses) {
        for (const char c : address.address) {
            const auto u = static_cast<unsigned char>(c);
            // Blanks are refused along with control and 8-bit bytes. This is stricter than the
            // parser, which accepts "john smith"@x.org with its blank, so entries given to this
            // helper must not have such a local part.
            EXPECT_TRUE(u > 0x20 && u < 0x7F) << what << ": byte " << int(u) << " in the address";
        }
        for (const char c : qm::headerForm(address)) {
            // The cast matters where char is signed: a byte such as 0xC3 would be negative there
            // and pass the test for being below 0x80.
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u != 0 && u < 0x80) << what << ": byte " << int(u) << " in the header form";
        }
        const std::string header = qm::headerForm(address);
        // A long header form may be folded, so a CR LF is allowed if a blank follows. At the very
        // end of the string, index at + 2 equals the size and reads as NUL, so a trailing CR LF
        // fails the check instead of reading outside the string.
        for (std::size_t at = header.find("\r\n"); at != std::string::npos; at = header.find("\r\n", at + 2))
            EXPECT_EQ(header[at + 2], ' ') << what << ": a line end that is no fold";
        // The first CR or LF must begin a CR LF pair. With no line end at all, both searches
        // return npos and compare equal.
        EXPECT_EQ(header.find_first_of("\r\n"), header.find("\r\n")) << what;
    }
    // At most 200 bytes of the faulty text plus the three dots that mark a cut.
    EXPECT_LE(list.faulty.size(), 203u) << what;
}

TEST(AddressList, HostileInput)
{
    EXPECT_TRUE(qm::parseAddressList(std::string(1000, ',')).addresses.empty());
    EXPECT_EQ(qm::parseAddressList(std::string(1000, ',')).fault, AddressFault::None);

    std::string many;
    // The trailing comma leaves an empty last member, which is skipped, so the count is 1000 and
    // not 1001.
    for (int i = 0; i < 1000; ++i)
        many += "a" + std::to_string(i) + "@x.org,";
    EXPECT_EQ(qm::parseAddressList(many).addresses.size(), 1000u);

    // Quotes do not nest: this reads as the quoted string "a ", a bare b and the quoted string "
    // c", which together give the name a b c.
    const AddressList nested = qm::parseAddressList(R"("a "b" c" <x@y.org>)");
    EXPECT_EQ(nested.fault, AddressFault::None);
    ASSERT_EQ(nested.addresses.size(), 1u);
    EXPECT_EQ(nested.addresses[0].name, "a b c");

    // Nesting this deep would strain a parser that recursed once for each level.
    const std::string deep(20000, '(');
    EXPECT_EQ(qm::parseAddressList(deep + "a@x.org").fault, AddressFault::UnbalancedComment);
    const AddressList closed = qm::parseAddressList("a@x.org " + deep + "Ann" + std::string(20000, ')'));
    EXPECT_EQ(closed.fault, AddressFault::None);
    // Only the outermost pair of parentheses is removed from the comment: 19999 opening ones, the
    // three letters of Ann and 19999 closing ones remain, 40001 bytes in all.
    EXPECT_EQ(closed.addresses.at(0).name.size(), 20000u - 1 + 3 + 20000u - 1);
    // An even number of quotes pairs up into 10000 empty strings, leaving only the missing @ to
    // report; one more quote stays open and changes the fault.
    EXPECT_EQ(qm::parseAddressList(std::string(20000, '"')).fault, AddressFault::NoAt) << "empty quoted strings";
    EXPECT_EQ(qm::parseAddressList(std::string(20001, '"')).fault, AddressFault::UnclosedQuote);
    // The brackets balance in number, so the fault is Garbled and not UnbalancedAngle.
    EXPECT_EQ(qm::parseAddressList(std::string(20000, '<') + "a@x.org" + std::string(20000, '>')).fault,
              AddressFault::Garbled);

    // Has both an 8-bit character and no @; the missing @ is what gets reported. The text is 602
    // bytes, so it is cut after 200.
    const AddressList longFault = qm::parseAddressList(std::string(300, 'x') + "\xC3\xA4" + std::string(300, 'y'));
    EXPECT_EQ(longFault.fault, AddressFault::NoAt);
    EXPECT_EQ(longFault.faulty, std::string(200, 'x') + "...");
    // Here the 200-byte limit falls between the two bytes of the character that starts at offset
    // 199, so the cut moves back to 199 to keep the text valid UTF-8.
    const AddressList cutBeforeCharacter = qm::parseAddressList(std::string(199, 'x') + "\xC3\xA4" + "y");
    EXPECT_EQ(cutBeforeCharacter.faulty, std::string(199, 'x') + "...") << "no character cut in two";

    // Puts each byte value in the local part, the domain, a quoted name, a bare name, a comment
    // and at both ends of an address: 1536 entries. The counter is an int because an 8-bit one
    // could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        for (const std::string &entry :
             {"a" + byte + "@x.org", "a@x" + byte + ".org", "\"Ann" + byte + "\" <a@x.org>", "Ann" + byte + " <a@x.org>",
              "a@x.org (Ann" + byte + ")", byte + "a@x.org" + byte})
            expectSafe(entry, "byte " + std::to_string(b) + " in " + entry);
    }
}

// A From text is data already received, so these functions return what they can find and no fault.
// An unclosed comment still names the person, and of two addresses without a comma the first is
// taken.
TEST(AddressList, AuthorOfAFromText)
{
    struct Row {
        const char *name;
        std::string from;
        const char *author;  // authorOf: name
        const char *address; // authorOf: address
        // The name if there is one, otherwise the address, otherwise the text itself without outer
        // blanks: "  Dan Berg " gives neither name nor address and is shown as "Dan Berg". Only
        // the empty text yields nothing.
        const char *shown;   // nameOrAddress
    };
    const Row rows[] = {
        {"name and address", "\"Eva Lindqvist\" <eva@example.se>", "Eva Lindqvist", "eva@example.se", "Eva Lindqvist"},
        {"a From text whose opening quote was dropped", "Eva Lindqvist\" <eva@example.se>", "Eva Lindqvist",
         "eva@example.se", "Eva Lindqvist"},
        {"address alone", "dan@example.org", "", "dan@example.org", "dan@example.org"},
        {"address in brackets", "<dan@example.org>", "", "dan@example.org", "dan@example.org"},
        {"name in a comment", "dan@example.org (Dan Berg)", "Dan Berg", "dan@example.org", "Dan Berg"},
        {"comment that does not close", "dan@example.org (Dan Berg", "Dan Berg", "dan@example.org", "Dan Berg"},
        {"two addresses without a comma", "a@x.org b@y.org", "", "a@x.org", "a@x.org"},
        {"brackets without an address", "Dan Berg <dan>", "Dan Berg", "", "Dan Berg"},
        {"the address as the name", "\"dan@example.org\" <dan@example.org", "", "dan@example.org", "dan@example.org"},
        {"no address at all", "  Dan Berg ", "", "", "Dan Berg"},
        {"folded", "Ann\r\n Lee <a@x.org>", "Ann Lee", "a@x.org", "Ann Lee"},
        {"empty", "", "", "", ""},
    };
    for (const Row &row : rows) {
        const MailAddress author = qm::authorOf(row.from);
        EXPECT_EQ(author.name, row.author) << row.name;
        EXPECT_EQ(author.address, row.address) << row.name;
        EXPECT_EQ(qm::nameOrAddress(row.from), row.shown) << row.name;
    }
}

} // namespace
