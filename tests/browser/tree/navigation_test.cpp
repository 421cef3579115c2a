/*
 * Runs the navigation commands against a fake tree pane that records the selection, the opened
 * entries, the changed entries and the removed ones. TreeFixture fills the pane's tree from a
 * store of three senders; moves and deletions are tested without a database, marks with a real
 * database file. A mark has to agree in three places: the counts and icons in the tree, the unread
 * flag in the store's records, and the unread bit in the file. Deletion must keep the positions in
 * the tree in step with the lists in the store. The last test covers rot13 by itself.
 */
#include "browser/tree/navigation.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "browser/tree/small_store.h"
#include "ids.h"
#include "store/btlib/btree.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using test::entryName;
using test::FakeTreePane;
using test::TestStore;
using Names = std::vector<std::string>;

// Three senders: the moves cross from one to the next, and the last one has
// a thread without a message list. Unread: a2, g1, e1.
const std::vector<test::TestSender> kSenders{
    {"list-a",
     {{"alpha", {{"a1", 0}, {"a2", 1}, {"a3", 0}}},
      {"beta", {{"b1", 0}}},
      {"gamma", {{"g1", 1}, {"g2", 0}}}}},
    {"list-b", {{"delta", {{"d1", 0}, {"d2", 0}}}, {"eps", {{"e1", 1}}}}},
    {"list-c", {{"zeta", {}, true}}},
};

// Gives each test its own store, because marks and deletions change the records. A derived SetUp
// has to call this one first, as the tree is empty until then.
class TreeFixture : public ::testing::Test {
protected:
    TestStore store{kSenders};
    FakeTreePane pane;

    void SetUp() override { pane.tree.build(store.senders()); }
    TreeEntry *entry(const std::string &name) { return pane.entry(name); }
};

class Navigation : public TreeFixture {
protected:
    // Moving and deleting work with a null database.
    Navigator navigator{pane, nullptr};
};

TEST_F(Navigation, Moves)
{
    // One move from a freshly built, fully collapsed tree, so expanded lists just what that move
    // opened. Entries can be opened even when nothing is selected in the end: next article from
    // list-c opens list-c and zeta, finds no message and leaves the selection alone.
    struct Row {
        int command;
        const char *from;
        const char *to; // "" when nothing moves
        Names expanded; // what the move opened
    };
    using namespace id;
    // A move to another thread lands on its first message, even when an unread one was asked for:
    // previous unread thread from g2 passes over beta, stops at alpha because of a2, and selects
    // a1. Going back opens the sender as well as the thread, while going forward within one sender
    // opens the thread alone.
    const Row rows[] = {
        // Next article: into the thread, never out of it.
        {CmdNextArticle, "alpha", "a1", {}},
        {CmdNextArticle, "list-a", "a1", {"list-a", "alpha"}},
        {CmdNextArticle, "a1", "a2", {}},
        {CmdNextArticle, "a3", "", {}},
        {CmdNextArticle, "b1", "", {}},
        {CmdNextArticle, "g2", "", {}},
        {CmdNextArticle, "list-c", "", {"list-c", "zeta"}},
        {CmdNextUnreadArticle, "alpha", "a2", {}},
        {CmdNextUnreadArticle, "list-a", "a2", {"list-a", "alpha"}},
        {CmdNextUnreadArticle, "a2", "", {}}, // later threads have unread messages
        {CmdNextUnreadArticle, "beta", "", {}},
        // Previous article: never from a group entry, never out of the thread.
        {CmdPreviousArticle, "a3", "a2", {}},
        {CmdPreviousArticle, "a1", "", {}},
        {CmdPreviousArticle, "g1", "", {}},
        {CmdPreviousArticle, "beta", "", {}},
        {CmdPreviousUnreadArticle, "a3", "a2", {}},
        {CmdPreviousUnreadArticle, "g2", "g1", {}},
        {CmdPreviousUnreadArticle, "a2", "", {}},
        // Next thread: the first message of the next thread, across senders.
        {CmdNextThread, "a2", "b1", {"beta"}},
        {CmdNextThread, "alpha", "b1", {"beta"}},
        {CmdNextThread, "list-a", "a1", {"alpha"}},
        {CmdNextThread, "g2", "d1", {"list-b", "delta"}},
        {CmdNextThread, "e1", "", {"list-c", "zeta"}}, // the sender's only thread is empty
        {CmdNextUnreadThread, "a1", "g1", {"gamma"}},
        // A sender with anything unread matches; its first thread opens as it is.
        {CmdNextUnreadThread, "g1", "d1", {"list-b", "delta"}},
        {CmdNextUnreadThread, "d2", "e1", {"eps"}},
        {CmdNextUnreadThread, "e1", "", {}},
        // Previous thread: only thread entries match, senders are passed over.
        {CmdPreviousThread, "b1", "a1", {"list-a", "alpha"}},
        {CmdPreviousThread, "beta", "a1", {"list-a", "alpha"}},
        {CmdPreviousThread, "d1", "g1", {"list-a", "gamma"}},
        {CmdPreviousThread, "a2", "", {}},
        {CmdPreviousThread, "list-b", "g1", {"list-a", "gamma"}},
        {CmdPreviousUnreadThread, "e1", "g1", {"list-a", "gamma"}},
        {CmdPreviousUnreadThread, "g2", "a1", {"list-a", "alpha"}},
        {CmdPreviousUnreadThread, "b1", "a1", {"list-a", "alpha"}},
        {CmdPreviousUnreadThread, "d2", "g1", {"list-a", "gamma"}},
        {CmdPreviousUnreadThread, "a3", "", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.command) + " from " + row.from);
        // Collapses everything the row before had opened. The old entries are gone with it, so the
        // selection is looked up afterwards.
        pane.tree.build(store.senders());
        pane.selected = entry(row.from);
        ASSERT_NE(pane.selected, nullptr);
        const bool moved = navigator.runCommand(row.command);
        EXPECT_EQ(moved, *row.to != '\0');
        // A move that fails must leave the selection where it started.
        EXPECT_EQ(pane.selectedName(), *row.to ? row.to : row.from);
        EXPECT_EQ(pane.expandedNames(), row.expanded);
        // The list is not cleared between rows, so this shows that no move so far has reported a
        // changed mark.
        EXPECT_TRUE(pane.changed.empty());
    }
}

