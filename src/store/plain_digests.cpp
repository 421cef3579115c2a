// Plain-text digest layouts: "Message: N" digests (Mailman 2.1 and 3, Yahoo
// Groups' older layout), Yahoo Groups' newer layouts ("Subject: 1a." heads
// and "Posted by:" heads), Google Groups' "== n of m ==" heads and RFC 934
// encapsulation.
//
// Every line of the range is classified once (rules, "Message: N" lines,
// footer lines, encapsulation boundaries, ...); each layout then walks the
// classes. A post head is read forward from its first line and stops at the
// next line that could begin another head, so no line is read by more than
// a bounded number of heads and each layout stays linear in the range.
#include "store/digest_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/ascii_text.h"

namespace qm::layout {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using ascii::containsNoCase;
using ascii::lowerCopy;
using ascii::startsWithNoCase;
using ascii::trimBoth;
using ascii::trimLeading;

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool endsWithNewline(std::string_view piece)
{
    return !piece.empty() && piece.back() == '\n';
}

// A split of `layout` with no post yet.
Split splitNamed(std::string_view layout, std::string_view why = {})
{
    Split named;
    named.layout = layout;
    named.why = why;
    return named;
}

// What one layout read: its split, and the lines of its posts' bodies.
struct Reading {
    Split split;
    std::vector<Range> bodies;
};

// "Message: 12": the word, one space, digits.
bool isMessageNumber(std::string_view text)
{
    constexpr std::string_view word = "Message: ";
    if (text.size() <= word.size() || text.substr(0, word.size()) != word)
        return false;
    return std::all_of(text.begin() + word.size(), text.end(), isDigit);
}

// "== 2 of 5 ==": a Google Groups post head.
bool isPostOfTopic(std::string_view text)
{
    if (text.size() < 12 || text.substr(0, 3) != "== " || text.substr(text.size() - 3) != " ==")
        return false;
    text = text.substr(3, text.size() - 6);
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == 0 || text.substr(i, 4) != " of ")
        return false;
    i += 4;
    const std::size_t digits = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i > digits && i == text.size();
}

// The topic number that Yahoo Groups puts before a subject ("1a. ",
// "12. ", "2.1. "): its length with the dot and space, or 0.
std::size_t topicNumberLength(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && i < 5 && isDigit(text[i]))
        ++i;
    if (i == 0 || (i < text.size() && isDigit(text[i])))
        return 0;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        const std::size_t minor = ++i;
        while (i < text.size() && i - minor < 5 && isDigit(text[i]))
            ++i;
    } else {
        const std::size_t letters = i;
        while (i < text.size() && i - letters < 2 && text[i] >= 'a' && text[i] <= 'z')
            ++i;
    }
    if (i + 2 < text.size() && text[i] == '.' && text[i + 1] == ' ')
        return i + 2;
    return 0;
}

// Header names a post head may carry on an indented line: Yahoo Groups
// indents its "Date:", "From:" and "Posted by:" lines, and an indented line
// with any other name is taken as the continuation of a folded value.
bool isKnownName(std::string_view lowerName)
{
    static constexpr std::array<std::string_view, 18> names = {
        "date", "from", "subject", "to", "cc", "bcc", "message-id", "reply-to", "sender",
        "in-reply-to", "references", "content-type", "content-transfer-encoding", "mime-version",
        "organization", "keywords", "posted by", "x-mailer",
    };
    return std::find(names.begin(), names.end(), lowerName) != names.end();
}

// "Name:" at the start of `text`: printable characters other than ":" (with
// one exception, Yahoo's "Posted by:"). Returns the name's length, or 0.
std::size_t fieldNameLength(std::string_view text)
{
    const std::size_t colon = text.substr(0, 65).find(':');
    if (colon == std::string_view::npos || colon == 0)
        return 0;
    const std::string_view name = text.substr(0, colon);
    if (startsWithNoCase(name, "posted by") && name.size() == 9)
        return colon;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return 0;
    }
    return colon;
}

