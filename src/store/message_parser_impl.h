// The message file parser's state and steps, shared by the files that
// implement it (message_parser.cpp: reading, sections, messages and the
// filing of a parsed file; message_parser_passes.cpp: the line passes over a
// section). Not part of the parser's interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/ascii_text.h"
#include "store/digest_layout.h"
#include "store/layout_choice.h"
#include "store/line_reader.h"
#include "store/message_parser.h"
#include "store/records.h"

namespace qm {
namespace parsing {

// Buffers that grew past this for one huge section are given back after the
// file, so that one odd file does not hold memory for the rest of a load.
constexpr std::size_t kKeepBuffer = 8 * 1024 * 1024;

using ascii::containsNoCase;
using ascii::isWhite;
using ascii::lowerCopy;
using ascii::startsWithNoCase;
using ascii::trimBoth;
using ascii::trimLeading;
using ascii::trimTrailing;

inline char lowerAscii(char c)
{
    return ascii::lower(c);
}

inline bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isPunctuation(unsigned char c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}

inline std::string_view afterName(std::string_view text, std::size_t nameLength)
{
    return text.substr(std::min(nameLength, text.size()));
}

// "content-type:" anywhere in the line, ignoring case. Looks only around the
// colons, which few lines have.
inline bool containsContentType(std::string_view text)
{
    constexpr std::string_view name = "content-type";
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1))
        if (colon >= name.size() && startsWithNoCase(text.substr(colon - name.size()), name))
            return true;
    return false;
}

using Line = layout::Line;

// A piece of a message body: `length` characters from text_[offset], after a
// single space when `space` is set (an empty line kept in a header-parsed
// body).
using BodyPiece = layout::BodyPiece;

inline std::size_t pieceSize(const BodyPiece &piece)
{
    return piece.length + (piece.space ? 1 : 0);
}

// A finished message waiting for the end of its section, with the thread
// values it was finished under. A section's messages are looked up in the
// database and threaded only when the file is filed, and only once the
// section's reading is settled, so a reading that is thrown away leaves no
// trace.
using PendingMessage = ParsedFile::Message;

// Lines a file saved without a mail header may show before its first post
// head; beyond them it is not mail.
constexpr std::size_t kBareProbeLines = 5000;

// The message being filled. Only the date, time and zone fields of `dates`
// are used; the owned fields of the final record are made at the end.
// `contentType` and `transferEncoding` are the declarations that apply to
// the body as it is stored, as read (ownContentType and ownTransferEncoding
// drop the defaults). `listPost` is the address of the message's own
// List-Post, empty for none.
struct Draft {
    MessageRecord dates;
    std::string from, messageId, subject;
    std::string contentType, transferEncoding;
    std::string listPost;
    bool hasFrom = false, hasMessageId = false, hasSubject = false;

    void clear()
    {
        dates = MessageRecord{};
        from.clear();
        messageId.clear();
        subject.clear();
        contentType.clear();
        transferEncoding.clear();
        listPost.clear();
        hasFrom = hasMessageId = hasSubject = false;
    }
    bool hasHeader() const { return dates.dateText[0] != '\0' || hasFrom || hasSubject || hasMessageId; }
};

enum class Target { Section, Record };

} // namespace parsing

using namespace parsing;

struct MessageFileParser::Impl {
    explicit Impl(bool keepDiagnostics) : keepDiagnostics(keepDiagnostics) {}
    ~Impl();

    // Where a parse and file hands its sections (the sink constructor only).
    SectionSink *sink = nullptr;
    MessageDatabase *database = nullptr;
    std::FILE *fileErr = nullptr;

    const bool keepDiagnostics;
    std::FILE *err = nullptr;  // the diagnostics of the file being parsed, or null
    ParsedFile *out = nullptr; // the file being parsed

    LineReader input;

    // The current section: its normalised bytes and its pieces.
    std::string text;
    std::vector<Line> lines;

