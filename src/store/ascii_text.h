// Small helpers for mail text, which is matched byte by byte: ASCII case
// folding and the white space of header lines (space, tab, CR, LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::ascii {

inline bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lowerPrefix` must be lower case.
inline bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lower(text[i]) != lowerPrefix[i])
            return false;
    return true;
}

// `lowerNeedle` must be lower case.
inline bool containsNoCase(std::string_view text, std::string_view lowerNeedle)
{
    if (lowerNeedle.empty())
        return true;
    for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
        if (lower(text[i]) == lowerNeedle[0] && startsWithNoCase(text.substr(i), lowerNeedle))
            return true;
    return false;
}

// A blank within a line: space or tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

inline std::string_view trimLeading(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isWhite(text[i]))
        ++i;
    return text.substr(i);
}

inline std::string_view trimTrailing(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && isWhite(text[n - 1]))
        --n;
    return text.substr(0, n);
}

inline std::string_view trimBoth(std::string_view text)
{
    return trimTrailing(trimLeading(text));
}

inline std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lower(c);
    return out;
}

} // namespace qm::ascii