// What a line is, as the layouts ask it. Only whole lines (not the later
// pieces of a line longer than a piece) get a class beyond kBlank.
constexpr uint32_t kBlank = 1u << 0;          // nothing but white space
constexpr uint32_t kRule = 1u << 1;           // ten or more of one of "-", "_", "="
constexpr uint32_t kDashes = 1u << 2;         // thirty or more "-"
constexpr uint32_t kUnderscores = 1u << 3;    // thirty or more "_"
constexpr uint32_t kEquals = 1u << 4;         // thirty or more "="
constexpr uint32_t kMessageNumber = 1u << 5;  // "Message: N"
constexpr uint32_t kFooter = 1u << 6;         // may begin a digest's footer, after a rule
constexpr uint32_t kClosing = 1u << 7;        // begins a digest's footer wherever it stands
constexpr uint32_t kContents = 1u << 8;       // the title of a table of contents
constexpr uint32_t kBoundary = 1u << 9;       // RFC 934 encapsulation boundary
constexpr uint32_t kEndBoundary = 1u << 10;   // a boundary that closes the encapsulation
constexpr uint32_t kTopicCount = 1u << 11;    // Yahoo's "Messages in this topic (N)"
constexpr uint32_t kGoogleHead = 1u << 12;    // "== n of m =="
constexpr uint32_t kGoogleTopic = 1u << 13;   // "TOPIC: subject"
constexpr uint32_t kLineStart = 1u << 14;     // the piece begins a line

constexpr uint32_t kLongRule = kDashes | kUnderscores | kEquals;

uint32_t ruleClass(std::string_view text)
{
    if (text.size() < 10 || (text[0] != '-' && text[0] != '_' && text[0] != '='))
        return 0;
    if (!std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; }))
        return 0;
    if (text.size() < 30)
        return kRule;
    return kRule | (text[0] == '-' ? kDashes : text[0] == '_' ? kUnderscores : kEquals);
}

uint32_t footerClass(std::string_view text)
{
    static constexpr std::array<std::string_view, 5> closing = {
        "subject: digest footer", "yahoo! groups links", "yahoo groups links",
        "you received this message because you are subscribed to the google groups",
        "you received this message because you are subscribed to the google group",
    };
    static constexpr std::array<std::string_view, 4> opening = {
        "unsubscribing info", "to unsubscribe", "<*> ", "this message group is brought to you",
    };
    for (const std::string_view prefix : closing)
        if (startsWithNoCase(text, prefix))
            return kClosing | kFooter;
    if (startsWithNoCase(text, "end of ") && containsNoCase(text, "digest"))
        return kClosing | kFooter;
    for (const std::string_view prefix : opening)
        if (startsWithNoCase(text, prefix))
            return kFooter;
    if (!text.empty() && text.front() == '-' && containsNoCase(text, "groups sponsor"))
        return kFooter;
    return 0;
}

uint32_t contentsClass(std::string_view text)
{
    static constexpr std::array<std::string_view, 5> titles = {
        "today's topics", "today's topic summary", "topics in this digest", "in this issue", "table of contents",
    };
    for (const std::string_view title : titles)
        if (startsWithNoCase(text, title))
            return kContents;
    return 0;
}

// The lines of a range, classified once.
class Lines {
public:
    Lines(const Section &section, Range range) : section_(section)
    {
        last = std::min(range.last, section.lines.size());
        first = std::min(range.first, last);
        const std::size_t count = last - first;
        classes_.resize(count);
        nextSolid_.resize(count + 1, last);
        prevSolid_.resize(count + 1, kNone);
        for (std::size_t i = first; i < last; ++i)
            classes_[i - first] = classify(i);
        for (std::size_t i = last; i-- > first;)
            nextSolid_[i - first] = blank(i) ? nextSolid_[i + 1 - first] : i;
        for (std::size_t i = first; i < last; ++i)
            prevSolid_[i + 1 - first] = blank(i) ? prevSolid_[i - first] : i;
    }

    std::size_t first = 0, last = 0;

    std::string_view raw(std::size_t i) const { return section_.raw(i); }
    std::string_view named(std::size_t i) const { return section_.named(i); }
    bool blank(std::size_t i) const { return section_.empty(i); }
    bool is(std::size_t i, uint32_t mask) const { return (classes_[i - first] & mask) != 0; }
    bool endsLine(std::size_t i) const { return endsWithNewline(raw(i)) || i + 1 >= last; }
    const Line &piece(std::size_t i) const { return section_.lines[i]; }
    const Section &section() const { return section_; }

