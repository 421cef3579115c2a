/*
 * Seeks one or two texts in the entries of a tree and marks the entries that match. findEntries
 * builds one FindMatcher, which prepares its patterns once, and then puts each entry to it in
 * turn. A FindPattern searches in one of two ways: raw bytes through memmem, or a Horspool scan
 * through its case tables when folding can make a difference. The marks lie on the entries
 * themselves and outlast the search, so the caller hands the found entries to clearFindMarks to
 * take them off.
 */
#include "tools/find_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qm {

FindPattern::FindPattern(std::string_view text, bool caseSensitive) : pattern_(text)
{
    if (caseSensitive || pattern_.empty())
        return;
    for (int b = 0; b < 256; ++b)
        fold_[static_cast<std::size_t>(b)] = static_cast<unsigned char>(std::tolower(b));
    // A byte needs folding only when another byte maps to the same value.
    std::array<int, 256> classSize{};
    // Counts how many bytes fold to each value. In the C locale 'a' and 'A' share a class of two
    // while '7' is alone in its own, so a pattern such as "1999" stays unfolded and goes to
    // memmem.
    for (unsigned char folded : fold_)
        ++classSize[folded];
    for (char c : pattern_)
        if (classSize[fold_[static_cast<unsigned char>(c)]] > 1)
            folded_ = true;
    if (!folded_)
        return;

    for (char &c : pattern_)
        c = static_cast<char>(fold_[static_cast<unsigned char>(c)]);
    const std::size_t m = pattern_.size();
    // Horspool over the folded text: the shift for a folded byte is its
    // distance from the pattern's end (leaving out the last byte), or the
    // whole length when it does not occur; looked up by the raw byte.
    std::array<uint32_t, 256> foldedShift;
    foldedShift.fill(static_cast<uint32_t>(m));
    // For "hello" the shifts are h 4, e 3 and l 1 (the later l overwrites the 2 of the earlier
    // one), while o keeps 5. Leaving out the last byte keeps every shift at 1 or more, so the scan
    // always moves on.
    for (std::size_t i = 0; i + 1 < m; ++i)
        foldedShift[static_cast<unsigned char>(pattern_[i])] = static_cast<uint32_t>(m - 1 - i);
    const auto last = static_cast<unsigned char>(pattern_.back());
    for (std::size_t b = 0; b < 256; ++b) {
        shift_[b] = foldedShift[fold_[b]];
        isLast_[b] = fold_[b] == last;
    }
}

