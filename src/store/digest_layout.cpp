/*
 * Cuts raw bytes into pieces of limited length and reads mail headers from them. appendText comes
 * first: it fills the section's text and its table of pieces, which the header readers address by
 * index. readHeaderBlock turns a run of pieces into named values, joining split and folded lines;
 * readTopHeader uses it for the header of a whole section and fieldValueAt for one field. The
 * remaining functions work on plain texts, taking values apart into media type and parameters, or
 * undoing a transfer encoding.
 */
#include "store/digest_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "store/ascii_text.h"

namespace qm::layout {
namespace {

using ascii::isWhite;
using ascii::lowerCopy;
using ascii::trimBoth;

// One piece of a header line without the white space around it; white
// space at its end stays when the line goes on in the next piece.
std::string_view trimPiece(std::string_view piece)
{
    const bool lineGoesOn = piece.empty() || piece.back() != '\n';
    while (!piece.empty() && isWhite(piece.front()))
        piece.remove_prefix(1);
    return lineGoesOn ? piece : trimBoth(piece);
}

// "Name:" at the start: a name of printable characters other than ":"
// followed by a colon. Returns the name's length, or 0.
std::size_t headerNameLength(std::string_view line)
{
    // "Subject: x" gives 7. A blank before the colon gives 0, so "From bob 10:30" is no field, and
    // neither is a line that starts with ":" or has none.
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c <= 0x20 || c >= 0x7F)
            return 0;
        ++i;
    }
    return i < line.size() && i > 0 ? i : 0;
}

bool isContinuation(std::string_view raw)
{
    return !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
}

bool endsLine(std::string_view piece)
{
    return !piece.empty() && piece.back() == '\n';
}

// Each byte's value in base64, or -1 for bytes outside the alphabet.
constexpr std::array<int8_t, 256> kBase64Values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

// Each byte's value as a hexadecimal digit, or -1.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<int8_t>(10 + i);
        values['a' + i] = static_cast<int8_t>(10 + i);
    }
    return values;
}();

int hexValue(char c)
{
    return kHexValues[static_cast<unsigned char>(c)];
}

std::string decodeBase64(std::string_view text)
{
    std::string out;
    // An upper bound, needed because the bytes are written through a bare pointer: 7 characters
    // reserve 6 bytes and yield at most 5. The surplus is cut off at the end.
    out.resize(text.size() / 4 * 3 + 3);
    char *to = out.data();
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break; // padding: the end of the data
        const int v = kBase64Values[static_cast<unsigned char>(c)];
        if (v < 0)
            continue; // line ends and garbage
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            *to++ = static_cast<char>((bits >> 16) & 0xFF);
            *to++ = static_cast<char>((bits >> 8) & 0xFF);
            *to++ = static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two left-over characters hold 12 bits, of which the low 4 are dropped for one byte; three
    // hold 18, of which the low 2 are dropped for two bytes. "TWE" leaves 79236, giving 77 and 97,
    // "Ma". A single left-over character is too little for a byte and is ignored.
    if (count == 2) {
        *to++ = static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        *to++ = static_cast<char>((bits >> 10) & 0xFF);
        *to++ = static_cast<char>((bits >> 2) & 0xFF);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string decodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Everything up to the next "=" stands as it is.
        std::size_t code = text.find('=', i);
        if (code == std::string_view::npos)
            code = text.size();
        out.append(text.substr(i, code - i));
        i = code;
        if (i == text.size())
            break;
        // "=" and white space to the line end: a soft break.
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        if (j < text.size() && (text[j] == '\n' || text[j] == '\r')) {
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
                ++j;
            i = j + 1;
            continue;
        }
        // The text ends after "=" and blanks: treated like a soft break, so they are dropped.
        if (j == text.size()) {
            i = j;
            continue;
        }
        // Both digits must lie within the text. "a=3Db" becomes "a=b"; the decoded "=" goes
        // straight to the output and is not read as the start of another code.
        if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
            continue;
        }
        out += '='; // a "=" that begins no code stays
        ++i;
    }
    return out;
}

} // namespace

