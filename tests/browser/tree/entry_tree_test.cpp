/*
 * Builds trees from small handwritten stores and checks the labels, positions, fields, cursor
 * order, icons and removal of their entries. A test fills a TestStore, passes its list of senders
 * to EntryTree::build, then compares either the flattened labels or single entries looked up by
 * name. Tree entries point at the store's records, so the store is declared before the tree and
 * outlives it. Entries are owned by the tree, which is why entries are looked up again by name
 * after a rebuild or a removal. The later tests share the two-sender store of FilledTree, which is
 * filled anew for each test.
 */
#include "browser/tree/entry_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/tree/small_store.h"
#include "ids.h"
#include "store/list_view.h"

namespace qm {
namespace {

using test::entryName;
using test::findEntry;
using test::TestStore;

// Flattens the tree with the cursor, parents before their children, so one comparison covers both
// the texts and the order. An empty tree gives an empty vector, since first() is then null.
std::vector<std::string> labels(const EntryTree &tree)
{
    std::vector<std::string> all;
    for (TreeEntry *e = tree.first(); e; e = tree.next(e))
        all.push_back(e->text);
    return all;
}

TEST(EntryTree, LabelsCountThreadsAndMessagesAndShowSenders)
{
    // The number in a label counts direct children: the sender shows its 2 threads, not its 4
    // messages, and "Subject one" shows its 3 messages. Message labels carry no number.
    TestStore store({{"list@example.org",
                      {{"Subject one", {{"ann@example.org"}, {"bob@example.org"}, {"cy@example.org"}}},
                       {"Subject two", {{"dee@example.org"}}}}}});
    EntryTree tree;
    tree.build(store.senders());
    EXPECT_EQ(labels(tree), (std::vector<std::string>{
                                "(2) list@example.org",
                                "(3) Subject one",
                                "ann@example.org",
                                "bob@example.org",
                                "cy@example.org",
                                "(1) Subject two",
                                "dee@example.org",
                            }));
}

// Labels and shown fields as a person reads them; the columns keep the
// stored texts.
TEST(EntryTree, LabelsUnquoteSendersAndCollapseSubjectBlanks)
{
    // The stored texts are deliberately uneven: a tab in the subject, escaped quotes with an
    // unpaired closing quote after Example, and a lone ">" behind bob's address. In the labels the
    // tab becomes a blank, \" becomes a plain quote, and the unpaired quote and the lone ">"
    // disappear.
    TestStore store({{"\"Demo\" <demo@example.org>",
                      {{"Build cache\tmisses", {{"Ann \\\"Cat\\\" Example\" <ann@example.org>"}, {"bob@example.org>"}}}}}});
    EntryTree tree;
    tree.build(store.senders());
    EXPECT_EQ(labels(tree), (std::vector<std::string>{
                                "(1) \"Demo\" <demo@example.org>",
                                "(2) Build cache misses",
                                "Ann \"Cat\" Example <ann@example.org>",
                                "bob@example.org",
                            }));
    // These references point into entries the tree owns, so they hold until the next build, clear
    // or removal of the thread.
    const TreeEntry &thread = *tree.first()->children[0];
    const TreeEntry &ann = *thread.children[0];
    EXPECT_EQ(ann.shownFrom(), "Ann \"Cat\" Example <ann@example.org>");
    EXPECT_EQ(ann.shownSubject(), "Build cache misses");
    EXPECT_EQ(ann.fromColumn(), "Ann \\\"Cat\\\" Example\" <ann@example.org>");
    EXPECT_EQ(ann.threadSubject(), "Build cache\tmisses");
    // The same sender text shows differently in two places: the label of the sender entry keeps
    // the quotes around Demo, while shownFrom() of the thread drops them.
    EXPECT_EQ(thread.shownFrom(), "Demo <demo@example.org>");
}

TEST(EntryTree, MissingTextsShowAsEmpty)
{
    // Both the sender and the message's From text are null pointers here. They must come out as
    // empty strings: the sender label keeps its count and the blank after it, and the message
    // label is empty.
    TestStore store({{nullptr, {{"quiet", {{nullptr}}}}}});
    EntryTree tree;
    tree.build(store.senders());
    EXPECT_EQ(labels(tree), (std::vector<std::string>{"(1) ", "(1) quiet", ""}));
    const TreeEntry &thread = *tree.first()->children[0];
    EXPECT_EQ(thread.fromColumn(), "");
    EXPECT_EQ(thread.children[0]->fromColumn(), "");
}

TEST(EntryTree, ThreadWithoutMessageListHasNoEntriesAndIsCounted)
{
    // The trailing true gives a thread no message list at all. Such a thread still gets its own
    // entry with the count 0, and the fill reports how many it met.
    TestStore store({{"list", {{"empty", {}, true}, {"full", {{"a"}, {"b"}}}, {"also empty", {}, true}}}});
    EntryTree tree;
    const EntryTree::FillResult result = tree.build(store.senders());
    EXPECT_EQ(result.threadsWithoutMessages, 2u);
    // One sender, three threads and two messages make 6 entries; the two threads without a list
    // are among the three.
    EXPECT_EQ(result.entries, 1u + 3u + 2u);
    EXPECT_EQ(tree.entryCount(), result.entries);
    EXPECT_EQ(labels(tree), (std::vector<std::string>{"(3) list", "(0) empty", "(2) full", "a", "b", "(0) also empty"}));
}

TEST(EntryTree, EmptyStoreGivesNoEntries)
{
    TestStore store({});
    EntryTree tree;
    const EntryTree::FillResult result = tree.build(store.senders());
    EXPECT_EQ(result.entries, 0u);
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.first(), nullptr);
    EXPECT_EQ(tree.last(), nullptr);
    // A null list of senders is accepted like an empty one and also leaves the tree empty.
    EXPECT_TRUE(tree.build(nullptr).entries == 0 && tree.empty());
}

// Two senders so that positions count from 1 in each.
class FilledTree : public ::testing::Test {
protected:
    // A message is given as name, unread flag and zone. With a2 and b1 unread, alpha and beta have
    // a mark of 1 and list-a a mark of 2.
    TestStore store{{
        {"list-a",
         {{"alpha", {{"a1", 0, -500}, {"a2", 1, 100}}},
          {"beta", {{"b1", 1, 0}}}}},
        {"list-b", {{"gamma", {{"g1", 0, 0}, {"g2", 0, 0}, {"g3", 0, 0}}}}},
    }};
    EntryTree tree;
    void SetUp() override { tree.build(store.senders()); }
    TreeEntry *entry(const std::string &name) const { return findEntry(tree, name); }
};

TEST_F(FilledTree, EntriesCarryTheirPositionsAndFields)
{
    struct Row {
        const char *name;
        EntryKind kind;
        // index is the sender's position for a sender entry, and the thread's position within its
        // sender for a thread and for its messages. messageIndex counts within the thread and is 0
        // for the other kinds. unreadMark is 0 or 1 on a message and a number of unread messages
        // above it.
        int32_t index, messageIndex, unreadMark;
        const char *threadSubject, *dateColumn, *zoneColumn, *fromColumn, *body, *key;
    };
    // The number in the middle of a key runs through the whole digest, not through one thread: b1
    // is the first message of beta but the third of list-a, so its key holds 3.
    const Row rows[] = {
        {"list-a", EntryKind::Digest, 1, 0, 2, "", "", "", "", "", ""},
        {"alpha", EntryKind::Thread, 1, 0, 1, "alpha", "", "", "list-a", "", ""},
        {"a1", EntryKind::Message, 1, 1, 0, "alpha", "Mon, 3 May 1999", "-500", "a1", "Body of a1",
         "/mail/list-a.dig:1:19990503"},
        {"a2", EntryKind::Message, 1, 2, 1, "alpha", "Mon, 3 May 1999", "100", "a2", "Body of a2",
         "/mail/list-a.dig:2:19990503"},
        {"beta", EntryKind::Thread, 2, 0, 1, "beta", "", "", "list-a", "", ""},
        {"b1", EntryKind::Message, 2, 1, 1, "beta", "Mon, 3 May 1999", "0", "b1", "Body of b1",
         "/mail/list-a.dig:3:19990503"},
        {"list-b", EntryKind::Digest, 2, 0, 0, "", "", "", "", "", ""},
        {"g3", EntryKind::Message, 1, 3, 0, "gamma", "Mon, 3 May 1999", "0", "g3", "Body of g3",
         "/mail/list-b.dig:3:19990503"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TreeEntry *e = entry(row.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, row.kind);
        EXPECT_EQ(e->index, row.index);
        EXPECT_EQ(e->messageIndex, row.messageIndex);
        EXPECT_EQ(e->unreadMark, row.unreadMark);
        EXPECT_EQ(e->threadSubject(), row.threadSubject);
        EXPECT_EQ(e->dateColumn(), row.dateColumn);
        EXPECT_EQ(e->zoneColumn(), row.zoneColumn);
        EXPECT_EQ(e->fromColumn(), row.fromColumn);
        EXPECT_EQ(e->bodyText(), row.body);
        EXPECT_EQ(e->databaseKey(), row.key);
        EXPECT_FALSE(e->expanded);
        EXPECT_FALSE(e->listedInFind);
    }
}

TEST_F(FilledTree, EntriesPointAtTheirRecordsAndParents)
{
    for (TreeEntry *e = tree.first(); e; e = tree.next(e)) {
        SCOPED_TRACE(entryName(*e));
        // A sender entry has no parent; its siblings are the top-level list of the tree.
        const auto &siblings = e->parent ? e->parent->children : tree.digests();
        ASSERT_LT(static_cast<std::size_t>(e->row), siblings.size());
        EXPECT_EQ(siblings[static_cast<std::size_t>(e->row)].get(), e);

        TreeEntry *digest = e->digestEntry();
        EXPECT_TRUE(digest->isDigest());
        // nth() counts from 1, as index does, whereas row counts from 0. The first sender
        // therefore has row 0 and index 1.
        EXPECT_EQ(e->digest, ListView<DigestFile>(store.senders()).nth(digest->index));
        if (e->isDigest())
            continue;
        // Holds for messages as well as threads, because a message repeats the index of its
        // thread.
        EXPECT_EQ(e->thread, ListView<ThreadRecord>(e->digest->threads).nth(e->index));
        EXPECT_EQ(e->threadEntry()->parent, digest);
        if (e->isMessage()) {
            EXPECT_EQ(e->message, ListView<MessageRecord>(e->thread->messages).nth(e->messageIndex));
            EXPECT_EQ(e->threadEntry(), e->parent);
        } else {
            EXPECT_EQ(e->threadEntry(), e);
        }
    }
    // A sender lies above the threads, so it has no thread entry to return.
    EXPECT_EQ(tree.first()->threadEntry(), nullptr);
}

TEST_F(FilledTree, CursorWalksDepthFirstWhateverIsExpanded)
{
    const std::vector<std::string> order{"list-a", "alpha", "a1", "a2", "beta", "b1", "list-b", "gamma", "g1", "g2", "g3"};
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "all expanded" : "all collapsed");
        // Sets the flag throughout the tree before walking it, to show that the cursor also
        // reaches entries hidden under a collapsed parent.
        for (TreeEntry *e = tree.first(); e; e = tree.next(e))
            e->expanded = expanded;
        std::vector<std::string> forward, backward;
        for (TreeEntry *e = tree.first(); e; e = tree.next(e))
            forward.push_back(entryName(*e));
        // Walks from the end and inserts at the front, so a correct backward walk yields the same
        // order as the forward one.
        for (TreeEntry *e = tree.last(); e; e = tree.previous(e))
            backward.insert(backward.begin(), entryName(*e));
        EXPECT_EQ(forward, order);
        EXPECT_EQ(backward, order);
    }
    EXPECT_EQ(tree.entryCount(), order.size());
    EXPECT_EQ(tree.next(nullptr), nullptr);
    EXPECT_EQ(tree.previous(nullptr), nullptr);
}

