// The message file parser: cuts one mail file into sections at mailbox
// separator lines, parses each section as a MIME digest, a plain-text
// digest (Date/From/Subject groups) or one single message, gives every kept
// message its ordinal, its body and its unread state from the message
// database, threads the section's messages by subject, and hands each section
// to a SectionSink, which files it under a sender.
//
// Input is normalised once, as it is read: a CR directly before an LF is
// dropped (files are read as text, whatever their line ends) and NUL bytes
// are dropped (stored texts are NUL-terminated). Lines are then read in
// pieces of at most kLinePiece characters, each ending after its LF if it has
// one; a longer line arrives as several pieces, and every rule below works on
// pieces. Any bytes are accepted: nothing is read outside the input, and the
// work is linear in the input except for the subject look-up of threads.
//
// Names of headers are matched at the start of a line, ignoring case; values
// keep their case. The "name text" of a line is the line with trailing white
// space (space, tab, CR, LF) removed; a line is empty when that is empty.
//
// Parsing and filing are two steps. Parsing a file touches nothing shared:
// it gives a ParsedFile, whose messages own their texts and carry their
// ordinals but have not been looked up or threaded, with the diagnostics the
// parse wrote. Filing it (fileParsed) looks its messages up, threads them
// and hands its sections to the sink, writing the diagnostics where they
// fell between the sections: the same as parsing and filing at once.
//
// Thread safety: a parser is used by one thread at a time; parsers that
// only parse (the constructor without a sink) may run on several threads at
// once. Filing belongs to the thread that owns the store and the database.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/digest_layout.h"
#include "store/linked_list.h"
#include "store/records.h"

namespace qm {

class MessageDatabase;

inline constexpr std::size_t kLinePiece = layout::kPieceLength; // longest piece of a line
inline constexpr std::size_t kMailMarkLines = 25; // lines a first section may show before it must look like mail
inline constexpr std::size_t kBodyCap = 65535;    // longest stored body; only whole pieces are kept
inline constexpr const char *kNoSubject = "(no subject)";

// What a section says about its sender; becomes a new DigestFile's fields
// when the section is filed. An empty text stands for none.
struct SectionHeader {
    std::string replyTo; // Reply-To of the latest message that had one (digest), or of the message
    std::string from;    // From of the top header block (digest only)
    std::string subject; // Subject of the top header block, or of the single message
    std::string sender;  // first Sender or Resent-Sender of the section
    std::string to;      // To value (digest only)
    // Where the list takes posts (bare addresses, see list_addresses.h):
    // the List-Post of the top header block, or of the single message; the
    // first masthead submission address of the section.
    std::string listPost;
    std::string masthead;
    int32_t isDigest = 0; // set by the filer

    void clear() { *this = SectionHeader{}; }
};

// One parsed section as handed to a SectionSink.
struct ParsedSection {
    SectionHeader &header;
    LinkedList *threads;   // of ThreadRecord, subjects unique, each with its MessageRecords
    LinkedList *files;     // of FileEntry; empty when handed over
    std::string_view path; // the file as opened
    int32_t fileDate;      // its modification date, YYYYMMDD
    bool digest;           // parsed as a digest rather than as one single message
    std::string_view layout = {}; // the digest layout that split it, when not the parser's own
    int32_t layoutMessages = 0;   // the messages that layout kept
};

class SectionSink {
public:
    virtual ~SectionSink() = default;
    // Called once per section that reached its end, threads or not. On return
    // `threads` and `files` must be empty: every element moved elsewhere or
    // released with its texts. The sink may change `header`.
    virtual void fileSection(ParsedSection &section) = 0;
};

enum class ParseResult {
    Read,    // read to its end (or to a read error, see parseFile)
    NotMail, // no mail-like line among the first kMailMarkLines lines: given up, nothing filed
};

// A file as parsed and not yet filed. Whatever was not filed is released
// with it.
struct ParsedFile {
    // A finished message with the thread values it was finished under.
    struct Message {
        MessageRecord record;
        uint32_t replyAddress = 0, senderLine = 0; // indexes into the section's threadTexts
    };
    struct Section {
        SectionHeader header;
        bool digest = false;
        std::string layout; // the digest layout that split it, when not the parser's own
        int32_t layoutMessages = 0;
        std::vector<Message> messages; // in order; ordinals given
        std::vector<std::string> threadTexts;
        std::size_t diagnosticsEnd = 0; // diagnostics written before the section was filed
    };

    std::string path;
    int32_t fileDate = 0;
    ParseResult result = ParseResult::Read;
    int readError = 0;        // errno of a failed read (the file ended there), or 0
    int32_t messageCount = 0; // messages kept: the last ordinal given
    std::vector<Section> sections;
    std::string diagnostics; // the parse's lines, when its parser keeps them

    ParsedFile() = default;
    ~ParsedFile();
    ParsedFile(const ParsedFile &) = delete;
    ParsedFile &operator=(const ParsedFile &) = delete;
};

// Files a parsed file: every message of each section is looked up in
// `database` (null: every message unread) and threaded by subject, and the
// section goes to `sink`; the file's diagnostics go to `err` (may be null),
// each section's before it is filed.
void fileParsed(ParsedFile &file, SectionSink &sink, MessageDatabase *database, std::FILE *err);

class MessageFileParser {
public:
    // database: consulted for every kept message (may be null: every message
    // is then unread). err: where date diagnostics go (may be null).
    MessageFileParser(SectionSink &sink, MessageDatabase *database, std::FILE *err);
    // A parser that only parses (parseInto); it keeps the diagnostics of
    // each file in the ParsedFile when `diagnostics` is set.
    explicit MessageFileParser(bool diagnostics);
    ~MessageFileParser();
    MessageFileParser(const MessageFileParser &) = delete;
    MessageFileParser &operator=(const MessageFileParser &) = delete;

    // Reads the open descriptor `fd` to its end and files its sections.
    // `path` becomes every message's filePath. A read error ends the file as
    // if it ended there (what was read is parsed and filed); its errno is
    // stored in *readError (0 when none), when readError is given.
    ParseResult parseFile(int fd, std::string_view path, int32_t fileDate, int *readError = nullptr);
    // The same for bytes in memory.
    ParseResult parseText(std::string_view bytes, std::string_view path, int32_t fileDate);
    // Reads `fd` to its end into `out` (emptied first), filing nothing.
    void parseInto(int fd, std::string_view path, int32_t fileDate, ParsedFile &out);

    // Messages kept from the file parsed last (or being parsed): the last
    // ordinal given.
    int32_t messageCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm
