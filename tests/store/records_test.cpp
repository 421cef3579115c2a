/*
 * Exercises the message store's records from the bottom up: text cut into fixed arrays, heap texts
 * and their release, and then whole senders linked as sender, thread and message lists. The Store
 * fixture works on the single sender list that the store functions share, so each of its tests
 * starts by checking that this list is empty and ends by releasing it. In between, fill() builds
 * two senders with known counts, the call under test changes them, and the test reads the lists
 * back through ListView.
 */
#include "store/records.h"
#include "store/list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm {
namespace {

// Records travel into lists as byte copies.
static_assert(std::is_trivially_copyable_v<MessageRecord>);
// A byte copy duplicates the text and list pointers, not what they point to. The local record and
// its copy in a list therefore share one set of texts, which may be released through only one of
// them.
static_assert(std::is_trivially_copyable_v<ThreadRecord>);
static_assert(std::is_trivially_copyable_v<FileEntry>);
static_assert(std::is_trivially_copyable_v<DigestFile>);

TEST(Records, CopyFixedCutsToTheFieldAndNeverWritesBeyondIt)
{
    struct Row {
        const char *name;
        std::string text;
        const char *expected;
    };
    const Row rows[] = {
        {"empty", "", ""},
        {"fits", "-0500", "-0500"},
        {"exactly the field less its terminator", "ABCDEFGHIJK", "ABCDEFGHIJK"},
        {"one too long", "ABCDEFGHIJKL", "ABCDEFGHIJK"},
        {"much too long", std::string(200, 'z'), "zzzzzzzzzzz"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MessageRecord record;
        record.zoneNumber = 77; // the field right behind zoneText[12]
        // These eleven characters fill the field up to its terminator. A shorter text copied over
        // them reads back correctly only if the copy writes its own terminator; for the empty row
        // the old text would otherwise still show.
        copyFixed(record.zoneText, "stale text!");
        copyFixed(record.zoneText, row.text);
        EXPECT_STREQ(record.zoneText, row.expected);
        EXPECT_EQ(record.zoneNumber, 77);
    }
}

TEST(Records, OwnTextIsATerminatedCopyAndReleaseSetsNone)
{
    const std::string source = "Subject: hello";
    MessageRecord record;
    record.subject = ownText(std::string_view(source).substr(9)); // not terminated in source
    // An empty text is still an allocated, terminated string, distinct from none: EXPECT_STREQ
    // below would fail on a null pointer.
    record.body = ownText("");
    record.from = ownText("a@example.org");
    EXPECT_STREQ(record.subject, "hello");
    EXPECT_NE(static_cast<const void *>(record.subject), source.data() + 9);
    EXPECT_STREQ(record.body, "");

    releaseTexts(record);
    EXPECT_EQ(record.subject, nullptr);
    EXPECT_EQ(record.body, nullptr);
    EXPECT_EQ(record.from, nullptr);
    releaseTexts(record); // none stays none
}

// Fills the sender list and empties it again after each test. The leak
// checker of the sanitizer build proves that releasing frees every text.
class Store : public ::testing::Test {
protected:
    using Thread = std::pair<const char *, std::vector<int>>; // subject, unread flags

    void SetUp() override
    {
        // The list outlives a single test, so leftovers from an earlier one would spoil the
        // counts. A failed ASSERT here keeps the test body from running.
        senders_ = createSenderList();
        ASSERT_TRUE(IsVoidLL(senders_));
    }
    void TearDown() override { releaseStore(); }

    // Works from the inside out: messages are appended to their thread, the thread to the digest,
    // and the digest to the sender list last. Appending copies the record, so counts added to the
    // local variable afterwards would not reach the list. The texts now belong to the store, and
    // releaseStore() frees them.
    static void addSender(const char *sender, const std::vector<Thread> &threads)
    {
        DigestFile digest;
        digest.sender = ownText(sender);
        digest.from = ownText(sender);
        digest.isDigest = 1;
        digest.threads = CreatLL();
        digest.files = CreatLL();
        FileEntry file{ownText(std::string("/mail/") + sender + ".dig"), 19990503};
        ListView<FileEntry>(digest.files).append(file);
        int ordinal = 0;
        for (const auto &[subject, unreadFlags] : threads) {
            ThreadRecord thread;
            thread.subject = ownText(subject);
            thread.from = ownText("first@example.org");
            thread.messages = CreatLL();
            for (int unread : unreadFlags) {
                MessageRecord message;
                copyFixed(message.dateText, "Mon, 3 May 1999");
                message.dateValue = 19990503;
                message.subject = ownText(subject);
                message.body = ownText("text");
                message.filePath = ownText(file.path);
                message.unread = unread;
                // Numbering runs on across the threads of one sender: in "list-a" alpha gets 1 and
                // 2, beta 3 to 5, gamma 6.
                message.ordinal = ++ordinal;
                ListView<MessageRecord>(thread.messages).append(message);
                thread.unreadCount += unread;
            }
            ListView<ThreadRecord>(digest.threads).append(thread);
            digest.messageCount += static_cast<int32_t>(unreadFlags.size());
            digest.unreadCount += thread.unreadCount;
        }
        ListView<DigestFile>(senderList()).append(digest);
    }

    static std::vector<std::string> subjectsOf(const DigestFile &digest)
    {
        std::vector<std::string> subjects;
        for (const ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
            subjects.emplace_back(thread.subject);
        return subjects;
    }

    void fill()
    {
        addSender("list-a", {{"alpha", {1, 0}}, {"beta", {1, 1, 0}}, {"gamma", {0}}});
        addSender("list-b", {{"delta", {1}}});
    }

    LinkedList *senders_ = nullptr;
};

TEST_F(Store, ReleaseEmptiesTheSenderListAndKeepsIt)
{
    fill();
    ASSERT_EQ(CountLL(senders_), 2u);
    releaseStore();
    EXPECT_EQ(senderList(), senders_);
    EXPECT_EQ(createSenderList(), senders_) << "start-up must not replace the live list";
    EXPECT_TRUE(IsVoidLL(senders_));
    releaseStore(); // an empty store releases to nothing

    fill(); // a reload after the release
    EXPECT_EQ(CountLL(senders_), 2u);
}

// Positions count from 1, and -1 means the last thread. The first sender starts with 6 messages, 3
// of them unread; taking out beta with its 3 messages, 2 unread, leaves 3 and 1. A refused
// position must change nothing, and each row refills the store so that rows don't build on each
// other.
TEST_F(Store, RemoveThreadTakesOneThreadAndItsCounts)
{
    struct Row {
        const char *name;
        std::ptrdiff_t sender, thread;
        bool removed;
        std::vector<std::string> subjectsOfFirst;
        int32_t messageCount, unreadCount; // of the first sender
    };
    const Row rows[] = {
        {"middle thread", 1, 2, true, {"alpha", "gamma"}, 3, 1},
        {"first thread", 1, 1, true, {"beta", "gamma"}, 4, 2},
        {"last thread counted from the end", 1, -1, true, {"alpha", "beta"}, 5, 3},
        {"thread 0 is no thread", 1, 0, false, {"alpha", "beta", "gamma"}, 6, 3},
        {"thread beyond the count", 1, 4, false, {"alpha", "beta", "gamma"}, 6, 3},
        {"sender beyond the count", 3, 1, false, {"alpha", "beta", "gamma"}, 6, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fill();
        EXPECT_EQ(removeThread(row.sender, row.thread), row.removed);
        const DigestFile *first = ListView<DigestFile>(senders_).nth(1);
        EXPECT_EQ(subjectsOf(*first), row.subjectsOfFirst);
        EXPECT_EQ(first->messageCount, row.messageCount);
        EXPECT_EQ(first->unreadCount, row.unreadCount);
        EXPECT_EQ(subjectsOf(*ListView<DigestFile>(senders_).nth(2)),
                  std::vector<std::string>{"delta"});
        releaseStore();
    }
}

TEST_F(Store, RemovingTheOnlyThreadOfTheSecondSenderLeavesItEmpty)
{
    fill();
    EXPECT_TRUE(removeThread(2, 1));
    // The sender itself stays in the list with an empty thread list, so position 2 must still find
    // it.
    const DigestFile *second = ListView<DigestFile>(senders_).nth(2);
    EXPECT_TRUE(IsVoidLL(second->threads));
    EXPECT_EQ(second->messageCount, 0);
    EXPECT_EQ(second->unreadCount, 0);
    EXPECT_EQ(CountLL(ListView<DigestFile>(senders_).nth(1)->threads), 3u);
}

} // namespace
} // namespace qm