    // The first line at or after i that is not blank (`last` when none),
    // and the last one before i (kNone when none).
    std::size_t nextSolid(std::size_t i) const { return nextSolid_[std::min(i, last) - first]; }
    std::size_t prevSolid(std::size_t i) const { return prevSolid_[std::min(i, last) - first]; }

    bool any(uint32_t mask) const
    {
        return std::any_of(classes_.begin(), classes_.end(), [&](uint32_t c) { return (c & mask) != 0; });
    }

private:
    uint32_t classify(std::size_t i) const
    {
        const bool start = i == first || endsWithNewline(raw(i - 1));
        if (blank(i))
            return kBlank | (start ? kLineStart : 0);
        if (!start)
            return 0;
        uint32_t c = kLineStart;
        const std::string_view line = raw(i);
        if (line.size() >= 2 && line[0] == '-' && line[1] != ' ' && line[1] != '\n' && line[1] != '\r'
            && !containsNoCase(line, "original message"))
            c |= kBoundary | (containsNoCase(line, "end of ") ? kEndBoundary : 0);
        if (!endsLine(i))
            return c;
        const std::string_view text = named(i);
        const std::string_view indented = trimLeading(text);
        c |= ruleClass(text);
        // Footers and titles of contents begin with one of a few letters.
        const char lead = indented.empty() ? '\0' : ascii::lower(indented[0]);
        if (std::string_view("seyut<-").find(lead) != std::string_view::npos)
            c |= footerClass(indented);
        if (lead == 't' || lead == 'i')
            c |= contentsClass(indented);
        if (isMessageNumber(text))
            c |= kMessageNumber;
        if (startsWithNoCase(text, "messages in this topic ("))
            c |= kTopicCount;
        if (isPostOfTopic(indented))
            c |= kGoogleHead;
        if (text.substr(0, 6) == "TOPIC:")
            c |= kGoogleTopic;
        return c;
    }

    const Section &section_;
    std::vector<uint32_t> classes_;
    std::vector<std::size_t> nextSolid_, prevSolid_;
};

// A post head: its fields, and where it ended.
struct Head {
    std::vector<HeaderField> fields;
    std::size_t end = 0;  // the first line after the head (past its empty line)
    bool closed = false;  // ended at an empty line

    bool has(std::string_view name) const { return findField(fields, name) != nullptr; }
    bool carriesPost() const { return closed && (has("date") || has("from") || has("subject")); }
};

// Appends one piece of a header line: pieces of one long line are joined as
// they stand, the last one without its line end.
void appendPiece(std::string &value, std::string_view piece, bool endsLine)
{
    value.append(piece);
    if (endsLine)
        while (!value.empty() && ascii::isWhite(value.back()))
            value.pop_back();
}

