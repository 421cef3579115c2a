/*
 * Turns a mail file's bytes into sections of messages, then files those sections as subject
 * threads. run() gathers lines up to a separator or the end of input, and parseSection() reads
 * them as a digest or a single message, a reading that a layout may replace. Finished messages
 * wait in `pending` with bodies held as offsets into `text`, so those bytes must stay until
 * fileSection() has copied them. Ordinals come from `fileCount`, which runs on from section to
 * section and is wound back when a reading is discarded. fileParsed() works from the ParsedFile
 * alone, moving its records into threads for the sink.
 */
#include "store/message_parser.h"
#include "store/message_parser_impl.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unordered_map>

#include "store/dates.h"
#include "store/digest_filer.h"
#include "store/list_addresses.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "store/text_arena.h"
#include "store/thread_index.h"

namespace qm {

MessageFileParser::Impl::~Impl()
{
    releasePending();
}

// Records point to texts they own without freeing them, so clearing the vector alone would leak.
// Entries of `pendingBodies` match `pending` by position and refer into `pendingPieces`, which is
// why the three are emptied together.
void MessageFileParser::Impl::releasePending()
{
    for (PendingMessage &message : pending)
        releaseTexts(message.record);
    pending.clear();
    pendingBodies.clear();
    pendingPieces.clear();
}

// Accepts a `file` that was used before: texts still held by its old sections are released first.
// If run() throws, the diagnostics so far are kept, the waiting messages are released and the
// exception goes on to the caller; sections already added stay in `file`, whose destructor
// releases them.
void MessageFileParser::Impl::parse(int fd, std::string_view memory, std::string_view filePath, int32_t date,
                                    ParsedFile &file)
{
    for (ParsedFile::Section &section : file.sections)
        for (ParsedFile::Message &message : section.messages)
            releaseTexts(message.record);
    file.sections.clear();
    file.diagnostics.clear();
    file.path.assign(filePath);
    file.fileDate = date;
    out = &file;
    // The diagnostics are kept as written, each section's end marked, for
    // the filing to write them where they fall.
    char *written = nullptr;
    std::size_t writtenSize = 0;
    err = keepDiagnostics ? ::open_memstream(&written, &writtenSize) : nullptr;
    // The stream must be closed before `written` and `writtenSize` are read, since closing flushes
    // what is buffered and settles both. The buffer belongs to the caller of open_memstream and is
    // freed here. If the stream could not be opened, `err` is null and the parse runs without
    // diagnostics.
    auto keepWritten = [&] {
        if (err == nullptr)
            return;
        std::fclose(err);
        err = nullptr;
        file.diagnostics.assign(written, writtenSize);
        std::free(written);
    };
    startFile(filePath, date);
    input.start(fd, memory);
    try {
        file.result = run();
    } catch (...) {
        keepWritten();
        releasePending();
        out = nullptr;
        throw;
    }
    file.readError = input.readError();
    file.messageCount = fileCount;
    endFile();
    keepWritten();
    out = nullptr;
}

void MessageFileParser::Impl::startFile(std::string_view filePath, int32_t date)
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
    header.clear();
    text.clear();
    lines.clear();
}

// Keeps ordinary buffers for the next file but gives back those a very large file has grown. The
// swap with an empty temporary is needed because clear() would keep the capacity.
void MessageFileParser::Impl::endFile()
{
    if (text.capacity() > kKeepBuffer)
        std::string().swap(text);
    if (lines.capacity() * sizeof(Line) > kKeepBuffer)
        std::vector<Line>().swap(lines);
    if (body.capacity() * sizeof(BodyPiece) > kKeepBuffer)
        std::vector<BodyPiece>().swap(body);
    if (pendingPieces.capacity() * sizeof(BodyPiece) > kKeepBuffer)
        std::vector<BodyPiece>().swap(pendingPieces);
}

