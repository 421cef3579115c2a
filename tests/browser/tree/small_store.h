// Small stores for the tree's tests, written with the record API into the
// process-wide sender list, and a TreePane over an EntryTree that records
// what navigation asks of it.
#pragma once

#include <string>
#include <vector>

#include "browser/tree/entry_tree.h"
#include "browser/tree/navigation.h"
#include "store/list_view.h"
#include "store/records.h"

namespace qm::test {

struct TestMessage {
    const char *from; // null: a message without a From address
    int unread = 0;
    int zone = 0;     // zoneNumber, as -500 for "-0500"
};

struct TestThread {
    const char *subject;
    std::vector<TestMessage> messages;
    bool noMessageList = false; // a thread whose `messages` is null
};

struct TestSender {
    const char *sender;
    std::vector<TestThread> threads;
};

// The path of a sender's one file; ordinals run through all its messages.
inline std::string testFilePath(const char *sender) { return std::string("/mail/") + (sender ? sender : "none") + ".dig"; }
inline constexpr int32_t kTestDate = 19990503;

// Fills the sender list for one test and releases it at the end.
class TestStore {
public:
    explicit TestStore(const std::vector<TestSender> &senders)
    {
        list_ = createSenderList();
        releaseStore();
        for (const TestSender &sender : senders)
            add(sender);
    }
    ~TestStore() { releaseStore(); }
    TestStore(const TestStore &) = delete;
    TestStore &operator=(const TestStore &) = delete;

    LinkedList *senders() const { return list_; }

    // Every message record of the store, in list order.
    std::vector<MessageRecord *> messages() const
    {
        std::vector<MessageRecord *> all;
        for (DigestFile &digest : ListView<DigestFile>(list_))
            for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
                if (thread.messages)
                    for (MessageRecord &message : ListView<MessageRecord>(thread.messages))
                        all.push_back(&message);
        return all;
    }

private:
    static void add(const TestSender &sender)
    {
        DigestFile digest;
        digest.sender = sender.sender ? ownText(sender.sender) : nullptr;
        digest.isDigest = 1;
        digest.threads = CreatLL();
        digest.files = CreatLL();
        const std::string path = testFilePath(sender.sender);
        ListView<FileEntry>(digest.files).append(FileEntry{ownText(path), kTestDate});
        int32_t ordinal = 0;
        for (const TestThread &wanted : sender.threads) {
            ThreadRecord thread;
            thread.subject = ownText(wanted.subject);
            if (!wanted.noMessageList) {
                thread.messages = CreatLL();
                for (const TestMessage &m : wanted.messages) {
                    MessageRecord message;
                    copyFixed(message.dateText, "Mon, 3 May 1999");
                    message.dateValue = kTestDate;
                    copyFixed(message.timeText, "10:00:00");
                    message.zoneNumber = m.zone;
                    message.from = m.from ? ownText(m.from) : nullptr;
                    message.subject = ownText(wanted.subject);
                    message.body = ownText(std::string("Body of ") + (m.from ? m.from : "nobody"));
                    message.filePath = ownText(path);
                    message.unread = m.unread;
                    message.ordinal = ++ordinal;
                    ListView<MessageRecord>(thread.messages).append(message);
                    thread.unreadCount += m.unread;
                    ++digest.messageCount;
                }
            }
            digest.unreadCount += thread.unreadCount;
            ListView<ThreadRecord>(digest.threads).append(thread);
        }
        ListView<DigestFile>(senderList()).append(digest);
    }

    LinkedList *list_ = nullptr;
};

// The name tests use for an entry: the sender, the subject or the label.
inline std::string entryName(const TreeEntry &entry)
{
    switch (entry.kind) {
    case EntryKind::Digest:
        return entry.digest && entry.digest->sender ? entry.digest->sender : "";
    case EntryKind::Thread:
        return std::string(entry.threadSubject());
    case EntryKind::Message:
        break;
    }
    return entry.text;
}

inline TreeEntry *findEntry(const EntryTree &tree, const std::string &name)
{
    for (TreeEntry *entry = tree.first(); entry; entry = tree.next(entry))
        if (entryName(*entry) == name)
            return entry;
    return nullptr;
}

// A tree pane without widgets: one selected entry, a detail selection, and
// a record of changed entries.
class FakeTreePane : public TreePane {
public:
    EntryTree tree;
    TreeEntry *selected = nullptr;
    std::vector<TreeEntry *> detailSelection;
    std::vector<std::string> changed; // names, in order of the calls
    std::vector<std::string> removed;

    EntryTree &entryTree() override { return tree; }
    TreeEntry *selectedTreeEntry() override { return selected; }
    void selectInTree(TreeEntry *entry) override { selected = entry; }
    void setExpanded(TreeEntry *entry, bool expanded) override { entry->expanded = expanded; }
    std::vector<TreeEntry *> selectedDetailEntries() override { return detailSelection; }
    void entryChanged(TreeEntry *entry) override { changed.push_back(entryName(*entry)); }
    void removeThreadEntry(TreeEntry *thread) override
    {
        removed.push_back(entryName(*thread));
        if (selected && selected->threadEntry() == thread)
            selected = nullptr;
        tree.removeThread(thread);
    }

    TreeEntry *entry(const std::string &name) const { return findEntry(tree, name); }
    std::string selectedName() const { return selected ? entryName(*selected) : std::string(); }
    // Names of the expanded entries in cursor order.
    std::vector<std::string> expandedNames() const
    {
        std::vector<std::string> names;
        for (TreeEntry *e = tree.first(); e; e = tree.next(e))
            if (e->expanded)
                names.push_back(entryName(*e));
        return names;
    }
};

} // namespace qm::test