// Reads the header lines of a post head from `from`: "Name: value" lines,
// indented ones too when their name is a known header's (Yahoo indents its
// head lines); any other line continues the value before it (some digests
// lose the indent of a folded line). Ends at an empty line, at a line of
// `stopClass` (where another head may begin), or at a first line that is
// no header line.
Head readHead(const Lines &lines, std::size_t from, uint32_t stopClass)
{
    Head head;
    std::size_t i = from;
    bool inField = false;  // the line before was a field's (kept or not)
    bool keep = false;     // that field was kept
    bool joinNext = false; // the piece before did not end its line
    while (i < lines.last) {
        const std::string_view raw = lines.raw(i);
        if (joinNext) {
            if (keep)
                appendPiece(head.fields.back().value, raw, lines.endsLine(i));
            joinNext = !lines.endsLine(i);
            ++i;
            continue;
        }
        if (lines.blank(i)) {
            // Some mailers leave a line of blanks inside a folded value.
            const std::size_t next = i + 1;
            if (inField && !raw.empty() && isBlankChar(raw[0]) && next < lines.last && !lines.blank(next)
                && lines.is(next, kLineStart)) {
                const std::string_view after = lines.raw(next);
                const std::size_t name = fieldNameLength(after);
                const bool indented = !after.empty() && isBlankChar(after[0]);
                if (indented || (name > 0 && isKnownName(lowerCopy(after.substr(0, name))))) {
                    ++i;
                    continue;
                }
            }
            head.end = i + 1;
            head.closed = true;
            return head;
        }
        if (lines.is(i, stopClass))
            break;
        std::size_t lead = 0;
        while (lead < raw.size() && isBlankChar(raw[lead]))
            ++lead;
        const std::string_view text = raw.substr(lead);
        const std::size_t nameLength = fieldNameLength(text);
        const std::string name = lowerCopy(text.substr(0, nameLength));
        if (nameLength > 0 && (lead == 0 || isKnownName(name))) {
            inField = true;
            keep = head.fields.size() < kMaxHeaderFields;
            if (keep) {
                head.fields.push_back({name, {}});
                appendPiece(head.fields.back().value, trimLeading(text.substr(nameLength + 1)), lines.endsLine(i));
            }
        } else if (inField) {
            // Indented, or a folded value whose fold lost its indent.
            if (keep) {
                std::string &value = head.fields.back().value;
                const std::string_view piece = trimBoth(text);
                if (!piece.empty() && !value.empty())
                    value += ' ';
                appendPiece(value, trimLeading(text), lines.endsLine(i));
            }
        } else {
            break;
        }
        joinNext = !lines.endsLine(i);
        ++i;
    }
    head.end = i;
    return head;
}

void takeHeaders(Post &post, const std::vector<HeaderField> &fields)
{
    const auto take = [&](std::string_view name, std::string &value, bool &has) {
        if (const HeaderField *field = findField(fields, name)) {
            value = std::string(trimBoth(field->value));
            has = true;
        }
    };
    take("date", post.date, post.hasDate);
    take("from", post.from, post.hasFrom);
    take("subject", post.subject, post.hasSubject);
    take("message-id", post.messageId, post.hasMessageId);
    bool hasListPost = false;
    take("list-post", post.listPost, hasListPost);
}

// A line that is blank once RFC 934 dash-stuffing ("- ") is taken off.
bool blankAfterUnstuffing(const Lines &lines, std::size_t i, bool unstuff)
{
    if (lines.blank(i))
        return true;
    if (!unstuff || !lines.is(i, kLineStart))
        return false;
    const std::string_view raw = lines.raw(i);
    return raw.size() >= 2 && raw[0] == '-' && raw[1] == ' ' && trimBoth(raw.substr(2)).empty();
}

// Adds a post whose body is the lines [from, to), less leading empty lines
// and trailing empty and separator lines; a post with no body is dropped.
void addPost(Reading &reading, Post post, const Lines &lines, std::size_t from, std::size_t to, bool unstuff = false)
{
    while (from < to && blankAfterUnstuffing(lines, from, unstuff))
        ++from;
    while (to > from && (blankAfterUnstuffing(lines, to - 1, unstuff) || lines.is(to - 1, kRule)))
        --to;
    if (from >= to)
        return;
    post.body.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const Line &piece = lines.piece(i);
        const std::string_view raw = lines.raw(i);
        if (unstuff && lines.is(i, kLineStart) && raw.size() >= 2 && raw[0] == '-' && raw[1] == ' ')
            post.body.push_back({piece.offset + 2, static_cast<uint32_t>(piece.length - 2), false});
        else
            post.body.push_back({piece.offset, piece.length, false});
    }
    reading.split.posts.push_back(std::move(post));
    reading.bodies.push_back({from, to});
}

// Where the last post's body ends: at a line of `closing` class (a footer
// that announces itself), or at a line of `separator` class followed, past
// empty lines, by nothing, a rule or a footer line. `stop` when none.
std::size_t lastPostEnd(const Lines &lines, std::size_t from, std::size_t stop, uint32_t separator, uint32_t closing)
{
    for (std::size_t j = from; j < stop; ++j) {
        if (lines.is(j, closing))
            return j;
        if (!lines.is(j, separator))
            continue;
        const std::size_t next = lines.nextSolid(j + 1);
        if (next >= stop || lines.is(next, kLongRule | kFooter))
            return j;
    }
    return stop;
}

