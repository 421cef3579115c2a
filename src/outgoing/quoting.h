// Quoting of text that a reply or a forward carries, and the banners that
// frame a forwarded message. Texts here have CR LF line ends.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The opening and closing lines around a forwarded message, each with its
// CR LF; both are 59 characters before the line end.
inline constexpr std::string_view kForwardBegin =
    "==================BEGIN FORWARDED MESSAGE==================\r\n";
inline constexpr std::string_view kForwardEnd =
    "===================END FORWARDED MESSAGE===================\r\n";

// The quote mark put in front of each quoted line; no blank after it.
inline constexpr char kQuoteMark = '>';

// Reply quoting: ">" in front of the text and after the character that
// follows each CR (the LF of a CR LF). A CR that is the last or the
// second-to-last character of the quoted text ends the quoting there, so a
// text ending in CR LF gets no empty ">" line at its end. A text without
// any CR comes back with one ">" in front; the empty text gives ">".
// Meant for CR LF text: after a lone CR the mark goes after the character
// that follows it, not in front of it.
std::string quoteReply(std::string_view text);

// Forward quoting: ">" in front of the text and after every CR LF, the
// last one included, so a text ending in CR LF gets a last line holding
// only ">".
std::string quoteForward(std::string_view text);

// The rule for any whole text put into a message editor: when `text` holds
// kForwardBegin anywhere, kForwardEnd is added as a new last line, preceded
// by CR LF when the text does not already end with a line end (an LF or a
// CR). Otherwise the text is returned unchanged.
std::string withClosingBanner(std::string_view text);

} // namespace qm
