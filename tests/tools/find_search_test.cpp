/*
 * Tests the text search at two levels. FindPattern is checked against hand-written tables and
 * against referenceFound(), a slow but plain search, on single texts and on three texts joined end
 * to end. findEntries() is then run over a small tree of senders, threads and messages, where the
 * tests compare the entries found, their order and the listedInFind marks left on the tree. Those
 * marks outlast a search, so a tree is either built anew or cleared with clearFindMarks() before
 * it is searched again.
 */
#include "tools/find_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "browser/tree/small_store.h"
#include "store/text_arena.h"
#include "store/records.h"

namespace qm {
namespace {

using test::entryName;
using test::TestStore;

// The rule itself, one position at a time.
bool referenceFound(std::string_view text, std::string_view pattern, bool caseSensitive)
{
    auto same = [caseSensitive](char a, char b) {
        if (caseSensitive)
            return a == b;
        // The casts matter because tolower() is undefined for negative char values other than EOF.
        // In the C locale it changes only A to Z, so bytes over 127 match only themselves.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    if (pattern.size() > text.size())
        return false;
    // An empty pattern passes on the first turn, even over an empty text: at is 0, 0 + 0 <= 0
    // holds, and no character is left to compare.
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        std::size_t i = 0;
        // The length test comes first and, with the loop's bound on at, keeps both indexes within
        // their strings.
        while (i < pattern.size() && same(text[at + i], pattern[i]))
            ++i;
        if (i == pattern.size())
            return true;
    }
    return false;
}

// found is the answer expected from both FindPattern and the reference search, so a mistake in the
// table shows up as well.
struct MatchCase {
    const char *name;
    std::string text;
    std::string pattern;
    bool caseSensitive;
    bool found;
};

// Gives the same lower-case letters for a given length and seed on every run, since the sequence
// of mt19937 is fixed by the C++ standard.
std::string longText(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length)
        text += static_cast<char>('a' + random() % 26);
    return text;
}

TEST(FindPattern, MatchesByTheCaseRules)
{
    const std::string thousand = longText(1000, 7);
    std::string thousandUpper = thousand;
    for (char &c : thousandUpper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string thousandChanged = thousand;
    // Changes one letter in the middle to a different one, whatever was there. The case of the
    // letters plays no part, so the search without case must fail too.
    thousandChanged[500] = thousandChanged[500] == 'q' ? 'r' : 'q';
    // The long pattern starts only after 5000 other letters and is followed by a short tail, so it
    // lies at neither end of the text.
    const std::string haystack = longText(5000, 8) + thousand + "tail";

    // The pairs @ and `, and [ and {, differ by the same single bit (0x20) as a capital and its
    // small letter, so folding case by that bit alone would wrongly match them. In the last row
    // the pattern agrees with "abcab" at 0, fails on the sixth character and is found at 6; a
    // search that moves on too far after the partial match would miss it.
    const MatchCase cases[] = {
        {"exact", "say Hello there", "Hello", true, true},
        {"case differs, sensitive", "say Hello there", "hello", true, false},
        {"case differs, insensitive", "say Hello there", "hELLO", false, true},
        {"re: in RE: Hello", "RE: Hello", "re:", false, true},
        {"re: in RE: Hello, sensitive", "RE: Hello", "re:", true, false},
        {"at the start", "Hello", "he", false, true},
        {"at the end", "Hello", "LO", false, true},
        {"whole text", "Hello", "hello", false, true},
        {"longer than the text", "Hel", "hello", false, false},
        {"digits and marks must be equal", "v1.2-rc", "1.2-RC", false, true},
        {"@ is not `", "a@b", "a`b", false, false},
        {"[ is not {", "x[y", "X{Y", false, false},
        {"bytes over 127 equal", "caf\xC3\xA9 au lait", "CAF\xC3\xA9", false, true},
        {"bytes over 127 differ", "caf\xC3\xA9", "caf\xC3\x89", true, false},
        {"empty pattern, empty text", "", "", false, true},
        {"empty pattern, sensitive", "anything", "", true, true},
        {"pattern over an empty text", "", "a", false, false},
        {"1000 characters, found", haystack, thousand, true, true},
        {"1000 characters, other case", haystack, thousandUpper, false, true},
        {"1000 characters, other case, sensitive", haystack, thousandUpper, true, false},
        {"1000 characters, one differs", haystack, thousandChanged, false, false},
        {"overlapping prefix", "aaaaaaab", "AAAB", false, true},
        {"shift past a partial match", "abcabdabcabe", "ABCABE", false, true},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindPattern(c.pattern, c.caseSensitive).foundIn(c.text), c.found);
        EXPECT_EQ(referenceFound(c.text, c.pattern, c.caseSensitive), c.found);
    }
}

TEST(FindPattern, AgreesWithTheRuleOnBinaryTexts)
{
    // Texts of every byte but NUL (bodies never hold one), and patterns cut
    // from them with the case of some letters turned.
    std::mt19937 random(1999);
    for (int round = 0; round < 3000; ++round) {
        // Even rounds draw from six bytes only. 0xC0 and 0xE0 are among them because they differ
        // by 0x20 like a letter pair, yet must stay different.
        const bool smallAlphabet = round % 2 == 0; // many repeats: many near matches
        std::string text;
        const std::size_t length = random() % 300;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>(smallAlphabet ? "aAbB\xC0\xE0"[random() % 6] : 1 + random() % 255);
        std::string pattern;
        // About three patterns in four are cut from the text, so that matches are common; the
        // others are drawn at random and mostly test the answer "not found". An empty text always
        // takes the second way, as there is nothing to cut and the modulo would divide by zero.
        if (!text.empty() && random() % 4 != 0) {
            const std::size_t at = random() % text.size();
            // substr() stops at the end of the text, so a cut near the end may be shorter than the
            // 1 to 12 bytes asked for.
            pattern = text.substr(at, 1 + random() % 12);
        } else {
            for (std::size_t i = 1 + random() % 6; i > 0; --i)
                pattern += static_cast<char>(smallAlphabet ? "aAbB\xC0\xE0"[random() % 6] : 1 + random() % 255);
        }
        // Raises about a third of the characters, so a cut pattern should still match without case
        // but often not with it.
        for (char &c : pattern)
            if (random() % 3 == 0)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (bool caseSensitive : {false, true}) {
            // Ends the test at the first disagreement. The fixed seed makes the round named in the
            // message come up again with the same text and pattern.
            ASSERT_EQ(FindPattern(pattern, caseSensitive).foundIn(text), referenceFound(text, pattern, caseSensitive))
                << "round " << round << (caseSensitive ? " sensitive" : " insensitive");
        }
    }
}

TEST(FindPattern, JoinedTextsMatchAcrossTheirSeams)
{
    struct JoinCase {
        const char *name;
        std::vector<std::string> parts; // from, subject, body
        std::string pattern;
        bool found;
    };
    // The three parts count as one text with nothing between them. "rgHth" spans all three when
    // the subject is the single byte "H". The full join of the first example has 9 + 5 + 10 = 24
    // bytes, so a pattern of 25 cannot match.
    const JoinCase cases[] = {
        {"inside the body", {"ann@x.org", "Hello", "the garden"}, "GARDEN", true},
        {"sender end and subject start", {"ann@x.org", "Hello", "the garden"}, "ORGHEL", true},
        {"subject end and body start", {"ann@x.org", "Hello", "the garden"}, "llothe", true},
        {"over the whole subject", {"ann@x.org", "Hello", "the garden"}, "orghellothe", true},
        {"everything", {"ann@x.org", "Hello", "the garden"}, "ann@x.orgHellothe garden", true},
        {"one byte too many", {"ann@x.org", "Hello", "the garden"}, "ann@x.orgHellothe gardenx", false},
        {"no separator is assumed", {"ann@x.org", "Hello", "the garden"}, "org hello", false},
        {"empty subject", {"ann@x.org", "", "the garden"}, "orgthe", true},
        {"one-byte subject", {"ann@x.org", "H", "the garden"}, "rgHth", true},
        {"empty sender", {"", "Hello", "the garden"}, "hellothe", true},
        {"only the body", {"", "", "the garden"}, "the g", true},
        {"all empty", {"", "", ""}, "a", false},
        {"empty pattern", {"", "", ""}, "", true},
        {"seam split unevenly", {"a", "bcdefghij", "k"}, "abcdefghijk", true},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference searches the real concatenation, which is what foundInJoined() must agree
        // with when given the parts separately.
        const std::string joined = c.parts[0] + c.parts[1] + c.parts[2];
        EXPECT_EQ(referenceFound(joined, c.pattern, false), c.found);
        EXPECT_EQ(FindPattern(c.pattern, false).foundInJoined({c.parts[0], c.parts[1], c.parts[2]}), c.found);
    }
}

// One sender of two threads and the plain messages; bodies set per message.
struct Fixture {
    // Builds two senders, three threads and four messages, then gives the messages their bodies.
    // The tree is built last, from the finished store.
    Fixture()
        : store({{"list@example.org",
                  {{"Hello world", {{"ann@example.org"}, {"bob@example.org"}}},
                   {"RE: Hello", {{"cy@example.org"}}}}},
                 {"Messages", {{"Copper pipes", {{"dee@example.org"}}}}}})
    {
        const char *const bodies[] = {"The garden needs rain.", "Frost came early.", "The radio antenna fell.",
                                      "Hello from the Garden"};
        const std::vector<MessageRecord *> messages = store.messages();
        // The bodies go to ann, bob, cy and dee in that order. There are exactly four, so adding a
        // message to the store above requires another body, or this loop reads past the array.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Frees the old text before the pointer is replaced, as the record would otherwise
            // lose its only hold on it.
            releaseBlock(messages[i]->body);
            messages[i]->body = ownText(bodies[i]);
        }
        tree.build(store.senders());
    }

