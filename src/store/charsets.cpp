#include "store/charsets.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "store/ascii_text.h"

namespace qm {
namespace charsets {

bool isCharsetNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '+'
        || c == '(' || c == ')';
}

namespace {

using ascii::lowerCopy;
using ascii::trimBoth;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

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

} // namespace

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

namespace {

// Sets of two or more bytes per character, of which mail from the wrong
// side of a gateway often arrives "double encoded": its bytes read as
// ISO-8859-1 and written out again as UTF-8, the label left as it was.
bool isLegacyMultibyte(std::string_view iconvName)
{
    static constexpr std::string_view kSets[] = {
        "CP932",    "SHIFT_JIS", "SHIFT-JIS", "EUC-JP-MS", "EUC-JP", "GBK",  "GB18030", "GB2312", "CP936",
        "CP950",    "BIG5",      "BIG5-HKSCS", "CP949",    "EUC-KR", "UHC",  "EUC-TW",  "JOHAB",
    };
    return std::find(std::begin(kSets), std::end(kSets), iconvName) != std::end(kSets);
}

// The bytes a double-encoded text stood for: `text` must be valid UTF-8
// with some character above U+007F and none above U+00FF. Empty when it is
// not such a text.
std::string undoubled(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size())
            return {};
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        if (d < 0x80 || d > 0xBF)
            return {};
        bytes += static_cast<char>(((c & 0x03) << 6) | (d & 0x3F));
        ++i;
    }
    if (bytes.size() == text.size())
        return {}; // ASCII only: nothing was doubled
    return bytes;
}

// Appends the text double-encoded `bytes` stood for in the multibyte set
// `iconvName`, when they are such a text and it reads without a fault.
bool appendUndoubled(const std::string &iconvName, std::string_view bytes, std::string &out)
{
    if (!isLegacyMultibyte(iconvName))
        return false;
    const std::string original = undoubled(bytes);
    if (original.empty())
        return false;
    iconv_t cd = iconvCache().get(iconvName);
    if (cd == IconvCache::invalid())
        return false;
    const std::size_t start = out.size();
    if (appendConverted(cd, original, out) == 0)
        return true;
    out.resize(start);
    return false;
}

} // namespace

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
    if (appendUndoubled(choice.iconvName, bytes, out))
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

void appendHeaderBytes(std::string_view bytes, std::string_view charset, std::string &out)
{
    const std::size_t bad = firstInvalidUtf8(bytes);
    if (charset.empty()) {
        if (bad == bytes.size())
            out.append(bytes);
        else
            appendUtf8OrLatin1(bytes, out);
        return;
    }
    const CharsetChoice choice = chooseCharset(charset);
    if (bad == bytes.size()) {
        if (choice.decoder != Decoder::Iconv || !appendUndoubled(choice.iconvName, bytes, out))
            out.append(bytes);
        return;
    }
    if (choice.decoder == Decoder::Iconv) {
        iconv_t cd = iconvCache().get(choice.iconvName);
        if (cd != IconvCache::invalid()) {
            const std::size_t start = out.size();
            if (appendConverted(cd, bytes, out) == 0)
                return;
            out.resize(start);
        }
    } else if (choice.decoder == Decoder::Latin1) {
        appendLatin1(bytes, out);
        return;
    }
    appendUtf8OrLatin1(bytes, out);
}

} // namespace charsets

bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string &out)
{
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 4);
    if (!charsets::appendInCharset(bytes, charset, converted))
        return false;
    out = std::move(converted);
    return true;
}

std::string utf8OrLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    charsets::appendUtf8OrLatin1(bytes, out);
    return out;
}

} // namespace qm
