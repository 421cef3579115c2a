#include "store/message_parser.h"

#include "store/line_reader.h"
#include "store/text_arena.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>


#include "store/ascii_text.h"
#include "store/dates.h"
#include "store/layout_choice.h"
#include "store/digest_filer.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "store/records.h"

namespace qm {
namespace {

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

char lowerAscii(char c)
{
    return ascii::lower(c);
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isPunctuation(unsigned char c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}

std::string_view afterName(std::string_view text, std::size_t nameLength)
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

std::size_t pieceSize(const BodyPiece &piece)
{
    return piece.length + (piece.space ? 1 : 0);
}

// A finished message waiting for the end of its section, with the thread
// values it was finished under. A section's messages are looked up in the
// database and threaded only once the section's reading is settled, so a
// reading that is thrown away leaves no trace.
struct PendingMessage {
    MessageRecord record;
    uint32_t replyAddress = 0, senderLine = 0; // indexes into the section's thread texts
};

// Lines a file saved without a mail header may show before its first post
// head; beyond them it is not mail.
constexpr std::size_t kBareProbeLines = 5000;

// The message being filled. Only the date, time and zone fields of `dates`
// are used; the owned fields of the final record are made at the end.
// `contentType` and `transferEncoding` are the declarations that apply to
// the body as it is stored, as read (ownContentType and ownTransferEncoding
// drop the defaults).
struct Draft {
    MessageRecord dates;
    std::string from, messageId, subject;
    std::string contentType, transferEncoding;
    bool hasFrom = false, hasMessageId = false, hasSubject = false;

    void clear()
    {
        dates = MessageRecord{};
        from.clear();
        messageId.clear();
        subject.clear();
        contentType.clear();
        transferEncoding.clear();
        hasFrom = hasMessageId = hasSubject = false;
    }
    bool hasHeader() const { return dates.dateText[0] != '\0' || hasFrom || hasSubject || hasMessageId; }
};

enum class Target { Section, Record };

} // namespace

struct MessageFileParser::Impl {
    Impl(SectionSink &sink, MessageDatabase *database, std::FILE *err)
        : sink(sink), database(database), err(err), threads(CreatLL()), files(CreatLL())
    {
    }
    ~Impl()
    {
        releaseThreadList(threads);
        releaseFileList(files);
        FreeLL(threads);
        FreeLL(files);
    }

    SectionSink &sink;
    MessageDatabase *database;
    std::FILE *err;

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
    LinkedList *threads; // section threads, of ThreadRecord
    LinkedList *files;   // section files, of FileEntry
    std::unordered_map<std::string_view, ThreadRecord *> threadBySubject; // keys view the threads' own subjects

    // Per section.
    SectionHeader header;
    std::string senderLine, replyAddress, senderValue, toValue;
    bool toSet = false;
    // The first Content-Type and Content-Transfer-Encoding of the top header
    // block, as read: those of a single message's body, and (a text type's)
    // of every group of a Date/From/Subject digest.
    std::string topType, topEncoding;
    std::string boundary; // lower case; empty while none is known
    int sequence = 0;
    bool sequenceEstablished = false;
    int32_t sectionKept = 0; // messages kept from this section's first pass
    SectionHints hints;
    std::vector<PendingMessage> pending; // finished, not yet looked up or threaded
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

    // --- reading ---------------------------------------------------------

    void startFile(std::string_view filePath, int32_t date)
    {
        path.assign(filePath);
        fileDate = date;
        fileCount = 0;
        mailLike = false;
        probing = false;
        bareFile = false;
        firstSection = true;
        layoutUsed = false;
        notSplitWhy.clear();
        digestLike = false;
        releaseThreadList(threads);
        releaseFileList(files);
        threadBySubject.clear();
        header.clear();
        text.clear();
        lines.clear();
    }

    void endFile()
    {
        if (text.capacity() > kKeepBuffer)
            std::string().swap(text);
        if (lines.capacity() * sizeof(Line) > kKeepBuffer)
            std::vector<Line>().swap(lines);
        if (body.capacity() * sizeof(BodyPiece) > kKeepBuffer)
            std::vector<BodyPiece>().swap(body);
    }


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