TEST_F(Navigation, WithoutASelectionNothingMovesOrChanges)
{
    pane.selected = nullptr;
    // Without a selection each of these commands must return false and neither open nor remove an
    // entry.
    for (int command : {10104, 10105, 10106, 10107, 10111, 10112, 10113, 10114, 10115, 10400, 10401}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(navigator.runCommand(command));
    }
    EXPECT_EQ(pane.selected, nullptr);
    EXPECT_TRUE(pane.expandedNames().empty());
    EXPECT_TRUE(pane.removed.empty());
}

TEST_F(Navigation, OtherCommandsAreNotNavigation)
{
    pane.selected = entry("a1");
    // Some of these numbers lie right beside the commands of the test above, such as 10110 below
    // 10111 and 10402 above 10401, so a range check that reaches too far would show.
    for (int command : {0, id::CmdOpenEntry, id::CmdExpandEntry, 10110, 10397, 10402})
        EXPECT_FALSE(navigator.runCommand(command)) << command;
    EXPECT_EQ(pane.selectedName(), "a1");
}

// Marks against a real database in a temporary folder, where every message
// of the store is registered with its state from the store.
class Marking : public TreeFixture {
protected:
    // Declared before the database and therefore destroyed after it: the folder is still there
    // when the database object goes.
    test::TempDir tmp;
    std::string path = tmp.file("quillmere.db");
    MessageDatabase database{nullptr, [] { return 20260101; }};
    Navigator navigator{pane, &database};

    void SetUp() override
    {
        TreeFixture::SetUp();
        ASSERT_TRUE(database.open(path, 10, false));
        for (MessageRecord *message : store.messages()) {
            // Works on a copy, so that whatever lookUp writes into its argument can't alter the
            // store's flag, which is read right after it.
            MessageRecord copy = *message;
            database.lookUp(copy); // registers it unread
            if (!message->unread)
                database.markRead(copy);
        }
    }

