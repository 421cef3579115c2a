#include "store/layout_choice.h"

#include <algorithm>
#include <vector>

#include "store/ascii_text.h"
#include "store/list_addresses.h"

namespace qm {
namespace {

using ascii::containsNoCase;
using ascii::lowerCopy;
using ascii::startsWithNoCase;
using ascii::trimBoth;
using ascii::trimLeading;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "Message: N" with N digits and nothing after them (name text: no
// trailing blanks).
bool isMessageNumberLine(std::string_view name)
{
    if (!startsWithNoCase(name, "message:"))
        return false;
    const std::string_view number = trimLeading(name.substr(8));
    return !number.empty() && std::all_of(number.begin(), number.end(), isDigit);
}

bool allOf(std::string_view text, char c)
{
    return std::all_of(text.begin(), text.end(), [c](char d) { return d == c; });
}

// Gives the posts of a plain layout the declarations of the message whose
// body they were cut from: its Content-Type when that is a text type, so
// that its charset applies; a transfer encoding only when the pieces still
// carry it.
//
// A plain digest inside a multipart message (a text/plain part of it) gets
// no Content-Type: the layouts read the whole multipart body and do not know
// which part a post lies in, and the message's multipart type says nothing
// about the text of one post.
void declarePosts(layout::Split &split, std::string_view contentType, std::string_view stillEncoded)
{
    const std::string_view textType = layout::textTypeOnly(contentType);
    for (layout::Post &post : split.posts) {
        post.contentType = textType;
        post.transferEncoding = stillEncoded;
    }
}

} // namespace

void noteHint(SectionHints &hints, std::string_view name, char first)
{
    switch (first) {
    case '-':
        if (name.size() >= 2 && name[1] == ' ')
            hints.dashStuffed = true;
        else if (startsWithNoCase(name, "------- "))
            hints.dashStuffed = true;
        break;
    case '_':
        if (name.size() >= 20 && allOf(name, '_'))
            hints.rule = true;
        break;
    case '=':
        if (startsWithNoCase(name, "== ") && name.size() > 3 && isDigit(name[3]))
            hints.groupHead = true;
        else if (name.size() >= 20 && allOf(name, '='))
            hints.rule = true;
        break;
    case 'm':
        if (isMessageNumberLine(name))
            hints.messageHead = true;
        break;
    case 't':
        if (startsWithNoCase(name, "today's topics") || startsWithNoCase(name, "topics in this digest"))
            hints.contents = true;
        break;
    case 'i':
        if (startsWithNoCase(name, "in this issue"))
            hints.contents = true;
        break;
    default:
        break;
    }
}

bool isBarePostHead(const layout::Section &section, std::size_t index)
{
    if (index + 1 >= section.lines.size() || !isMessageNumberLine(section.named(index)))
        return false;
    const std::string_view next = trimLeading(section.named(index + 1));
    return startsWithNoCase(next, "date:") || startsWithNoCase(next, "from:") || startsWithNoCase(next, "subject:")
        || startsWithNoCase(next, "to:");
}

std::string_view fromText(std::string_view value)
{
    value = trimLeading(value);
    if (!value.empty() && value.front() == '"')
        value = trimLeading(value.substr(1));
    if (!value.empty() && value.front() == '<')
        value = trimLeading(value.substr(1));
    return ascii::trimTrailing(value);
}

std::string_view subjectText(std::string_view value)
{
    value = trimLeading(value);
    while (startsWithNoCase(value, "re:"))
        value = trimLeading(value.substr(3));
    return ascii::trimTrailing(value);
}

LayoutChoice chooseLayout(layout::Section &section, const SectionHints &hints, const FirstReading &first, bool bare)
{
    LayoutChoice choice;
    const layout::Range whole{0, section.lines.size()};
    layout::TopHeader top;
    std::string mediaType;
    if (!bare) {
        top = layout::readTopHeader(section, whole);
        mediaType = layout::mediaTypeOf(top.contentType);
    }
    const bool multipart = startsWithNoCase(mediaType, "multipart/");
    // Many single messages are multipart; only a digest's own type counts.
    choice.digestLike = mediaType == "multipart/digest" || hints.contents || containsNoCase(top.subject, "digest");

    std::vector<layout::Split> tried;
    if (multipart) {
        const std::string boundary = lowerCopy(layout::parameterOf(top.contentType, "boundary"));
        // The first reading took a boundary that is not the message's own
        // (its rule drops the boundary's last character, hence a prefix).
        const bool ownBoundary = first.mimeDigest && !boundary.empty() && boundary.starts_with(first.boundary);
        if (first.kept <= 1 || !ownBoundary || hints.innerMultipart)
            tried.push_back(layout::splitMime(section, whole));
        if (boundary.empty())
            choice.why = "no boundary on the Content-Type line";
    }
    // Plain layouts in a message need a digest's subject: a reply that
    // quotes a digest, or a message that quotes a reply, is not one.
    const bool digestSubject =
        containsNoCase(top.subject, "digest") && !startsWithNoCase(trimLeading(top.subject), "re:");
    const bool encoded = top.transferEncoding == "base64" || top.transferEncoding == "quoted-printable";
    if (!bare && encoded && !multipart && digestSubject && top.bodyStart < whole.last) {
        // The body of the digest is decoded and split as a digest body.
        std::string bytes;
        for (std::size_t i = top.bodyStart; i < whole.last; ++i)
            bytes.append(section.raw(i));
        const std::string decoded = layout::decodeTransfer(top.transferEncoding, bytes);
        const std::size_t start = layout::appendText(section, decoded);
        layout::Split split = layout::splitPlain(section, {start, section.lines.size()});
        declarePosts(split, top.contentType, {});
        split.layout = (top.transferEncoding == "base64" ? "Base64 encoded " : "Quoted-printable encoded ")
                     + split.layout;
        tried.push_back(std::move(split));
    } else if (!first.mimeDigest && (bare || (first.plainDigest ? hints.heads() : hints.plain() || hints.contents))) {
        // A Date/From/Subject digest as read is wrong only where posts have
        // heads of their own that its groups cut through.
        layout::Split split = layout::splitPlain(section, {bare ? 0 : top.bodyStart, whole.last});
        declarePosts(split, top.contentType, top.transferEncoding);
        // Encapsulated messages stand out by themselves, in any message but
        // a Date/From/Subject digest, which the first reading knows: its
        // separators would only cut it differently.
        const bool rfc934 = split.layout == "RFC 934 digest";
        if (rfc934 ? !first.plainDigest && first.kept <= 1 : bare || digestSubject)
            tried.push_back(std::move(split));
    }

    for (const layout::Split &split : tried)
        if (choice.why.empty() && !split.why.empty())
            choice.why = split.why;
    for (layout::Split &split : tried)
        if (choice.split.layout.empty() || split.posts.size() > choice.split.posts.size())
            choice.split = std::move(split);

    const std::size_t posts = choice.split.posts.size();
    const auto kept = static_cast<std::size_t>(std::max(first.kept, 0));
    // A digest nested in a multipart message is never one the first reading
    // knows: its one message is the whole digest part, boundaries and all.
    const bool nested = choice.split.layout == "Nested MIME digest";
    choice.use = bare ? posts > 0 : posts > kept || (nested && posts > 0 && posts == kept);
    if (posts == 1 && choice.why.empty())
        choice.why = "the digest holds one post";
    if (posts == 0 && choice.why.empty() && hints.contents)
        choice.why = "no post heads after the table of contents";
    return choice;
}

void layoutHeader(const layout::Section &section, const layout::Split &split, bool bare, SectionHeader &header,
                  std::string &senderLine)
{
    const std::vector<layout::HeaderField> &digestHeader = split.digestHeader;
    header.clear();
    senderLine.clear();
    if (bare) {
        const std::string address = mastheadAddress(section);
        if (!address.empty()) {
            header.sender = address;
            header.replyTo = address;
            header.to = address;
        }
        return;
    }
    std::vector<layout::HeaderField> fields;
    std::size_t first = 0;
    while (first < section.lines.size() && section.empty(first))
        ++first;
    if (first < section.lines.size() && startsWithNoCase(section.named(first), "from ")) {
        const std::string_view envelope = trimLeading(section.named(first).substr(5));
        senderLine.assign(envelope.substr(0, envelope.find(' ')));
        ++first;
    }
    if (digestHeader.empty())
        layout::readHeaderBlock(section, {first, section.lines.size()}, fields);
    else
        fields = digestHeader; // a forwarded digest: the list is named in its own header
    auto value = [&fields](std::string_view name) -> std::string {
        const layout::HeaderField *field = layout::findField(fields, name);
        return field != nullptr ? field->value : std::string();
    };
    header.from = std::string(fromText(value("from")));
    header.subject = std::string(subjectText(value("subject")));
    header.replyTo = value("reply-to");
    header.to = value("to");
    header.listPost = listPostAddress(value("list-post"));
    header.sender = value("resent-sender");
    if (header.sender.empty())
        header.sender = value("sender");
    // Mailing list managers that send their MIME and "Message: N" digests
    // without a Sender name the list in its List-Id. Other services' digests
    // come from the list's own address.
    const bool listManager = split.layout.find("MIME") != std::string::npos
                          || split.layout.find("\"Message: N\"") != std::string::npos;
    if (header.sender.empty() && listManager)
        header.sender = value("list-id");
    if (senderLine.empty() || !digestHeader.empty())
        senderLine = lowerCopy(trimBoth(header.from));
}

} // namespace qm