// Holds one line in `current` and reads one further line only where a separator is possible.
// Sections are parsed as soon as the next one begins, so `text` need not hold the whole file when
// it has several.
ParseResult MessageFileParser::Impl::run()
{
    Line current;
    bool haveCurrent = input.next(text, current);
    bool previousEmpty = false;
    while (haveCurrent) {
        // `current` is not in `lines` yet, so sizes 0 to 24 cover the first 25 lines. `mailLike`
        // lasts for the whole file: once set, later sections are not tested again.
        if (lines.size() < kMailMarkLines && marksMail(named(current)))
            mailLike = true;
        Line ahead;
        bool readAhead = false, haveAhead = false;
        // A separator needs an empty line before it and a header line after it, so a sentence in a
        // body that starts with "From " does not cut the message. With no lines gathered there is
        // nothing to parse, and during a probe no cut is made, as the probe's index refers to the
        // lines gathered so far.
        if (previousEmpty && !probing && startsWithNoCase(named(current), "from ")) {
            readAhead = true;
            haveAhead = input.next(text, ahead);
            if (haveAhead && isHeaderLine(ahead) && !lines.empty()) {
                parseSection();
                // Drops the parsed section's bytes from the front of `text`. The two lines already
                // read move down with it: if `current` starts at 5000 and `ahead` at 5040, they
                // become 0 and 40. This has to follow parseSection(), whose body pieces still
                // refer to the old offsets.
                const std::size_t base = current.offset;
                text.erase(0, base);
                current.offset -= base;
                ahead.offset -= base;
                lines.clear();
            }
        }
        previousEmpty = isEmpty(current);
        lines.push_back(current);
        // Reached with the 25th line at the earliest. A shorter file without any mail mark is
        // therefore not refused here but goes on to parseSection() at the end.
        if (lines.size() >= kMailMarkLines && !mailLike && !probeBare()) {
            reportNotSplit("not mail: no mail header in its first lines and no post head");
            return ParseResult::NotMail;
        }
        // The line read ahead is already taken from the input; calling next() again here would
        // lose it.
        if (readAhead) {
            current = ahead;
            haveCurrent = haveAhead;
        } else {
            haveCurrent = input.next(text, current);
        }
    }
    // The input ended while the probe was still looking for a post head, which counts as finding
    // none.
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

// Gives a file without a mail header a longer stretch in which to show a post head. Returns true
// while the search may go on or has succeeded, and false once kBareProbeLines lines are gathered
// without one.
bool MessageFileParser::Impl::probeBare()
{
    if (!probing) {
        probing = true;
        probed = 0;
    }
    const layout::Section section{text, lines};
    // `probed` stays between calls, so a line already tested is not tested again. The last line
    // gathered is left for the next call, so that a tested line has a successor in `lines`.
    for (; probed + 1 < lines.size(); ++probed)
        if (isBarePostHead(section, probed)) {
            mailLike = true;
            bareFile = true;
            probing = false;
            return true;
        }
    return lines.size() < kBareProbeLines;
}

void MessageFileParser::Impl::reportNotSplit(std::string_view why)
{
    if (err != nullptr)
        std::fprintf(err, "Not split: %.*s, file: %s\n", static_cast<int>(why.size()), why.data(), path.c_str());
}

// Joins a header line with its continuation lines, those starting with a space or tab, putting one
// space between the trimmed parts: "To: a," followed by a tab and "b" gives "To: a, b". The result
// lives in `scratch` and is overwritten by the next call, so a caller that needs it longer must
// copy it.
const std::string &MessageFileParser::Impl::folded(std::size_t index)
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

void MessageFileParser::Impl::readDate(std::string_view rawLine, bool store)
{
    std::string_view value = trimLeading(afterName(rawLine, 5));
    if (!value.empty() && value.back() == '\n')
        value.remove_suffix(1);
    readDateValue(value, store);
}

// The value is read even when `store` is false, because reading it is also what writes date
// diagnostics to `err`.
void MessageFileParser::Impl::readDateValue(std::string_view value, bool store)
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

// Takes a line as a header field, as body text or as nothing, depending on how far the message has
// got. Fields go to `draft` or, for the top block, to `header`; that block has no body, so its
// other lines are dropped.
void MessageFileParser::Impl::headerLine(const Line &line, Target target, bool single, bool store)
{
    const std::string_view rawLine = raw(line);
    const std::string_view name = named(line);
    // The top header block is read without a body list.
    const bool hasBody = target == Target::Record && bodyOpen;
    // Once the body has its first piece, a line such as "From: x" is text. Before that it is still
    // a field even after the empty line, except for a single message, where the empty line that
    // completes the header ends the fields.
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
    // Up to the first body piece, empty lines are not stored; one of them completes the header if
    // the draft has any field. After "Subject: x", two empty lines and "Hello", the body starts at
    // "Hello". Other lines before the header is complete are dropped.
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

// Turns the draft and its open body into a pending message with the next ordinal. A message
// without body text is dropped before the counters move, so it leaves no gap in the ordinals. The
// body is closed either way, ready for the next message.
void MessageFileParser::Impl::finishMessage()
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
    // The body is built once, in its own text, when the section is filed:
    // the whole pieces that fit.
    const std::size_t cap = std::min(bodyLength, kBodyCap);
    PendingBody made;
    made.firstPiece = pendingPieces.size();
    // Stops at the first piece that would pass the cap, even if a later, shorter one would fit, so
    // the stored body is an unbroken beginning. With 65000 bytes taken and a next piece of 600,
    // 65600 exceeds 65535 and the body ends at 65000.
    for (const BodyPiece &piece : body) {
        if (made.length + pieceSize(piece) > cap)
            break;
        made.length += pieceSize(piece);
        ++made.pieces;
    }
    pendingPieces.insert(pendingPieces.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(made.pieces));
    // The record's own texts in one trip to the store (the body comes
    // when the section is filed).
    std::array<std::string_view, 7> values;
    // Seven slots match the seven own() calls below, the most one message can make; a further text
    // needs both arrays enlarged. The targets point into the local `record`, so ownTexts() must
    // fill them before the record is copied into `pending`.
    std::array<char **, 7> targets{};
    std::size_t count = 0;
    const auto own = [&](std::string_view value, char *&target) {
        values[count] = value;
        targets[count++] = &target;
    };
    if (draft.hasFrom)
        own(draft.from, record.from);
    if (draft.hasMessageId)
        own(draft.messageId, record.messageId);
    own(draft.subject, record.subject);
    std::string_view contentType;
    if (keptContentType(draft.contentType, contentType))
        own(contentType, record.contentType);
    if (keptTransferEncoding(draft.transferEncoding, encoding))
        own(encoding, record.transferEncoding);
    if (!draft.listPost.empty())
        own(draft.listPost, record.listPost);
    own(path, record.filePath);
    ownTexts(std::span(values).first(count), std::span(targets).first(count));
    record.fileDate = fileDate;
    pending.push_back({record, threadText(replyAddress), threadText(senderLine)});
    pendingBodies.push_back(made);
    closeBody();
    headerComplete = false;
}

// Returns the index of a text in `threadTexts`, adding it if needed. Only the last two entries are
// compared, as a message asks for two texts: if the first message stored "a" at 0 and "b" at 1, a
// second with the same values gets 0 and 1 again. An older equal text may be stored twice, which
// costs space but changes no result. Strings past `usedTexts` are left over and reused for their
// memory.
uint32_t MessageFileParser::Impl::threadText(const std::string &value)
{
    for (std::size_t i = usedTexts; i > 0 && i + 2 > usedTexts; --i)
        if (threadTexts[i - 1] == value)
            return static_cast<uint32_t>(i - 1);
    if (usedTexts == threadTexts.size())
        threadTexts.emplace_back();
    threadTexts[usedTexts].assign(value);
    return static_cast<uint32_t>(usedTexts++);
}

// Takes back the ordinals as well as the messages, so that another reading of the section numbers
// from the same point. With `fileCount` at 5 and two pending, it returns to 3 and the next message
// kept is number 4.
void MessageFileParser::Impl::discardPending()
{
    fileCount -= static_cast<int32_t>(pending.size());
    releasePending();
    sectionKept = 0;
    usedTexts = 0;
}

void MessageFileParser::Impl::makePendingBodies()
{
    // The section's bodies in few trips to the store: in groups small
    // enough that a group that does not fit where the store is filling
    // leaves little room unused there.
    constexpr std::size_t kGroupBytes = 64 * 1024;
    bodySizes.clear();
    // One byte more than the text, for the closing NUL. A body at the cap of 65535 thus takes
    // 65536 bytes, exactly one full group.
    for (const PendingBody &made : pendingBodies)
        bodySizes.push_back(made.length + 1);
    bodyTexts.assign(pending.size(), nullptr);
    try {
        for (std::size_t first = 0; first < pending.size();) {
            // A group starts with one body whatever its size, so the loop moves on each time.
            // Sizes of 40000, 20000 and 10000 make two groups: the first two add up to 60000, and
            // the third would bring it to 70000, over 65536.
            std::size_t last = first + 1;
            std::size_t bytes = bodySizes[first];
            while (last < pending.size() && bytes + bodySizes[last] <= kGroupBytes)
                bytes += bodySizes[last++];
            allocateTexts(bodySizes.data() + first, last - first, bodyTexts.data() + first);
            first = last;
        }
    } catch (...) {
        // Entries not yet allocated are still null from the assign above. No record points to a
        // body until all groups have succeeded, so these blocks are released here and not again
        // with the pending records.
        for (char *text : bodyTexts)
            releaseBlock(text);
        throw;
    }
    for (std::size_t m = 0; m < pending.size(); ++m) {
        const PendingBody &made = pendingBodies[m];
        char *out = bodyTexts[m];
        pending[m].record.body = out;
        // Writes a space where the piece asks for one, then its bytes. pieceSize() must count
        // both, since the block was sized from its sums.
        for (std::size_t i = made.firstPiece; i < made.firstPiece + made.pieces; ++i) {
            const BodyPiece &piece = pendingPieces[i];
            if (piece.space)
                *out++ = ' ';
            out = std::copy_n(text.data() + piece.offset, piece.length, out);
        }
        *out = '\0';
    }
    pendingBodies.clear();
    pendingPieces.clear();
}

// Moves the section's result into the ParsedFile. The bodies must be made first, while the records
// are still in `pending` and `text` still holds the section. `threadTexts` is copied rather than
// moved, so its strings can be reused by the next section.
void MessageFileParser::Impl::fileSection(bool digest, std::string_view layoutName, int32_t kept)
{
    ParsedFile::Section &section = out->sections.emplace_back();
    section.header = header;
    section.header.masthead = masthead;
    section.digest = digest;
    section.layout.assign(layoutName);
    section.layoutMessages = kept;
    makePendingBodies();
    section.messages = std::move(pending);
    pending.clear();
    section.threadTexts.assign(threadTexts.begin(), threadTexts.begin() + static_cast<std::ptrdiff_t>(usedTexts));
    usedTexts = 0;
    // After the flush, the stream position is the number of diagnostic bytes written so far, which
    // fileParsed() uses to place them before this section. A failed ftell() gives a negative value
    // and is stored as 0.
    if (err != nullptr) {
        std::fflush(err);
        section.diagnosticsEnd = static_cast<std::size_t>(std::max(std::ftell(err), 0L));
    }
}

void MessageFileParser::Impl::clearHeaderFields()
{
    header.clear();
    senderLine.clear();
    replyAddress.clear();
    senderValue.clear();
    toValue.clear();
    toSet = false;
}

void MessageFileParser::Impl::startSection()
{
    clearHeaderFields();
    topType.clear();
    topEncoding.clear();
    masthead.clear();
    boundary.clear();
    sequence = 0;
    sequenceEstablished = false;
    sectionKept = 0;
    hints = SectionHints{};
    // Clearing frees no texts. It relies on `pending` being empty by now: a parsed section ends in
    // fileSection(), which moves its records out, and a failed parse releases them.
    pending.clear();
    pendingBodies.clear();
    pendingPieces.clear();
    usedTexts = 0;
    draft.clear();
    closeBody();
    headerComplete = false;
}

void MessageFileParser::Impl::parseSection()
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
    // Both flags apply to one section: the result of the probe and the test for a missing header
    // must not carry over to the sections after it.
    bareFile = false;
    firstSection = false;
    // Layouts are tried only for a bare file or where the first pass left hints and its result is
    // in doubt. When a layout is used, chooseLayout() has already filed the section, and filing it
    // here too would add it twice.
    if ((bare || (hints.any() && !settled(asDigest))) && chooseLayout(asDigest, bare))
        return;
    fileSection(asDigest);
}