    ParseResult run()
    {
        Line current;
        bool haveCurrent = input.next(text, current);
        bool previousEmpty = false;
        while (haveCurrent) {
            if (lines.size() < kMailMarkLines && marksMail(named(current)))
                mailLike = true;
            Line ahead;
            bool readAhead = false, haveAhead = false;
            if (previousEmpty && !probing && startsWithNoCase(named(current), "from ")) {
                readAhead = true;
                haveAhead = input.next(text, ahead);
                if (haveAhead && isHeaderLine(ahead) && !lines.empty()) {
                    parseSection();
                    const std::size_t base = current.offset;
                    text.erase(0, base);
                    current.offset -= base;
                    ahead.offset -= base;
                    lines.clear();
                }
            }
            previousEmpty = isEmpty(current);
            lines.push_back(current);
            if (lines.size() >= kMailMarkLines && !mailLike && !probeBare()) {
                reportNotSplit("not mail: no mail header in its first lines and no post head");
                return ParseResult::NotMail;
            }
            if (readAhead) {
                current = ahead;
                haveCurrent = haveAhead;
            } else {
                haveCurrent = input.next(text, current);
            }
        }
        if (probing) {
            reportNotSplit("not mail: no mail header in its first lines and no post head");
            return ParseResult::NotMail;
        }
        if (!lines.empty())
            parseSection();
        if (fileCount == 0)
            reportNotSplit(notSplitWhy.empty() ? "no message with a header and a body" : notSplitWhy);
        else if (fileCount == 1 && digestLike && !layoutUsed)
            reportNotSplit(notSplitWhy.empty() ? "no digest layout found" : notSplitWhy);
        return ParseResult::Read;
    }

    // A file without mail lines at its start may be a digest saved without
    // its mail header: it is read on, up to kBareProbeLines, for a post head.
    // False when it is not mail.
    bool probeBare()
    {
        if (!probing) {
            probing = true;
            probed = 0;
        }
        const layout::Section section{text, lines};
        for (; probed + 1 < lines.size(); ++probed)
            if (isBarePostHead(section, probed)) {
                mailLike = true;
                bareFile = true;
                probing = false;
                return true;
            }
        return lines.size() < kBareProbeLines;
    }

    void reportNotSplit(std::string_view why)
    {
        if (err != nullptr)
            std::fprintf(err, "Not split: %.*s, file: %s\n", static_cast<int>(why.size()), why.data(), path.c_str());
    }

    // --- sections --------------------------------------------------------

    // The line at `index` with its continuation lines (those starting with a
    // space or a tab), each trimmed, joined by single spaces.
    const std::string &folded(std::size_t index)
    {
        scratch.assign(trimBoth(raw(lines[index])));
        for (std::size_t i = index + 1; i < lines.size(); ++i) {
            const std::string_view next = raw(lines[i]);
            if (next.empty() || (next[0] != ' ' && next[0] != '\t'))
                break;
            scratch += ' ';
            scratch.append(trimBoth(next));
        }
        return scratch;
    }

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

    void readDate(std::string_view rawLine, bool store)
    {
        std::string_view value = trimLeading(afterName(rawLine, 5));
        if (!value.empty() && value.back() == '\n')
            value.remove_suffix(1);
        readDateValue(value, store);
    }

    void readDateValue(std::string_view value, bool store)
    {
        const HeaderDate date = readDateHeader(value, err);
        if (!store)
            return;
        copyFixed(draft.dates.dateText, date.dateText);
        draft.dates.dateValue = date.dateValue;
        copyFixed(draft.dates.timeText, date.timeText);
        draft.dates.timeValue = date.timeValue;
        copyFixed(draft.dates.zoneText, date.zoneText);
        draft.dates.zoneNumber = date.zoneNumber;
    }

    static std::string_view fromValue(std::string_view rawLine) { return fromText(afterName(rawLine, 5)); }

    static std::string_view subjectValue(std::string_view rawLine) { return subjectText(afterName(rawLine, 8)); }

