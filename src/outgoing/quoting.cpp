#include "outgoing/quoting.h"

namespace qm {

std::string quoteReply(std::string_view text)
{
    // The quoted text is treated as one string that grows while a cursor
    // moves over it: `out` holds everything up to and including the CR
    // just found and never changes again; `pending` holds the few
    // characters right after it that the last insertion touched; the rest
    // is text[next...] as given. After each CR the mark goes in after the
    // following character and the search for the next CR resumes at that
    // following character, so `pending` stays a handful of characters and
    // the whole pass is linear.
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    std::string pending(1, kQuoteMark);
    std::size_t next = 0;
    for (;;) {
        const std::size_t inPending = pending.find('\r');
        if (inPending != std::string::npos) {
            out.append(pending, 0, inPending + 1);
            pending.erase(0, inPending + 1);
        } else {
            out += pending;
            pending.clear();
            const std::size_t cr = text.find('\r', next);
            if (cr == std::string_view::npos)
                break;
            out.append(text.substr(next, cr + 1 - next));
            next = cr + 1;
        }
        // A CR that is the last or the second-to-last character ends it.
        if (pending.size() + (text.size() - next) <= 1)
            break;
        if (pending.empty())
            pending.push_back(text[next++]);
        pending.insert(pending.begin() + 1, kQuoteMark);
    }
    out += pending;
    out.append(text.substr(next));
    return out;
}

std::string quoteForward(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out.push_back(kQuoteMark);
    std::size_t from = 0;
    for (std::size_t pair; (pair = text.find("\r\n", from)) != std::string_view::npos;) {
        out.append(text.substr(from, pair + 2 - from));
        out.push_back(kQuoteMark);
        from = pair + 2;
    }
    out.append(text.substr(from));
    return out;
}

std::string withClosingBanner(std::string_view text)
{
    std::string out(text);
    if (text.find(kForwardBegin) == std::string_view::npos)
        return out;
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        out += "\r\n";
    out += kForwardEnd;
    return out;
}

} // namespace qm
