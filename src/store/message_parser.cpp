#include "store/message_parser.h"

#include "store/line_reader.h"
#include "store/text_arena.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>


#include "store/dates.h"
#include "store/digest_filer.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "store/records.h"

namespace qm {
namespace {

// Buffers that grew past this for one huge section are given back after the
// file, so that one odd file does not hold memory for the rest of a load.
constexpr std::size_t kKeepBuffer = 8 * 1024 * 1024;

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

// `lowerPrefix` must be lower case.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerPrefix[i])
            return false;
    return true;
}

std::string_view trimLeading(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isWhite(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view trimTrailing(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && isWhite(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string_view trimBoth(std::string_view text)
{
    return trimTrailing(trimLeading(text));
}

std::string_view afterName(std::string_view text, std::size_t nameLength)
{
    return text.substr(std::min(nameLength, text.size()));
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

// "content-type:" anywhere in the line, ignoring case. Looks only around the
// colons, which few lines have.
bool containsContentType(std::string_view text)
{
    constexpr std::string_view name = "content-type";
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1))
        if (colon >= name.size() && startsWithNoCase(text.substr(colon - name.size()), name))
            return true;
    return false;
}

bool containsNoCase(std::string_view text, std::string_view lowerNeedle)
{
    if (lowerNeedle.empty())
        return true;
    for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
        if (lowerAscii(text[i]) == lowerNeedle[0] && startsWithNoCase(text.substr(i), lowerNeedle))
            return true;
    return false;
}

using Line = layout::Line;

// A piece of a message body: `length` characters from text_[offset], after a
// single space when `space` is set (an empty line kept in a header-parsed
// body).
struct BodyPiece {
    std::size_t offset = 0;
    uint32_t length = 0;
    bool space = false;

    std::size_t size() const { return length + (space ? 1 : 0); }
};

// The message being filled. Only the date, time and zone fields of `dates`
// are used; the owned fields of the final record are made at the end.
struct Draft {
    MessageRecord dates;
    std::string from, messageId, subject;
    bool hasFrom = false, hasMessageId = false, hasSubject = false;

    void clear()
    {
        dates = MessageRecord{};
        from.clear();
        messageId.clear();
        subject.clear();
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
    LinkedList *threads; // section threads, of ThreadRecord
    LinkedList *files;   // section files, of FileEntry
    std::unordered_map<std::string_view, ThreadRecord *> threadBySubject; // keys view the threads' own subjects

    // Per section.
    SectionHeader header;
    std::string senderLine, replyAddress, senderValue, toValue;
    bool toSet = false;
    std::string boundary; // lower case; empty while none is known
    int sequence = 0;
    bool sequenceEstablished = false;
    int32_t sectionKept = 0; // messages kept from this section's first pass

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
            if (previousEmpty && startsWithNoCase(named(current), "from ")) {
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
            if (lines.size() >= kMailMarkLines && !mailLike)
                return ParseResult::NotMail;
            if (readAhead) {
                current = ahead;
                haveCurrent = haveAhead;
            } else {
                haveCurrent = input.next(text, current);
            }
        }
        if (!lines.empty())
            parseSection();
        return ParseResult::Read;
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

    static std::string_view fromValue(std::string_view rawLine)
    {
        std::string_view value = trimLeading(afterName(rawLine, 5));
        if (!value.empty() && value.front() == '"')
            value = trimLeading(value.substr(1));
        if (!value.empty() && value.front() == '<')
            value = trimLeading(value.substr(1));
        return trimTrailing(value);
    }

    static std::string_view subjectValue(std::string_view rawLine)
    {
        std::string_view value = trimLeading(afterName(rawLine, 8));
        while (startsWithNoCase(value, "re:"))
            value = trimLeading(value.substr(3));
        return trimTrailing(value);
    }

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
            if (length + piece.size() > cap)
                break;
            length += piece.size();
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
        record.filePath = ownText(path);
        record.fileDate = fileDate;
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
        closeBody();
        headerComplete = false;
    }

    void fileSection(bool digest)
    {
        ParsedSection section{header, threads, files, path, fileDate, digest};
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
        boundary.clear();
        sequence = 0;
        sequenceEstablished = false;
        sectionKept = 0;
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
        if (sectionKept > 0 && digest) {
            if (bodyOpen)
                finishMessage();
            fileSection(true);
            return;
        }
        singleMessagePass();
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
        // Every name tested below starts with f, r, s or t.
        const char first = empty ? '\0' : lowerAscii(name[0]);
        if (first == 'f' && senderLine.empty()) {
            if (startsWithNoCase(name, "from ")) {
                const std::string_view value = trimLeading(afterName(folded(index), 5));
                senderLine.assign(value.substr(0, value.find(' ')));
            } else if (startsWithNoCase(name, "from:")) {
                senderLine = lowerCopy(trimLeading(afterName(name, 5)));
            }
        }
        if (first == 'r' && replyAddress.empty() && startsWithNoCase(name, "reply-to:")) {
            replyAddress.assign(trimLeading(afterName(folded(index), 9)));
            header.replyTo = replyAddress;
        }
        if ((first == 'r' || first == 's') && senderValue.empty()) {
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
        if (first == 't' && startsWithNoCase(name, "to:") && !(toSet && toValue.empty())) {
            toValue.assign(trimLeading(afterName(folded(index), 3)));
            toSet = true;
            header.to = toValue;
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
                headerLine(line, Target::Record, false, true);
            }
            return;
        }
        if (std::string found = boundaryOf(name); !found.empty()) {
            boundary = std::move(found);
            draft.clear();
            replyAddress.clear();
            return;
        }
        sequenceLine(line, name, empty);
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
        fileSection(false);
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