    // Takes a Date, From, Message-ID or Subject header into the target, or
    // treats the line as part of the body. With the store flag clear a date
    // is only read for its diagnostics.
    void headerLine(const Line &line, Target target, bool single, bool store)
    {
        const std::string_view rawLine = raw(line);
        const std::string_view name = named(line);
        // The top header block is read without a body list.
        const bool hasBody = target == Target::Record && bodyOpen;
        if ((!hasBody || body.empty()) && !(single && headerComplete)) {
            if (startsWithNoCase(name, "date:")) {
                readDate(rawLine, store && target == Target::Record);
                return;
            }
            if (startsWithNoCase(name, "from:")) {
                const std::string_view value = fromValue(rawLine);
                if (target == Target::Record) {
                    draft.from.assign(value);
                    draft.hasFrom = true;
                } else {
                    header.from.assign(value);
                }
                return;
            }
            if (hasBody && startsWithNoCase(name, "message-id:")) {
                draft.messageId.assign(trimBoth(afterName(rawLine, 11)));
                draft.hasMessageId = true;
                return;
            }
            if (startsWithNoCase(name, "subject:")) {
                const std::string_view value = subjectValue(rawLine);
                if (target == Target::Record) {
                    draft.subject.assign(value);
                    draft.hasSubject = true;
                } else {
                    header.subject.assign(value);
                }
                return;
            }
        }
        if (!hasBody)
            return;
        if (body.empty()) {
            if (isEmpty(line)) {
                if (draft.hasHeader())
                    headerComplete = true;
                return;
            }
            if (!headerComplete)
                return;
        }
        if (isEmpty(line))
            appendAsSpace(line);
        else
            appendAsRead(line);
    }

    void finishMessage()
    {
        // An empty subject ("Subject:", "Subject: Re:") would make a thread
        // labelled "", apart from the thread of messages without a subject.
        if (!draft.hasSubject || draft.subject.empty()) {
            draft.subject = kNoSubject;
            draft.hasSubject = true;
        }
        if (body.empty()) {
            closeBody();
            headerComplete = false;
            return;
        }
        ++fileCount;
        ++sectionKept;

        MessageRecord record = draft.dates;
        record.ordinal = fileCount;
        // The body is built once, in its own text: the whole pieces that fit.
        const std::size_t cap = std::min(bodyLength, kBodyCap);
        std::size_t length = 0;
        std::size_t pieces = 0;
        for (const BodyPiece &piece : body) {
            if (length + pieceSize(piece) > cap)
                break;
            length += pieceSize(piece);
            ++pieces;
        }
        char *out = allocateText(length + 1);
        record.body = out;
        for (std::size_t i = 0; i < pieces; ++i) {
            const BodyPiece &piece = body[i];
            if (piece.space)
                *out++ = ' ';
            out = std::copy_n(text.data() + piece.offset, piece.length, out);
        }
        *out = '\0';
        record.from = draft.hasFrom ? ownText(draft.from) : nullptr;
        record.messageId = draft.hasMessageId ? ownText(draft.messageId) : nullptr;
        record.subject = ownText(draft.subject);
        record.contentType = ownContentType(draft.contentType);
        record.transferEncoding = ownTransferEncoding(draft.transferEncoding);
        record.filePath = ownText(path);
        record.fileDate = fileDate;
        pending.push_back({record, threadText(replyAddress), threadText(senderLine)});
        closeBody();
        headerComplete = false;
    }

    // The index of `value` among the thread texts; the values rarely change
    // within a section, so only the latest is compared.
    uint32_t threadText(const std::string &value)
    {
        for (std::size_t i = usedTexts; i > 0 && i + 2 > usedTexts; --i)
            if (threadTexts[i - 1] == value)
                return static_cast<uint32_t>(i - 1);
        if (usedTexts == threadTexts.size())
            threadTexts.emplace_back();
        threadTexts[usedTexts].assign(value);
        return static_cast<uint32_t>(usedTexts++);
    }

    // Looks up and threads the section's finished messages, in order.
    void commitPending()
    {
        for (PendingMessage &message : pending)
            commit(message);
        pending.clear();
        usedTexts = 0;
    }

