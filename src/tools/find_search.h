// The search of the Find window, without widgets: one or two texts sought in
// the entries of the tree pane, joined by a connective, and the marks of the
// entries found.
//
// A text matches when it occurs in the entry's text as a contiguous
// substring: byte for byte when case sensitive, otherwise after mapping both
// sides through the C library's single-byte case mapping (std::tolower in
// the current locale), so letters match regardless of case and every other
// byte must be equal. An empty text matches every entry.
//
// Window thread only: the search reads the entries and sets their marks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "browser/tree/entry_tree.h"

namespace qm {

// Which text of an entry is searched; the value is the position in the
// window's "Look in:" lists.
enum class LookIn : int {
    From = 0,          // fromColumn
    Subject = 1,       // threadSubject
    MessageText = 2,   // bodyText
    EntireMessage = 3, // fromColumn, threadSubject and bodyText joined with nothing between them
};

// How the second text joins the first; the value is the position in the
// "And/Or:" list.
enum class Connective : int { None = 0, And = 1, Or = 2, Unless = 3 };

struct FindCriteria {
    LookIn lookIn1 = LookIn::MessageText;
    std::string text1;
    bool caseSensitive1 = false;
    Connective connective = Connective::None;
    // Read only when `connective` is not None.
    LookIn lookIn2 = LookIn::MessageText;
    std::string text2;
    bool caseSensitive2 = false;
};

// The search stops once more than this many entries are found; the entry
// that exceeded the limit stays listed.
inline constexpr std::size_t kFindLimit = 150;
inline constexpr std::string_view kFindErrorTitle = "Find Error";
inline constexpr std::string_view kFindTooMany =
    "More than 150 messages have been found.  Refine your search if you need to.";

// One text to seek, prepared once for many searches.
class FindPattern {
public:
    FindPattern(std::string_view text, bool caseSensitive);

    bool empty() const { return pattern_.empty(); }
    // Whether the pattern occurs in `text`.
    bool foundIn(std::string_view text) const;
    // Whether it occurs in the parts joined in order with nothing between
    // them; the parts are not copied.
    bool foundInJoined(std::initializer_list<std::string_view> parts) const;

private:
    bool foldedFoundIn(const unsigned char *text, std::size_t size) const;
    bool foldedEqual(const unsigned char *text) const;

    std::string pattern_; // as given; folded when `folded_`
    // Case-insensitive with a byte whose case class has more than one
    // member: the text is compared through `fold_`. Otherwise the bytes are
    // compared as they are.
    bool folded_ = false;
    std::array<unsigned char, 256> fold_{};
    // Horspool's shift for each byte of the text (after folding), and which
    // bytes fold to the pattern's last byte.
    std::array<uint32_t, 256> shift_{};
    std::array<bool, 256> isLast_{};
};

// The criteria with their patterns prepared.
class FindMatcher {
public:
    explicit FindMatcher(const FindCriteria &criteria);

    // Whether the entry is found, by the connective's rule.
    bool matches(const TreeEntry &entry) const;

private:
    static bool textMatches(const FindPattern &pattern, LookIn lookIn, const TreeEntry &entry);

    LookIn lookIn1_;
    FindPattern pattern1_;
    Connective connective_;
    LookIn lookIn2_;
    FindPattern pattern2_;
};

struct FindOutcome {
    std::vector<TreeEntry *> found; // in the tree pane's order
    // More than kFindLimit were found: the search stopped at the entry that
    // exceeded the limit (the last of `found`).
    bool stopped = false;
};

// Visits every entry of `tree` in the tree pane's order, marks each entry
// found with `listedInFind` and returns them.
FindOutcome findEntries(const EntryTree &tree, const FindCriteria &criteria);

// Takes the `listedInFind` mark off the entries.
void clearFindMarks(const std::vector<TreeEntry *> &entries);

} // namespace qm
