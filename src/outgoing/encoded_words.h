// RFC 2047 encoded words: header texts that are not ASCII (a subject, a
// person's name) written in the ASCII a header line may carry.
#pragma once

#include <string>
#include <string_view>

#include "outgoing/transfer_encoding.h" // hasEightBit

namespace qm {

// `text` (UTF-8) as "=?UTF-8?B?...?=" words of whole characters, joined by a
// fold (CR LF and a blank). Each word carries at most 42 bytes of text, so
// it is 68 characters long and "Subject: " plus one word stays within 78.
// Bytes that are not valid UTF-8 are carried as they are; the empty text
// gives the empty string.
std::string encodedWords(std::string_view text);

} // namespace qm