    // Forgets the section's finished messages and their ordinals.
    void discardPending()
    {
        for (PendingMessage &message : pending)
            releaseTexts(message.record);
        fileCount -= static_cast<int32_t>(pending.size());
        sectionKept = 0;
        pending.clear();
        usedTexts = 0;
    }

    void commit(PendingMessage &message)
    {
        MessageRecord &record = message.record;
        const std::string &replyAddress = threadTexts[message.replyAddress];
        const std::string &senderLine = threadTexts[message.senderLine];
        if (database != nullptr)
            database->lookUp(record);
        else
            record.unread = 1;

        const auto found = threadBySubject.find(std::string_view(record.subject));
        if (found != threadBySubject.end()) {
            ThreadRecord *thread = found->second;
            ListView<MessageRecord>(thread->messages).append(record);
            if (record.unread != 0)
                ++thread->unreadCount;
        } else {
            ThreadRecord thread;
            thread.subject = ownText(record.subject);
            thread.replyTo = replyAddress.empty() ? nullptr : ownText(replyAddress);
            thread.from = senderLine.empty() ? nullptr : ownText(senderLine);
            thread.messages = CreatLL();
            ListView<MessageRecord>(thread.messages).append(record);
            thread.unreadCount = record.unread != 0 ? 1 : 0;
            ThreadRecord *stored = ListView<ThreadRecord>(threads).append(thread);
            threadBySubject.emplace(std::string_view(stored->subject), stored);
        }
    }

    void fileSection(bool digest, std::string_view layoutName = {}, int32_t kept = 0)
    {
        ParsedSection section{header, threads, files, path, fileDate, digest, layoutName, kept};
        sink.fileSection(section);
        threadBySubject.clear();
        // The sink's contract is to take everything; whatever it left is not
        // part of the store and goes.
        releaseThreadList(threads);
        releaseFileList(files);
    }

    void startSection()
    {
        header.clear();
        senderLine.clear();
        replyAddress.clear();
        senderValue.clear();
        toValue.clear();
        toSet = false;
        topType.clear();
        topEncoding.clear();
        boundary.clear();
        sequence = 0;
        sequenceEstablished = false;
        sectionKept = 0;
        hints = SectionHints{};
        pending.clear();
        usedTexts = 0;
        draft.clear();
        closeBody();
        headerComplete = false;
    }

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
    static std::string boundaryOf(std::string_view name)
    {
        if (!containsContentType(name) || !containsNoCase(name, "multipart/"))
            return {};
        const std::string lower = lowerCopy(name);
        const std::size_t at = lower.find("boundary=\"");
        if (at == std::string::npos)
            return {};
        const std::string_view rest = std::string_view(lower).substr(at + 10);
        if (rest.size() <= 2)
            return {};
        return std::string(rest.substr(0, rest.size() - 2));
    }

    void parseSection()
    {
        startSection();
        std::size_t i = 0;
        while (i < lines.size() && isEmpty(lines[i]))
            ++i;
        bool topBlock = true;
        for (; i < lines.size(); ++i)
            firstPassLine(i, topBlock);

        // A digest needs a message kept by this section's own first pass (the
        // open one is the second at least). Counting the file's messages
        // instead would file a later mailbox section that merely quotes one
        // Date/From/Subject group, or a MIME message whose parts have no
        // headers, as a digest, and lose the message itself. The open message
        // need not be kept: a last group without a body is dropped, since
        // reading the section again would file every post a second time.
        const bool digest = !boundary.empty() || sequenceEstablished;
        const bool asDigest = sectionKept > 0 && digest;
        if (asDigest) {
            if (bodyOpen)
                finishMessage();
        } else {
            singleMessagePass();
        }
        // A file saved without its mail header: found by its post heads
        // after a long masthead, or a first section without a header line
        // that shows "Message: N" lines.
        const bool bare = bareFile || (firstSection && hints.messageHead && headerless());
        bareFile = false;
        firstSection = false;
        if ((bare || (hints.any() && !settled(asDigest))) && chooseLayout(asDigest, bare))
            return;
        commitPending();
        fileSection(asDigest);
    }

