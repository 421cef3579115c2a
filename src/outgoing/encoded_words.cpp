#include "outgoing/encoded_words.h"

#include <algorithm>

#include "outgoing/transfer_encoding.h"

namespace qm {
namespace {

// Input bytes per encoded word: 42 bytes make 56 base64 characters.
constexpr std::size_t kEncodedWordBytes = 42;

} // namespace

std::string encodedWords(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        std::size_t cut = std::min(kEncodedWordBytes, text.size());
        // Back off so that no character is split between two words.
        while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == 0)
            cut = std::min(kEncodedWordBytes, text.size());
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(0, cut)) + "?=";
        text.remove_prefix(cut);
    }
    return out;
}

} // namespace qm
