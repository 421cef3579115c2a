#include "store/readable_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "store/ascii_text.h"
#include "store/digest_layout.h"
#include "store/html_text.h"

namespace qm {
namespace {

using ascii::isWhite;
using ascii::lowerCopy;
using ascii::startsWithNoCase;
using ascii::trimBoth;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr int kMaxDepth = 10;                           // nesting of multiparts and messages
constexpr int kMaxContinuations = 32;                   // pieces of an RFC 2231 parameter

// ---------------------------------------------------------------------------
// UTF-8

// The length of the valid UTF-8 sequence at text[i], or minus the length of
// its longest start that could still have been valid (at least 1): the bytes
// one U+FFFD stands for.
int utf8Sequence(std::string_view text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= text.size())
            return -k;
        const unsigned char d = at(i + k);
        const bool ok = k == 1 ? (d >= low && d <= high) : (d >= 0x80 && d <= 0xBF);
        if (!ok)
            return -k;
    }
    return length;
}

// Index of the first byte at or after `from` that begins no valid UTF-8
// sequence, or text.size().
std::size_t firstInvalidUtf8(std::string_view text, std::size_t from = 0)
{
    std::size_t i = from;
    while (i < text.size()) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const int n = utf8Sequence(text, i);
        if (n < 0)
            return i;
        i += static_cast<std::size_t>(n);
    }
    return text.size();
}

// Appends `text`, each invalid sequence as U+FFFD.
void appendUtf8Repaired(std::string_view text, std::string &out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t bad = firstInvalidUtf8(text, i);
        out.append(text.substr(i, bad - i));
        if (bad >= text.size())
            break;
        out.append(kReplacement);
        i = bad + static_cast<std::size_t>(-utf8Sequence(text, bad));
    }
}

void appendLatin1(std::string_view text, std::string &out)
{
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void appendUtf8OrLatin1(std::string_view bytes, std::string &out)
{
    std::size_t bad = firstInvalidUtf8(bytes);
    if (bad == bytes.size()) {
        out.append(bytes);
        return;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        const std::string_view line = bytes.substr(start, end - start);
        if (bad >= end) {
            out.append(line);
        } else {
            appendLatin1(line, out);
            bad = end < bytes.size() ? firstInvalidUtf8(bytes, end) : bytes.size();
        }
        start = end;
    }
}

// ---------------------------------------------------------------------------
// Character sets

enum class Decoder { Unknown, Utf8, AsciiOrLatin1, Latin1, Iconv };

struct CharsetChoice {
    Decoder decoder = Decoder::Unknown;
    std::string iconvName; // for Decoder::Iconv
};

// Names mail uses that iconv does not know, or for which a superset reads
// real mail better. Keys are lower case with "_" and " " as "-".
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"shift-jis", "CP932"}, {"x-sjis", "CP932"}, {"sjis", "CP932"}, {"ms-kanji", "CP932"},
    {"windows-31j", "CP932"}, {"csshiftjis", "CP932"}, {"x-ms-cp932", "CP932"},
    {"iso-2022-jp", "ISO-2022-JP-2"}, {"csiso2022jp", "ISO-2022-JP-2"},
    {"euc-jp", "EUC-JP-MS"}, {"x-euc-jp", "EUC-JP-MS"},
    {"gb2312", "GBK"}, {"csgb2312", "GBK"}, {"euc-cn", "GBK"}, {"x-euc-cn", "GBK"},
    {"x-gbk", "GBK"}, {"cp936", "GBK"}, {"ms936", "GBK"}, {"windows-936", "GBK"}, {"gb-2312", "GBK"},
    {"big5", "CP950"}, {"x-x-big5", "CP950"}, {"cn-big5", "CP950"}, {"csbig5", "CP950"},
    {"big-5", "CP950"}, {"big5-hkscs", "BIG5-HKSCS"},
    {"ks-c-5601-1987", "CP949"}, {"ks-c-5601", "CP949"}, {"ks-c-5601-1989", "CP949"},
    {"euc-kr", "CP949"}, {"x-euc-kr", "CP949"}, {"korean", "CP949"}, {"cseuckr", "CP949"},
    {"windows-949", "CP949"}, {"x-windows-949", "CP949"}, {"uhc", "CP949"},
    {"iso-8859-8-i", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"logical", "ISO-8859-8"},
    {"iso-8859-6-i", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"},
    {"tis-620", "TIS-620"}, {"windows-874", "CP874"}, {"x-mac-roman", "MACINTOSH"}, {"mac", "MACINTOSH"},
};