// Appends bytes as new pieces and returns the index of the first one. A piece ends after a line
// feed or at kPieceLength kept bytes, so a long line spans several pieces and only the last of
// them ends in a line feed. Each call starts a new piece, even if the one before was left without
// its line end.
std::size_t appendText(Section &section, std::string_view bytes)
{
    const std::size_t first = section.lines.size();
    std::string &text = section.text;
    // Doubling, so that many small appends stay linear whatever reserve does.
    if (text.capacity() - text.size() < bytes.size())
        text.reserve(std::max(text.size() + bytes.size(), 2 * text.capacity()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = text.size();
        std::size_t count = 0;
        // Most pieces are whole lines without NULs or CRs: they go in one copy.
        const std::string_view ahead = bytes.substr(i, kPieceLength);
        const std::size_t lineEnd = ahead.find('\n');
        const std::string_view run = lineEnd == std::string_view::npos ? ahead : ahead.substr(0, lineEnd + 1);
        const bool whole = run.find('\0') == std::string_view::npos && run.find('\r') == std::string_view::npos;
        if (whole) {
            text.append(run);
            i += run.size();
            count = run.size();
        }
        // The slow path drops NULs and the CR of a CR LF pair; a CR elsewhere stays. Dropped bytes
        // do not count towards the piece length.
        while (!whole && i < bytes.size() && count < kPieceLength) {
            const char c = bytes[i++];
            if (c == '\0')
                continue;
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n')
                continue;
            text += c;
            ++count;
            if (c == '\n')
                break;
        }
        // Only NULs were left, so the input is used up and no empty piece is recorded.
        if (count == 0)
            break;
        std::size_t named = count;
        while (named > 0 && isWhite(text[start + named - 1]))
            --named;
        // start is an offset, not a pointer, so it survives the text being reallocated. "ab \n" is
        // stored with count 4 and named 2, the length without white space at the end.
        section.lines.push_back(
            {start, static_cast<uint16_t>(count), static_cast<uint16_t>(named)});
    }
    return first;
}

// Appends the fields found from range.first on and returns where the block ends: the index after a
// blank line, which is consumed, or that of the first line that is neither field nor continuation,
// which is not.
std::size_t readHeaderBlock(const Section &section, Range range, std::vector<HeaderField> &fields)
{
    const std::size_t last = std::min(range.last, section.lines.size());
    std::size_t i = range.first;
    while (i < last) {
        if (section.empty(i))
            return i + 1;
        const std::string_view raw = section.raw(i);
        const std::size_t nameLength = headerNameLength(raw);
        if (nameLength == 0 || isContinuation(raw))
            return i;
        HeaderField *field = nullptr;
        // Fields past the limit are still walked through, with a null field, so the returned index
        // is right even when their values are not kept.
        if (fields.size() < kMaxHeaderFields) {
            fields.push_back({lowerCopy(raw.substr(0, nameLength)), std::string(trimPiece(raw.substr(nameLength + 1)))});
            field = &fields.back();
        }
        // A piece without its line end continues the same line.
        bool joinNext = raw.empty() || raw.back() != '\n';
        ++i;
        while (i < last) {
            const std::string_view next = section.raw(i);
            // This test precedes those for blank and continuation lines, because the rest of a
            // long line may look like anything, even a new field. It is appended without a blank
            // between.
            if (joinNext) {
                joinNext = next.empty() || next.back() != '\n';
                if (field != nullptr)
                    field->value.append(joinNext ? next : next.substr(0, section.lines[i].named));
                ++i;
                continue;
            }
            if (section.empty(i) || !isContinuation(next))
                break;
            if (field != nullptr) {
                const std::string_view piece = trimPiece(next);
                if (!piece.empty()) {
                    // A folded line joins with one blank, whatever its indent: "a" followed by "
                    // b" gives "a b". A value that starts on the second line gets no blank in
                    // front.
                    if (!field->value.empty())
                        field->value += ' ';
                    field->value.append(piece);
                }
            }
            joinNext = next.back() != '\n';
            ++i;
        }
        if (field != nullptr)
            field->value = std::string(trimBoth(field->value));
    }
    return i;
}

// The first of repeated fields wins. Names are stored in lower case and compared exactly, so
// lowerName must be in lower case too.
const HeaderField *findField(const std::vector<HeaderField> &fields, std::string_view lowerName)
{
    for (const HeaderField &field : fields)
        if (field.name == lowerName)
            return &field;
    return nullptr;
}

// Returns the value of the one field that starts at this piece, or an empty text when the index is
// past the end or the piece begins no field.
std::string fieldValueAt(const Section &section, std::size_t index)
{
    const std::size_t last = section.lines.size();
    if (index >= last)
        return {};
    // The field's pieces: those that go on with the same line, then each
    // continuation line with its pieces.
    std::size_t end = index + 1;
    bool joinNext = !endsLine(section.raw(index));
    while (end < last) {
        const std::string_view next = section.raw(end);
        if (!joinNext && (section.empty(end) || !isContinuation(next)))
            break;
        joinNext = !endsLine(next);
        ++end;
    }
    std::vector<HeaderField> fields;
    readHeaderBlock(section, {index, end}, fields);
    return fields.empty() ? std::string() : std::move(fields.front().value);
}

// With "multipart/digest; boundary=\"a;b\"" and "boundary" the scan starts at the first ";", reads
// the name up to "=" and returns "a;b", the quoted ";" included. The first match wins, and
// lowerName must be in lower case. A missing parameter and an empty one both give an empty text.
std::string parameterOf(std::string_view value, std::string_view lowerName)
{
    // Parameters follow the first ";"; quoted strings may hold ";".
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i; // past ";"
        while (i < value.size() && isWhite(value[i]))
            ++i;
        const std::size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';' && !isWhite(value[i]))
            ++i;
        const std::string name = lowerCopy(value.substr(nameStart, i - nameStart));
        while (i < value.size() && isWhite(value[i]))
            ++i;
        // A name without "=" is skipped; with no further ";" the search gives npos and ends the
        // loop.
        if (i >= value.size() || value[i] != '=') {
            i = value.find(';', i);
            continue;
        }
        ++i; // past "="
        while (i < value.size() && isWhite(value[i]))
            ++i;
        std::string parameter;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameter += value[i++];
            }
            if (i < value.size())
                ++i; // closing quote
        } else {
            while (i < value.size() && value[i] != ';' && !isWhite(value[i]))
                parameter += value[i++];
        }
        if (name == lowerName)
            return parameter;
        i = value.find(';', i);
    }
    return {};
}

