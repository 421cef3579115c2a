#include "browser/tree/tree_entry.h"

#include "ids.h"
#include "store/canonical_path.h"
#include "store/linked_list.h"
#include "store/message_db.h"
#include "store/readable_text.h"
#include "store/text_arena.h"

#include <new>

namespace qm {

namespace {

// A record's text; none reads as empty.
std::string_view textOf(const char *text) { return text ? std::string_view(text) : std::string_view(); }

} // namespace

std::string_view TreeEntry::threadSubject() const
{
    return (kind != EntryKind::Digest && thread) ? textOf(thread->subject) : std::string_view();
}

std::string_view TreeEntry::dateColumn() const
{
    return message ? std::string_view(message->dateText) : std::string_view();
}

std::string TreeEntry::zoneColumn() const
{
    return message ? std::to_string(message->zoneNumber) : std::string();
}

std::string_view TreeEntry::fromColumn() const
{
    switch (kind) {
    case EntryKind::Thread:
        return digest ? textOf(digest->sender) : std::string_view();
    case EntryKind::Message:
        return message ? textOf(message->from) : std::string_view();
    case EntryKind::Digest:
        break;
    }
    return {};
}

std::string_view TreeEntry::bodyText() const { return message ? textOf(message->body) : std::string_view(); }

std::string TreeEntry::shownSubject() const { return readableSubject(threadSubject(), declaredType()); }

std::string TreeEntry::shownFrom() const { return readableSender(fromColumn(), declaredType()); }

std::string_view TreeEntry::declaredType() const
{
    if (message)
        return textOf(message->contentType);
    const ThreadRecord *first = thread;
    if (first == nullptr && digest && digest->threads && !IsVoidLL(digest->threads))
        first = static_cast<const ThreadRecord *>(FrontLL(digest->threads));
    if (first == nullptr || first->messages == nullptr || IsVoidLL(first->messages))
        return {};
    return textOf(static_cast<const MessageRecord *>(FrontLL(first->messages))->contentType);
}

std::string TreeEntry::shownBody() const
{
    if (message == nullptr)
        return {};
    return readableBody(textOf(message->body), textOf(message->contentType), textOf(message->transferEncoding));
}

std::string_view TreeEntry::filePath() const { return message ? textOf(message->filePath) : std::string_view(); }

int32_t TreeEntry::ordinal() const { return message ? message->ordinal : 0; }

int32_t TreeEntry::dateValue() const { return message ? message->dateValue : 0; }

std::string TreeEntry::databaseKey() const
{
    if (!isMessage())
        return {};
    return messageKey(canonicalPath(filePath()), ordinal(), dateValue());
}

TreeEntry *TreeEntry::threadEntry()
{
    switch (kind) {
    case EntryKind::Message:
        return parent;
    case EntryKind::Thread:
        return this;
    case EntryKind::Digest:
        break;
    }
    return nullptr;
}

TreeEntry *TreeEntry::digestEntry()
{
    TreeEntry *entry = this;
    while (entry->parent)
        entry = entry->parent;
    return entry;
}

void *TreeEntry::operator new(std::size_t size)
{
    if (void *block = allocateBlock(size))
        return block;
    throw std::bad_alloc();
}

void TreeEntry::operator delete(void *entry) noexcept { releaseBlock(entry); }

int entryIcon(const TreeEntry &entry)
{
    const bool unread = entry.unreadMark != 0;
    switch (entry.kind) {
    case EntryKind::Digest:
        return unread ? id::IconDigestUnread : id::IconDigestRead;
    case EntryKind::Thread:
        if (entry.expanded)
            return unread ? id::IconThreadOpenUnread : id::IconThreadOpenRead;
        return unread ? id::IconThreadUnread : id::IconThreadRead;
    case EntryKind::Message:
        break;
    }
    return unread ? id::IconMessageUnread : id::IconMessageRead;
}

} // namespace qm
