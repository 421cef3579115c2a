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

// Quoting puts a mark in front of each line of a CR LF text: "> " (the
// marker and a blank) in front of a line with text, ">" alone in front of a
// line that is quoted already (it begins with ">", so it reads ">> ") and
// in front of an empty line, which gets no trailing blank. A lone CR or LF
// is an ordinary character.
inline constexpr char kQuoteMark = '>';

// Reply quoting: every line marked; a text ending in CR LF gets no empty
// quoted line after its last line end. The empty text gives ">".
std::string quoteReply(std::string_view text);

// Forward quoting: every line marked, the empty one after a final CR LF
// too, so a text ending in CR LF gets a last line holding only ">".
std::string quoteForward(std::string_view text);

// The line that names whose text a reply quotes, with its CR LF:
// "On <date>, <name> wrote:"; "<name> wrote:" without a date; empty
// without a name. Line ends in the texts become blanks.
std::string attributionLine(std::string_view date, std::string_view name);

// What a forward says about the message it carries, put after the opening
// banner: the lines "From: ", "Date: ", "Subject: " and "List: " with their
// values, each left out when its value is empty, then an empty line; the
// empty string when all are empty. Line ends in the values become blanks.
std::string forwardedHeaderLines(std::string_view from, std::string_view date, std::string_view subject,
                                 std::string_view list);

// The rule for any whole text put into a message editor: when `text` holds
// kForwardBegin anywhere, kForwardEnd is added as a new last line, preceded
// by CR LF when the text does not already end with a line end (an LF or a
// CR). Otherwise the text is returned unchanged.
std::string withClosingBanner(std::string_view text);

} // namespace qm
