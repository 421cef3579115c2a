// Choosing between the parser's own reading of a section and the digest
// layouts of digest_layout.h.
//
// The parser reads every section as it always has: mailbox sections, flat
// MIME digests whose parts carry their headers, Date/From/Subject digests
// and single messages. A layout replaces that reading only where it is
// plainly wrong: the layout finds more posts than the reading kept messages
// (a whole digest read as one message, or as two after an inner MIME
// boundary was taken for the digest's own), or the file was saved without a
// mail header and holds post heads. So a file that was read correctly keeps
// its messages, ordinals and keys.
//
// The layouts are tried only when the first reading saw a hint of them, so
// that ordinary mail costs next to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/digest_layout.h"
#include "store/message_parser.h"

namespace qm {

// What the parser's first reading noticed in a section.
struct SectionHints {
    bool topMultipart = false;  // the top header block names a multipart type
    bool topEncoded = false;    // ... or a base64 or quoted-printable body
    bool innerMultipart = false; // a multipart Content-Type after the top block
    bool messageHead = false;   // a "Message: N" line
    bool rule = false;          // a rule of underscores or "=" (Yahoo and Google Groups)
    bool groupHead = false;     // an "== n of m ==" line
    bool dashStuffed = false;   // a "- " line or an RFC 934 "------- " boundary
    bool contents = false;      // a table of contents ("Today's Topics", ...)
    bool topBoundary = false;   // the first reading's boundary is the top header block's

    bool plain() const { return heads() || dashStuffed; }
    bool heads() const { return messageHead || rule || groupHead; } // layouts with post heads
    bool any() const { return topMultipart || topEncoded || innerMultipart || plain() || contents; }
};

// Notes what a non-empty line whose name text is `name` hints at. Only lines
// for which mayHint holds can hint (`first`: their first character in lower
// case); it looks at two characters, as it sees every line.
void noteHint(SectionHints &hints, std::string_view name, char first);
inline bool mayHint(std::string_view name, char first)
{
    if (first == '-' || first == '_' || first == '=')
        return true;
    const char second = name.size() > 1 ? static_cast<char>(name[1] | 0x20) : '\0';
    return (first == 'm' && second == 'e') || (first == 't' && second == 'o') || (first == 'i' && second == 'n');
}

// How the parser's first reading ended.
struct FirstReading {
    int32_t kept = 0;            // messages it keeps for the section
    bool mimeDigest = false;     // cut at a MIME boundary
    bool plainDigest = false;    // cut at Date/From/Subject groups
    std::string_view boundary;   // the boundary it used, lower case
};

struct LayoutChoice {
    bool use = false;     // replace the first reading by `split`
    layout::Split split;  // the best layout tried (posts may be empty)
    std::string why;      // with no post: why the section was not split, or empty
    bool digestLike = false; // multipart/digest, a table of contents or "Digest" in the subject
};

// `bare`: the section is a file saved without a mail header, with post heads.
LayoutChoice chooseLayout(layout::Section &section, const SectionHints &hints, const FirstReading &first, bool bare);

// The sender fields of a section split by `split`: from its top header
// block, or from the split's digestHeader when the digest was found inside
// another message (Sender or Resent-Sender, else for MIME and "Message: N"
// digests the List-Id; From; Reply-To; To; Subject), or for a bare file from
// its masthead ("Send NAME mailing list submissions to ADDRESS"), or none.
// `senderLine` gets the sender address for the section's threads (the
// envelope's, else the From's, lower case).
void layoutHeader(const layout::Section &section, const layout::Split &split, bool bare, SectionHeader &header,
                  std::string &senderLine);

// Whether a file saved without a mail header shows a post head at `index`:
// a "Message: N" line followed by a header line (Yahoo indents them).
bool isBarePostHead(const layout::Section &section, std::size_t index);

// The value of a From header as stored: a leading double quote and then a
// leading "<" dropped, white space trimmed.
std::string_view fromText(std::string_view value);
// The value of a Subject header as stored: every leading "Re:" (any case)
// dropped, white space trimmed.
std::string_view subjectText(std::string_view value);

} // namespace qm
