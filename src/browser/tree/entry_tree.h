// The entries of the tree pane, built from the store, and the tree cursor:
// a walk over all entries depth-first (a digest entry, its first thread
// entry, that thread's message entries, the next thread entry, ..., the next
// digest entry), whether or not they are expanded.
//
// No widgets: the tree and detail models show these entries, and navigation
// works on them through the TreePane interface.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "browser/tree/tree_entry.h"
#include "store/linked_list.h"

namespace qm {

class EntryTree {
public:
    struct FillResult {
        std::size_t entries = 0;
        // Threads whose `messages` is null: they get no message entries (the
        // window shows "No messages to display" once for each).
        std::size_t threadsWithoutMessages = 0;
    };

    // Drops every entry, then makes one per DigestFile, ThreadRecord and
    // MessageRecord of `senders`, in list order, with their labels, marks
    // and fields; nothing expanded.
    FillResult build(LinkedList *senders);
    // Drops every entry.
    void clear();

    bool empty() const { return digests_.empty(); }
    const std::vector<std::unique_ptr<TreeEntry>> &digests() const { return digests_; }
    std::size_t entryCount() const { return entryCount_; }

    // The cursor: the first and last entry, and the entry after or before
    // `entry` depth-first; null at either end.
    TreeEntry *first() const;
    TreeEntry *last() const;
    TreeEntry *next(const TreeEntry *entry) const;
    TreeEntry *previous(const TreeEntry *entry) const;

    // Removes a thread entry and its message entries (the store is the
    // caller's), decreases `index` of the later thread entries of the same
    // digest and of their message entries by one, and renumbers `row`.
    // The digest entry loses the thread's unread messages from its
    // `unreadMark` and its label shows the new number of threads. Entries of
    // other digests are left alone.
    void removeThread(TreeEntry *thread);

private:
    std::vector<std::unique_ptr<TreeEntry>> digests_;
    std::size_t entryCount_ = 0;
};

} // namespace qm