    // The section opens with neither an envelope nor a header line.
    bool headerless() const
    {
        for (const Line &line : lines)
            if (!isEmpty(line))
                return !startsWithNoCase(named(line), "from ") && !isHeaderLine(line);
        return false;
    }

    // A digest of two messages or more that no layout can read better: cut
    // at its own top-level boundary with no multipart inside, or at
    // Date/From/Subject groups without posts heads of another layout.
    bool settled(bool asDigest) const
    {
        if (!asDigest || pending.size() < 2 || hints.topEncoded || hints.innerMultipart)
            return false;
        return boundary.empty() ? !hints.heads() : hints.topBoundary;
    }

    // Offers the section to the digest layouts; when one of them reads it
    // better than the first reading, its posts replace that reading and the
    // section is filed. Text a layout decoded is dropped afterwards.
    bool chooseLayout(bool asDigest, bool bare)
    {
        const std::size_t textSize = text.size();
        const std::size_t lineCount = lines.size();
        layout::Section section{text, lines};
        FirstReading first;
        first.kept = static_cast<int32_t>(pending.size());
        first.mimeDigest = asDigest && !boundary.empty();
        first.plainDigest = asDigest && boundary.empty();
        first.boundary = boundary;
        LayoutChoice choice = qm::chooseLayout(section, hints, first, bare);
        if (choice.digestLike)
            digestLike = true;
        if (notSplitWhy.empty())
            notSplitWhy = choice.why;
        if (choice.use) {
            layoutUsed = true;
            discardPending();
            layoutHeader(section, choice.split, bare, header, senderLine);
            replyAddress.clear();
            for (layout::Post &post : choice.split.posts)
                finishPost(post);
            const auto kept = static_cast<int32_t>(pending.size());
            commitPending();
            // A file saved without its mail header and without a masthead
            // that names the list goes to "Messages", as single files do.
            fileSection(!(bare && header.sender.empty()), choice.split.layout, kept);
        }
        text.resize(textSize);
        lines.resize(lineCount);
        return choice.use;
    }

    // A post of a layout as a message, read as the parser reads its own
    // header lines.
    void finishPost(layout::Post &post)
    {
        draft.clear();
        if (post.hasDate)
            readDateValue(post.date, true);
        if (post.hasFrom) {
            draft.from.assign(fromText(post.from));
            draft.hasFrom = true;
        }
        if (post.hasSubject) {
            draft.subject.assign(subjectText(post.subject));
            draft.hasSubject = true;
        }
        if (post.hasMessageId) {
            draft.messageId = post.messageId;
            draft.hasMessageId = true;
        }
        draft.contentType = std::move(post.contentType);
        draft.transferEncoding = std::move(post.transferEncoding);
        openBody();
        body = std::move(post.body);
        for (const BodyPiece &piece : body)
            bodyLength += pieceSize(piece);
        finishMessage();
    }