bool isCharsetNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '+'
        || c == '(' || c == ')';
}

CharsetChoice chooseCharset(std::string_view charset)
{
    // "name*language" (RFC 2231) and quotes left by a careless parser.
    charset = trimBoth(charset);
    if (const std::size_t star = charset.find('*'); star != std::string_view::npos)
        charset = charset.substr(0, star);
    while (!charset.empty() && (charset.front() == '"' || charset.front() == '\''))
        charset.remove_prefix(1);
    while (!charset.empty() && (charset.back() == '"' || charset.back() == '\''))
        charset.remove_suffix(1);
    CharsetChoice choice;
    if (charset.empty() || charset.size() > 40)
        return choice;
    std::string name = lowerCopy(charset);
    for (char &c : name) {
        if (c == '_' || c == ' ')
            c = '-';
        if (!isCharsetNameByte(c))
            return choice; // "/" would pass options to iconv
    }
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8" || name == "x-unicode20utf8") {
        choice.decoder = Decoder::Utf8;
        return choice;
    }
    if (name == "us-ascii" || name == "ascii" || name == "ansi-x3.4-1968" || name == "iso646-us"
        || name == "us" || name == "csascii" || name == "iso-ir-6") {
        choice.decoder = Decoder::AsciiOrLatin1;
        return choice;
    }
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "latin-1" || name == "l1"
        || name == "iso-ir-100" || name == "cp819" || name == "ibm819" || name == "iso-8859-1:1987"
        || name == "csisolatin1" || name == "8859-1") {
        choice.decoder = Decoder::Latin1;
        return choice;
    }
    choice.decoder = Decoder::Iconv;
    for (const auto &[alias, iconvName] : kAliases) {
        if (name == alias) {
            choice.iconvName = std::string(iconvName);
            return choice;
        }
    }
    // "x-cp1252", "windows1252", "win-1251", "iso8859-2", "iso_8859-2"
    if (name.rfind("x-", 0) == 0 && name.size() > 2 && name.find("cp") == 2)
        name.erase(0, 2);
    if (name.rfind("win-", 0) == 0)
        name = "cp" + name.substr(4);
    else if (name.rfind("windows", 0) == 0 && name.size() > 7 && name[7] != '-')
        name = "cp" + name.substr(7);
    else if (name.rfind("iso8859", 0) == 0)
        name = "iso-8859" + name.substr(7);
    choice.iconvName = name;
    for (char &c : choice.iconvName)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return choice;
}

// Open iconv descriptors of this thread, by name, the most recent first.
class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache &) = delete;
    IconvCache &operator=(const IconvCache &) = delete;
    ~IconvCache()
    {
        for (Entry &entry : entries_)
            if (entry.cd != invalid())
                iconv_close(entry.cd);
    }

    // The descriptor to UTF-8 from `name`, reset to its initial state; the
    // invalid one when iconv does not know the name.
    iconv_t get(const std::string &name)
    {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].name == name) {
                std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                iconv_t cd = entries_.front().cd;
                if (cd != invalid())
                    iconv(cd, nullptr, nullptr, nullptr, nullptr);
                return cd;
            }
        }
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (entries_.size() == kSize) {
            if (entries_.back().cd != invalid())
                iconv_close(entries_.back().cd);
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), Entry{name, cd});
        return cd;
    }

    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    static constexpr std::size_t kSize = 12;
    struct Entry {
        std::string name;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

IconvCache &iconvCache()
{
    thread_local IconvCache cache;
    return cache;
}

// Converts with iconv; each sequence it refuses becomes U+FFFD and one byte
// is skipped. Returns how many were refused.
std::size_t appendConverted(iconv_t cd, std::string_view bytes, std::string &out)
{
    std::size_t refused = 0;
    std::size_t used = out.size();
    out.resize(used + bytes.size() * 2 + 16);
    const auto grow = [&](std::size_t need) {
        if (out.size() - used < need)
            out.resize(std::max(out.size() * 2, used + need));
    };
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *to = out.data() + used;
        std::size_t toLeft = out.size() - used;
        const bool failed = iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1);
        const int error = failed ? errno : 0;
        used = static_cast<std::size_t>(to - out.data());
        if (error == E2BIG) {
            grow(out.size() - used + 64);
        } else if (failed && inLeft > 0) {
            // EILSEQ, or EINVAL: the input ends inside a sequence.
            grow(kReplacement.size());
            std::memcpy(out.data() + used, kReplacement.data(), kReplacement.size());
            used += kReplacement.size();
            ++refused;
            ++in;
            --inLeft;
        }
    }
    // A stateful set's way back to its initial state.
    for (;;) {
        grow(16);
        char *to = out.data() + used;
        std::size_t toLeft = out.size() - used;
        const bool failed = iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1);
        const int error = failed ? errno : 0;
        used = static_cast<std::size_t>(to - out.data());
        if (error != E2BIG)
            break;
        grow(out.size() - used + 64);
    }
    out.resize(used);
    return refused;
}