    // Per file.
    std::string path;
    int32_t fileDate = 0;
    int32_t fileCount = 0;
    bool mailLike = false;
    bool probing = false;   // past the first lines without a mail line: looking for a post head
    bool bareFile = false;  // a file saved without a mail header, with post heads
    bool firstSection = true; // the section being read is the file's first
    std::size_t probed = 0; // lines looked at for a post head while probing
    bool layoutUsed = false; // a section of the file was split by a layout
    std::string notSplitWhy; // why a section of the file was not split, for the file's diagnostic
    bool digestLike = false; // a section of the file looked like a digest

    // Per section.
    SectionHeader header;
    std::string senderLine, replyAddress, senderValue, toValue;
    bool toSet = false;
    // The first Content-Type and Content-Transfer-Encoding of the top header
    // block, as read: those of a single message's body, and (a text type's)
    // of every group of a Date/From/Subject digest.
    std::string topType, topEncoding;
    std::string masthead; // the first masthead submission address, empty while none is known
    std::string boundary; // lower case; empty while none is known
    int sequence = 0;
    bool sequenceEstablished = false;
    int32_t sectionKept = 0; // messages kept from this section's first pass
    SectionHints hints;
    std::vector<PendingMessage> pending; // finished, not yet part of a section of `out`
    // The bodies of the pending messages, made only when their section is
    // filed (a reading thrown away copies nothing): for each, its pieces
    // in pendingPieces and its length.
    struct PendingBody {
        std::size_t firstPiece = 0, pieces = 0, length = 0;
    };
    std::vector<PendingBody> pendingBodies;
    std::vector<BodyPiece> pendingPieces;
    std::vector<std::size_t> bodySizes; // kept for their capacity
    std::vector<char *> bodyTexts;
    // Reply addresses and sender lines of the pending messages: the first
    // usedTexts entries; the strings are kept for their capacity.
    std::vector<std::string> threadTexts;
    std::size_t usedTexts = 0;

    // The current message.
    Draft draft;
    std::vector<BodyPiece> body;
    bool bodyOpen = false;
    std::size_t bodyLength = 0;
    bool headerComplete = false;

    std::string scratch;
    std::string encoding; // a record's transfer encoding as kept

    // --- reading ---------------------------------------------------------

    // Parses `fd` (or `memory` with fd < 0) into `file`.
    void parse(int fd, std::string_view memory, std::string_view filePath, int32_t date, ParsedFile &file);

    void startFile(std::string_view filePath, int32_t date);

    void endFile();

    std::string_view raw(const Line &line) const { return std::string_view(text).substr(line.offset, line.length); }
    std::string_view named(const Line &line) const { return std::string_view(text).substr(line.offset, line.named); }
    static bool isEmpty(const Line &line) { return line.named == 0; }

    static bool marksMail(std::string_view name)
    {
        return startsWithNoCase(name, "from ") || startsWithNoCase(name, "received:") || startsWithNoCase(name, "from:");
    }

    // "Name: value": every character after the first and before the first
    // ": " is a letter or punctuation.
    bool isHeaderLine(const Line &line) const
    {
        const std::string_view s = raw(line);
        const std::size_t colon = s.find(": ");
        if (colon == std::string_view::npos)
            return false;
        for (std::size_t i = 1; i < colon; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (!isLetter(c) && !isPunctuation(c))
                return false;
        }
        return true;
    }

    ParseResult run();

    // A file without mail lines at its start may be a digest saved without
    // its mail header: it is read on, up to kBareProbeLines, for a post head.
    // False when it is not mail.
    bool probeBare();

    void reportNotSplit(std::string_view why);

    // --- sections --------------------------------------------------------

    // The line at `index` with its continuation lines (those starting with a
    // space or a tab), each trimmed, joined by single spaces.
    const std::string &folded(std::size_t index);

    void openBody()
    {
        body.clear();
        bodyOpen = true;
        bodyLength = 0;
    }

    void closeBody()
    {
        body.clear();
        bodyOpen = false;
        bodyLength = 0;
    }

    void appendAsRead(const Line &line)
    {
        body.push_back({line.offset, line.length, false});
        bodyLength += line.length;
    }

    // An empty line kept in a header-parsed body: a space and its line end.
    void appendAsSpace(const Line &line)
    {
        const bool lineEnd = line.length > 0 && text[line.offset + line.length - 1] == '\n';
        body.push_back({line.offset + line.length - (lineEnd ? 1 : 0), lineEnd ? 1u : 0u, true});
        bodyLength += lineEnd ? 2 : 1;
    }