    // Everything in the file, read past the database object.
    std::map<std::string, int32_t> contents()
    {
        // The file is closed before it is opened a second time, so the read below doesn't run
        // beside the open database object.
        database.close();
        std::map<std::string, int32_t> all;
        // Must use the page size the database itself uses. O_CREAT lets a file that doesn't exist
        // open as an empty tree.
        BTree *bt = bt_optopen(path.c_str(), BT_OPT_PAGESIZE, kDatabasePageSize, BT_OPT_FLAGS, O_CREAT, BT_OPT_END);
        EXPECT_NE(bt, nullptr);
        if (!bt)
            return all;
        // Sized for the longest key the tree can hold, so any key fits the buffer.
        std::vector<char> key(static_cast<std::size_t>(bt_maxkey(bt)));
        int length = 0;
        int32_t value = 0;
        // Steps through the keys until the call returns something other than 0. The length it
        // reports sets the end of the key; no terminating zero is relied on.
        while (bt_step(bt, BT_NEXT, key.data(), static_cast<int>(key.size()), &length, &value) == 0)
            all.emplace(std::string(key.data(), static_cast<std::size_t>(length)), value);
        bt_shut(bt);
        // Opens the database again because the navigator keeps using this same object; a later
        // mark would otherwise have nowhere to go.
        EXPECT_TRUE(database.open(path, 10, false));
        return all;
    }

    // The unread bit stored for a message entry; -1 when its key is missing.
    int storedUnread(const std::string &name)
    {
        // Reads the whole file again on each call, so the answer comes from the disk and not from
        // anything the database object holds in memory.
        const auto all = contents();
        const auto found = all.find(entry(name)->databaseKey());
        return found == all.end() ? -1 : ((found->second & kUnreadBit) ? 1 : 0);
    }

    // The marks and icons of a message, its thread and its sender as one value, so a single
    // comparison checks all three levels. GoogleTest finds PrintTo by itself and uses it to print
    // a mismatch.
    struct Marks {
        int32_t message, thread, digest;
        int messageIcon, threadIcon, digestIcon;
        bool operator==(const Marks &) const = default;
        friend void PrintTo(const Marks &m, std::ostream *out)
        {
            *out << "marks " << m.message << "/" << m.thread << "/" << m.digest << ", icons " << m.messageIcon
                 << "/" << m.threadIcon << "/" << m.digestIcon;
        }
    };
    // Expects the name of a message: a sender has no thread entry, and t would be null.
    Marks marksOf(const std::string &name)
    {
        TreeEntry *m = entry(name);
        TreeEntry *t = m->threadEntry();
        TreeEntry *d = m->digestEntry();
        return {m->unreadMark, t->unreadMark, d->unreadMark, entryIcon(*m), entryIcon(*t), entryIcon(*d)};
    }
};

TEST_F(Marking, LastUnreadMessagesSwitchThreadAndSenderIcons)
{
    using namespace id;
    // a2 is the one unread message of alpha and one of two in list-a, the other being g1; hence 1,
    // 1 and 2.
    EXPECT_EQ(marksOf("a2"), (Marks{1, 1, 2, IconMessageUnread, IconThreadUnread, IconDigestUnread}));
    EXPECT_EQ(storedUnread("a2"), 1);

    // The thread drops from 1 to 0 and changes its icon, but the sender goes from 2 to 1 and stays
    // unread because of g1.
    ASSERT_TRUE(navigator.markRead(entry("a2")));
    EXPECT_EQ(marksOf("a2"), (Marks{0, 0, 1, IconMessageRead, IconThreadRead, IconDigestUnread}));
    // Changes are reported from the message upwards: message, thread, sender.
    EXPECT_EQ(pane.changed, (Names{"a2", "alpha", "list-a"}));
    EXPECT_EQ(storedUnread("a2"), 0);

    // Opened so that the marks below are checked with the open thread icons; alpha above was
    // checked collapsed.
    pane.setExpanded(entry("gamma"), true);
    ASSERT_TRUE(navigator.markRead(entry("g1")));
    EXPECT_EQ(marksOf("g1"), (Marks{0, 0, 0, IconMessageRead, IconThreadOpenRead, IconDigestRead}));

    // Drops the reports of the two marks before, so that the list below holds those of g2 alone.
    pane.changed.clear();
    ASSERT_TRUE(navigator.markUnread(entry("g2")));
    EXPECT_EQ(marksOf("g2"), (Marks{1, 1, 1, IconMessageUnread, IconThreadOpenUnread, IconDigestUnread}));
    EXPECT_EQ(pane.changed, (Names{"g2", "gamma", "list-a"}));
    EXPECT_EQ(storedUnread("g2"), 1);
    EXPECT_EQ(storedUnread("g1"), 0);
}

