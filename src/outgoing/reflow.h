// Line breaking and dot-stuffing of an outgoing message body.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Breaks the lines of `text` that are too long for `width` characters
// (below 1 counts as 1). Never joins lines and never removes characters:
// it only inserts CR LF pairs. Line ends it recognises are CR LF, LF CR and
// a lone CR; a lone LF is an ordinary character here.
//
// The text is examined in windows of `width` characters, each starting at
// the first character of a line. A line end inside the window moves on to
// the next line (a pair counts whole when it begins in the window, also at
// its last character). Without one, the line is broken
// after the last blank among the window's characters 2 to width + 1, so the
// blank stays at the end of the broken line; with no such blank it is
// broken hard after `width` characters. Consequences:
//  - a line of width - 1 characters or fewer is kept;
//  - a line of exactly `width` characters without a blank gets a CR LF in
//    front of its own line end, which leaves an empty line after it;
//  - the text's last stretch is kept when it is shorter than `width` and
//    has no line end, but a final stretch of exactly `width` characters
//    without a blank gets a CR LF after it.
std::string reflowText(std::string_view text, int width);

// The widest a sent line is made by wrapForSending, in characters.
inline constexpr int kMaxSendWidth = 78;

// The lines of a CR LF body as they are sent: broken at blanks so that each
// fits `width` characters (UTF-8 characters, a tab counting as one), the
// width taken as at most kMaxSendWidth and at least 1. Lines are never
// joined. For each line:
//  - a line whose text, without the blanks at its end, fits is kept as it
//    was typed, those blanks included;
//  - a longer one is broken at its last run of blanks within the width,
//    which is dropped, so no line ends in a blank that was not typed; a
//    word longer than the width stays whole on a line of its own, and the
//    blanks a line begins with are never a break;
//  - a quoted line keeps its quote prefix ('>' characters with blanks
//    between and after them, "> ", ">> ", "> > ") in front of every
//    continuation line, and is never broken inside it.
// The blanks the user typed at the end of a line stay on its last piece.
// A lone CR or LF is an ordinary character.
std::string wrapForSending(std::string_view body, int width);

// Dot-stuffing of a CR LF body: every line made of a single "." — the
// first and the last line included — gets a second "." in front, or a
// blank when `smtpServerBug` is on (for servers that mishandle the doubled
// dot). Other lines, "..", ".x" and " ." among them, are kept.
std::string dotStuff(std::string_view body, bool smtpServerBug);

} // namespace qm
