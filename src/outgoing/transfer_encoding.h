// Content transfer encodings of outgoing mail: quoted-printable bodies,
// base64, and the seven-bit form of a message for a mail server that takes
// no eight-bit data.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// True when `text` holds a byte above 0x7F.
bool hasEightBit(std::string_view text);

// `body` (lines separated by CR LF) as quoted-printable: each line encoded
// on its own, kept to 76 characters by soft breaks ("=" CR LF), its CR LF
// kept. Bytes outside "!" to "~", "=", and a blank or tab at the end of a
// line become "=XX"; so does a CR or LF that is not part of a CR LF. A "."
// that begins a line is kept, so a body dot-stuffed before encoding stays
// stuffed; a line begun by a soft break never starts with a bare ".", which
// a mail server would take for stuffing.
std::string quotedPrintable(std::string_view body);

// `bytes` as base64, without line breaks. The result is built in storage
// reserved once, so encoding a secret leaves no stray copy of it behind.
std::string base64(std::string_view bytes);

// `message` (header block, empty line, body; CR LF line ends) with no byte
// above 0x7F left in its body: a body holding one is encoded with
// quotedPrintable and its Content-Transfer-Encoding field (continuation
// lines included) becomes "Content-Transfer-Encoding: quoted-printable", or
// that line is added at the end of the header block when there is none.
// Every other header byte stays as it is, eight-bit ones too. A message
// whose body is seven-bit, or that has no empty line ending its header
// block, is returned unchanged. Meant for single-part text bodies in an
// identity encoding (7bit, 8bit), the only kind that carries such bytes.
std::string sevenBitBody(std::string_view message);

} // namespace qm
