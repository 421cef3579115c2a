// MIME digests: the message is read as a tree of entities (RFC 2045/2046),
// cut at the delimiter lines of each multipart's boundary, and the message
// parts of every multipart/digest in it become posts. Entities deeper than
// kMaxDepth are left unread, so that the work stays within kMaxDepth passes
// over the section whatever the nesting, and the recursion stays shallow.
#include "store/digest_layout.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::layout {
namespace {

constexpr int kMaxDepth = 12;

bool isMultipart(std::string_view type)
{
    return type.substr(0, 10) == "multipart/";
}

bool isEncoded(std::string_view encoding)
{
    return encoding == "base64" || encoding == "quoted-printable";
}

// A transfer encoding's name in lower case, without white space.
std::string lowerWord(std::string_view text)
{
    std::string word;
    for (const char c : text)
        if (c != ' ' && c != '\t')
            word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return word;
}

// One entity: its media type and transfer encoding (lower case), where its
// header lines are and what its body is.
struct Entity {
    std::string type;
    std::string contentType; // the whole Content-Type value
    std::string encoding;
    Range header;
    Range body;
};

void typeEntity(Entity &entity, std::string contentType, std::string encoding, std::string_view defaultType)
{
    entity.type = mediaTypeOf(contentType);
    if (entity.type.find('/') == std::string::npos)
        entity.type = std::string(defaultType);
    entity.contentType = std::move(contentType);
    entity.encoding = std::move(encoding);
}

class MimeReader {
public:
    explicit MimeReader(Section &section) : section_(section) {}

    Split split(Range range);

private:
    Entity readMessage(Range range) const;
    Entity readPart(Range range, std::string_view defaultType) const;
    std::size_t lineEnd(std::size_t i, std::size_t last) const;
    bool lineReads(std::size_t first, std::size_t end, std::string_view text) const;
    std::vector<Range> cutParts(Range body, std::string_view boundary) const;
    Range appendDecoded(Range range, std::string_view encoding);
    const char *walk(Entity &entity, int depth);
    void walkMessage(Entity &message, int depth);
    void takePost(Entity &part, int depth);
    void addBody(Post &post, Range body) const;