TEST_F(FilledTree, IconsFollowKindExpansionAndMark)
{
    struct Row {
        const char *name;
        bool expanded;
        int32_t unreadMark;
        int icon;
    };
    const Row rows[] = {
        {"list-b", false, 0, id::IconDigestRead},
        {"list-a", false, 2, id::IconDigestUnread},
        {"list-a", true, 2, id::IconDigestUnread}, // senders keep their icon when opened
        {"gamma", false, 0, id::IconThreadRead},
        {"alpha", false, 1, id::IconThreadUnread},
        {"gamma", true, 0, id::IconThreadOpenRead},
        {"alpha", true, 1, id::IconThreadOpenUnread},
        {"a1", false, 0, id::IconMessageRead},
        {"a2", false, 1, id::IconMessageUnread},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.expanded ? " expanded" : " collapsed"));
        TreeEntry *e = entry(row.name);
        // The mark comes from the fill and is not set here; a changed store would otherwise test
        // the wrong icon without notice.
        ASSERT_EQ(e->unreadMark, row.unreadMark); // as the fill left it
        e->expanded = row.expanded;
        EXPECT_EQ(entryIcon(*e), row.icon);
    }
}

TEST_F(FilledTree, RebuildingReplacesEveryEntry)
{
    entry("alpha")->expanded = true;
    // The build discards the old entries along with their expanded flag, so alpha is looked up
    // again instead of being kept in a pointer.
    tree.build(store.senders());
    EXPECT_FALSE(entry("alpha")->expanded);
    // 2 senders, 3 threads and 6 messages.
    EXPECT_EQ(tree.entryCount(), 11u);
    tree.clear();
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.entryCount(), 0u);
}