bool FindPattern::foundIn(std::string_view text) const
{
    if (pattern_.empty())
        return true;
    // Also keeps the subtraction that gives lastStart in foldedFoundIn from wrapping below zero.
    if (text.size() < pattern_.size())
        return false;
    if (folded_)
        return foldedFoundIn(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    return memmem(text.data(), text.size(), pattern_.data(), pattern_.size()) != nullptr;
}

bool FindPattern::foldedEqual(const unsigned char *text) const
{
    const auto *pattern = reinterpret_cast<const unsigned char *>(pattern_.data());
    // The size is at least 1 here, as folded_ is never set for an empty pattern. Only the text is
    // folded in the loop; the constructor has already folded the pattern.
    const std::size_t rest = pattern_.size() - 1; // the last byte has matched
    for (std::size_t i = 0; i < rest; ++i)
        if (fold_[text[i]] != pattern[i])
            return false;
    return true;
}

bool FindPattern::foldedFoundIn(const unsigned char *text, std::size_t size) const
{
    const std::size_t m = pattern_.size();
    const std::size_t lastStart = size - m;
    std::size_t at = 0;
    // Seeking "lo" in "Hello": at 0 the byte under the pattern's end is e, shift 2; at 2 it is l,
    // shift 1; at 3 it is o, and foldedEqual confirms the l before it.
    while (at <= lastStart) {
        const unsigned char c = text[at + m - 1];
        if (isLast_[c] && foldedEqual(text + at))
            return true;
        at += shift_[c];
    }
    return false;
}

bool FindPattern::foundInJoined(std::initializer_list<std::string_view> parts) const
{
    if (pattern_.empty())
        return true;
    for (std::string_view part : parts)
        if (foundIn(part))
            return true;
    // A pattern of one byte cannot lie across a seam, and fewer than two parts have no seam.
    const std::size_t reach = pattern_.size() - 1;
    if (reach == 0 || parts.size() < 2)
        return false;

    // A match across a seam starts less than the pattern's length before it
    // and ends less than that after it: search those bytes of the joined text
    // around each seam (the start of every part but the first).
    std::size_t total = 0;
    for (std::string_view part : parts)
        total += part.size();
    std::string window;
    std::size_t seam = 0;
    for (auto seamPart = parts.begin(); seamPart + 1 != parts.end(); ++seamPart) {
        seam += seamPart->size();
        // With a pattern of 3 bytes and parts of 10 and 4, reach is 2, the seam is at 10 and the
        // window covers bytes 8 to 12. The comparison avoids unsigned wrap when the seam is nearer
        // the start than reach.
        const std::size_t from = seam >= reach ? seam - reach : 0;
        const std::size_t to = std::min(total, seam + reach);
        if (to - from <= reach)
            continue; // shorter than the pattern
        window.clear();
        std::size_t offset = 0;
        // Walks all the parts, not just the two at the seam, because a short or empty middle part
        // lets the window run into a third.
        for (std::string_view part : parts) {
            const std::size_t begin = std::max(from, offset);
            const std::size_t end = std::min(to, offset + part.size());
            if (begin < end)
                window.append(part.substr(begin - offset, end - begin));
            offset += part.size();
        }
        if (foundIn(window))
            return true;
    }
    return false;
}

FindMatcher::FindMatcher(const FindCriteria &criteria)
    : lookIn1_(criteria.lookIn1), pattern1_(criteria.text1, criteria.caseSensitive1),
      connective_(criteria.connective), lookIn2_(criteria.lookIn2),
      pattern2_(criteria.connective == Connective::None ? std::string_view() : std::string_view(criteria.text2),
                criteria.caseSensitive2)
{
}

bool FindMatcher::textMatches(const FindPattern &pattern, LookIn lookIn, const TreeEntry &entry)
{
    // Settled before the entry is asked for its text.
    if (pattern.empty())
        return true;
    switch (lookIn) {
    case LookIn::From:
        return pattern.foundIn(entry.fromColumn());
    case LookIn::Subject:
        return pattern.foundIn(entry.threadSubject());
    case LookIn::MessageText:
        return pattern.foundIn(entry.bodyText());
    case LookIn::EntireMessage:
        return pattern.foundInJoined({entry.fromColumn(), entry.threadSubject(), entry.bodyText()});
    }
    return false;
}

bool FindMatcher::matches(const TreeEntry &entry) const
{
    const bool first = textMatches(pattern1_, lookIn1_, entry);
    // The second text is searched only when the first leaves the result open. An empty second text
    // matches every entry, so And then gives the first result, Or finds everything and Unless
    // finds nothing.
    switch (connective_) {
    case Connective::None:
        return first;
    case Connective::And:
        return first && textMatches(pattern2_, lookIn2_, entry);
    case Connective::Or:
        return first || textMatches(pattern2_, lookIn2_, entry);
    case Connective::Unless:
        return first && !textMatches(pattern2_, lookIn2_, entry);
    }
    return first;
}

FindOutcome findEntries(const EntryTree &tree, const FindCriteria &criteria)
{
    const FindMatcher matcher(criteria);
    FindOutcome outcome;
    for (TreeEntry *entry = tree.first(); entry != nullptr; entry = tree.next(entry)) {
        if (!matcher.matches(*entry))
            continue;
        entry->listedInFind = true;
        outcome.found.push_back(entry);
        // Tested after the entry is stored: with exactly 150 matches the walk reaches the end and
        // stopped stays false, while a 151st is marked, returned and ends it.
        if (outcome.found.size() > kFindLimit) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

void clearFindMarks(const std::vector<TreeEntry *> &entries)
{
    // Writes through the pointers, so the entries must still exist when this is called.
    for (TreeEntry *entry : entries)
        entry->listedInFind = false;
}

} // namespace qm