    Section &section_;
    std::vector<Post> posts_;
    int digests_ = 0;
    const char *digestWhy_ = nullptr;
    Range owner_;          // header of the innermost message being read
    Range digestOwner_;    // header of the message holding the first digest
    bool ownerFound_ = false;
};

// A message: an envelope line and empty lines may come before its header.
Entity MimeReader::readMessage(Range range) const
{
    const TopHeader top = readTopHeader(section_, range);
    Entity entity;
    typeEntity(entity, top.contentType, top.transferEncoding, "text/plain");
    entity.header = top.block;
    entity.body = {std::min(top.bodyStart, range.last), range.last};
    return entity;
}

// A part of a multipart: its header starts at once (empty when the part
// opens with an empty line).
Entity MimeReader::readPart(Range range, std::string_view defaultType) const
{
    std::vector<HeaderField> fields;
    const std::size_t bodyStart = readHeaderBlock(section_, range, fields);
    const HeaderField *type = findField(fields, "content-type");
    const HeaderField *encoding = findField(fields, "content-transfer-encoding");
    Entity entity;
    typeEntity(entity, type != nullptr ? type->value : std::string(),
               encoding != nullptr ? lowerWord(encoding->value) : std::string(), defaultType);
    entity.header = {range.first, bodyStart};
    entity.body = {bodyStart, range.last};
    return entity;
}

// The index after the line whose first piece is `i`.
std::size_t MimeReader::lineEnd(std::size_t i, std::size_t last) const
{
    while (i < last) {
        const std::string_view raw = section_.raw(i++);
        if (!raw.empty() && raw.back() == '\n')
            break;
    }
    return i;
}

// Whether the line of pieces [first, end) reads `text` once the white space
// at its end is removed.
bool MimeReader::lineReads(std::size_t first, std::size_t end, std::string_view text) const
{
    std::size_t lastNamed = end;
    while (lastNamed > first && section_.lines[lastNamed - 1].named == 0)
        --lastNamed;
    if (lastNamed == first)
        return text.empty();
    --lastNamed;
    std::size_t at = 0;
    for (std::size_t i = first; i <= lastNamed; ++i) {
        const std::string_view piece = i == lastNamed ? section_.named(i) : section_.raw(i);
        if (piece.size() > text.size() - at || text.substr(at, piece.size()) != piece)
            return false;
        at += piece.size();
    }
    return at == text.size();
}

// The parts of a multipart body: the lines between its delimiter lines. The
// preamble and the epilogue are left out; a part that is never closed runs
// to the end of the body. None when no delimiter line is seen.
std::vector<Range> MimeReader::cutParts(Range body, std::string_view boundary) const
{
    const std::string delimiter = "--" + std::string(boundary);
    const std::string close = delimiter + "--";
    std::vector<Range> parts;
    bool open = false;
    std::size_t i = body.first;
    while (i < body.last) {
        const std::size_t end = lineEnd(i, body.last);
        const bool opens = lineReads(i, end, delimiter);
        const bool closes = !opens && lineReads(i, end, close);
        if (opens || closes) {
            if (open)
                parts.back().last = i;
            if (closes)
                return parts;
            parts.push_back({end, body.last});
            open = true;
        }
        i = end;
    }
    return parts;
}

// Decodes the lines of `range` and appends the result to the section.
Range MimeReader::appendDecoded(Range range, std::string_view encoding)
{
    std::string encoded;
    for (std::size_t i = range.first; i < range.last; ++i)
        encoded += section_.raw(i);
    const std::string decoded = decodeTransfer(encoding, encoded);
    const std::size_t first = appendText(section_, decoded);
    return {first, section_.lines.size()};
}

// Reads an entity and what it holds, taking the posts of the digests in it.
// Returns why a multipart entity could not be cut into parts, or null.
const char *MimeReader::walk(Entity &entity, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    const bool multipart = isMultipart(entity.type);
    if (!multipart && entity.type != "message/rfc822")
        return nullptr;
    if (isEncoded(entity.encoding))
        entity.body = appendDecoded(entity.body, entity.encoding);
    if (!multipart) {
        Entity message = readMessage(entity.body);
        walkMessage(message, depth + 1);
        return nullptr;
    }

    const bool digest = entity.type == "multipart/digest";
    if (digest) {
        ++digests_;
        if (!ownerFound_) {
            digestOwner_ = owner_;
            ownerFound_ = true;
        }
    }
    std::string boundary = parameterOf(entity.contentType, "boundary");
    while (!boundary.empty() && (boundary.back() == ' ' || boundary.back() == '\t'))
        boundary.pop_back();
    const char *why = nullptr;
    std::vector<Range> parts;
    if (boundary.empty())
        why = "no boundary on the Content-Type line";
    else if ((parts = cutParts(entity.body, boundary)).empty())
        why = "boundary never seen in the body";
    if (why != nullptr) {
        if (digest && digestWhy_ == nullptr)
            digestWhy_ = why;
        return why;
    }
    for (const Range part : parts) {
        Entity child = readPart(part, digest ? "message/rfc822" : "text/plain");
        if (digest && child.type == "message/rfc822")
            takePost(child, depth + 1);
        else
            walk(child, depth + 1);
    }
    return nullptr;
}

// An embedded message: what it holds is read with it as the owner.
void MimeReader::walkMessage(Entity &message, int depth)
{
    const Range outer = owner_;
    owner_ = message.header;
    walk(message, depth);
    owner_ = outer;
}

// A message part of a digest: a post, or the posts of the digest it holds.
void MimeReader::takePost(Entity &part, int depth)
{
    if (depth > kMaxDepth)
        return;
    if (isEncoded(part.encoding))
        part.body = appendDecoded(part.body, part.encoding);
    Entity message = readMessage(part.body);
    const int digestsBefore = digests_;
    walkMessage(message, depth + 1);
    if (digests_ != digestsBefore)
        return;

    Post post;
    std::vector<HeaderField> fields;
    readHeaderBlock(section_, message.header, fields);
    const auto take = [&fields](std::string_view name, std::string &value, bool &has) {
        if (const HeaderField *field = findField(fields, name)) {
            value = field->value;
            has = true;
        }
    };
    take("date", post.date, post.hasDate);
    take("from", post.from, post.hasFrom);
    take("subject", post.subject, post.hasSubject);
    take("message-id", post.messageId, post.hasMessageId);
    if (!post.hasHeader())
        return;
    bool hasListPost = false;
    take("list-post", post.listPost, hasListPost);
    // The post's own declarations, those of the embedded message's header
    // (the part's own type is message/rfc822): a single part is stored
    // decoded, a multipart as it stands, its parts with their own headers.
    Range body = message.body;
    post.contentType = std::move(message.contentType);
    if (isEncoded(message.encoding) && !isMultipart(message.type))
        body = appendDecoded(body, message.encoding);
    else
        post.transferEncoding = std::move(message.encoding);
    addBody(post, body);
    if (!post.body.empty())
        posts_.push_back(std::move(post));
}

// The lines of `body` as the post's body: empty lines as their line end
// after a space, the others as they are; none at either end.
void MimeReader::addBody(Post &post, Range body) const
{
    std::size_t i = body.first;
    while (i < body.last) {
        const std::size_t end = lineEnd(i, body.last);
        bool empty = true;
        for (std::size_t j = i; j < end && empty; ++j)
            empty = section_.empty(j);
        if (!empty) {
            for (std::size_t j = i; j < end; ++j)
                post.body.push_back({section_.lines[j].offset, section_.lines[j].length, false});
        } else if (!post.body.empty()) {
            const Line &last = section_.lines[end - 1];
            const std::string_view raw = section_.raw(end - 1);
            const bool hasEnd = !raw.empty() && raw.back() == '\n';
            post.body.push_back({last.offset + last.length - (hasEnd ? 1 : 0), hasEnd ? 1u : 0u, true});
        }
        i = end;
    }
    while (!post.body.empty() && post.body.back().space)
        post.body.pop_back();
}

Split MimeReader::split(Range range)
{
    range.last = std::min(range.last, section_.lines.size());
    Entity top = readMessage(range);
    Split split;
    split.layout = top.type == "multipart/digest" ? "MIME digest" : "Nested MIME digest";
    owner_ = top.header;
    const char *why = walk(top, 0);
    split.posts = std::move(posts_);
    if (ownerFound_ && digestOwner_.first != top.header.first)
        readHeaderBlock(section_, digestOwner_, split.digestHeader);
    if (!split.posts.empty() || !isMultipart(top.type))
        return split;
    if (why != nullptr)
        split.why = why;
    else if (digests_ == 0)
        split.why = "no multipart/digest part";
    else if (digestWhy_ != nullptr)
        split.why = digestWhy_;
    else
        split.why = "no post with a header and a body in the digest";
    return split;
}

} // namespace

Split splitMime(Section &section, Range range)
{
    return MimeReader(section).split(range);
}

} // namespace qm::layout