    void readDate(std::string_view rawLine, bool store);

    void readDateValue(std::string_view value, bool store);

    static std::string_view fromValue(std::string_view rawLine) { return fromText(afterName(rawLine, 5)); }

    static std::string_view subjectValue(std::string_view rawLine) { return subjectText(afterName(rawLine, 8)); }

    // Takes a Date, From, Message-ID or Subject header into the target, or
    // treats the line as part of the body. With the store flag clear a date
    // is only read for its diagnostics.
    void headerLine(const Line &line, Target target, bool single, bool store);

    void finishMessage();

    // The index of `value` among the thread texts; the values rarely change
    // within a section, so only the latest is compared.
    uint32_t threadText(const std::string &value);

    // Forgets the section's finished messages and their ordinals.
    void discardPending();
    // Releases the pending messages' texts and forgets them.
    void releasePending();
    // Copies the pending messages' bodies into their records.
    void makePendingBodies();

    void fileSection(bool digest, std::string_view layoutName = {}, int32_t kept = 0);

    // Forgets the header read so far and the sender and To values from it.
    void clearHeaderFields();
    void startSection();

    // "--" and the boundary at the start, at most three characters more.
    bool isDelimiter(std::string_view name) const
    {
        return name.size() >= 2 && name[0] == '-' && name[1] == '-' && name.size() <= boundary.size() + 3
            && startsWithNoCase(name.substr(2), boundary);
    }

    // A Content-Type line naming a multipart type and a quoted boundary: the
    // text after the quote, less its last two characters, lower case. Empty
    // for any other line, and for a boundary that comes out empty (which
    // would make every "--" line a delimiter).
    static std::string boundaryOf(std::string_view name);

    void parseSection();

    // The section opens with neither an envelope nor a header line.
    bool headerless() const;

    // A digest of two messages or more that no layout can read better: cut
    // at its own top-level boundary with no multipart inside, or at
    // Date/From/Subject groups without posts heads of another layout.
    bool settled(bool asDigest) const;

    // Offers the section to the digest layouts; when one of them reads it
    // better than the first reading, its posts replace that reading and the
    // section is filed. Text a layout decoded is dropped afterwards.
    bool chooseLayout(bool asDigest, bool bare);

    // A post of a layout as a message, read as the parser reads its own
    // header lines.
    void finishPost(layout::Post &post);

    // The first pass sees each line once: the top header block, then the
    // section's sender values, then exactly one digest layout: parts of a
    // known MIME boundary, the Content-Type line that names the boundary, or
    // the Date/From/Subject groups of plain-text digests.
    void firstPassLine(std::size_t index, bool &topBlock);

    // The section's sender line from an envelope or From line.
    void senderLineFrom(std::size_t index, std::string_view name);

    // The section's sender value from its first Sender or Resent-Sender.
    void senderValueFrom(std::size_t index, std::string_view name);

    // The value of the header field at `index`, unfolded.
    std::string fieldValue(std::size_t index);

    // The top header block's first Content-Type and Content-Transfer-Encoding.
    void noteTopDeclaration(std::size_t index, std::string_view name);

    // A List-Post line: the top header block's names the section's list, a
    // MIME part's (before its body) its post's own.
    void noteListPost(std::size_t index, std::string_view name, bool topBlock);

    // A masthead line ("Send NAME mailing list submissions to", at the start
    // of its line): the first plain address one gives is the section's.
    void noteMasthead(std::size_t index, std::string_view name);

    // A Content-Type or Content-Transfer-Encoding line of a MIME part before
    // its body: the last one read applies. A message part's own lines
    // ("message/rfc822") are followed by those of the message it holds,
    // which describe the body stored.
    void notePartDeclaration(std::size_t index, std::string_view name);

    // Content-Type and Content-Transfer-Encoding lines, for the layouts.
    void noteContentLine(std::size_t index, bool topBlock);

    // The Date/From/Subject groups of plain-text digests.
    void sequenceLine(const Line &line, std::string_view name, bool empty);

    void singleMessagePass();
};

} // namespace qm
