// Where a mailing list says that posts to it go: the mailto address of its
// List-Post header (RFC 2369), and the submission address in the masthead of
// its digests ("Send NAME mailing list submissions to" and the address, as
// Mailman writes it).
//
// The List-Post address comes back bare (no name, no brackets) and plain
// (isPlainAddress), or empty for none; the masthead's is the word as
// written, for the caller to judge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/digest_layout.h"

namespace qm {

// Whether `address` is one plain address: a local part and a domain joined
// by a single "@", printable ASCII without blanks, quotes, brackets,
// parentheses, commas, semicolons, colons or backslashes, at most 254
// bytes. Quoted local parts and address literals are not taken.
bool isPlainAddress(std::string_view address);

// The address of a List-Post value: the first "<mailto:...>" in it (or a
// value that is a bare "mailto:..."), without "mailto:" (any case), cut at
// "?" (the URL's query) and at "," (further addresses), percent-escapes
// decoded. None when the value names no mailto URL ("NO", an http URL) or
// the address is not plain.
std::string listPostAddress(std::string_view value);

// The first word of `text` that holds an "@", without the brackets,
// quotes or commas around it; empty when there is none or the "@" has
// nothing on one side.
std::string firstAddressWord(std::string_view text);

// Whether a name text is a masthead line: "Send ... submissions to" after
// leading white space, ignoring case.
bool isMastheadLine(std::string_view name);

// For the masthead line at piece `index`: the address word on it after
// "submissions to", else that of the first non-empty piece holding one among
// the three that follow it (and come before `last`). Empty when none.
std::string mastheadAddressAt(const layout::Section &section, std::size_t index, std::size_t last);

// The address of the first masthead line among the section's first 400
// pieces that names one; empty when none.
std::string mastheadAddress(const layout::Section &section);

} // namespace qm
