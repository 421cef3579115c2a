#include "outgoing/transfer_encoding.h"

#include <algorithm>
#include <cstdint>

#include "store/ascii_text.h"

namespace qm {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Characters of a quoted-printable line before its soft break "=".
constexpr std::size_t kQuotedLine = 75;

constexpr std::string_view kQuotedPrintableField = "Content-Transfer-Encoding: quoted-printable\r\n";

void appendHex(std::string &out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '=';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// One body line (without its CR LF) as quoted-printable lines joined by
// soft breaks. The line's own first character is left alone (the body is
// dot-stuffed already); a line begun by a soft break never starts with a
// bare dot, which the mail server would take for stuffing.
void appendQuotedLine(std::string &out, std::string_view line)
{
    std::string current;
    bool continued = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        std::string token;
        if ((byte == ' ' || byte == '\t') ? !last : (byte >= 33 && byte <= 126 && byte != '='))
            token = static_cast<char>(byte);
        else
            appendHex(token, byte);
        if (current.size() + token.size() > kQuotedLine) {
            out += current;
            out += "=\r\n";
            current.clear();
            continued = true;
        }
        if (continued && current.empty() && token == ".")
            token = "=2E";
        current += token;
    }
    out += current;
}

// True when the header line starting `line` names the field `lowerName`
// (lower case, without its colon); blanks may stand before the colon.
bool namesField(std::string_view line, std::string_view lowerName)
{
    if (!ascii::startsWithNoCase(line, lowerName))
        return false;
    std::size_t i = lowerName.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

} // namespace

bool hasEightBit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

std::string quotedPrintable(std::string_view body)
{
    std::string out;
    while (!body.empty()) {
        const std::size_t end = body.find(kCrLf);
        appendQuotedLine(out, body.substr(0, end));
        if (end == std::string_view::npos)
            break;
        out += kCrLf;
        body.remove_prefix(end + kCrLf.size());
    }
    return out;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 0x3F] : '=';
    }
    return out;
}

std::string sevenBitBody(std::string_view message)
{
    // The header block is everything up to and including the CR LF before
    // the empty line; a message that begins with the empty line has none.
    std::size_t headerEnd = 0;
    if (message.substr(0, kCrLf.size()) != kCrLf) {
        const std::size_t blank = message.find("\r\n\r\n");
        if (blank == std::string_view::npos)
            return std::string(message);
        headerEnd = blank + kCrLf.size();
    }
    const std::string_view body = message.substr(headerEnd + kCrLf.size());
    if (!hasEightBit(body))
        return std::string(message);

    std::string out;
    bool replaced = false;
    bool skipping = false; // within the continuation lines of a replaced field
    for (std::size_t from = 0; from < headerEnd;) {
        const std::size_t next = message.find(kCrLf, from) + kCrLf.size();
        const std::string_view line = message.substr(from, next - from);
        from = next;
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (skipping && continuation)
            continue;
        skipping = false;
        if (!continuation && namesField(line, "content-transfer-encoding")) {
            skipping = true;
            if (!replaced)
                out += kQuotedPrintableField;
            replaced = true;
            continue;
        }
        out += line;
    }
    if (!replaced)
        out += kQuotedPrintableField;
    out += kCrLf;
    out += quotedPrintable(body);
    return out;
}

} // namespace qm
