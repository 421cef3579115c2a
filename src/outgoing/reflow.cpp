#include "outgoing/reflow.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "store/ascii_text.h"

namespace qm {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The first position at or after `from` where a line end may begin: a CR,
// or an LF followed by a CR. kNone when there is none.
std::size_t nextLineEnd(std::string_view text, std::size_t from)
{
    for (std::size_t at; (at = text.find_first_of("\r\n", from)) != std::string_view::npos;
         from = at + 1) {
        if (text[at] == '\r' || (at + 1 < text.size() && text[at + 1] == '\r'))
            return at;
    }
    return kNone;
}

using ascii::isBlank;

// A byte that begins a UTF-8 character (or stands alone as one).
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The length of the quote prefix `line` begins with: a '>' and then every
// '>' and blank that follow it; 0 for a line that is not quoted.
std::size_t quotePrefixLength(std::string_view line)
{
    if (line.empty() || line.front() != '>')
        return 0;
    std::size_t n = 1;
    while (n < line.size() && (line[n] == '>' || isBlank(line[n])))
        ++n;
    return n;
}

// A run of blanks [start, end) at which a line is broken.
struct Break {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Where `rest` (a line without its quote prefix) is broken for `room`
// characters: at the last blank run with text on both sides whose text
// before it fits; after a first word longer than the room, at the run that
// follows it. Nothing when the text fits (the blanks at its end not
// counted) or has no such run. Reads `rest` only up to one word past the
// break, which keeps a whole line's wrapping linear.
std::optional<Break> breakFor(std::string_view rest, std::size_t room)
{
    std::optional<Break> last;
    std::size_t column = 0; // characters before position i
    bool text = false;
    for (std::size_t i = 0; i < rest.size();) {
        if (!isBlank(rest[i])) {
            text = true;
            column += startsCharacter(rest[i]) ? 1 : 0;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && isBlank(rest[end]))
            ++end;
        if (end == rest.size())
            break; // blanks typed at the end of the line
        if (text) {
            if (column > room)
                return last ? last : Break{i, end};
            last = Break{i, end};
        }
        column += end - i;
        i = end;
    }
    if (column <= room)
        return std::nullopt;
    return last;
}

// Appends one line (no line end in it) broken as wrapForSending says, its
// pieces joined by CR LF.
void wrapLine(std::string_view line, std::size_t width, std::string &out)
{
    const std::string_view prefix = line.substr(0, quotePrefixLength(line));
    const std::size_t room = width > prefix.size() ? width - prefix.size() : 0;
    std::string_view rest = line.substr(prefix.size());
    out += prefix;
    while (const std::optional<Break> at = breakFor(rest, room)) {
        out += rest.substr(0, at->start);
        out += "\r\n";
        out += prefix;
        rest.remove_prefix(at->end);
    }
    out += rest;
}

} // namespace

std::string reflowText(std::string_view text, int width)
{
    const std::size_t n = width < 1 ? 1 : static_cast<std::size_t>(width);
    const std::size_t size = text.size();
    std::string out;
    out.reserve(size + 2 * (size / n) + 2);

    // Everything before `start` (a position in `text`) is in `out` already.
    // `lineEnd` caches nextLineEnd(text, start) while it is not behind
    // `start`, which keeps the pass linear.
    std::size_t start = 0;
    std::size_t lineEnd = nextLineEnd(text, 0);
    while (start + 1 < size) {
        if (n > size - start)
            break; // the rest is shorter than the width
        const std::size_t end = start + n;
        if (lineEnd < start)
            lineEnd = nextLineEnd(text, start);

        std::size_t next = kNone;
        if (lineEnd < end) {
            // A pair that begins in the window is one line end, also when
            // its second character lies just past it: the line before it
            // fits, and the next line starts after the pair.
            const bool pair = lineEnd + 1 < size;
            if (text[lineEnd] == '\r')
                next = pair && text[lineEnd + 1] == '\n' ? lineEnd + 2 : lineEnd + 1;
            else if (pair)
                next = lineEnd + 2; // LF CR
        }
        if (next != kNone) {
            out.append(text.substr(start, next - start));
            start = next;
            continue;
        }

        // Break after the last blank among positions start + 1 ... end.
        std::size_t breakAt = end;
        for (std::size_t p = end; p > start; --p) {
            if (p < size && text[p] == ' ') {
                breakAt = p + 1;
                break;
            }
        }
        out.append(text.substr(start, breakAt - start));
        out += "\r\n";
        start = breakAt;
    }
    out.append(text.substr(start));
    return out;
}

std::string wrapForSending(std::string_view body, int width)
{
    const auto n = static_cast<std::size_t>(std::clamp(width, 1, kMaxSendWidth));
    std::string out;
    out.reserve(body.size() + body.size() / 16 + 2);
    for (;;) {
        const std::size_t end = body.find("\r\n");
        wrapLine(body.substr(0, end), n, out);
        if (end == std::string_view::npos)
            return out;
        out += "\r\n";
        body.remove_prefix(end + 2);
    }
}

std::string dotStuff(std::string_view body, bool smtpServerBug)
{
    const char stuffing = smtpServerBug ? ' ' : '.';
    // A single dot ends its line with CR LF or with the body itself: a last
    // line "." must not end the message early either.
    const auto singleDotLineAt = [body](std::size_t at) {
        return body.substr(at, 3) == ".\r\n" || (at + 1 == body.size() && body[at] == '.');
    };
    std::string out;
    out.reserve(body.size() + body.size() / 3 + 1);
    if (singleDotLineAt(0))
        out += stuffing;
    std::size_t from = 0;
    for (std::size_t pair; (pair = body.find("\r\n", from)) != std::string_view::npos;) {
        out.append(body.substr(from, pair + 2 - from));
        from = pair + 2;
        if (singleDotLineAt(from))
            out += stuffing;
    }
    out.append(body.substr(from));
    return out;
}

} // namespace qm
