#include "outgoing/reflow.h"

#include <limits>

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