// A head found by a layout: its post (headers only so far), the first line
// of the head including the rule before it, and where its body begins.
struct Found {
    Post post;
    std::size_t start = 0;
    std::size_t body = 0;
};

// Adds the posts of the heads found: each body runs to the next head, the
// last one to the digest's footer (see lastPostEnd), and within that to the
// first line of `bodyEnd` class.
void addFound(Reading &reading, const Lines &lines, std::vector<Found> &found, uint32_t separator, uint32_t closing,
              uint32_t bodyEnd = 0, bool unstuff = false)
{
    for (std::size_t k = 0; k < found.size(); ++k) {
        const std::size_t body = found[k].body;
        std::size_t end = k + 1 < found.size() ? found[k + 1].start
                                               : lastPostEnd(lines, body, lines.last, separator, closing);
        for (std::size_t j = body; bodyEnd != 0 && j < end; ++j)
            if (lines.is(j, bodyEnd))
                end = j;
        addPost(reading, std::move(found[k].post), lines, body, end, unstuff);
    }
}

// "Message: N" digests: a "Message: N" line after a rule (or at the start),
// then the post's header lines, an empty line and the body.
Reading splitMessageNumbers(const Lines &lines)
{
    Reading reading{splitNamed("\"Message: N\" digest"), {}};
    std::vector<Found> found;
    for (std::size_t i = lines.first; i < lines.last; ++i) {
        if (!lines.is(i, kMessageNumber))
            continue;
        const std::size_t before = lines.prevSolid(i);
        if (before != kNone && !lines.is(before, kDashes | kUnderscores))
            continue;
        Head head = readHead(lines, i + 1, kMessageNumber);
        if (!head.carriesPost())
            continue;
        Found next{{}, i, head.end};
        takeHeaders(next.post, head.fields);
        found.push_back(std::move(next));
        i = head.end - 1;
    }
    addFound(reading, lines, found, kDashes | kUnderscores, kClosing);
    return reading;
}

// Yahoo Groups' newer layouts: after a rule of underscores, either
// "Subject: 1a. Topic" with "From:" and "Date:" lines, or "1a. Topic" with
// indented "Posted by:" and "Date:" lines; an empty line, the body, and in
// the second "Messages in this topic (N)".
Reading splitYahoo(const Lines &lines)
{
    Reading reading{splitNamed("Yahoo Groups digest"), {}};
    std::vector<Found> found;
    for (std::size_t i = lines.first; i < lines.last; ++i) {
        if (!lines.is(i, kUnderscores))
            continue;
        const std::size_t top = lines.nextSolid(i + 1);
        if (top >= lines.last || !lines.is(top, kLineStart) || lines.is(top, kUnderscores))
            continue;
        const std::string_view text = lines.named(top);
        Found next{{}, i, 0};
        if (startsWithNoCase(text, "subject: ") && topicNumberLength(trimLeading(text.substr(8))) > 0) {
            Head head = readHead(lines, top, kUnderscores);
            if (!head.closed || !(head.has("from") || head.has("date")))
                continue;
            takeHeaders(next.post, head.fields);
            const std::string_view subject = next.post.subject;
            next.post.subject = std::string(trimLeading(subject.substr(topicNumberLength(subject))));
            next.body = head.end;
        } else if (const std::size_t number = topicNumberLength(text); number > 0 && lines.endsLine(top)) {
            Head head = readHead(lines, top + 1, kUnderscores);
            if (!head.closed || !(head.has("posted by") || head.has("date")))
                continue;
            takeHeaders(next.post, head.fields);
            if (const HeaderField *by = findField(head.fields, "posted by")) {
                next.post.from = std::string(trimBoth(by->value));
                next.post.hasFrom = true;
            }
            next.post.subject = std::string(trimBoth(text.substr(number)));
            next.post.hasSubject = true;
            next.body = head.end;
        } else {
            continue;
        }
        found.push_back(std::move(next));
        i = found.back().body - 1;
    }
    addFound(reading, lines, found, kDashes | kUnderscores, kClosing, kTopicCount);
    return reading;
}

