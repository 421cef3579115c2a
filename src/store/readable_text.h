// Mail text as a person reads it: stored bodies and header texts turned
// into UTF-8 when they are shown, never when they are loaded. What is
// stored stays as it was read.
//
// Bodies: the transfer encoding (base64, quoted-printable) is undone and the
// character set converted to UTF-8. A multipart body shows its first
// text/plain part (decoded by its own declarations), or, without one, its
// first text/html part through the HTML-to-text conversion; every other part
// is listed in one line with its type, name and size. A body without
// declarations, or with a character set that is unknown, is shown as it
// always was: line by line, as UTF-8 where the line is valid UTF-8, else as
// ISO-8859-1.
//
// In detail:
// - multipart/alternative shows one part: the first text/plain that is not
//   blank, else the first text/html, else the first multipart, else the
//   first part. Its other parts are not listed.
// - Every other multipart (mixed, related, signed, digest, ...) goes through
//   its parts in order: text parts that are not "Content-Disposition:
//   attachment" are shown (so a list footer part follows the text), text/html
//   only while nothing has been shown; multipart and message parts are shown
//   by these same rules, nested up to 10 deep; every other part is listed.
//   Parts without a Content-Type are text/plain, in multipart/digest
//   message/rfc822.
// - A message/rfc822 part shows its From, Date and Subject lines (those it
//   has, decoded as header texts), then its body by these same rules.
// - A listed part is one line:
//       [Attachment: application/pdf, "report.pdf", 12,345 bytes]
//   its media type in lower case; its file name (Content-Disposition
//   filename, else Content-Type name; RFC 2231 and encoded words decoded) in
//   double quotes, left out when there is none; its size once its transfer
//   encoding is undone, with "," between thousands ("1 byte" for one).
//   Adjacent listed parts stand on adjacent lines.
// - Shown pieces are separated by one empty line and the text of a
//   multipart ends with a line end; a single part's text is kept as it
//   stands, its trailing line ends included.
// - A multipart without a boundary parameter or without a boundary line is
//   shown as text/plain; so is a body of no type. A single part of a type
//   that is neither text, multipart nor message is listed.
// - A text/html body without a charset parameter takes the charset its own
//   <meta> names in its first 4 KB.
// - A seven-bit ISO-2022 set declared for text that has eight-bit bytes (a
//   gateway converted the text and kept the label) reads the text as UTF-8
//   or as the set of the family (EUC-JP or Shift_JIS, EUC-KR, GBK or Big5)
//   that takes it without a fault.
// - Line ends are LF: a CR before an LF is dropped.
//
// Header texts (senders, subjects): RFC 2047 encoded words are decoded,
// white space between two adjacent encoded words dropped; a malformed
// encoded word stays as it stands. Encoded words inside a word ("Re:=?..."
// or "=?...?=s") are decoded too; the bytes of adjacent words in one
// character set are converted together, so that a character split between
// them comes out whole. Bytes outside encoded words that are not valid
// UTF-8 (mail that never encoded its headers) are read in the character set
// the message declares for its text, when it reads them.
//
// Bad input never fails: truncated or damaged encodings are decoded as far
// as they go, bytes a character set does not allow become U+FFFD, and the
// work is linear in the input.
//
// Thread safety: reentrant; each thread keeps a few iconv descriptors open
// for the character sets it met last.
#pragma once

#include <string>
#include <string_view>

#include "store/charsets.h" // convertToUtf8, utf8OrLatin1

namespace qm {

// The text of a message body for the screen, in UTF-8. `contentType` is the
// whole Content-Type value ("text/plain; charset=iso-8859-1", with the
// boundary of a multipart), `transferEncoding` the Content-Transfer-Encoding
// value; either may be empty (none declared: text/plain, 7bit).
std::string readableBody(std::string_view body, std::string_view contentType, std::string_view transferEncoding);

// Whether readableHeader can change `text`: it holds "=?" or a byte that is
// not ASCII. A text for which this is false is shown as it stands.
bool headerNeedsDecoding(std::string_view text);

// A sender or subject text for the screen, in UTF-8: folding undone (CR and
// LF before a space or a tab dropped, and at the end), encoded words
// decoded. Bytes outside them stay where they are valid UTF-8; when the
// message declares `charset` for its text, other bytes are read in it
// (when they are all valid there) and double-encoded text in a multibyte
// set is mended; the rest is read as ISO-8859-1.
std::string readableHeader(std::string_view text, std::string_view charset = {});

// readableHeader of a header text of the message whose Content-Type value
// is `contentType`, with the character set it declares.
std::string readableMessageHeader(std::string_view text, std::string_view contentType);

// A stored sender as a person reads it, in UTF-8: the quotes of a quoted
// display name removed and its escaped characters ("\\" and "\"") undone,
// then read as readableMessageHeader reads it (encoded words inside the
// quotes are decoded too). `"Ann Example" <ann@x>`, stored without its
// leading quote as `Ann Example" <ann@x>`, shows as `Ann Example <ann@x>`;
// an address alone, stored as `ann@x>` when it came in angle brackets,
// shows as `ann@x`. Comments (`ann@x (Ann)`) and the address stay as they
// stand; a text whose quotes do not pair is shown as stored.
std::string readableSender(std::string_view from, std::string_view contentType);

// A stored subject as a person reads it: readableMessageHeader with every
// run of white space (spaces, tabs, what is left of a fold) made one space,
// as threads compare subjects.
std::string readableSubject(std::string_view subject, std::string_view contentType);

} // namespace qm