    // The first pass sees each line once: the top header block, then the
    // section's sender values, then exactly one digest layout: parts of a
    // known MIME boundary, the Content-Type line that names the boundary, or
    // the Date/From/Subject groups of plain-text digests.
    void firstPassLine(std::size_t index, bool &topBlock)
    {
        const Line line = lines[index];
        const std::string_view name = named(line);
        const bool empty = isEmpty(line);

        if (topBlock) {
            if (empty)
                topBlock = false;
            else
                headerLine(line, Target::Section, false, false);
        }
        // Every name tested below starts with one of a few letters or
        // rules; one switch sorts the lines.
        const char first = empty ? '\0' : lowerAscii(name[0]);
        switch (first) {
        case 'c':
            if (topBlock)
                noteTopDeclaration(index, name);
            // "content-": only then is the line worth a closer look.
            if (name.size() > 13 && name[7] == '-')
                noteContentLine(index, topBlock);
            break;
        case 'f':
            if (senderLine.empty())
                senderLineFrom(index, name);
            break;
        case 'r':
            if (replyAddress.empty() && startsWithNoCase(name, "reply-to:")) {
                replyAddress.assign(trimLeading(afterName(folded(index), 9)));
                header.replyTo = replyAddress;
            }
            if (senderValue.empty())
                senderValueFrom(index, name);
            break;
        case 's':
            if (senderValue.empty())
                senderValueFrom(index, name);
            break;
        case 't':
            if (startsWithNoCase(name, "to:")) {
                if (!(toSet && toValue.empty())) {
                    toValue.assign(trimLeading(afterName(folded(index), 3)));
                    toSet = true;
                    header.to = toValue;
                }
            } else if (mayHint(name, first)) {
                noteHint(hints, name, first);
            }
            break;
        case '-':
        case '_':
        case '=':
        case 'm':
        case 'i':
            if (mayHint(name, first))
                noteHint(hints, name, first);
            break;
        default:
            break;
        }

        if (!boundary.empty()) {
            if (isDelimiter(name)) {
                if (bodyOpen)
                    finishMessage();
                openBody();
                draft.clear();
                headerComplete = false;
                replyAddress.clear();
            } else if (bodyOpen) {
                if (first == 'c' && body.empty() && !headerComplete)
                    notePartDeclaration(index, name);
                headerLine(line, Target::Record, false, true);
            }
            return;
        }
        if (containsContentType(name)) {
            if (std::string found = boundaryOf(name); !found.empty()) {
                boundary = std::move(found);
                hints.topBoundary = topBlock;
                draft.clear();
                replyAddress.clear();
                return;
            }
        }
        sequenceLine(line, name, empty);
    }

    // The section's sender line from an envelope or From line.
    void senderLineFrom(std::size_t index, std::string_view name)
    {
        if (startsWithNoCase(name, "from ")) {
            const std::string_view value = trimLeading(afterName(folded(index), 5));
            senderLine.assign(value.substr(0, value.find(' ')));
        } else if (startsWithNoCase(name, "from:")) {
            senderLine = lowerCopy(trimLeading(afterName(name, 5)));
        }
    }

    // The section's sender value from its first Sender or Resent-Sender.
    void senderValueFrom(std::size_t index, std::string_view name)
    {
        std::size_t nameLength = 0;
        if (startsWithNoCase(name, "resent-sender:"))
            nameLength = 14;
        else if (startsWithNoCase(name, "sender:"))
            nameLength = 7;
        if (nameLength > 0) {
            senderValue.assign(trimLeading(afterName(folded(index), nameLength)));
            header.sender = senderValue;
        }
    }

    // The value of the header field at `index`, unfolded.
    std::string fieldValue(std::size_t index)
    {
        return layout::fieldValueAt(layout::Section{text, lines}, index);
    }

    // The top header block's first Content-Type and Content-Transfer-Encoding.
    void noteTopDeclaration(std::size_t index, std::string_view name)
    {
        if (topType.empty() && startsWithNoCase(name, "content-type:"))
            topType = fieldValue(index);
        else if (topEncoding.empty() && startsWithNoCase(name, "content-transfer-encoding:"))
            topEncoding = fieldValue(index);
    }

    // A Content-Type or Content-Transfer-Encoding line of a MIME part before
    // its body: the last one read applies. A message part's own lines
    // ("message/rfc822") are followed by those of the message it holds,
    // which describe the body stored.
    void notePartDeclaration(std::size_t index, std::string_view name)
    {
        if (startsWithNoCase(name, "content-type:")) {
            draft.contentType = fieldValue(index);
            if (startsWithNoCase(trimLeading(draft.contentType), "message/")) {
                draft.contentType.clear();
                draft.transferEncoding.clear();
            }
        } else if (startsWithNoCase(name, "content-transfer-encoding:")) {
            draft.transferEncoding = fieldValue(index);
        }
    }

    // Content-Type and Content-Transfer-Encoding lines, for the layouts.
    void noteContentLine(std::size_t index, bool topBlock)
    {
        const std::string_view name = named(lines[index]);
        if (startsWithNoCase(name, "content-type:")) {
            // The type comes first in the value, or on the next line.
            std::string_view value = trimLeading(name.substr(13));
            if (value.empty() && topBlock)
                value = trimLeading(std::string_view(folded(index)).substr(13));
            const bool multipart = startsWithNoCase(value, "multipart/");
            if (topBlock)
                hints.topMultipart = hints.topMultipart || multipart;
            else
                hints.innerMultipart = hints.innerMultipart || multipart;
        } else if (topBlock && startsWithNoCase(name, "content-transfer-encoding:")) {
            hints.topEncoded = containsNoCase(name, "base64") || containsNoCase(name, "quoted-printable");
        }
    }

