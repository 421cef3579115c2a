/*
 * Builds a three-level tree of digests, threads and messages over the store's lists and walks it
 * in display order. Parents own their children through unique_ptr, while parent links and record
 * pointers are plain, so the store's records must outlive the entries. Each entry's row is its
 * place among its siblings; next(), previous() and removeThread() index with it, so every change
 * to a children list has to renumber the rows. build() and removeThread() also keep entryCount_
 * and the counted labels in step.
 */
#include "browser/tree/entry_tree.h"

#include <charconv>

#include "store/list_view.h"
#include "store/readable_text.h"

namespace qm {

namespace {

// A record's text; none reads as empty.
std::string_view textOf(const char *text) { return text ? std::string_view(text) : std::string_view(); }

// A list's sender as a label: encoded words decoded, other bytes read in the
// character set `contentType` declares.
std::string shownLabel(const char *sender, std::string_view contentType)
{
    return readableMessageHeader(textOf(sender), contentType);
}

// "(count) shown", the label of digest and thread entries.
std::string countedLabel(std::size_t count, const std::string &shown)
{
    // Twenty digits hold the largest 64-bit count, so to_chars() cannot run out of room. The
    // reserve adds 3 for the brackets and the space: 12 and "Hello" give "(12) Hello", 2 + 3 + 5 =
    // 10 characters.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    std::string label;
    label.reserve(static_cast<std::size_t>(end - digits) + 3 + shown.size());
    label += '(';
    label.append(digits, end);
    label += ") ";
    label += shown;
    return label;
}

} // namespace

EntryTree::FillResult EntryTree::build(LinkedList *senders)
{
    // The old entries go first, so a null list leaves an empty tree and a count of 0.
    clear();
    FillResult result;
    if (!senders)
        return result;

    digests_.reserve(CountLL(senders));
    int32_t digestNumber = 0;
    for (DigestFile &digestFile : ListView<DigestFile>(senders)) {
        auto digest = std::make_unique<TreeEntry>();
        digest->kind = EntryKind::Digest;
        // Index counts from 1 and row from 0, so the first digest has index 1 and row 0.
        digest->index = ++digestNumber;
        digest->unreadMark = digestFile.unreadCount;
        digest->digest = &digestFile;
        digest->row = static_cast<int>(digests_.size());

        if (digestFile.threads) {
            digest->children.reserve(CountLL(digestFile.threads));
            int32_t threadNumber = 0;
            for (ThreadRecord &threadRecord : ListView<ThreadRecord>(digestFile.threads)) {
                auto thread = std::make_unique<TreeEntry>();
                thread->kind = EntryKind::Thread;
                thread->index = ++threadNumber;
                thread->unreadMark = threadRecord.unreadCount;
                thread->digest = &digestFile;
                thread->thread = &threadRecord;
                // The plain parent pointer stays valid when the unique_ptr is later moved into a
                // vector, because the entry itself does not move.
                thread->parent = digest.get();
                thread->row = static_cast<int>(digest->children.size());

                if (threadRecord.messages) {
                    thread->children.reserve(CountLL(threadRecord.messages));
                    int32_t messageNumber = 0;
                    for (MessageRecord &messageRecord : ListView<MessageRecord>(threadRecord.messages)) {
                        auto message = std::make_unique<TreeEntry>();
                        message->kind = EntryKind::Message;
                        message->text = readableSender(textOf(messageRecord.from), textOf(messageRecord.contentType));
                        // A message's index repeats its thread's number; its own number within the
                        // thread is messageIndex. The second message of thread 3 has index 3 and
                        // messageIndex 2.
                        message->index = threadNumber;
                        message->messageIndex = ++messageNumber;
                        message->unreadMark = messageRecord.unread != 0 ? 1 : 0;
                        message->digest = &digestFile;
                        message->thread = &threadRecord;
                        message->message = &messageRecord;
                        message->parent = thread.get();
                        message->row = static_cast<int>(thread->children.size());
                        thread->children.push_back(std::move(message));
                    }
                    result.entries += thread->children.size();
                } else {
                    // Counts threads whose message list is null. A list that exists but is empty
                    // is not counted.
                    ++result.threadsWithoutMessages;
                }
                // Set only after the message loop, since the label shows the final number of
                // children.
                thread->text = countedLabel(thread->children.size(),
                                            readableSubject(textOf(threadRecord.subject), thread->declaredType()));
                digest->children.push_back(std::move(thread));
            }
            result.entries += digest->children.size();
        }
        digest->text = countedLabel(digest->children.size(), shownLabel(digestFile.sender, digest->declaredType()));
        digests_.push_back(std::move(digest));
    }
    // Adds the top level to the sums made below it. One digest with two threads of 3 and 1
    // messages gives 3 + 1 + 2 + 1 = 7 entries.
    result.entries += digests_.size();
    entryCount_ = result.entries;
    return result;
}

void EntryTree::clear()
{
    digests_.clear();
    entryCount_ = 0;
}

TreeEntry *EntryTree::first() const { return digests_.empty() ? nullptr : digests_.front().get(); }

TreeEntry *EntryTree::last() const
{
    if (digests_.empty())
        return nullptr;
    // The last entry in display order is the deepest one reached by always taking the last child,
    // so it can be a thread or digest without children.
    TreeEntry *entry = digests_.back().get();
    while (!entry->children.empty())
        entry = entry->children.back().get();
    return entry;
}

TreeEntry *EntryTree::next(const TreeEntry *entry) const
{
    if (!entry)
        return nullptr;
    // Children come before siblings: a digest is followed by its first thread, and a thread by its
    // first message.
    if (!entry->children.empty())
        return entry->children.front().get();
    // Climb until an entry has a later sibling.
    while (entry) {
        const auto &siblings = entry->parent ? entry->parent->children : digests_;
        const auto following = static_cast<std::size_t>(entry->row) + 1;
        if (following < siblings.size())
            return siblings[following].get();
        // After the last message of a thread this moves up to the thread and tries its next
        // sibling, then the digest's. Past the last digest the parent is null, which ends the
        // loop.
        entry = entry->parent;
    }
    return nullptr;
}

TreeEntry *EntryTree::previous(const TreeEntry *entry) const
{
    if (!entry)
        return nullptr;
    // The first child is preceded by its parent. For the first digest that parent is null, meaning
    // there is nothing before it.
    if (entry->row == 0)
        return entry->parent;
    const auto &siblings = entry->parent ? entry->parent->children : digests_;
    // The last entry below the earlier sibling.
    TreeEntry *before = siblings[static_cast<std::size_t>(entry->row) - 1].get();
    while (!before->children.empty())
        before = before->children.back().get();
    return before;
}

void EntryTree::removeThread(TreeEntry *thread)
{
    if (!thread || !thread->isThread() || !thread->parent)
        return;
    TreeEntry *digest = thread->parent;
    // Copied now because the erase below destroys the thread, after which the pointer must not be
    // used.
    const int32_t removedIndex = thread->index;
    const auto row = static_cast<std::size_t>(thread->row);
    // Confirms that the row really leads to this thread in its parent, so that a stale row cannot
    // erase another one.
    if (row >= digest->children.size() || digest->children[row].get() != thread)
        return;

    digest->unreadMark -= thread->unreadMark;
    // The thread takes its messages with it: one with 4 messages lowers the count by 5. This and
    // the unread total must be read before the erase.
    entryCount_ -= 1 + thread->children.size();
    digest->children.erase(digest->children.begin() + static_cast<std::ptrdiff_t>(row));

    // Rows are renumbered for all remaining threads, but an index drops only where it was above
    // the removed one. Removing index 2 of 1, 2, 3 turns the third thread's row from 2 to 1 and
    // its index from 3 to 2, and its messages' index follows.
    for (std::size_t i = 0; i < digest->children.size(); ++i) {
        TreeEntry &later = *digest->children[i];
        later.row = static_cast<int>(i);
        if (later.index > removedIndex) {
            --later.index;
            for (auto &message : later.children)
                --message->index;
        }
    }
    // The label contains the number of threads, so it is rebuilt from the shortened list.
    digest->text = countedLabel(digest->children.size(),
                                shownLabel(digest->digest ? digest->digest->sender : nullptr, digest->declaredType()));
}

} // namespace qm
