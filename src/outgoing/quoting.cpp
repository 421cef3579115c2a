/*
 * Marks lines for replies and forwards and builds the lines around the quoted text. quoteReply and
 * quoteForward share quoteLines and differ only in what follows a final CR LF. Names, dates and
 * the other header values pass through oneLine, so one value gives at most one line.
 */
#include "outgoing/quoting.h"

#include "outgoing/outgoing_message.h"

namespace qm {
namespace {

// The mark for a line that begins at `line` (what follows the line end,
// up to the end of the text).
std::string_view markFor(std::string_view line)
{
    // `line` runs to the end of the whole text, so an empty line in the middle shows as a leading
    // CR LF, and the one after a final line end as an empty view.
    if (line.empty() || line.starts_with("\r\n") || line.front() == kQuoteMark)
        return ">";
    return "> ";
}

// Every line of `text` marked; with `markAfterLastLineEnd` off, a final
// CR LF is not followed by a marked empty line.
std::string quoteLines(std::string_view text, bool markAfterLastLineEnd)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 2);
    std::size_t from = 0;
    for (;;) {
        const std::string_view rest = text.substr(from);
        out += markFor(rest);
        const std::size_t pair = rest.find("\r\n");
        if (pair == std::string_view::npos) {
            out += rest;
            return out;
        }
        out += rest.substr(0, pair + 2);
        from += pair + 2;
        // For "a" and a CR LF, from is now 3, the size of the text: a reply stops with one marked
        // line, while a forward goes round once more and adds ">" for the empty rest.
        if (from == text.size() && !markAfterLastLineEnd)
            return out;
    }
}

} // namespace

std::string quoteReply(std::string_view text) { return quoteLines(text, false); }

std::string quoteForward(std::string_view text) { return quoteLines(text, true); }

std::string attributionLine(std::string_view date, std::string_view name)
{
    const std::string who = oneLine(name);
    // Line ends are blanks by now, so a name made only of them counts as missing too.
    if (who.find_first_not_of(' ') == std::string::npos)
        return {};
    const std::string when = oneLine(date);
    if (when.find_first_not_of(' ') == std::string::npos)
        return who + " wrote:\r\n";
    return "On " + when + ", " + who + " wrote:\r\n";
}

std::string forwardedHeaderLines(std::string_view from, std::string_view date, std::string_view subject,
                                 std::string_view list)
{
    std::string out;
    const std::pair<const char *, std::string_view> lines[] = {
        {"From: ", from}, {"Date: ", date}, {"Subject: ", subject}, {"List: ", list}};
    for (const auto &[label, value] : lines) {
        const std::string single = oneLine(value);
        if (single.find_first_not_of(' ') != std::string::npos)
            out += label + single + "\r\n";
    }
    if (!out.empty())
        out += "\r\n";
    return out;
}

std::string withClosingBanner(std::string_view text)
{
    std::string out(text);
    // The constant includes its CR LF, so an opening banner that ends the text without a line end
    // does not count.
    if (text.find(kForwardBegin) == std::string_view::npos)
        return out;
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        out += "\r\n";
    out += kForwardEnd;
    return out;
}

} // namespace qm
