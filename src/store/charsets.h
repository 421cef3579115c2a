// Character sets for mail text shown on screen: declared sets converted to
// UTF-8 through iconv (with the names mail really uses mapped to the sets
// that read it best), and text without a usable declaration read line by
// line as UTF-8 where it is valid, else as ISO-8859-1.
//
// Text in a set of two or more bytes per character that arrives "double
// encoded" (valid UTF-8 of nothing but characters up to U+00FF: its bytes
// were read as ISO-8859-1 on the way and written as UTF-8) is turned back
// into its bytes and read in its set, when it reads there without a fault.
//
// Bytes a character set does not allow become U+FFFD; nothing here fails on
// bad input, and the work is linear in it.
//
// Thread safety: reentrant; each thread keeps a few iconv descriptors open
// for the character sets it met last.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// `bytes` in the character set `charset` (any IANA name or alias, case
// ignored) as UTF-8. Invalid sequences become U+FFFD. Returns false, leaving
// `out` alone, when the character set is not known.
bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string &out);

// `bytes` line by line: a line that is valid UTF-8 as it stands, any other
// line read as ISO-8859-1.
std::string utf8OrLatin1(std::string_view bytes);

namespace charsets {

// The appending forms of the above, for building one text from pieces.
void appendUtf8OrLatin1(std::string_view bytes, std::string &out);
bool appendInCharset(std::string_view bytes, std::string_view charset, std::string &out);

// Whether `c` (in lower case) may stand in a character set name.
bool isCharsetNameByte(char c);

// Whether appendInCharset knows `charset`.
bool knownCharset(std::string_view charset);

// Bytes of a header text outside its encoded words, of a message that
// declares `charset` (may be empty) for its text: valid UTF-8 stays as it
// is, other bytes are read in `charset` when they are all valid there, else
// as utf8OrLatin1.
void appendHeaderBytes(std::string_view bytes, std::string_view charset, std::string &out);

// `bytes` in `charset`, or as utf8OrLatin1 when none is declared or the set
// is unknown.
void appendText(std::string_view bytes, std::string_view charset, std::string &out);

} // namespace charsets
} // namespace qm
