// Digest layouts beyond the parser's own three (mailbox sections, flat MIME
// digests whose parts carry their headers, Date/From/Subject plain digests):
// nested MIME digests, "Message: N" digests, Yahoo Groups and Google Groups
// digests, RFC 934 encapsulation, and digests whose body is base64 or
// quoted-printable encoded.
//
// Each splitter reads one section as the parser holds it (its normalised
// bytes and its line pieces) and returns the posts it finds, without touching
// the database or the store: the parser compares the count with what its own
// reading gave and keeps the better one. A splitter may append text to the
// section (decoded bodies), as new pieces after the section's own; offsets of
// earlier pieces stay valid.
//
// Every splitter is linear in the section (times a small bounded factor),
// reads nothing outside it and accepts any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::layout {

inline constexpr std::size_t kPieceLength = 254; // longest piece of a line, as the parser reads them

// A piece of a line: text[offset, offset + length), of which the first
// `named` characters are its name text (trailing space, tab, CR, LF removed).
// A piece ends after its LF if it has one; a longer line arrives as several.
struct Line {
    std::size_t offset = 0;
    uint16_t length = 0;
    uint16_t named = 0;
};

// One section: its bytes and its pieces. Splitters may append (appendText).
struct Section {
    std::string &text;
    std::vector<Line> &lines;

    std::string_view raw(std::size_t i) const { return std::string_view(text).substr(lines[i].offset, lines[i].length); }
    std::string_view named(std::size_t i) const { return std::string_view(text).substr(lines[i].offset, lines[i].named); }
    bool empty(std::size_t i) const { return lines[i].named == 0; }
};

// Appends `bytes` to the section as new pieces (cut as the parser cuts its
// input; CR LF becomes LF and NUL bytes are dropped, as on input). Returns
// the index of the first new piece; the new pieces run to lines.size().
std::size_t appendText(Section &section, std::string_view bytes);

// The lines [first, last) of a section.
struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
    bool empty() const { return first >= last; }
};

// A piece of a post's body: `length` bytes of the section's text from
// `offset`, after one space when `space` is set.
struct BodyPiece {
    std::size_t offset = 0;
    uint32_t length = 0;
    bool space = false;
};

// One post. Header values are the text after "Name:" with continuation lines
// joined (each piece trimmed, joined by single spaces) and white space
// removed at both ends; empty with has* clear when the post has no such
// header. The parser reads them as it reads its own headers (the date by the
// date reader, "Re:" taken off subjects, a leading quote or "<" off the
// from).
struct Post {
    std::string date, from, subject, messageId;
    bool hasDate = false, hasFrom = false, hasSubject = false, hasMessageId = false;
    std::string listPost; // the List-Post value as written; empty for none
    std::vector<BodyPiece> body; // leading and trailing empty lines left out
    // The declarations that apply to `body` as it stands (see MessageRecord):
    // the whole Content-Type value and the transfer encoding still to undo;
    // empty for none.
    std::string contentType, transferEncoding;

    bool hasHeader() const { return hasDate || hasFrom || hasSubject || hasMessageId; }
};

// One header field of a block: its name in lower case and its value with
// continuation lines joined as for Post.
struct HeaderField {
    std::string name;
    std::string value;
};

// What a splitter found. `layout` names it in diagnostics ("Nested MIME
// digest", "\"Message: N\" digest", ...). With no post, `why` says in a few
// words why the section was not split ("no boundary on the Content-Type
// line", "no post heads after the table of contents"); it may be empty when
// the section does not look like this layout at all.
struct Split {
    std::string layout;
    std::vector<Post> posts;
    std::string why;
    // The header of the message that holds the digest when that is not the
    // section's own message (a digest forwarded as an attachment): the list
    // is named there.
    std::vector<HeaderField> digestHeader;
};

// Reads the header block that starts at range.first: "Name: value" lines
// (the name printable, no space) with their continuation lines (starting
// with a space or a tab), up to an empty line or a line that is neither.
// Returns the index after the block, past its empty line when it ended at
// one. At most kMaxHeaderFields fields are kept; the block is read on.
inline constexpr std::size_t kMaxHeaderFields = 512;
std::size_t readHeaderBlock(const Section &section, Range range, std::vector<HeaderField> &fields);

// The value of the first field named `lowerName`, or none.
const HeaderField *findField(const std::vector<HeaderField> &fields, std::string_view lowerName);

// The value of the header field whose first line starts at piece `index`,
// its continuation lines joined as readHeaderBlock joins them. Reads only
// that field's lines; empty when the piece starts no "Name:" line.
std::string fieldValueAt(const Section &section, std::size_t index);

// A parameter of a structured value such as a Content-Type
// ('multipart/digest; boundary="x y"' or 'boundary=x'), ignoring the case of
// its name; quotes removed (with backslash escapes), an unquoted value ends
// at ";" or white space. Empty when missing.
std::string parameterOf(std::string_view value, std::string_view lowerName);

// The media type of a Content-Type value in lower case ("multipart/digest"),
// empty when none is given.
std::string mediaTypeOf(std::string_view value);

// A message's Content-Type as it applies to text cut out of its body:
// `contentType` itself when it names a text type (its charset holds for
// every piece), else empty (a multipart's boundary or an attachment's type
// says nothing about a piece of it).
std::string_view textTypeOnly(std::string_view contentType);

// Values of the section's top header block (lines before its first empty
// line), as the splitters need them. Names are matched ignoring case.
struct TopHeader {
    std::string contentType;             // whole value, unfolded
    std::string transferEncoding;        // lower case, trimmed
    std::string subject;
    Range block;                         // the header lines
    std::size_t bodyStart = 0;           // first line after the empty line (or lines.size())
};
TopHeader readTopHeader(const Section &section, Range range);

// MIME: the section (a whole message) is a multipart whose structure holds a
// multipart/digest (at any depth within the bound, also inside a
// message/rfc822 part such as a forwarded digest), or is itself a
// multipart/digest. Posts are the digest's message parts (parts without a
// Content-Type inside multipart/digest are message/rfc822), each with the
// Date/From/Subject/Message-ID of its own header wherever they stand; the
// masthead, table of contents and footer parts are not posts. Encoded parts
// are decoded first.
Split splitMime(Section &section, Range range);

// Plain-text layouts of a message body (or of a whole file saved without its
// mail header): "Message: N" digests (Mailman 2.1 and 3, Yahoo Groups' older
// layout), Yahoo Groups' newer layouts, Google Groups' "== n of m ==" heads
// and RFC 934 encapsulation. The best of them (most posts) is returned.
Split splitPlain(Section &section, Range range);

// Decodes base64 (`encoding` "base64") or quoted-printable
// ("quoted-printable") text; any other encoding returns the text unchanged.
// Garbage is skipped, never read past.
std::string decodeTransfer(std::string_view encoding, std::string_view text);

} // namespace qm::layout
