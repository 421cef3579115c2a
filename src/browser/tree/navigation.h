// Moving through the tree by article and by thread, optionally skipping
// what is read; marking messages and threads read or unread, with the counts
// and icons up the tree and the unread bit in the message database; and
// deleting a thread from the loaded store.
//
// Every move starts from the entry selected in the tree pane (the first in
// cursor order) and walks the tree cursor; "select" hands an entry to the
// tree pane, whose selection handling shows it. A move that finds nothing
// leaves the selection as it is; with nothing selected nothing moves.
// Window thread only.
#pragma once

#include <vector>

#include "browser/tree/entry_tree.h"

namespace qm {

class MessageDatabase;

// What navigation needs of the panes. The main window implements it; tests
// use a fake over an EntryTree.
class TreePane {
public:
    virtual ~TreePane() = default;

    virtual EntryTree &entryTree() = 0;
    // The first selected entry of the tree pane in cursor order, or null.
    virtual TreeEntry *selectedTreeEntry() = 0;
    // Selects the entry in the tree pane, which shows it.
    virtual void selectInTree(TreeEntry *entry) = 0;
    // Opens or closes a digest or thread entry in the tree pane; sets
    // `expanded`.
    virtual void setExpanded(TreeEntry *entry, bool expanded) = 0;
    // The selected message entries of the detail pane, in pane order.
    virtual std::vector<TreeEntry *> selectedDetailEntries() = 0;
    // The entry's mark (and so its icon) changed.
    virtual void entryChanged(TreeEntry *entry) = 0;
    // Takes a thread entry and its message entries out of both panes and
    // destroys them (EntryTree::removeThread); forgets the current entry
    // when it was one of them. Called while the thread's records are still
    // in the store; they are released right after.
    virtual void removeThreadEntry(TreeEntry *thread) = 0;
};

class Navigator {
public:
    // database: where marks are written; null writes nothing.
    Navigator(TreePane &pane, MessageDatabase *database) : pane_(pane), database_(database) {}

    // Each returns whether it moved.
    bool nextArticle(bool unreadOnly);
    bool previousArticle(bool unreadOnly);
    bool nextThread(bool unreadOnly);
    bool previousThread(bool unreadOnly);

    // One message entry; false (and nothing changed or written) when it is
    // not a message entry or already in that state. The database value of
    // the entry's key gets its unread bit cleared or set when the key is
    // there; a missing key or a failed write changes nothing more.
    bool markRead(TreeEntry *entry);
    bool markUnread(TreeEntry *entry);
    // Every message of the thread of the entry selected in the tree pane
    // (nothing for a digest entry).
    bool markThread(bool read);
    // Every selected message entry of the detail pane.
    bool markSelected(bool read);
    // Removes the thread of the entry selected in the tree pane from the
    // panes and from the process-wide store (nothing for a digest entry, or
    // when the entry's positions no longer name its records there). The
    // files and the database are not touched.
    bool deleteThread();

    // The commands 10104-10107, 10111-10115 and 10398-10401; false for any
    // other identifier or when nothing moved or changed.
    bool runCommand(int command);

private:
    TreePane &pane_;
    MessageDatabase *database_;
};

// ROT 13 of ASCII letters; every other byte stays. Its own inverse.
void rot13(char *data, std::size_t size);

} // namespace qm
