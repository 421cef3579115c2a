// Small helpers for mail text, which is matched byte by byte: ASCII case
// folding, the white space of header lines (space, tab, CR, LF) and
// hexadecimal escapes.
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

// Whether `text` holds white space other than single spaces (a tab, a CR
// or LF left by a fold, two blanks in a row), so that collapseWhite would
// change it.
inline bool hasWhiteRun(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (isWhite(text[i]) && (text[i] != ' ' || (i + 1 < text.size() && isWhite(text[i + 1]))))
            return true;
    return false;
}

// `text` with every run of white space (spaces, tabs, CR, LF) made one
// space.
inline std::string collapseWhite(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isWhite(text[i])) {
            out += text[i];
            continue;
        }
        out += ' ';
        while (i + 1 < text.size() && isWhite(text[i + 1]))
            ++i;
    }
    return out;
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

// A byte's value as a hexadecimal digit (either case), or -1.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// `text` with every "%" and two hexadecimal digits replaced by the byte
// they stand for; any other "%" stays as it is.
inline std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lower(c);
    return out;
}

} // namespace qm::ascii
