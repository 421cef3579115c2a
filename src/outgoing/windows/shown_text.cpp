#include "outgoing/windows/shown_text.h"

#include <cstring>

namespace qm {

namespace {

using Byte = unsigned char;

bool isContinuation(Byte b) { return (b & 0xC0) == 0x80; }

// Decodes one line of strict UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) from `p` up to the next "\n" or `end` into `out`.
// Returns where it stopped: at the "\n" or `end` when the whole line is
// valid, else at the first byte that is not (what was written is then to be
// dropped by the caller).
const Byte *decodeUtf8Line(const Byte *p, const Byte *end, char16_t *&out, bool &valid)
{
    char16_t *dst = out;
    valid = false;
    while (p < end) {
        const Byte b = *p;
        if (b < 0x80) {
            if (b == '\n')
                break;
            *dst++ = b;
            ++p;
            continue;
        }
        const std::ptrdiff_t left = end - p;
        if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || !isContinuation(p[1]))
                return p;
            *dst++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
                return p;
            if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F))
                return p; // overlong, or a surrogate
            *dst++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
                return p;
            if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F))
                return p; // overlong, or beyond U+10FFFF
            const char32_t code = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            *dst++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *dst++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            p += 4;
        } else {
            return p;
        }
    }
    out = dst;
    valid = true;
    return p;
}

void appendUtf8(std::string &out, const char16_t *p, const char16_t *end)
{
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // half a pair has no UTF-8 form
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString displayText(std::string_view bytes, std::vector<bool> *lineIsUtf8)
{
    if (lineIsUtf8 != nullptr)
        lineIsUtf8->clear();
    // Every byte gives at most one UTF-16 unit (a four-byte sequence gives
    // two), so the result fits in as many units as there are bytes.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t *const first = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = first;
    const Byte *p = reinterpret_cast<const Byte *>(bytes.data());
    const Byte *const end = p + bytes.size();
    for (;;) {
        char16_t *const lineStart = out;
        const Byte *const line = p;
        bool valid = false;
        p = decodeUtf8Line(p, end, out, valid);
        if (!valid) {
            out = lineStart;
            const void *lf = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
            const Byte *const lineEnd = lf != nullptr ? static_cast<const Byte *>(lf) : end;
            for (p = line; p < lineEnd; ++p)
                *out++ = *p;
        }
        if (lineIsUtf8 != nullptr)
            lineIsUtf8->push_back(valid);
        if (p == end)
            break;
        *out++ = u'\n';
        ++p;
    }
    text.truncate(out - first);
    return text;
}

std::string shownBytes(const QString &text, const std::vector<bool> &lineIsUtf8)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    for (std::size_t line = 0;; ++line) {
        const char16_t *lineEnd = p;
        bool wide = false;
        while (lineEnd < end && *lineEnd != u'\n') {
            wide = wide || *lineEnd > 0xFF;
            ++lineEnd;
        }
        if (line >= lineIsUtf8.size() || lineIsUtf8[line] || wide) {
            appendUtf8(bytes, p, lineEnd);
        } else {
            for (; p < lineEnd; ++p)
                bytes.push_back(static_cast<char>(*p));
        }
        if (lineEnd == end)
            break;
        bytes.push_back('\n');
        p = lineEnd + 1;
    }
    return bytes;
}

} // namespace qm