// The store keeps the marks, so that the tree built again after a sort shows
// them.
TEST_F(Marking, TheStoreFollowsTheMarksForTheNextFill)
{
    ASSERT_TRUE(navigator.markRead(entry("a2")));
    ASSERT_TRUE(navigator.markUnread(entry("g2")));
    // The message is already unread, so the second call must not count it again.
    EXPECT_FALSE(navigator.markUnread(entry("g2")));
    const Marks a2 = marksOf("a2");
    const Marks g2 = marksOf("g2");
    EXPECT_EQ(entry("a2")->message->unread, 0);
    EXPECT_EQ(entry("g2")->message->unread, 1);
    // Throws the marked entries away; what is read afterwards can come only from the store's
    // records. The sender is back at 2, one less for a2 and one more for g2, and gamma counts 2.
    pane.tree.build(store.senders());
    EXPECT_EQ(marksOf("a2"), a2);
    EXPECT_EQ(marksOf("g2"), g2);
}

TEST_F(Marking, MarkingAMessageInTheStateItIsInWritesNothing)
{
    // The file disagrees with the entries, so that a write would show.
    database.markUnread(*entry("a1")->message);
    database.markRead(*entry("a2")->message);
    // Taken after the two direct writes, so it holds the disagreement: a1 unread and a2 read in
    // the file, the reverse in the tree.
    const auto before = contents();

    // The tree already has a1 as read, so the call stops there. Had it written, the unread bit of
    // a1 in the file would have changed and the comparison below would fail.
    EXPECT_FALSE(navigator.markRead(entry("a1")));
    EXPECT_FALSE(navigator.markUnread(entry("a2")));
    EXPECT_FALSE(navigator.markRead(entry("alpha")));   // not a message
    EXPECT_FALSE(navigator.markUnread(entry("list-a"))); // not a message
    EXPECT_FALSE(navigator.markRead(nullptr));
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(pane.changed.empty());
    EXPECT_EQ(marksOf("a2"), (Marks{1, 1, 2, id::IconMessageUnread, id::IconThreadUnread, id::IconDigestUnread}));
}

TEST_F(Marking, MessageMissingFromTheDatabaseChangesMarksOnly)
{
    database.recreate(); // empty, as after a damaged file was replaced
    ASSERT_TRUE(contents().empty());

    // Succeeds although the file has no key for e1: tree and store are changed regardless.
    ASSERT_TRUE(navigator.markRead(entry("e1")));
    EXPECT_EQ(marksOf("e1"), (Marks{0, 0, 0, id::IconMessageRead, id::IconThreadRead, id::IconDigestRead}));
    ASSERT_TRUE(navigator.markUnread(entry("d1")));
    EXPECT_EQ(entry("list-b")->unreadMark, 1);
    // Neither mark may add the missing key to the file.
    EXPECT_TRUE(contents().empty());
}

TEST_F(Marking, WithoutADatabaseMarksStillChange)
{
    // A second navigator on the same pane, this one without a database. The count of alpha falls
    // to 0 while the file still holds a2 as unread.
    Navigator offline(pane, nullptr);
    ASSERT_TRUE(offline.markRead(entry("a2")));
    EXPECT_EQ(entry("alpha")->unreadMark, 0);
    EXPECT_EQ(storedUnread("a2"), 1);
}