    // The Date/From/Subject groups of plain-text digests.
    void sequenceLine(const Line &line, std::string_view name, bool empty)
    {
        switch (sequence) {
        case 0:
            if (empty) {
                headerLine(line, Target::Record, false, true);
                sequence = 1;
            }
            break;
        case 1:
            if (startsWithNoCase(name, "date:")) {
                headerLine(line, Target::Record, false, true);
                sequence = 2;
            } else {
                sequence = 0;
            }
            break;
        case 2:
            if (startsWithNoCase(name, "from:")) {
                headerLine(line, Target::Record, false, true);
                sequence = 3;
            } else {
                sequence = 0;
            }
            break;
        case 3:
            if (startsWithNoCase(name, "subject:")) {
                headerLine(line, Target::Record, false, true);
                sequence = 4;
                sequenceEstablished = true;
            }
            break;
        default:
            if (!empty && startsWithNoCase(name, "date:")) {
                if (bodyOpen)
                    finishMessage();
                closeBody();
                draft.clear();
                headerLine(line, Target::Record, false, true);
                headerComplete = false;
                replyAddress.clear();
                sequence = 2;
                break;
            }
            if (!bodyOpen) {
                openBody();
                headerComplete = true;
                // The groups are cut out of the top message's body as read.
                draft.contentType.assign(layout::textTypeOnly(topType));
                draft.transferEncoding = topEncoding;
                if (empty)
                    break;
            }
            appendAsRead(line);
            break;
        }
    }

    void singleMessagePass()
    {
        closeBody();
        openBody();
        draft.clear();
        header.clear();
        senderLine.clear();
        replyAddress.clear();
        senderValue.clear();
        toValue.clear();
        toSet = false;
        headerComplete = false;
        draft.contentType = topType;
        draft.transferEncoding = topEncoding;

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view name = named(lines[i]);
            const char first = name.empty() ? '\0' : lowerAscii(name[0]);
            if (first == 'f' && senderLine.empty() && startsWithNoCase(name, "from:"))
                senderLine.assign(trimBoth(afterName(folded(i), 5)));
            if (first == 'r' && replyAddress.empty() && startsWithNoCase(name, "reply-to:"))
                replyAddress.assign(trimBoth(afterName(folded(i), 9)));
            if ((first == 'r' || first == 's') && senderValue.empty()) {
                if (startsWithNoCase(name, "resent-sender:"))
                    senderValue.assign(trimLeading(afterName(folded(i), 14)));
                else if (startsWithNoCase(name, "sender:"))
                    senderValue.assign(trimLeading(afterName(folded(i), 7)));
            }
            headerLine(lines[i], Target::Record, true, true);
        }
        if (draft.hasSubject)
            header.subject = draft.subject;
        header.replyTo = replyAddress;
        header.sender = senderValue;
        finishMessage();
    }
};

MessageFileParser::MessageFileParser(SectionSink &sink, MessageDatabase *database, std::FILE *err)
    : impl_(std::make_unique<Impl>(sink, database, err))
{
}

MessageFileParser::~MessageFileParser() = default;

ParseResult MessageFileParser::parseFile(int fd, std::string_view path, int32_t fileDate, int *readError)
{
    impl_->startFile(path, fileDate);
    impl_->input.start(fd, {});
    const ParseResult result = impl_->run();
    if (readError != nullptr)
        *readError = impl_->input.readError();
    impl_->endFile();
    return result;
}

ParseResult MessageFileParser::parseText(std::string_view bytes, std::string_view path, int32_t fileDate)
{
    impl_->startFile(path, fileDate);
    impl_->input.start(-1, bytes);
    const ParseResult result = impl_->run();
    impl_->endFile();
    return result;
}

int32_t MessageFileParser::messageCount() const
{
    return impl_->fileCount;
}

} // namespace qm
