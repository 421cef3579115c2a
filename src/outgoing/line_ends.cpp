#include "outgoing/line_ends.h"

namespace qm {
namespace {

// Copies `text` with every line end (CR LF, lone CR, lone LF) replaced by
// `lineEnd`.
std::string withLineEnds(std::string_view text, std::string_view lineEnd)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t from = 0;
    for (std::size_t at; (at = text.find_first_of("\r\n", from)) != std::string_view::npos;) {
        out.append(text.substr(from, at - from));
        out.append(lineEnd);
        from = at + 1;
        if (text[at] == '\r' && from < text.size() && text[from] == '\n')
            ++from;
    }
    out.append(text.substr(from));
    return out;
}

} // namespace

std::string crlfLineEnds(std::string_view text)
{
    return withLineEnds(text, "\r\n");
}

std::string lfLineEnds(std::string_view text)
{
    return withLineEnds(text, "\n");
}

} // namespace qm