TEST_F(Marking, ThreadMarksTakeTheThreadOfTheSelection)
{
    struct Row {
        int command;
        const char *selected;
        bool acted;
        Names unread; // message entries unread afterwards
    };
    // The rows build on each other. The first reads a2, leaving g1 and e1; the fifth adds g2 to
    // g1, which was unread already. A sender belongs to no thread, so with one selected nothing is
    // done.
    const Row rows[] = {
        {id::CmdMarkThreadRead, "a3", true, {"g1", "e1"}},
        {id::CmdMarkThreadRead, "alpha", false, {"g1", "e1"}}, // already read by the row before
        {id::CmdMarkThreadRead, "beta", false, {"g1", "e1"}},  // nothing unread in it
        {id::CmdMarkThreadRead, "list-a", false, {"g1", "e1"}},
        {id::CmdMarkThreadUnread, "g2", true, {"g1", "g2", "e1"}},
        {id::CmdMarkThreadUnread, "list-b", false, {"g1", "g2", "e1"}},
        {id::CmdMarkThreadUnread, "zeta", false, {"g1", "g2", "e1"}}, // no messages
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.command) + " on " + row.selected);
        // A fresh tree each time: the store carries the marks of the rows before.
        pane.tree.build(store.senders());
        // Looked up after the build, since entries from before it no longer exist.
        pane.selected = entry(row.selected);
        EXPECT_EQ(navigator.runCommand(row.command), row.acted);
        Names unread;
        for (TreeEntry *e = pane.tree.first(); e; e = pane.tree.next(e))
            if (e->isMessage() && e->unreadMark)
                unread.push_back(entryName(*e));
        EXPECT_EQ(unread, row.unread);
        EXPECT_EQ(pane.selectedName(), row.selected);
    }
    // The thread commands have to reach the file too, not just the tree.
    EXPECT_EQ(storedUnread("g2"), 1);
    EXPECT_EQ(storedUnread("a2"), 0);
}

TEST_F(Marking, SelectionMarksTouchOnlyTheSelectedMessagesOfTheDetailPane)
{
    pane.selected = entry("alpha");
    // The thread entry among the selected ones is skipped. a1 and a3 become unread and a2 already
    // was, so alpha goes from 1 to 3 and list-a from 2 to 4.
    pane.detailSelection = {entry("a1"), entry("alpha"), entry("a3")};
    ASSERT_TRUE(navigator.runCommand(id::CmdMarkUnread));
    EXPECT_EQ(entry("a1")->unreadMark, 1);
    EXPECT_EQ(entry("a2")->unreadMark, 1);
    EXPECT_EQ(entry("a3")->unreadMark, 1);
    EXPECT_EQ(entry("alpha")->unreadMark, 3);
    EXPECT_EQ(entry("list-a")->unreadMark, 4);
    EXPECT_EQ(storedUnread("a3"), 1);

    pane.detailSelection = {entry("a2")};
    ASSERT_TRUE(navigator.runCommand(id::CmdMarkRead));
    EXPECT_EQ(entry("alpha")->unreadMark, 2);
    EXPECT_FALSE(navigator.runCommand(id::CmdMarkRead)); // already read

    pane.detailSelection.clear();
    // With nothing selected in the detail pane the command does nothing, even though alpha is
    // still selected in the tree.
    EXPECT_FALSE(navigator.runCommand(id::CmdMarkUnread));
}

// Uses the navigator of Navigation, and so deletes without a database.
class Deleting : public Navigation {};

TEST_F(Deleting, LaterThreadsOfTheSenderMoveUpAndStillMatchTheStore)
{
    // The selection is a message, yet its whole thread is deleted.
    pane.selected = entry("b1");
    ASSERT_TRUE(navigator.runCommand(id::CmdDeleteThread));
    EXPECT_EQ(pane.removed, Names{"beta"});
    EXPECT_EQ(entry("beta"), nullptr);
    EXPECT_EQ(entry("b1"), nullptr);

    DigestFile *first = ListView<DigestFile>(store.senders()).nth(1);
    EXPECT_EQ(CountLL(first->threads), 2u);
    // list-a had six messages: three in alpha, one in beta and two in gamma. The record loses the
    // one of beta.
    EXPECT_EQ(first->messageCount, 5);
    for (const char *name : {"alpha", "a1", "gamma", "g1", "g2", "delta", "d2", "eps", "e1"}) {
        SCOPED_TRACE(name);
        TreeEntry *e = entry(name);
        const DigestFile *digest = ListView<DigestFile>(store.senders()).nth(e->digestEntry()->index);
        // The index is what ties an entry to its record by position. Had gamma kept index 3, nth()
        // would no longer find it among the two threads left.
        EXPECT_EQ(e->thread, ListView<ThreadRecord>(digest->threads).nth(e->index));
        if (e->isMessage()) {
            EXPECT_EQ(e->message, ListView<MessageRecord>(e->thread->messages).nth(e->messageIndex));
        }
    }
    EXPECT_EQ(entry("gamma")->index, 2);
    // Messages carry the index of their thread, so they are renumbered with it.
    EXPECT_EQ(entry("g2")->index, 2);
    EXPECT_EQ(entry("eps")->index, 2); // another sender: untouched
    EXPECT_EQ(entry("list-a")->text, "(2) list-a");

    // The cursor runs over the gap.
    EXPECT_EQ(pane.tree.next(entry("a3")), entry("gamma"));
    EXPECT_EQ(pane.tree.previous(entry("gamma")), entry("a3"));
    pane.selected = entry("a3");
    ASSERT_TRUE(navigator.nextThread(false));
    EXPECT_EQ(pane.selectedName(), "g1");
}

