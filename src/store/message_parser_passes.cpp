// The line passes over a section: the first pass (top header block, sender
// values, MIME parts, Date/From/Subject groups of plain-text digests) and the
// pass that reads a section as one single message.
#include "store/message_parser_impl.h"

#include "store/dates.h"
#include "store/list_addresses.h"

namespace qm {

// Works on a lower-case copy, so the delimiter test in isDelimiter has to ignore case. Dropping
// two characters takes off the closing quote and whatever stands beside it. With `boundary="abc"`
// at the end of the line the rest is `abc"` and `ab` is kept; `--abc` still matches, as its 5
// characters are within 2 + 3 and it starts with `--ab`, while `--abc--` with 7 is too long.
std::string MessageFileParser::Impl::boundaryOf(std::string_view name)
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

// The order matters: the switch notes header values first, and only then does the line go to the
// MIME branch or to sequenceLine, which may add it to a body. The notes that test body.empty()
// thus see the state before this line.
void MessageFileParser::Impl::firstPassLine(std::size_t index, bool &topBlock)
{
    const Line line = lines[index];
    const std::string_view name = named(line);
    const bool empty = isEmpty(line);

    // The empty line that ends the block clears topBlock before the switch, so the tests below
    // already count that line as outside the header. The block's lines are read with the store
    // flag clear, because storing dates is left to the message passes.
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
        // replyAddress is emptied whenever a new message starts, so the first Reply-To after that
        // point is taken again, and header.replyTo ends up with the latest one taken.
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
        if (masthead.empty())
            noteMasthead(index, name);
        break;
    case 'l':
        noteListPost(index, name, topBlock);
        break;
    case 't':
        if (startsWithNoCase(name, "to:")) {
            // A later To line replaces an earlier one, but once an empty To has been read the
            // value stays empty for the rest of the section.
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

    // Once a boundary is known this branch takes every line and returns, so sequenceLine no longer
    // runs and a nested multipart's boundary cannot replace the first one.
    if (!boundary.empty()) {
        if (isDelimiter(name)) {
            // The previous part must be finished before openBody and draft.clear() wipe the pieces
            // and fields it is made from.
            if (bodyOpen)
                finishMessage();
            openBody();
            draft.clear();
            headerComplete = false;
            // A Reply-To belongs to one message; kept, it would pass to the next part and also
            // block that part's own.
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
            // Records whether the boundary was declared in the top header block or further down,
            // for the later choice of layout.
            hints.topBoundary = topBlock;
            draft.clear();
            replyAddress.clear();
            return;
        }
    }
    sequenceLine(line, name, empty);
}

void MessageFileParser::Impl::senderLineFrom(std::size_t index, std::string_view name)
{
    if (startsWithNoCase(name, "from ")) {
        const std::string_view value = trimLeading(afterName(folded(index), 5));
        senderLine.assign(value.substr(0, value.find(' ')));
    } else if (startsWithNoCase(name, "from:")) {
        senderLine = lowerCopy(trimLeading(afterName(name, 5)));
    }
}

void MessageFileParser::Impl::senderValueFrom(std::size_t index, std::string_view name)
{
    std::size_t nameLength = 0;
    if (startsWithNoCase(name, "resent-sender:"))
        nameLength = 14;
    else if (startsWithNoCase(name, "sender:"))
        nameLength = 7;
    // A length of 0 means neither name matched. An empty value leaves senderValue empty, so a
    // later sender line is still tried.
    if (nameLength > 0) {
        senderValue.assign(trimLeading(afterName(folded(index), nameLength)));
        header.sender = senderValue;
    }
}

std::string MessageFileParser::Impl::fieldValue(std::size_t index)
{
    return layout::fieldValueAt(layout::Section{text, lines}, index);
}

void MessageFileParser::Impl::noteTopDeclaration(std::size_t index, std::string_view name)
{
    if (topType.empty() && startsWithNoCase(name, "content-type:"))
        topType = fieldValue(index);
    else if (topEncoding.empty() && startsWithNoCase(name, "content-transfer-encoding:"))
        topEncoding = fieldValue(index);
}

// Outside the top block the line counts only in an open MIME part whose body has not begun; a
// List-Post quoted in a post's text is ignored. In both places the first address that is not empty
// stays.
void MessageFileParser::Impl::noteListPost(std::size_t index, std::string_view name, bool topBlock)
{
    if (!startsWithNoCase(name, "list-post:"))
        return;
    if (topBlock) {
        if (header.listPost.empty())
            header.listPost = listPostAddress(fieldValue(index));
    } else if (!boundary.empty() && bodyOpen && body.empty() && !headerComplete && draft.listPost.empty()) {
        draft.listPost = listPostAddress(fieldValue(index));
    }
}

void MessageFileParser::Impl::noteMasthead(std::size_t index, std::string_view name)
{
    if (!isMastheadLine(name))
        return;
    std::string address = mastheadAddressAt(layout::Section{text, lines}, index, lines.size());
    // A rejected address leaves masthead empty, and firstPassLine then tries the next masthead
    // line.
    if (isPlainAddress(address))
        masthead = std::move(address);
}

void MessageFileParser::Impl::notePartDeclaration(std::size_t index, std::string_view name)
{
    if (startsWithNoCase(name, "content-type:")) {
        draft.contentType = fieldValue(index);
        // The encoding is cleared along with the type, since one read before this line describes
        // the wrapping part and not the message inside it.
        if (startsWithNoCase(trimLeading(draft.contentType), "message/")) {
            draft.contentType.clear();
            draft.transferEncoding.clear();
        }
    } else if (startsWithNoCase(name, "content-transfer-encoding:")) {
        draft.transferEncoding = fieldValue(index);
    }
}

void MessageFileParser::Impl::noteContentLine(std::size_t index, bool topBlock)
{
    const std::string_view name = named(lines[index]);
    if (startsWithNoCase(name, "content-type:")) {
        // The type comes first in the value, or on the next line.
        std::string_view value = trimLeading(name.substr(13));
        if (value.empty() && topBlock)
            value = trimLeading(std::string_view(folded(index)).substr(13));
        const bool multipart = startsWithNoCase(value, "multipart/");
        // The multipart hints stay set once a line has set them, while topEncoded below follows
        // the last encoding line of the top block.
        if (topBlock)
            hints.topMultipart = hints.topMultipart || multipart;
        else
            hints.innerMultipart = hints.innerMultipart || multipart;
    } else if (topBlock && startsWithNoCase(name, "content-transfer-encoding:")) {
        hints.topEncoded = containsNoCase(name, "base64") || containsNoCase(name, "quoted-printable");
    }
}

// The state is the header line expected next: 0 waits for an empty line, 1 for Date, 2 for From, 3
// for Subject, and 4 reads the body. Date and From must follow directly or the search starts over
// at 0; in state 3 other lines are passed over until Subject comes.
void MessageFileParser::Impl::sequenceLine(const Line &line, std::string_view name, bool empty)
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
        // Inside a body a Date line starts the next group without an empty line before it. The
        // state goes straight to 2, so From must be the very next line; otherwise lines are not
        // stored until a new group is found.
        if (!empty && startsWithNoCase(name, "date:")) {
            if (bodyOpen)
                finishMessage();
            // A closed body in state 4 marks the first line after Subject, which is where the next
            // body is opened and given its declarations.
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
            // Only the empty line that separates header and body is dropped; later empty lines are
            // kept as read. When text follows Subject at once, it becomes the body's first line.
            if (empty)
                break;
        }
        appendAsRead(line);
        break;
    }
}