// The first line that is not empty decides. A section of empty lines gives false, so it is not
// taken for a file that lost its header.
bool MessageFileParser::Impl::headerless() const
{
    for (const Line &line : lines)
        if (!isEmpty(line))
            return !startsWithNoCase(named(line), "from ") && !isHeaderLine(line);
    return false;
}

// Tells whether the first reading can stand without trying layouts. It needs at least two kept
// messages and no encoded top or inner multipart; then a plain digest must have no head hints, and
// a MIME digest must have the `topBoundary` hint.
bool MessageFileParser::Impl::settled(bool asDigest) const
{
    if (!asDigest || pending.size() < 2 || hints.topEncoded || hints.innerMultipart)
        return false;
    return boundary.empty() ? !hints.heads() : hints.topBoundary;
}

// Compares the first reading with the known layouts and, if one is better, replaces it. The old
// messages are discarded before the posts are finished, so the posts take over their ordinals.
// Returns true when the section has been filed here.
bool MessageFileParser::Impl::chooseLayout(bool asDigest, bool bare)
{
    // Remembered so that whatever the layouts append to the text or lines can be cut off again
    // below.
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
    // The first reason found in the file is kept, and run() reports it if the file stays unsplit.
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
        // A file saved without its mail header and without a masthead
        // that names the list goes to "Messages", as single files do.
        fileSection(!(bare && header.sender.empty()), choice.split.layout, kept);
    }
    // Comes after fileSection(), as posts may have body pieces in the appended part. `text` may
    // already hold lines run() has read beyond this section; they lie below `textSize` and
    // survive, and further input is added right behind them.
    text.resize(textSize);
    lines.resize(lineCount);
    return choice.use;
}