TEST_F(Deleting, UnreadMessagesOfTheThreadLeaveTheSenderCount)
{
    pane.selected = entry("gamma");
    ASSERT_TRUE(navigator.deleteThread());
    // The sender had a2 and g1 unread; g1 leaves with gamma. The count in the store's record has
    // to fall as well, or the next build could bring the old number back.
    EXPECT_EQ(entry("list-a")->unreadMark, 1);
    EXPECT_EQ(ListView<DigestFile>(store.senders()).nth(1)->unreadCount, 1);
    // gamma was the last thread of list-a, so the cursor now goes from b1 to the next sender.
    EXPECT_EQ(pane.tree.next(entry("b1")), entry("list-b"));
}

TEST_F(Deleting, NothingForASenderOrAThreadTheStoreNoLongerHas)
{
    pane.selected = entry("list-b");
    EXPECT_FALSE(navigator.deleteThread());
    EXPECT_EQ(CountLL(ListView<DigestFile>(store.senders()).nth(2)->threads), 2u);

    pane.selected = entry("e1");
    // list-b has two threads, so position 3 finds no record. The deletion must then be refused as
    // a whole, with the entry left in the tree.
    entry("eps")->index = 3; // out of step with the store
    EXPECT_FALSE(navigator.deleteThread());
    EXPECT_TRUE(pane.removed.empty());
    EXPECT_NE(entry("eps"), nullptr);
}

TEST_F(Deleting, TheOnlyThreadOfASenderLeavesItEmpty)
{
    // zeta has no message list, which must not prevent its deletion.
    pane.selected = entry("zeta");
    ASSERT_TRUE(navigator.deleteThread());
    EXPECT_EQ(entry("list-c")->text, "(0) list-c");
    // The sender stays with no children and is now the last entry of the tree itself.
    EXPECT_EQ(pane.tree.last(), entry("list-c"));
    EXPECT_TRUE(IsVoidLL(ListView<DigestFile>(store.senders()).nth(3)->threads));
}

TEST(Rot13, LettersTurnHalfwayRoundTheAlphabetAndNothingElseChanges)
{
    struct Row {
        std::string in, out;
    };
    // The signs @ [ ` { stand directly before and after the two letter ranges in ASCII, so a bound
    // that is off by one would change them. The last row is built with an explicit length because
    // it contains a zero byte, and its bytes above 127 must stay as they are.
    const Row rows[] = {
        {"", ""},
        {"Hello, World!", "Uryyb, Jbeyq!"},
        {"abcmnxyz", "nopzaklm"},
        {"ABCMNXYZ", "NOPZAKLM"},
        {"0123 @[`{ ~\n\t", "0123 @[`{ ~\n\t"},
        {std::string("K\xf6ln \xc3\xa9t\xe9\0z", 11), std::string("X\xf6ya \xc3\xa9g\xe9\0m", 11)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.in);
        std::string text = row.in;
        rot13(text.data(), text.size());
        EXPECT_EQ(text, row.out);
        // 13 and 13 make the full 26 letters, so a second turn has to give back the input: m
        // becomes z, and z becomes m again.
        rot13(text.data(), text.size());
        EXPECT_EQ(text, row.in);
    }
}

} // namespace
} // namespace qm