// Google Groups digests: "TOPIC: subject" lines, and under each the topic's
// posts, each headed by "== n of m ==" and its "Date:" and "From:" lines.
Reading splitGoogle(const Lines &lines)
{
    Reading reading{splitNamed("Google Groups digest"), {}};
    std::string topic;
    bool hasTopic = false;
    std::size_t i = lines.first;
    while (i < lines.last) {
        if (lines.is(i, kGoogleTopic)) {
            topic = std::string(trimBoth(lines.named(i).substr(6)));
            hasTopic = true;
        }
        if (!lines.is(i, kGoogleHead)) {
            ++i;
            continue;
        }
        const Head head = readHead(lines, i + 1, kGoogleHead);
        if (!head.closed || !(head.has("date") || head.has("from"))) {
            ++i;
            continue;
        }
        Post post;
        takeHeaders(post, head.fields);
        post.subject = topic;
        post.hasSubject = hasTopic;
        std::size_t end = head.end;
        while (end < lines.last && !lines.is(end, kGoogleHead | kGoogleTopic | kEquals | kClosing))
            ++end;
        addPost(reading, std::move(post), lines, head.end, end);
        i = end;
    }
    return reading;
}

// RFC 934 encapsulation: a boundary line ("-" and no space after it), then
// a message's header block with From and Date or Subject, an empty line and
// its body, dash-stuffed, up to the boundary before the next message.
// Boundaries inside the `covered` bodies (posts another layout read, in
// order) are those posts' text: a message forwarded within a post.
Reading splitEncapsulated(const Lines &lines, const std::vector<Range> &covered)
{
    Reading reading{splitNamed("RFC 934 digest"), {}};
    // The first boundary at or after each line, so that a header block is
    // read no further than the next boundary.
    std::vector<std::size_t> nextBoundary(lines.last - lines.first + 1, lines.last);
    for (std::size_t i = lines.last; i-- > lines.first;)
        nextBoundary[i - lines.first] = lines.is(i, kBoundary) ? i : nextBoundary[i + 1 - lines.first];
    const auto boundaryFrom = [&](std::size_t i) { return nextBoundary[std::min(i, lines.last) - lines.first]; };

    std::vector<Found> found;
    std::vector<HeaderField> fields;
    auto cover = covered.begin();
    for (std::size_t b = boundaryFrom(lines.first); b < lines.last; b = boundaryFrom(b + 1)) {
        while (cover != covered.end() && cover->last <= b)
            ++cover;
        if (cover != covered.end() && cover->first <= b)
            continue;
        const std::size_t top = lines.nextSolid(b + 1);
        if (top >= lines.last || !lines.is(top, kLineStart) || lines.is(top, kBoundary))
            continue;
        fields.clear();
        const std::size_t end = readHeaderBlock(lines.section(), {top, boundaryFrom(top)}, fields);
        const bool closed = end > top && lines.blank(end - 1);
        if (!closed || findField(fields, "from") == nullptr
            || (findField(fields, "date") == nullptr && findField(fields, "subject") == nullptr))
            continue;
        Found next{{}, b, end};
        takeHeaders(next.post, fields);
        found.push_back(std::move(next));
    }
    if (found.size() >= 2)
        addFound(reading, lines, found, kBoundary, kClosing | kEndBoundary, 0, true);
    return reading;
}

} // namespace

Split splitPlain(Section &section, Range range)
{
    const Lines lines(section, range);
    std::array<Reading, 4> readings = {splitMessageNumbers(lines), splitYahoo(lines), splitGoogle(lines)};
    const auto mostPosts = [&](std::size_t count) {
        Reading *best = &readings[0];
        for (std::size_t i = 1; i < count; ++i)
            if (readings[i].split.posts.size() > best->split.posts.size())
                best = &readings[i];
        return best;
    };
    readings[3] = splitEncapsulated(lines, mostPosts(3)->bodies);
    Reading *best = mostPosts(4);
    if (!best->split.posts.empty())
        return std::move(best->split);
    if (lines.any(kMessageNumber))
        return splitNamed("\"Message: N\" digest", "\"Message: N\" lines without a post head");
    if (lines.any(kContents))
        return splitNamed("plain digest", "no post heads after the table of contents");
    return splitNamed("plain digest");
}

} // namespace qm::layout