// Passes a post found by a layout through the same finishMessage() as the parser's own messages,
// so the subject default, the body cap and the numbering are the same. Its strings and body are
// partly moved out, so `post` must not be used afterwards.
void MessageFileParser::Impl::finishPost(layout::Post &post)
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
    draft.listPost = listPostAddress(post.listPost);
    openBody();
    body = std::move(post.body);
    // finishMessage() limits the body by `bodyLength`, so the sum has to be made for pieces that
    // were handed over as a whole.
    for (const BodyPiece &piece : body)
        bodyLength += pieceSize(piece);
    finishMessage();
}

// Releases what was not filed. Records taken by fileParsed() are no longer here, so their texts
// are not released a second time.
ParsedFile::~ParsedFile()
{
    for (Section &section : sections)
        for (Message &message : section.messages)
            releaseTexts(message.record);
}

namespace {

// One section's threads while it is filed, keyed by subject; the lists are
// the sink's to empty.
struct SectionThreads {
    LinkedList *threads = CreatLL(); // of ThreadRecord
    LinkedList *files = CreatLL();   // of FileEntry
    ThreadIndex bySubject; // views the threads' own subjects

    SectionThreads() = default;
    SectionThreads(const SectionThreads &) = delete;
    SectionThreads &operator=(const SectionThreads &) = delete;
    ~SectionThreads()
    {
        clear();
        FreeLL(threads);
        FreeLL(files);
    }
    // Whatever the sink left is not part of the store and goes.
    void clear()
    {
        // The index goes first because its keys are views of subjects that releasing the threads
        // frees.
        bySubject.clear();
        releaseThreadList(threads);
        releaseFileList(files);
    }