TEST_F(FilledTree, RemovingAThreadRenumbersOnlyLaterThreadsOfItsSender)
{
    TreeEntry *alpha = entry("alpha");
    // Takes a1 and a2 along with alpha, so 11 entries become 8. The pointer to alpha must not be
    // used after this call.
    tree.removeThread(alpha);
    EXPECT_EQ(entry("alpha"), nullptr);
    EXPECT_EQ(entry("a1"), nullptr);

    TreeEntry *beta = entry("beta");
    EXPECT_EQ(beta->row, 0);
    EXPECT_EQ(beta->index, 1);
    // The message follows its thread from index 2 to 1, while its place within the thread stays
    // the same.
    EXPECT_EQ(entry("b1")->index, 1);
    EXPECT_EQ(entry("b1")->messageIndex, 1);
    // The sender shows what is left of it.
    EXPECT_EQ(entry("list-a")->text, "(1) list-a");
    // The mark was 2, from a2 and b1; a2 went with its thread.
    EXPECT_EQ(entry("list-a")->unreadMark, 1);
    EXPECT_EQ(entry("gamma")->index, 1);
    EXPECT_EQ(tree.entryCount(), 8u);
    EXPECT_EQ(tree.next(entry("list-a")), beta);

    tree.removeThread(entry("list-b")); // not a thread: nothing happens
    EXPECT_EQ(tree.entryCount(), 8u);
}

} // namespace
} // namespace qm
