#include "store/readable_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "store/ascii_text.h"
#include "store/charsets.h"
#include "store/digest_layout.h"
#include "store/html_text.h"

namespace qm {
namespace {

using charsets::appendInCharset;
using charsets::appendText;
using charsets::appendUtf8OrLatin1;
using charsets::isCharsetNameByte;
using charsets::knownCharset;

using ascii::hexValue;
using ascii::isWhite;
using ascii::lowerCopy;
using ascii::percentDecoded;
using ascii::startsWithNoCase;
using ascii::trimBoth;

constexpr int kMaxDepth = 10;                           // nesting of multiparts and messages
constexpr int kMaxContinuations = 32;                   // pieces of an RFC 2231 parameter

// ---------------------------------------------------------------------------
// RFC 2047 encoded words

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict base64 of an encoded word: the alphabet, then at most two "=";
// missing padding is accepted, a lone sextet is not.
bool decodeWordBase64(std::string_view text, std::string &out)
{
    std::size_t data = text.size();
    while (data > 0 && text[data - 1] == '=')
        --data;
    if (text.size() - data > 2 || data % 4 == 1)
        return false;
    for (std::size_t i = 0; i < data; ++i)
        if (!isBase64Letter(text[i]))
            return false;
    out += layout::decodeTransfer("base64", text);
    return true;
}

// Q: "_" is a space, "=XX" a byte; a "=" that begins no code stays.
void decodeWordQ(std::string_view text, std::string &out)
{
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    out += layout::decodeTransfer("quoted-printable", spaced);
}

bool isHeaderWhite(char c)
{
    return c == ' ' || c == '\t';
}

// An encoded word at text[at] ("=?"): its length, its character set and
// its decoded bytes; nullopt when it is not well formed.
struct EncodedWord {
    std::size_t length = 0;
    std::string_view charset;
    std::string bytes;
};

std::optional<EncodedWord> readEncodedWord(std::string_view text, std::size_t at)
{
    std::size_t i = at + 2;
    const std::size_t charsetStart = i;
    while (i < text.size() && text[i] != '?' && !isWhite(text[i]) && i - charsetStart <= 64)
        ++i;
    if (i >= text.size() || text[i] != '?' || i == charsetStart)
        return std::nullopt;
    const std::string_view charset = text.substr(charsetStart, i - charsetStart);
    if (i + 2 >= text.size() || text[i + 2] != '?')
        return std::nullopt;
    const char encoding = ascii::lower(text[i + 1]);
    if (encoding != 'q' && encoding != 'b')
        return std::nullopt;
    i += 3;
    const std::size_t textStart = i;
    while (i < text.size() && text[i] != '?' && !isWhite(text[i]))
        ++i;
    if (i + 1 >= text.size() || text[i] != '?' || text[i + 1] != '=')
        return std::nullopt;
    EncodedWord word;
    word.length = i + 2 - at;
    word.charset = charset;
    const std::string_view encoded = text.substr(textStart, i - textStart);
    if (encoding == 'b') {
        if (!decodeWordBase64(encoded, word.bytes))
            return std::nullopt;
    } else {
        decodeWordQ(encoded, word.bytes);
    }
    if (!knownCharset(charset))
        return std::nullopt;
    return word;
}

std::string_view charsetKey(std::string_view charset)
{
    if (const std::size_t star = charset.find('*'); star != std::string_view::npos)
        charset = charset.substr(0, star);
    return charset;
}

bool sameCharset(std::string_view a, std::string_view b)
{
    a = charsetKey(a);
    b = charsetKey(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii::lower(a[i]) != ascii::lower(b[i]))
            return false;
    return true;
}

// Header text with folding undone: CR and LF before a space or tab go.
std::string unfold(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && (text[j] == '\r' || text[j] == '\n'))
            ++j;
        if (j == text.size() || isHeaderWhite(text[j])) {
            i = j; // folding, or the line end of the last line
            continue;
        }
        out.append(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// ---------------------------------------------------------------------------
// MIME structure

// An RFC 2231 extended value: "charset'language'%XX..." (the charset and
// language parts only on the first piece).
std::string extendedValue(std::string_view value, bool first, std::string &charset)
{
    if (first) {
        const std::size_t quote = value.find('\'');
        const std::size_t second = quote == std::string_view::npos ? quote : value.find('\'', quote + 1);
        if (second != std::string_view::npos) {
            charset = std::string(value.substr(0, quote));
            value.remove_prefix(second + 1);
        }
    }
    return percentDecoded(value);
}

// A file name parameter (`lowerName` "filename" or "name") of a structured
// value, in UTF-8: RFC 2231 ("name*=charset'lang'%XX", or continuations
// "name*0", "name*1*", ...) or a plain value, which may hold encoded words.
// Empty when there is none.
std::string fileNameParameter(std::string_view value, std::string_view lowerName)
{
    const std::string name(lowerName);
    std::string charset;
    std::string bytes;
    if (std::string extended = layout::parameterOf(value, name + "*"); !extended.empty()) {
        bytes = extendedValue(extended, true, charset);
    } else {
        for (int k = 0; k < kMaxContinuations; ++k) {
            const std::string piece = name + "*" + std::to_string(k);
            if (std::string encoded = layout::parameterOf(value, piece + "*"); !encoded.empty())
                bytes += extendedValue(encoded, k == 0, charset);
            else if (std::string plain = layout::parameterOf(value, piece); !plain.empty())
                bytes += plain;
            else
                break;
        }
    }
    if (!bytes.empty()) {
        std::string out;
        appendText(bytes, charset, out);
        return out;
    }
    return readableHeader(layout::parameterOf(value, name));
}

struct Entity {
    std::string type;             // lower-case media type
    std::string contentType;      // the whole value
    std::string transferEncoding; // as written
    std::string disposition;      // the whole Content-Disposition value
    std::string from, subject, date; // of an embedded message's own header
};

std::string_view headerName(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 0x20 || c >= 0x7F)
            return {};
        ++i;
    }
    return i < line.size() ? line.substr(0, i) : std::string_view();
}

std::string_view lineAt(std::string_view text, std::size_t start, std::size_t &next)
{
    const std::size_t newline = text.find('\n', start);
    next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(start, (newline == std::string_view::npos ? text.size() : newline) - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool blankLine(std::string_view line)
{
    for (const char c : line)
        if (!isWhite(c))
            return false;
    return true;
}

// Reads the header block at the start of `text` (folded lines joined);
// returns where the body starts. Without a header line first, there is no
// header and the body is all of `text`.
std::size_t readHeader(std::string_view text, Entity &entity)
{
    std::size_t next = 0;
    const std::string_view first = lineAt(text, 0, next);
    if (blankLine(first))
        return next;
    if (headerName(first).empty())
        return 0;
    std::string *field = nullptr;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view line = lineAt(text, i, next);
        if (blankLine(line))
            return next;
        if (isHeaderWhite(line[0])) {
            if (field != nullptr) {
                *field += ' ';
                field->append(trimBoth(line));
            }
            i = next;
            continue;
        }
        const std::string_view name = headerName(line);
        if (name.empty())
            return i; // the header ends without its empty line
        const std::string lower = lowerCopy(name);
        field = nullptr;
        if (lower == "content-type")
            field = &entity.contentType;
        else if (lower == "content-transfer-encoding")
            field = &entity.transferEncoding;
        else if (lower == "content-disposition")
            field = &entity.disposition;
        else if (lower == "from")
            field = &entity.from;
        else if (lower == "subject")
            field = &entity.subject;
        else if (lower == "date")
            field = &entity.date;
        if (field != nullptr) {
            if (field->empty())
                field->assign(trimBoth(line.substr(name.size() + 1)));
            else
                field = nullptr; // the first one counts
        }
        i = next;
    }
    return text.size();
}

// The parts of a multipart body between its boundary lines; empty when no
// boundary line is found. A part without its closing line runs to the end.
std::vector<std::string_view> splitParts(std::string_view body, std::string_view boundary)
{
    std::vector<std::string_view> parts;
    std::size_t partStart = std::string_view::npos;
    std::size_t i = 0;
    while (i < body.size()) {
        std::size_t next = 0;
        const std::string_view line = lineAt(body, i, next);
        if (line.size() >= boundary.size() + 2 && line[0] == '-' && line[1] == '-'
            && line.substr(2, boundary.size()) == boundary) {
            std::string_view rest = line.substr(2 + boundary.size());
            const bool closing = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
            if (closing)
                rest.remove_prefix(2);
            if (blankLine(rest)) {
                if (partStart != std::string_view::npos) {
                    // The line end before the boundary line belongs to it.
                    std::size_t end = i;
                    if (end > partStart && body[end - 1] == '\n')
                        --end;
                    if (end > partStart && body[end - 1] == '\r')
                        --end;
                    parts.push_back(body.substr(partStart, end - partStart));
                }
                if (closing)
                    return parts;
                partStart = next;
            }
        }
        i = next;
    }
    if (partStart != std::string_view::npos)
        parts.push_back(body.substr(partStart));
    return parts;
}

bool isAttachmentDisposition(std::string_view disposition)
{
    return startsWithNoCase(trimBoth(disposition), "attachment");
}

std::string withThousands(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::size_t decodedSize(std::string_view body, std::string_view transferEncoding)
{
    const std::string encoding = lowerCopy(trimBoth(transferEncoding));
    if (encoding != "base64" && encoding != "quoted-printable")
        return body.size();
    return layout::decodeTransfer(encoding, body).size();
}

// The line for a part that is listed, not shown.
std::string attachmentLine(const Entity &entity, std::string_view body)
{
    std::string name = fileNameParameter(entity.disposition, "filename");
    if (name.empty())
        name = fileNameParameter(entity.contentType, "name");
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    std::string line = "[Attachment: ";
    appendUtf8OrLatin1(entity.type, line);
    if (!name.empty()) {
        line += ", \"";
        line += name;
        line += '"';
    }
    const std::size_t size = decodedSize(body, entity.transferEncoding);
    line += ", ";
    line += withThousands(size);
    line += size == 1 ? " byte]" : " bytes]";
    return line;
}

// What a rendered entity gives: blocks of text and attachment lines, in
// order, joined at the end.
struct Block {
    std::string text;
    bool attachment = false;
};

class Renderer {
public:
    void render(std::string_view body, Entity entity, const std::string &defaultType, int depth);
    std::string join();

private:
    void renderText(std::string_view body, const Entity &entity, bool html);
    void renderMultipart(const Entity &entity, const std::vector<std::string_view> &parts, int depth);
    void renderMessage(std::string_view body, const Entity &entity, int depth);
    void list(const Entity &entity, std::string_view body) { blocks_.push_back({attachmentLine(entity, body), true}); }

    std::vector<Block> blocks_;
    bool split_ = false; // a multipart was cut into its parts
};

std::string decoded(std::string_view body, std::string_view transferEncoding)
{
    return layout::decodeTransfer(transferEncoding, body);
}

// A charset named by an HTML document's own <meta> within its first bytes.
std::string htmlMetaCharset(std::string_view html)
{
    const std::string_view head = html.substr(0, 4096);
    std::size_t i = 0;
    while ((i = head.find('=', i)) != std::string_view::npos) {
        if (i >= 7 && startsWithNoCase(head.substr(i - 7), "charset")) {
            std::size_t j = i + 1;
            while (j < head.size() && (head[j] == '"' || head[j] == '\'' || isWhite(head[j])))
                ++j;
            const std::size_t start = j;
            while (j < head.size() && isCharsetNameByte(ascii::lower(head[j])) && head[j] != ')')
                ++j;
            if (j > start)
                return std::string(head.substr(start, j - start));
        }
        ++i;
    }
    return {};
}

void Renderer::renderText(std::string_view body, const Entity &entity, bool html)
{
    std::string bytes = decoded(body, entity.transferEncoding);
    std::string charset = layout::parameterOf(entity.contentType, "charset");
    if (html) {
        if (charset.empty())
            charset = htmlMetaCharset(bytes);
        if (std::optional<std::string> text = htmlToText(bytes, nullptr))
            bytes = std::move(*text);
    }
    Block block;
    block.text.reserve(bytes.size() + bytes.size() / 8);
    appendText(bytes, charset, block.text);
    blocks_.push_back(std::move(block));
}

void Renderer::renderMessage(std::string_view body, const Entity &entity, int depth)
{
    std::string text = decoded(body, entity.transferEncoding);
    std::string_view message = text;
    Entity inner;
    const std::size_t bodyStart = readHeader(message, inner);
    std::string head;
    if (!inner.from.empty())
        head += "From: " + readableHeader(inner.from) + "\n";
    if (!inner.date.empty())
        head += "Date: " + readableHeader(inner.date) + "\n";
    if (!inner.subject.empty())
        head += "Subject: " + readableHeader(inner.subject) + "\n";
    if (!head.empty())
        blocks_.push_back({std::move(head), false});
    render(message.substr(bodyStart), std::move(inner), "text/plain", depth + 1);
}

void Renderer::render(std::string_view body, Entity entity, const std::string &defaultType, int depth)
{
    entity.type = layout::mediaTypeOf(entity.contentType);
    if (entity.type.empty() || entity.type.find('/') == std::string::npos)
        entity.type = defaultType;
    const std::string_view type = entity.type;
    if (startsWithNoCase(type, "multipart/")) {
        const std::string boundary = layout::parameterOf(entity.contentType, "boundary");
        std::vector<std::string_view> parts;
        std::string bytes;
        if (!boundary.empty() && depth < kMaxDepth) {
            std::string_view source = body;
            if (lowerCopy(trimBoth(entity.transferEncoding)) == "base64") {
                bytes = decoded(body, entity.transferEncoding);
                source = bytes;
            }
            parts = splitParts(source, boundary);
            if (!parts.empty()) {
                split_ = true;
                renderMultipart(entity, parts, depth);
                return;
            }
        }
        if (depth >= kMaxDepth && !boundary.empty()) {
            list(entity, body);
            return;
        }
        renderText(body, entity, false); // no boundary: shown as text
        return;
    }
    if (type == "message/rfc822" || type == "message/global" || type == "message/news") {
        if (depth < kMaxDepth)
            renderMessage(body, entity, depth);
        else
            list(entity, body);
        return;
    }
    if (type == "text/html") {
        renderText(body, entity, true);
        return;
    }
    if (startsWithNoCase(type, "text/")) {
        renderText(body, entity, false);
        return;
    }
    list(entity, body);
}

void Renderer::renderMultipart(const Entity &entity, const std::vector<std::string_view> &parts, int depth)
{
    const std::string_view subtype = std::string_view(entity.type).substr(10);
    const std::string partDefault = subtype == "digest" ? "message/rfc822" : "text/plain";
    struct Part {
        std::string_view body;
        Entity entity;
    };
    std::vector<Part> read;
    read.reserve(parts.size());
    for (const std::string_view part : parts) {
        Part p;
        const std::size_t start = readHeader(part, p.entity);
        p.body = part.substr(start);
        p.entity.type = layout::mediaTypeOf(p.entity.contentType);
        if (p.entity.type.empty() || p.entity.type.find('/') == std::string::npos)
            p.entity.type = partDefault;
        read.push_back(std::move(p));
    }
    if (subtype == "alternative") {
        // The first plain text that is not blank, else the first HTML,
        // else the first multipart, else the first part.
        const Part *chosen = nullptr;
        for (const std::string_view wanted : {"text/plain", "text/html", "multipart/"}) {
            for (const Part &part : read) {
                if (startsWithNoCase(part.entity.type, wanted) && (wanted != "text/plain" || !blankLine(part.body))) {
                    chosen = &part;
                    break;
                }
            }
            if (chosen != nullptr)
                break;
        }
        if (chosen == nullptr)
            chosen = &read.front();
        render(chosen->body, chosen->entity, partDefault, depth + 1);
        return;
    }
    // Every other kind: parts in order; text parts shown (HTML only while no
    // text has been shown), other parts listed.
    bool shownText = false;
    for (const Part &part : read) {
        const std::string_view type = part.entity.type;
        const bool attached = isAttachmentDisposition(part.entity.disposition);
        const bool html = type == "text/html";
        if (startsWithNoCase(type, "text/") && !attached && (!html || !shownText)) {
            renderText(part.body, part.entity, html);
            shownText = true;
        } else if (!attached && (startsWithNoCase(type, "multipart/") || startsWithNoCase(type, "message/"))) {
            const std::size_t before = blocks_.size();
            render(part.body, part.entity, partDefault, depth + 1);
            for (std::size_t i = before; i < blocks_.size(); ++i)
                shownText = shownText || !blocks_[i].attachment;
        } else {
            list(part.entity, part.body);
        }
    }
}

std::string Renderer::join()
{
    // A single part stays as it is; parts are joined with their line ends.
    if (!split_ && blocks_.size() == 1 && !blocks_[0].attachment)
        return std::move(blocks_[0].text);
    std::size_t total = 0;
    for (const Block &block : blocks_)
        total += block.text.size() + 2;
    std::string out;
    out.reserve(total);
    bool previousAttachment = false;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        std::string_view text = blocks_[i].text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        if (text.empty())
            continue;
        if (!out.empty())
            out += previousAttachment && blocks_[i].attachment ? "\n" : "\n\n";
        out.append(text);
        previousAttachment = blocks_[i].attachment;
    }
    if (!out.empty())
        out += '\n';
    return out;
}

// Drops each CR that comes before an LF, in place.
void dropCarriageReturns(std::string &text)
{
    std::size_t first = text.find("\r\n");
    if (first == std::string::npos)
        return;
    std::size_t to = first;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        text[to++] = text[i];
    }
    text.resize(to);
}

// The display name of a stored From text with its quoted strings unquoted
// (see readableSender), read from the start as inside a quoted string when
// `openQuote` (the store drops a leading quote). False when a quoted string
// or comment is left open, or when an opening quote read that way does not
// close right before the address (or the end).
bool unquoteSender(std::string_view text, bool openQuote, std::string &out)
{
    out.clear();
    bool quoted = openQuote;
    bool firstQuote = openQuote; // still inside the quote that the store dropped
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                quoted = false;
                if (firstQuote) {
                    firstQuote = false;
                    const std::string_view after = ascii::trimBlanks(text.substr(i + 1));
                    if (!after.empty() && after.front() != '<')
                        return false;
                }
            } else {
                out += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            // A comment stands as written, quotes and escapes included.
            int depth = 0;
            const std::size_t start = i;
            for (; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                else if (text[i] == '(')
                    ++depth;
                else if (text[i] == ')' && --depth == 0)
                    break;
            }
            if (i == text.size())
                return false;
            out.append(text.substr(start, i - start + 1));
        } else if (c == '<') {
            // The address and whatever follows it stand as written.
            while (!out.empty() && ascii::isBlank(out.back()))
                out.pop_back();
            if (!out.empty())
                out += ' ';
            out.append(text.substr(i));
            return true;
        } else {
            out += c;
        }
    }
    return !quoted;
}

} // namespace