    // Keeps the order of outcome.found, so comparing names also checks the order in which entries
    // were found.
    std::vector<std::string> names(const FindOutcome &outcome) const
    {
        std::vector<std::string> all;
        for (const TreeEntry *entry : outcome.found)
            all.push_back(entryName(*entry));
        return all;
    }

    // Declared before the tree so that it is constructed first and destroyed last; the tree is
    // built from its senders.
    TestStore store;
    EntryTree tree;
};

// With the defaults only the first text takes part: Connective::None leaves the second one out of
// the search.
FindCriteria criteria(LookIn lookIn1, std::string text1, bool case1 = false, Connective connective = Connective::None,
                      LookIn lookIn2 = LookIn::MessageText, std::string text2 = "", bool case2 = false)
{
    FindCriteria c;
    c.lookIn1 = lookIn1;
    c.text1 = std::move(text1);
    c.caseSensitive1 = case1;
    c.connective = connective;
    c.lookIn2 = lookIn2;
    c.text2 = std::move(text2);
    c.caseSensitive2 = case2;
    return c;
}

using Names = std::vector<std::string>;

TEST(FindEntries, CriteriaAndConnectivesFindEntriesInTreeOrder)
{
    struct SearchCase {
        const char *name;
        FindCriteria criteria;
        Names found;
    };
    // Results follow the tree, not the order of the criteria: in the "or" case "RE: Hello" stands
    // between ann and dee. An empty second text matches every entry, so "and" changes nothing
    // while "unless" rules everything out. "example.orgHello" needs the subject directly after the
    // sender, which leaves out cy, whose subject starts with "RE:". A sender entry is not found by
    // "LIST@" though its name contains it, yet an empty first text finds all nine entries, senders
    // included.
    const SearchCase cases[] = {
        {"a subject word: each thread entry, then its messages",
         criteria(LookIn::Subject, "hello"),
         {"Hello world", "ann@example.org", "bob@example.org", "RE: Hello", "cy@example.org"}},
        {"re: without case", criteria(LookIn::Subject, "re:"), {"RE: Hello", "cy@example.org"}},
        {"re: with case", criteria(LookIn::Subject, "re:", true), {}},
        {"the sender of a thread entry is the digest's",
         criteria(LookIn::From, "LIST@"),
         {"Hello world", "RE: Hello"}},
        {"message text", criteria(LookIn::MessageText, "garden"), {"ann@example.org", "dee@example.org"}},
        {"message text with case", criteria(LookIn::MessageText, "Garden", true), {"dee@example.org"}},
        {"entire message across sender and subject",
         criteria(LookIn::EntireMessage, "example.orgHello"),
         {"Hello world", "ann@example.org", "bob@example.org"}},
        {"and", criteria(LookIn::MessageText, "garden", false, Connective::And, LookIn::From, "ann"),
         {"ann@example.org"}},
        {"and with an empty second text is the first alone",
         criteria(LookIn::MessageText, "garden", false, Connective::And, LookIn::From, ""),
         {"ann@example.org", "dee@example.org"}},
        {"or", criteria(LookIn::MessageText, "garden", false, Connective::Or, LookIn::Subject, "re:"),
         {"ann@example.org", "RE: Hello", "cy@example.org", "dee@example.org"}},
        {"unless", criteria(LookIn::MessageText, "garden", false, Connective::Unless, LookIn::From, "dee"),
         {"ann@example.org"}},
        {"unless with an empty second text finds nothing",
         criteria(LookIn::MessageText, "garden", false, Connective::Unless, LookIn::From, ""),
         {}},
        {"no connective ignores the second text",
         criteria(LookIn::MessageText, "frost", false, Connective::None, LookIn::From, "nobody"),
         {"bob@example.org"}},
        {"an empty first text finds every entry",
         criteria(LookIn::From, ""),
         {"list@example.org", "Hello world", "ann@example.org", "bob@example.org", "RE: Hello", "cy@example.org",
          "Messages", "Copper pipes", "dee@example.org"}},
        {"nothing", criteria(LookIn::EntireMessage, "zebra"), {}},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, because marks left by the previous search would spoil the
        // check below.
        Fixture f;
        const FindOutcome outcome = findEntries(f.tree, c.criteria);
        EXPECT_EQ(f.names(outcome), c.found);
        EXPECT_FALSE(outcome.stopped);
        // Exactly the entries found carry the mark.
        for (TreeEntry *entry = f.tree.first(); entry; entry = f.tree.next(entry)) {
            // Compares in both directions: an entry found but not marked fails, and so does one
            // marked but not found.
            const bool listed = std::find(outcome.found.begin(), outcome.found.end(), entry) != outcome.found.end();
            EXPECT_EQ(entry->listedInFind, listed) << entryName(*entry);
        }
    }
}