    // Looks the message up and adds it to the thread of its subject.
    void add(MessageRecord &record, const std::string &replyAddress, const std::string &senderLine,
             MessageDatabase *database)
    {
        // Settles `unread` before the record is added to a thread, since both the stored record
        // and the thread's count depend on it.
        if (database != nullptr)
            database->lookUp(record);
        else
            record.unread = 1;

        if (ThreadRecord *found = bySubject.find(std::string_view(record.subject))) {
            ListView<MessageRecord>(found->messages).append(record);
            if (record.unread != 0)
                ++found->unreadCount;
        } else {
            // The first message with a subject opens its thread and sets its `replyTo` and `from`;
            // later messages add to the list and the unread count but do not change these. The
            // thread gets its own copy of the subject, as the record keeps its text.
            ThreadRecord thread;
            thread.subject = ownText(record.subject);
            thread.replyTo = replyAddress.empty() ? nullptr : ownText(replyAddress);
            thread.from = senderLine.empty() ? nullptr : ownText(senderLine);
            thread.messages = CreatLL();
            ListView<MessageRecord>(thread.messages).append(record);
            thread.unreadCount = record.unread != 0 ? 1 : 0;
            // The index needs the address of the element in the list; the local `thread` ends with
            // this block.
            ThreadRecord *stored = ListView<ThreadRecord>(threads).append(thread);
            bySubject.add(std::string_view(stored->subject), stored);
        }
    }
};

} // namespace