// "Text/Plain; charset=x" gives "text/plain"; without a ";" the whole value counts.
std::string mediaTypeOf(std::string_view value)
{
    std::size_t end = 0;
    while (end < value.size() && value[end] != ';')
        ++end;
    return lowerCopy(trimBoth(value.substr(0, end)));
}

// The result views the caller's text, parameters included, and must not outlive it.
std::string_view textTypeOnly(std::string_view contentType)
{
    return ascii::startsWithNoCase(trimBoth(contentType), "text/") ? contentType : std::string_view();
}

TopHeader readTopHeader(const Section &section, Range range)
{
    TopHeader top;
    std::vector<HeaderField> fields;
    std::size_t first = range.first;
    while (first < range.last && section.empty(first))
        ++first;
    // A mailbox section opens with its envelope line.
    if (first < range.last) {
        // "From " has a blank where a field has its colon, so readHeaderBlock would stop at this
        // line and find no fields.
        const std::string_view name = section.named(first);
        if (name.size() >= 5 && lowerCopy(name.substr(0, 5)) == "from ")
            ++first;
    }
    top.bodyStart = readHeaderBlock(section, {first, range.last}, fields);
    // The block leaves out the envelope line but includes the blank line that closes the header.
    top.block = {first, top.bodyStart};
    // The type keeps its case, since parameters such as a boundary depend on it; the encoding is a
    // plain keyword and is lowered.
    if (const HeaderField *field = findField(fields, "content-type"))
        top.contentType = field->value;
    if (const HeaderField *field = findField(fields, "content-transfer-encoding"))
        top.transferEncoding = lowerCopy(trimBoth(field->value));
    if (const HeaderField *field = findField(fields, "subject"))
        top.subject = field->value;
    return top;
}

std::string decodeTransfer(std::string_view encoding, std::string_view text)
{
    const std::string lower = lowerCopy(trimBoth(encoding));
    if (lower == "base64")
        return decodeBase64(text);
    if (lower == "quoted-printable")
        return decodeQuotedPrintable(text);
    // Any other encoding, an empty one included, returns the text unchanged.
    return std::string(text);
}

} // namespace qm::layout