// Reads all the lines again from a fresh draft, with no test for delimiters or groups, so such
// lines are handled like any others. Only topType and topEncoding are carried over from the first
// pass, which must therefore have run before.
void MessageFileParser::Impl::singleMessagePass()
{
    closeBody();
    openBody();
    draft.clear();
    clearHeaderFields();
    headerComplete = false;
    draft.contentType = topType;
    draft.transferEncoding = topEncoding;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view name = named(lines[i]);
        const char first = name.empty() ? '\0' : lowerAscii(name[0]);
        // Unlike the first pass, this takes the sender line from a From header alone, unfolded and
        // with its case kept.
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
        // The message's header: what comes before its body.
        if (first == 'l' && body.empty() && !headerComplete && draft.listPost.empty()
            && startsWithNoCase(name, "list-post:"))
            draft.listPost = listPostAddress(fieldValue(i));
        // Comes after the List-Post test, because this call may complete the header or start the
        // body, and the test needs the state before the line.
        headerLine(lines[i], Target::Record, true, true);
    }
    // The section holds just this message, so its header takes the message's own values, copied
    // while the draft is still being filled and before finishMessage closes it.
    if (draft.hasSubject)
        header.subject = draft.subject;
    header.replyTo = replyAddress;
    header.sender = senderValue;
    header.listPost = draft.listPost;
    finishMessage();
}

} // namespace qm