std::string readableBody(std::string_view body, std::string_view contentType, std::string_view transferEncoding)
{
    Renderer renderer;
    Entity entity;
    entity.contentType = std::string(contentType);
    entity.transferEncoding = std::string(transferEncoding);
    renderer.render(body, std::move(entity), "text/plain", 0);
    std::string out = renderer.join();
    dropCarriageReturns(out);
    return out;
}

bool headerNeedsDecoding(std::string_view text)
{
    if (text.empty())
        return false; // its data may be null, which memchr must not get
    const char *data = text.data();
    const std::size_t size = text.size();
    // "=?"
    for (const char *p = data, *end = data + size;
         (p = static_cast<const char *>(std::memchr(p, '=', static_cast<std::size_t>(end - p)))) != nullptr; ++p) {
        if (p + 1 < end && p[1] == '?')
            return true;
    }
    std::size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        any |= word;
    }
    for (; i < size; ++i)
        any |= static_cast<unsigned char>(data[i]);
    return (any & 0x8080808080808080ULL) != 0;
}

std::string readableHeader(std::string_view input, std::string_view charset)
{
    // Nearly every label is plain ASCII on one line.
    if (!headerNeedsDecoding(input) && input.find_first_of("\r\n") == std::string_view::npos)
        return std::string(input);
    const std::string unfolded = unfold(input);
    const std::string_view text = unfolded;
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    // Decoded bytes of adjacent encoded words in one character set wait
    // here, so that a character split across two words comes out whole.
    std::string pending;
    std::string_view pendingCharset;
    const auto flush = [&] {
        if (!pending.empty() || !pendingCharset.empty()) {
            if (!appendInCharset(pending, pendingCharset, out))
                appendUtf8OrLatin1(pending, out);
        }
        pending.clear();
        pendingCharset = {};
    };
    std::size_t plainStart = 0; // bytes not yet written that are no encoded word
    bool afterWord = false;     // the last thing read was an encoded word
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find("=?", i);
        if (at == std::string_view::npos)
            break;
        std::optional<EncodedWord> word = readEncodedWord(text, at);
        if (!word) {
            i = at + 1;
            continue;
        }
        const std::string_view between = text.substr(plainStart, at - plainStart);
        const bool onlyWhite = std::all_of(between.begin(), between.end(), isHeaderWhite);
        if (afterWord && onlyWhite) {
            // White space between two encoded words goes.
            if (!sameCharset(pendingCharset, word->charset))
                flush();
        } else {
            flush();
            charsets::appendHeaderBytes(between, charset, out);
        }
        if (pendingCharset.empty())
            pendingCharset = word->charset;
        pending += word->bytes;
        afterWord = true;
        i = at + word->length;
        plainStart = i;
    }
    flush();
    charsets::appendHeaderBytes(text.substr(plainStart), charset, out);
    return out;
}

std::string readableMessageHeader(std::string_view text, std::string_view contentType)
{
    if (!headerNeedsDecoding(text))
        return readableHeader(text);
    return readableHeader(text, layout::parameterOf(contentType, "charset"));
}

std::string readableSender(std::string_view from, std::string_view contentType)
{
    std::string name;
    if (from.find('"') != std::string_view::npos) {
        if (!unquoteSender(from, true, name) && !unquoteSender(from, false, name))
            name.assign(from);
    } else {
        name.assign(from);
        // `<ann@x>` is stored as `ann@x>`.
        if (!name.empty() && name.back() == '>' && name.find_first_of("< \t") == std::string::npos)
            name.pop_back();
    }
    return readableMessageHeader(name, contentType);
}

std::string readableSubject(std::string_view subject, std::string_view contentType)
{
    std::string shown = readableMessageHeader(subject, contentType);
    if (ascii::hasWhiteRun(shown))
        shown = ascii::collapseWhite(shown);
    return shown;
}

} // namespace qm
