/*
 * Checks how one file is taken out of a sender's digest and how whole digests leave the sender
 * list. SetUp fills the store through addSender; the tests then change it and compare what is left
 * by way of pathsOf, shape and the counters. takeFileOut works inside one digest and returns true
 * once no file is left, but the digest stays in the list until removeDigest unlinks it.
 */
#include "store/file_removal.h"
#include "store/list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

constexpr const char *kFileA = "/mail/list-v1-n1.dig";
constexpr const char *kFileB = "/mail/list-v1-n2.dig";

// A sender with two files and a second sender that read from one of them too;
// the store is emptied after each test (the sanitizer build's leak checker
// proves that the take-out releases every text).
class FileRemoval : public ::testing::Test {
protected:
    // One message: the file it was read from and whether it is unread.
    using Message = std::pair<const char *, int>;
    using Thread = std::pair<const char *, std::vector<Message>>;

    // The first sender starts with five messages, three of them unread. File A supplies three (two
    // unread) and file B two (one unread); the counts expected in the tests follow from these
    // figures.
    void SetUp() override
    {
        senders_ = createSenderList();
        ASSERT_TRUE(IsVoidLL(senders_));
        list_ = addSender("list@example.org", {kFileA, kFileB},
                          {{"alpha", {{kFileA, 1}, {kFileB, 0}}},
                           {"beta", {{kFileA, 1}, {kFileA, 0}}},
                           {"gamma", {{kFileB, 1}}}});
        other_ = addSender("other@example.org", {kFileA}, {{"delta", {{kFileA, 1}}}});
    }
    void TearDown() override { releaseStore(); }

    // Appends the records from the inside out. An append stores the record as it stands, so the
    // counts of a thread and of the digest must be complete before their own append. The pointer
    // returned is to the element in the sender list, not to the local digest.
    static DigestFile *addSender(const char *sender, const std::vector<const char *> &paths,
                                 const std::vector<Thread> &threads)
    {
        DigestFile digest;
        digest.sender = ownText(sender);
        digest.isDigest = 1;
        digest.threads = CreatLL();
        digest.files = CreatLL();
        for (const char *path : paths)
            ListView<FileEntry>(digest.files).append(FileEntry{ownText(path), 19990503});
        for (const auto &[subject, messages] : threads) {
            ThreadRecord thread;
            thread.subject = ownText(subject);
            thread.messages = CreatLL();
            int ordinal = 0;
            for (const auto &[path, unread] : messages) {
                MessageRecord message;
                message.subject = ownText(subject);
                message.body = ownText("text");
                message.filePath = ownText(path);
                message.unread = unread;
                message.ordinal = ++ordinal;
                ListView<MessageRecord>(thread.messages).append(message);
                thread.unreadCount += unread;
                ++digest.messageCount;
            }
            digest.unreadCount += thread.unreadCount;
            ListView<ThreadRecord>(digest.threads).append(thread);
        }
        return ListView<DigestFile>(senderList()).append(digest);
    }

    // "subject:file,file unread" for each thread, so a comparison shows what
    // is left where.
    static std::vector<std::string> shape(const DigestFile &digest)
    {
        std::vector<std::string> out;
        for (const ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
            std::string line = std::string(thread.subject) + ":";
            // A path other than kFileA shows as B, which is enough for the two files used here.
            for (const MessageRecord &message : ListView<MessageRecord>(thread.messages))
                line += std::string(message.filePath == std::string(kFileA) ? "A" : "B") + ",";
            line += " " + std::to_string(thread.unreadCount);
            out.push_back(line);
        }
        return out;
    }

    static std::vector<std::string> pathsOf(const DigestFile &digest)
    {
        std::vector<std::string> paths;
        for (const FileEntry &file : ListView<FileEntry>(digest.files))
            paths.emplace_back(file.path);
        return paths;
    }

    // list_ and other_ point at elements inside this list, so neither may be used after its digest
    // is removed.
    LinkedList *senders_ = nullptr;
    DigestFile *list_ = nullptr;
    DigestFile *other_ = nullptr;
};

// File A holds one message of alpha and both of beta: 5 - 3 leaves two messages, 3 - 2 leaves one
// unread, and beta goes with its last message.
TEST_F(FileRemoval, OneOfTwoFilesTakesExactlyItsMessagesAndTheThreadsMadeOnlyOfThem)
{
    EXPECT_FALSE(takeFileOut(*list_, kFileA));

    EXPECT_EQ(pathsOf(*list_), std::vector<std::string>{kFileB});
    EXPECT_EQ(shape(*list_), (std::vector<std::string>{"alpha:B, 0", "gamma:B, 1"}));
    EXPECT_EQ(list_->messageCount, 2);
    EXPECT_EQ(list_->unreadCount, 1);
    // The other sender read from the same file and keeps its messages.
    EXPECT_EQ(pathsOf(*other_), std::vector<std::string>{kFileA});
    EXPECT_EQ(other_->messageCount, 1);
    EXPECT_EQ(CountLL(senders_), 2u);
}

// Taking B first leaves 5 - 2 = 3 messages and 3 - 1 = 2 unread; gamma goes because its one
// message came from B. Taking A then removes the last file, hence the true result.
TEST_F(FileRemoval, TheLastFileLeavesNoThreadsAndTheDigestThenGoes)
{
    EXPECT_FALSE(takeFileOut(*list_, kFileB));
    EXPECT_EQ(shape(*list_), (std::vector<std::string>{"alpha:A, 1", "beta:A,A, 1"}));
    EXPECT_EQ(list_->messageCount, 3);
    EXPECT_EQ(list_->unreadCount, 2);

    EXPECT_TRUE(takeFileOut(*list_, kFileA));
    EXPECT_TRUE(IsVoidLL(list_->threads));
    EXPECT_TRUE(IsVoidLL(list_->files));
    EXPECT_EQ(list_->messageCount, 0);
    EXPECT_EQ(list_->unreadCount, 0);

    removeDigest(list_);
    ASSERT_EQ(CountLL(senders_), 1u);
    EXPECT_STREQ(ListView<DigestFile>(senders_).nth(1)->sender, "other@example.org");
}

// Paths are compared whole and with case, so a shortened path or the same path in capitals does
// not match kFileA.
TEST_F(FileRemoval, APathTheDigestDoesNotHoldChangesNothing)
{
    const auto before = shape(*list_);
    for (const char *path : {"/mail/list-v1-n3.dig", "/mail/list-v1-n1", "/MAIL/LIST-V1-N1.DIG", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(takeFileOut(*list_, path));
        EXPECT_EQ(pathsOf(*list_), (std::vector<std::string>{kFileA, kFileB}));
        EXPECT_EQ(shape(*list_), before);
        EXPECT_EQ(list_->messageCount, 5);
        EXPECT_EQ(list_->unreadCount, 3);
    }
}

// Positions count from 1, so with two senders both 0 and 3 are refused and nothing is removed.
TEST_F(FileRemoval, RemovingByPositionTakesThatDigestOnly)
{
    EXPECT_FALSE(removeDigestAt(senders_, 3));
    EXPECT_FALSE(removeDigestAt(senders_, 0));
    EXPECT_EQ(CountLL(senders_), 2u);

    EXPECT_TRUE(removeDigestAt(senders_, 1));
    ASSERT_EQ(CountLL(senders_), 1u);
    EXPECT_STREQ(ListView<DigestFile>(senders_).nth(1)->sender, "other@example.org");
}

} // namespace
} // namespace qm
