#include "browser/tree/navigation.h"

#include "ids.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "store/records.h"

#include <optional>

namespace qm {

bool Navigator::nextArticle(bool unreadOnly)
{
    EntryTree &tree = pane_.entryTree();
    TreeEntry *cursor = pane_.selectedTreeEntry();
    if (!cursor)
        return false;
    if (cursor->isDigest()) {
        // From a sender: into its first thread.
        pane_.setExpanded(cursor, true);
        cursor = tree.next(cursor);
        if (cursor && cursor->isThread())
            pane_.setExpanded(cursor, true);
    }
    for (cursor = tree.next(cursor); cursor; cursor = tree.next(cursor)) {
        if (cursor->isGroup())
            return false; // never beyond the current thread
        if (!unreadOnly || cursor->unreadMark != 0) {
            pane_.selectInTree(cursor);
            return true;
        }
    }
    return false;
}

bool Navigator::previousArticle(bool unreadOnly)
{
    EntryTree &tree = pane_.entryTree();
    TreeEntry *cursor = pane_.selectedTreeEntry();
    if (!cursor || cursor->isGroup())
        return false;
    for (cursor = tree.previous(cursor); cursor; cursor = tree.previous(cursor)) {
        if (cursor->isGroup())
            return false;
        if (!unreadOnly || cursor->unreadMark != 0) {
            pane_.selectInTree(cursor);
            return true;
        }
    }
    return false;
}

bool Navigator::nextThread(bool unreadOnly)
{
    EntryTree &tree = pane_.entryTree();
    TreeEntry *cursor = pane_.selectedTreeEntry();
    if (!cursor)
        return false;
    if (cursor->isMessage())
        cursor = cursor->parent;
    for (cursor = tree.next(cursor); cursor; cursor = tree.next(cursor)) {
        if (!cursor->isGroup() || (unreadOnly && cursor->unreadMark <= 0))
            continue;
        pane_.setExpanded(cursor, true);
        cursor = tree.next(cursor);
        if (cursor && cursor->isGroup()) {
            // A sender matched: open its first thread as well.
            pane_.setExpanded(cursor, true);
            cursor = tree.next(cursor);
        }
        if (!cursor)
            return false;
        pane_.selectInTree(cursor);
        return true;
    }
    return false;
}

bool Navigator::previousThread(bool unreadOnly)
{
    EntryTree &tree = pane_.entryTree();
    TreeEntry *cursor = pane_.selectedTreeEntry();
    if (!cursor)
        return false;
    if (cursor->isMessage())
        cursor = cursor->parent;
    for (cursor = tree.previous(cursor); cursor; cursor = tree.previous(cursor)) {
        if (!cursor->isThread() || (unreadOnly && cursor->unreadMark <= 0))
            continue;
        pane_.setExpanded(cursor->digestEntry(), true);
        if (!cursor->expanded)
            pane_.setExpanded(cursor, true);
        cursor = tree.next(cursor);
        if (cursor && cursor->isGroup()) {
            if (!cursor->expanded)
                pane_.setExpanded(cursor, true);
            cursor = tree.next(cursor);
        }
        if (!cursor)
            return false;
        pane_.selectInTree(cursor);
        return true;
    }
    return false;
}

namespace {

// The store follows the marks: a message's flag and the unread counts of its
// thread and sender.
void markRecords(TreeEntry &entry, bool unread)
{
    if (entry.message == nullptr || (entry.message->unread != 0) == unread)
        return;
    const int32_t step = unread ? 1 : -1;
    entry.message->unread = unread ? 1 : 0;
    if (entry.thread != nullptr)
        entry.thread->unreadCount += step;
    if (entry.digest != nullptr)
        entry.digest->unreadCount += step;
}

} // namespace

bool Navigator::markRead(TreeEntry *entry)
{
    if (!entry || !entry->isMessage() || entry->unreadMark == 0)
        return false;
    entry->unreadMark = 0;
    pane_.entryChanged(entry);
    if (TreeEntry *thread = entry->threadEntry()) {
        --thread->unreadMark;
        pane_.entryChanged(thread);
    }
    TreeEntry *digest = entry->digestEntry();
    if (digest != entry) {
        --digest->unreadMark;
        pane_.entryChanged(digest);
    }
    markRecords(*entry, false);
    // A failed store is not reported: the marks stand all the same.
    if (database_ && entry->message)
        database_->markRead(*entry->message);
    return true;
}

bool Navigator::markUnread(TreeEntry *entry)
{
    if (!entry || !entry->isMessage() || entry->unreadMark != 0)
        return false;
    entry->unreadMark = 1;
    pane_.entryChanged(entry);
    if (TreeEntry *thread = entry->threadEntry()) {
        ++thread->unreadMark;
        pane_.entryChanged(thread);
    }
    TreeEntry *digest = entry->digestEntry();
    if (digest != entry) {
        ++digest->unreadMark;
        pane_.entryChanged(digest);
    }
    markRecords(*entry, true);
    if (database_ && entry->message)
        database_->markUnread(*entry->message);
    return true;
}

bool Navigator::markThread(bool read)
{
    TreeEntry *entry = pane_.selectedTreeEntry();
    if (!entry || entry->isDigest())
        return false;
    TreeEntry *thread = entry->threadEntry();
    bool changed = false;
    std::optional<MessageDatabase::MarkGroup> group;
    if (database_)
        group.emplace(*database_);
    for (const auto &message : thread->children)
        changed |= read ? markRead(message.get()) : markUnread(message.get());
    return changed;
}

bool Navigator::markSelected(bool read)
{
    bool changed = false;
    std::optional<MessageDatabase::MarkGroup> group;
    if (database_)
        group.emplace(*database_);
    for (TreeEntry *entry : pane_.selectedDetailEntries()) {
        if (entry && entry->isMessage())
            changed |= read ? markRead(entry) : markUnread(entry);
    }
    return changed;
}

bool Navigator::deleteThread()
{
    TreeEntry *entry = pane_.selectedTreeEntry();
    if (!entry || entry->isDigest())
        return false;
    TreeEntry *thread = entry->threadEntry();
    const TreeEntry *digest = thread->digestEntry();
    const int32_t digestIndex = digest->index;
    const int32_t threadIndex = thread->index;
    // Entries out of step with the store are left as they are: taking them
    // away would shift the later threads' positions off their records.
    const DigestFile *file = senderList() ? ListView<DigestFile>(senderList()).nth(digestIndex) : nullptr;
    if (!file || file != thread->digest || !file->threads
        || ListView<ThreadRecord>(file->threads).nth(threadIndex) != thread->thread)
        return false;
    // The entries go first, so that nothing the panes do while they let go
    // of them reads a record that is already freed.
    pane_.removeThreadEntry(thread);
    return removeThread(digestIndex, threadIndex);
}

bool Navigator::runCommand(int command)
{
    switch (command) {
    case id::CmdNextArticle:
        return nextArticle(false);
    case id::CmdNextUnreadArticle:
        return nextArticle(true);
    case id::CmdNextThread:
        return nextThread(false);
    case id::CmdNextUnreadThread:
        return nextThread(true);
    case id::CmdPreviousArticle:
        return previousArticle(false);
    case id::CmdPreviousUnreadArticle:
        return previousArticle(true);
    case id::CmdPreviousThread:
        return previousThread(false);
    case id::CmdPreviousUnreadThread:
        return previousThread(true);
    case id::CmdDeleteThread:
        return deleteThread();
    case id::CmdMarkRead:
        return markSelected(true);
    case id::CmdMarkUnread:
        return markSelected(false);
    case id::CmdMarkThreadRead:
        return markThread(true);
    case id::CmdMarkThreadUnread:
        return markThread(false);
    default:
        return false;
    }
}

void rot13(char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c >= 'a' && c <= 'z')
            data[i] = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            data[i] = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
}

} // namespace qm
