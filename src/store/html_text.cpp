#include "store/html_text.h"

#include <algorithm>
#include <array>

namespace qm {

namespace {

struct NamedReference {
    std::string_view name;  // between "&" and ";"
    char value;
};

constexpr std::array<NamedReference, 5> kNamedReferences = {{
    {"nbsp", ' '}, {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'},
}};

// Numeric references: the code that gives a blank, and the printable codes
// (those of the C locale, whatever locale the program runs in).
constexpr unsigned kNoBreakSpace = 160;
constexpr unsigned kFirstPrintable = 0x20;
constexpr unsigned kLastPrintable = 0x7e;
// Any code above this gives nothing; digits saturate here.
constexpr unsigned kLargestCode = 255;

// Character classes of the C locale, safe for any byte.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isReferenceByte(char c) { return isLetter(c) || isDigit(c) || c == '#'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    c = toLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// The end of the longest piece that may start at `start`.
const char *pieceLimit(const char *start, const char *end)
{
    return std::size_t(end - start) > MAX_TAG_SIZE ? start + MAX_TAG_SIZE : end;
}

// A piece that ran from `start` to `limit` without its end is too long when
// it holds MAX_TAG_SIZE bytes; otherwise the input ended first.
bool tooLong(const char *start, const char *limit) { return std::size_t(limit - start) == MAX_TAG_SIZE; }

// tag = "<" *(any byte but ">") [">"]
// The tag at `cursor` (a "<"), up to its ">" or the end of the input.
// Advances past it; false, without advancing, when it is too long.
bool readTag(const char *&cursor, const char *end, std::string_view &tag)
{
    const char *limit = pieceLimit(cursor, end);
    const char *close = std::find(cursor, limit, '>');
    if (close == limit && tooLong(cursor, limit))
        return false;
    const char *after = close == limit ? limit : close + 1;
    tag = std::string_view(cursor, std::size_t(after - cursor));
    cursor = after;
    return true;
}

enum class ReferenceScan { Reference, Text, TooLong };

// reference = "&" 1*(ALPHA / DIGIT / "#") ";"
// At `cursor` (a "&"): a reference (`piece` is it, ";" included), or text
// (`piece` is the "&" and the reference bytes after it, none of them markup
// or a line break). Advances past `piece`; not at all when too long.
ReferenceScan readReference(const char *&cursor, const char *end, std::string_view &piece)
{
    const char *limit = pieceLimit(cursor, end);
    const char *stop = std::find_if_not(cursor + 1, limit, isReferenceByte);
    if (stop == limit && tooLong(cursor, limit))
        return ReferenceScan::TooLong;
    const bool closed = stop != limit && *stop == ';' && stop - cursor > 1;
    const char *after = closed ? stop + 1 : stop;
    piece = std::string_view(cursor, std::size_t(after - cursor));
    cursor = after;
    return closed ? ReferenceScan::Reference : ReferenceScan::Text;
}

// The code that 1*DIGIT or 1*HEXDIG names, saturated above kLargestCode;
// -1 when `digits` is empty or holds anything else.
long numberValue(std::string_view digits, int base)
{
    if (digits.empty())
        return -1;
    unsigned value = 0;
    for (char c : digits) {
        const int d = base == 16 ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
        if (d < 0)
            return -1;
        value = std::min(value * unsigned(base) + unsigned(d), kLargestCode + 1);
    }
    return long(value);
}

// What a reference gives; `name` is between its "&" and ";".
void appendReference(std::string_view name, std::string &out)
{
    for (const auto &named : kNamedReferences) {
        if (equalsNoCase(name, named.name)) {
            out += named.value;
            return;
        }
    }
    if (name.front() != '#')
        return;
    name.remove_prefix(1);
    const bool hex = !name.empty() && toLower(name.front()) == 'x';
    if (hex)
        name.remove_prefix(1);
    const long code = numberValue(name, hex ? 16 : 10);
    if (hex) {
        // The byte with that code; a NUL or a code beyond one byte gives nothing.
        if (code > 0 && code <= long(kLargestCode))
            out += char(code);
    } else if (code == long(kNoBreakSpace)) {
        out += ' ';
    } else if (code >= long(kFirstPrintable) && code <= long(kLastPrintable)) {
        out += char(code);
    }
}

// What an ordinary tag gives; several rules may apply to one tag.
void appendTag(std::string_view tag, std::string &out)
{
    if (startsWithNoCase(tag, "<br") || startsWithNoCase(tag, "<p") || startsWithNoCase(tag, "</div"))
        out += "\r\n";
    // Case counts for the "h": "<hr>" and "<h1>" are headings here, "<H1>" is not.
    if ((tag.size() > 1 && tag[1] == 'h') || startsWithNoCase(tag, "<title"))
        out += "\r\n\t";
    if (startsWithNoCase(tag, "</h") || startsWithNoCase(tag, "</title"))
        out += "\r\n";
    if (startsWithNoCase(tag, "<tr") || startsWithNoCase(tag, "<th") || startsWithNoCase(tag, "<td"))
        out += '\t';
    if (startsWithNoCase(tag, "<tr"))
        out += "\r\n";
}

constexpr std::string_view kScriptOpen = "<script";
constexpr std::string_view kScriptClose = "</script";

bool opensScript(std::string_view tag) { return tag.size() > kScriptOpen.size() && startsWithNoCase(tag, kScriptOpen); }

// Skips a script block's content from `cursor`, just after its opening tag,
// to just after its closing tag or to the end of the input. False, without
// advancing, when a piece is too long.
bool skipScript(const char *&cursor, const char *end)
{
    const char *p = std::find(cursor, end, '<');
    while (p != end) {
        const char *limit = pieceLimit(p, end);
        const char *stop = std::find_if(p + 1, limit, [](char c) { return c == '<' || c == '>'; });
        if (stop == limit) {
            if (tooLong(p, limit))
                return false;
            p = end;
            break;
        }
        if (*stop == '<') {
            // The "<" that cut this piece short begins the next one, so that
            // "if (a<b) f();</script>" still ends at its closing tag.
            p = stop;
            continue;
        }
        const std::string_view piece(p, std::size_t(stop + 1 - p));
        p = stop + 1;
        if (piece.size() > kScriptClose.size() && startsWithNoCase(piece, kScriptClose))
            break;
        p = std::find(p, end, '<');
    }
    cursor = p;
    return true;
}

std::nullopt_t reportTooLong(std::FILE *err)
{
    if (err != nullptr) {
        std::fprintf(err, "Error: encountered a tag larger than %d.\n", int(MAX_TAG_SIZE));
        std::fputs("Recompile with a larger MAX_TAG_SIZE value.\n", err);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> htmlToText(std::string_view html, std::FILE *err)
{
    std::string out;
    out.reserve(html.size());
    bool markupSeen = false;
    const char *p = html.data();
    const char *const end = p + html.size();
    while (p != end) {
        const char c = *p;
        if (c == '<') {
            markupSeen = true;
            std::string_view tag;
            if (!readTag(p, end, tag))
                return reportTooLong(err);
            if (!opensScript(tag))
                appendTag(tag, out);
            else if (!skipScript(p, end))
                return reportTooLong(err);
        } else if (c == '&') {
            std::string_view piece;
            switch (readReference(p, end, piece)) {
            case ReferenceScan::Reference:
                markupSeen = true;
                appendReference(piece.substr(1, piece.size() - 2), out);
                break;
            case ReferenceScan::Text:
                out += piece;
                break;
            case ReferenceScan::TooLong:
                return reportTooLong(err);
            }
        } else if (markupSeen && isLineBreak(c)) {
            ++p; // line breaks of the source count for nothing once markup is seen
        } else {
            out += c;
            ++p;
        }
    }
    return out;
}

} // namespace qm