void fileParsed(ParsedFile &file, SectionSink &sink, MessageDatabase *database, std::FILE *err)
{
    std::size_t written = 0;
    // Writes the diagnostics between the last position and `end`, and nothing if `end` is not
    // further on. With 120 bytes written and an `end` of 300, it writes 180. The limit to the
    // text's size keeps the read inside it.
    auto writeUpTo = [&](std::size_t end) {
        end = std::min(end, file.diagnostics.size());
        if (err != nullptr && end > written)
            std::fwrite(file.diagnostics.data() + written, 1, end - written, err);
        written = std::max(written, end);
    };
    SectionThreads current;
    for (ParsedFile::Section &section : file.sections) {
        writeUpTo(section.diagnosticsEnd);
        for (ParsedFile::Message &message : section.messages) {
            MessageRecord record = message.record;
            // Ownership passes to the copy here. Left in place, the same texts would be released
            // again by the ParsedFile's destructor.
            message.record = MessageRecord{}; // its texts go with the copy into the store
            current.add(record, section.threadTexts[message.replyAddress], section.threadTexts[message.senderLine],
                        database);
        }
        section.messages.clear();
        ParsedSection parsed{section.header, current.threads, current.files, file.path, file.fileDate,
                             section.digest, section.layout, section.layoutMessages};
        sink.fileSection(parsed);
        current.clear();
    }
    // Lines written after the last section, such as the "Not split" report at the end of run(),
    // belong to no section and follow here.
    writeUpTo(file.diagnostics.size());
}

// Impl is told only whether to collect diagnostics; `fileErr` is where fileParsed() writes them
// once the parse is over.
MessageFileParser::MessageFileParser(SectionSink &sink, MessageDatabase *database, std::FILE *err)
    : impl_(std::make_unique<Impl>(err != nullptr))
{
    impl_->sink = &sink;
    impl_->database = database;
    impl_->fileErr = err;
}

MessageFileParser::MessageFileParser(bool diagnostics) : impl_(std::make_unique<Impl>(diagnostics)) {}

MessageFileParser::~MessageFileParser() = default;

// Parses the whole file before any of it is filed, so an exception during the parse leaves the
// sink and the database untouched.
ParseResult MessageFileParser::parseFile(int fd, std::string_view path, int32_t fileDate, int *readError)
{
    ParsedFile file;
    impl_->parse(fd, {}, path, fileDate, file);
    if (impl_->sink != nullptr)
        fileParsed(file, *impl_->sink, impl_->database, impl_->fileErr);
    if (readError != nullptr)
        *readError = file.readError;
    return file.result;
}

ParseResult MessageFileParser::parseText(std::string_view bytes, std::string_view path, int32_t fileDate)
{
    ParsedFile file;
    impl_->parse(-1, bytes, path, fileDate, file);
    if (impl_->sink != nullptr)
        fileParsed(file, *impl_->sink, impl_->database, impl_->fileErr);
    return file.result;
}

// Leaves the looking up, threading and filing to a later fileParsed() call by the caller, even if
// this parser has a sink.
void MessageFileParser::parseInto(int fd, std::string_view path, int32_t fileDate, ParsedFile &out)
{
    impl_->parse(fd, {}, path, fileDate, out);
}

int32_t MessageFileParser::messageCount() const
{
    return impl_->fileCount;
}

} // namespace qm
