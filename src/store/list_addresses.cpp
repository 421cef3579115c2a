/*
 * Finds the address for posts to a mailing list, either in a List-Post header value or in the
 * masthead of a digest. The header path takes out a mailto URL, cuts and decodes it, and passes
 * the result through the plain-address check, which turns a bad one into an empty string. The
 * masthead path walks the leading pieces of a section, picks the lines that announce submissions
 * and takes the word around an "@", without that check. Both paths keep no state between calls.
 */
#include "store/list_addresses.h"

#include <algorithm>

#include "store/ascii_text.h"

namespace qm {
namespace {

using ascii::containsNoCase;
using ascii::lowerCopy;
using ascii::startsWithNoCase;
using ascii::trimBoth;
using ascii::trimLeading;

constexpr std::size_t kLongestAddress = 254; // the most an SMTP path holds, less its brackets
constexpr std::size_t kMastheadLines = 400;  // pieces a digest's masthead may start in
constexpr std::string_view kMailto = "mailto:";

// A dot-separated run: no dot at either end, none after another.
bool wellDotted(std::string_view part)
{
    return !part.empty() && part.front() != '.' && part.back() != '.' && part.find("..") == std::string_view::npos;
}

} // namespace

bool isPlainAddress(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (address.size() > kLongestAddress || at == std::string_view::npos
        || address.find('@', at + 1) != std::string_view::npos)
        return false;
    constexpr std::string_view specials = "\"(),:;<>[\\]";
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || specials.find(c) != std::string_view::npos)
            return false;
    }
    return wellDotted(address.substr(0, at)) && wellDotted(address.substr(at + 1));
}

std::string listPostAddress(std::string_view value)
{
    value = trimBoth(value);
    std::string_view url;
    if (startsWithNoCase(value, kMailto)) {
        // With neither blank present both finds give npos, so the minimum is npos and the whole
        // value is kept.
        url = value.substr(0, std::min(value.find(' '), value.find('\t')));
    } else {
        for (std::size_t open = value.find('<'); open != std::string_view::npos; open = value.find('<', open + 1)) {
            const std::size_t close = value.find('>', open + 1);
            const std::string_view inner =
                trimBoth(value.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
            if (startsWithNoCase(inner, kMailto)) {
                url = inner;
                break;
            }
        }
    }
    if (url.empty())
        return {};
    url.remove_prefix(kMailto.size());
    // Both cuts come before decoding, so an escaped "%3F" or "%2C" does not end the address here.
    url = url.substr(0, url.find('?'));
    url = url.substr(0, url.find(','));
    std::string address = ascii::percentDecoded(url);
    return isPlainAddress(address) ? address : std::string();
}

std::string firstAddressWord(std::string_view text)
{
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return {};
    auto stop = [](char c) {
        return ascii::isWhite(c) || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',';
    };
    std::size_t begin = at;
    while (begin > 0 && !stop(text[begin - 1]))
        --begin;
    std::size_t end = at;
    while (end < text.size() && !stop(text[end]))
        ++end;
    if (begin == at || end == at + 1)
        return {};
    return std::string(text.substr(begin, end - begin));
}

bool isMastheadLine(std::string_view name)
{
    return startsWithNoCase(trimLeading(name), "send ") && containsNoCase(name, "submissions to");
}

std::string mastheadAddressAt(const layout::Section &section, std::size_t index, std::size_t last)
{
    constexpr std::string_view kTo = "submissions to";
    const std::string_view name = section.named(index);
    // The offset found in the lowered copy is applied to the original text, so the copy must keep
    // every byte in its place.
    const std::size_t to = lowerCopy(name).find(kTo);
    std::string address = to == std::string::npos ? std::string() : firstAddressWord(name.substr(to + kTo.size()));
    for (std::size_t j = index + 1; address.empty() && j < last && j <= index + 3; ++j)
        if (!section.empty(j))
            address = firstAddressWord(section.named(j));
    return address;
}

std::string mastheadAddress(const layout::Section &section)
{
    // The same limit is handed on as the end of the look-ahead, so an address beyond it is not
    // found either.
    const std::size_t last = std::min(section.lines.size(), kMastheadLines);
    for (std::size_t i = 0; i < last; ++i) {
        if (!isMastheadLine(section.named(i)))
            continue;
        // A masthead line that yields no address does not end the search; a later one may still
        // name it.
        if (std::string address = mastheadAddressAt(section, i, last); !address.empty())
            return address;
    }
    return {};
}

} // namespace qm