TEST(FindEntries, StopsAfterTheMatchBeyondTheLimit)
{
    // With the sender and the thread this makes 202 entries, and the empty text matches them all,
    // so the search must stop because of the limit and not for lack of entries.
    std::vector<test::TestMessage> messages(200, test::TestMessage{"writer@example.org"});
    TestStore store({{"list@example.org", {{"Busy thread", messages}}}});
    EntryTree tree;
    tree.build(store.senders());

    const FindOutcome outcome = findEntries(tree, criteria(LookIn::MessageText, ""));
    // The entry that goes over the limit is kept in the list as well, hence the + 1. The size is
    // asserted because the loop below indexes the list.
    ASSERT_EQ(outcome.found.size(), kFindLimit + 1);
    EXPECT_TRUE(outcome.stopped);
    std::size_t at = 0;
    for (TreeEntry *entry = tree.first(); entry; entry = tree.next(entry), ++at) {
        // Counted from 0, positions up to and including kFindLimit are the kFindLimit + 1 entries
        // found; those after them must be unmarked.
        EXPECT_EQ(entry->listedInFind, at <= kFindLimit);
        if (at <= kFindLimit) {
            EXPECT_EQ(outcome.found[at], entry);
        }
    }
    EXPECT_EQ(kFindTooMany, "More than 150 messages have been found.  Refine your search if you need to.");

    clearFindMarks(outcome.found);
    for (TreeEntry *entry = tree.first(); entry; entry = tree.next(entry))
        EXPECT_FALSE(entry->listedInFind);
}

TEST(FindEntries, ASecondSearchAfterClearingListsEachMatchOnce)
{
    Fixture f;
    const FindCriteria search = criteria(LookIn::Subject, "hello");
    FindOutcome first = findEntries(f.tree, search);
    // Removes the marks but must leave the list itself usable, since its names are compared with
    // the second search below.
    clearFindMarks(first.found);
    const FindOutcome second = findEntries(f.tree, search);
    EXPECT_EQ(f.names(second), f.names(first));
    // Two threads and their three messages have "hello" in the subject; a higher number would mean
    // that an entry was listed twice.
    EXPECT_EQ(second.found.size(), 5u);
}

} // namespace
} // namespace qm
