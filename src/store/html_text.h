// HTML to plain text for the De-Html command of the message pane and the
// compose window: one pass that drops tags, turns a few of them into line
// breaks and tabs, decodes a handful of character references and skips
// script blocks. Texts are bytes in any character set; every byte that is
// not markup is copied as it is, NUL and bytes above 127 included.
//
// Thread safety: reentrant; keeps no state.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Longest tag, character reference or script-block tag the converter
// accepts, in bytes, its "<" or "&" and its ">" or ";" included.
inline constexpr std::size_t MAX_TAG_SIZE = 1024;

// Converts `html` to plain text, by these rules:
//
// Text. Bytes other than "<" and "&" are copied. Line breaks (CR, LF) before
// the first tag or reference are kept; after it they are dropped, so words
// on either side of a source line break join up.
//
// Tags. "<" up to and including the first ">", or to the end of the input;
// another "<" inside does not end it. A tag gives, in this order (prefixes
// compared ignoring ASCII case unless said):
//   "<br", "<p", "</div"                       CR LF
//   second byte a lower-case "h", or "<title"  CR LF tab   ("<H1>" gives nothing)
//   "</h", "</title"                           CR LF
//   "<tr", "<th", "<td"                        tab
//   "<tr"                                      CR LF
// and every other tag nothing.
//
// Script blocks. A tag longer than "<script" that starts with it opens a
// block whose content gives nothing. In it, each "<" begins a piece that
// ends at the next ">" (included) or before the next "<", which begins the
// next piece; a piece longer than "</script" that starts with it and ends
// with ">" closes the block. The end of the input closes it too.
//
// References. "&", one or more ASCII letters, digits or "#", then ";".
// Named ones, ignoring case: "&nbsp;" a blank, "&lt;" "<", "&gt;" ">",
// "&amp;" "&", "&quot;" a double quote. Numeric ones: "&#" decimal digits
// or "&#x" (or "&#X") hexadecimal digits, and nothing else, naming a code.
// Decimal: 160 gives a blank, 32 to 126 that byte, any other code nothing.
// Hexadecimal: 1 to 255 give the byte of that code; 0 and codes beyond one
// byte give nothing (a wider code is never cut to its low byte). Any other
// reference gives nothing. A "&" that does not begin a reference is text
// ("AT&T", "Q & A", "&" at the end).
//
// Returns no text when a tag, a reference or a piece of a script block
// reaches MAX_TAG_SIZE bytes without its end; then two lines go to `err`
// (none when `err` is null):
//   "Error: encountered a tag larger than 1024.\n"
//   "Recompile with a larger MAX_TAG_SIZE value.\n"
std::optional<std::string> htmlToText(std::string_view html, std::FILE *err = stderr);

} // namespace qm