bool hasEightBit(std::string_view bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A seven-bit ISO-2022 set declared for text with eight-bit bytes: the text
// was converted on its way and the label left as it was. Appends it in the
// first set of the family that reads it without a fault; false when none
// does.
bool appendMislabelledIso2022(std::string_view iconvName, std::string_view bytes, std::string &out)
{
    if (firstInvalidUtf8(bytes) == bytes.size()) {
        out.append(bytes);
        return true;
    }
    static const std::array<std::string, 2> japanese = {"EUC-JP-MS", "CP932"};
    static const std::array<std::string, 1> korean = {"CP949"};
    static const std::array<std::string, 2> chinese = {"GB18030", "CP950"};
    std::span<const std::string> family;
    if (iconvName.rfind("ISO-2022-JP", 0) == 0)
        family = japanese;
    else if (iconvName.rfind("ISO-2022-KR", 0) == 0)
        family = korean;
    else if (iconvName.rfind("ISO-2022-CN", 0) == 0)
        family = chinese;
    const std::size_t start = out.size();
    for (const std::string &name : family) {
        iconv_t cd = iconvCache().get(name);
        if (cd == IconvCache::invalid())
            continue;
        if (appendConverted(cd, bytes, out) == 0)
            return true;
        out.resize(start);
    }
    return false;
}

// Appends `bytes` in `charset` as UTF-8; false (nothing appended) when the
// character set is not known.
bool appendInCharset(std::string_view bytes, std::string_view charset, std::string &out)
{
    const CharsetChoice choice = chooseCharset(charset);
    switch (choice.decoder) {
    case Decoder::Unknown:
        return false;
    case Decoder::Utf8:
        appendUtf8Repaired(bytes, out);
        return true;
    case Decoder::AsciiOrLatin1:
        appendUtf8OrLatin1(bytes, out);
        return true;
    case Decoder::Latin1:
        appendLatin1(bytes, out);
        return true;
    case Decoder::Iconv:
        break;
    }
    if (choice.iconvName.rfind("ISO-2022-", 0) == 0 && hasEightBit(bytes)
        && appendMislabelledIso2022(choice.iconvName, bytes, out))
        return true;
    iconv_t cd = iconvCache().get(choice.iconvName);
    if (cd == IconvCache::invalid())
        return false;
    appendConverted(cd, bytes, out);
    return true;
}

bool knownCharset(std::string_view charset)
{
    const CharsetChoice choice = chooseCharset(charset);
    return choice.decoder == Decoder::Iconv ? iconvCache().get(choice.iconvName) != IconvCache::invalid()
                                            : choice.decoder != Decoder::Unknown;
}

// Body text in its declared character set, or as utf8OrLatin1 when none is
// declared or the set is unknown.
void appendText(std::string_view bytes, std::string_view charset, std::string &out)
{
    if (charset.empty() || !appendInCharset(bytes, charset, out))
        appendUtf8OrLatin1(bytes, out);
}

// ---------------------------------------------------------------------------
// RFC 2047 encoded words

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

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

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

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

std::string readableHeader(std::string_view input)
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
            appendUtf8OrLatin1(between, out);
        }
        if (pendingCharset.empty())
            pendingCharset = word->charset;
        pending += word->bytes;
        afterWord = true;
        i = at + word->length;
        plainStart = i;
    }
    flush();
    appendUtf8OrLatin1(text.substr(plainStart), out);
    return out;
}

bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string &out)
{
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 4);
    if (!appendInCharset(bytes, charset, converted))
        return false;
    out = std::move(converted);
    return true;
}

std::string utf8OrLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    appendUtf8OrLatin1(bytes, out);
    return out;
}

} // namespace qm
