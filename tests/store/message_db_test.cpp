#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <thread>

#include <sys/resource.h>

#include "fakes/recording_questions.h"
#include "fakes/recording_status.h"
#include "store/btlib/btree.h"
#include "store/dates.h"
#include "store/message_db.h"
#include "store/records.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kToday = 20261215;

// The date `days` before kToday.
int32_t daysBefore(int days)
{
    using namespace std::chrono;
    const year_month_day d{sys_days{2026y / December / 15} - std::chrono::days{days}};
    return static_cast<int>(d.year()) * 10000 + static_cast<int>(unsigned(d.month())) * 100
         + static_cast<int>(unsigned(d.day()));
}

BTree *openRaw(const std::string &path)
{
    return bt_optopen(path.c_str(), BT_OPT_PAGESIZE, kDatabasePageSize, BT_OPT_FLAGS, O_CREAT, BT_OPT_END);
}

// Every entry of the file, read without the database object.
std::map<std::string, int32_t> entries(const std::string &path)
{
    std::map<std::string, int32_t> all;
    BTree *bt = openRaw(path);
    EXPECT_NE(bt, nullptr);
    if (!bt)
        return all;
    std::vector<char> key(static_cast<std::size_t>(bt_maxkey(bt)));
    int length = 0;
    int32_t value = 0;
    while (bt_step(bt, BT_NEXT, key.data(), static_cast<int>(key.size()), &length, &value) == 0)
        all.emplace(std::string(key.data(), static_cast<std::size_t>(length)), value);
    EXPECT_EQ(bt_check(bt, nullptr), 0);
    bt_shut(bt);
    return all;
}

void storeRaw(const std::string &path, const std::map<std::string, int32_t> &items)
{
    BTree *bt = openRaw(path);
    ASSERT_NE(bt, nullptr);
    for (const auto &[key, value] : items)
        ASSERT_EQ(bt_store(bt, key.data(), static_cast<int>(key.size()), value, 1), 0);
    ASSERT_EQ(bt_shut(bt), 0);
}

MessageRecord message(const char *path, int32_t ordinal, int32_t date)
{
    MessageRecord record;
    record.filePath = const_cast<char *>(path); // not owned: never released here
    record.ordinal = ordinal;
    record.dateValue = date;
    return record;
}

class MessageDatabaseTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::string path = tmp.file("quillmere.db");
    test::RecordingQuestions questions;
    MessageDatabase db{&questions, [] { return kToday; }};
};

TEST(MessageKey, PathOrdinalAndDate)
{
    EXPECT_EQ(messageKey("/mail/list.dig", 3, 19990503), "/mail/list.dig:3:19990503");
    EXPECT_EQ(messageKey("/mail/x", 1, 101), "/mail/x:1:101");   // unreadable date
    EXPECT_EQ(messageKey("/mail/x", 12, 0), "/mail/x:12:0");     // no Date header
    EXPECT_EQ(messageKey("a:b", 2, 20000101), "a:b:2:20000101"); // colons in the path stay
}

TEST_F(MessageDatabaseTest, NewMessageIsRegisteredUnreadUntilMarkedRead)
{
    ASSERT_TRUE(db.open(path, 10, false));
    MessageRecord m = message("/mail/list.dig", 3, 19990503);
    db.lookUp(m);
    EXPECT_EQ(m.unread, 1);
    db.lookUp(m);
    EXPECT_EQ(m.unread, 1); // seen again, still unread

    EXPECT_TRUE(db.markRead(m));
    db.close();
    EXPECT_EQ(entries(path), (std::map<std::string, int32_t>{{"/mail/list.dig:3:19990503", kToday}}));

    ASSERT_TRUE(db.open(path, 10, false));
    db.lookUp(m);
    EXPECT_EQ(m.unread, 0);
    EXPECT_TRUE(db.markUnread(m));
    db.lookUp(m);
    EXPECT_EQ(m.unread, 1);
    EXPECT_TRUE(questions.boxes().empty());
}

TEST_F(MessageDatabaseTest, MarkingAnUnknownMessageLeavesTheDatabaseAlone)
{
    ASSERT_TRUE(db.open(path, 10, false));
    EXPECT_TRUE(db.markRead(message("/mail/never-seen", 1, 20000101)));
    db.close();
    EXPECT_TRUE(entries(path).empty());
}

TEST_F(MessageDatabaseTest, WriteBackModeKeepsEverythingAfterClose)
{
    ASSERT_TRUE(db.open(path, 2, true));
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i) {
        MessageRecord m = message("/mail/archive/some-list-digest-volume.txt", i + 1, 19990503);
        db.lookUp(m);
        ASSERT_EQ(m.unread, 1);
    }
    db.close();
    EXPECT_EQ(entries(path).size(), 3000u);
}

TEST_F(MessageDatabaseTest, WithoutADatabaseMessagesCountAsUnread)
{
    MessageRecord m = message("/mail/x", 1, 20000101);
    m.unread = 0;
    db.lookUp(m);
    EXPECT_EQ(m.unread, 1);
    EXPECT_FALSE(db.markRead(m));
}

TEST_F(MessageDatabaseTest, UnopenableFileWarns)
{
    std::filesystem::create_directory(path); // a folder where the file must be
    EXPECT_FALSE(db.open(path, 10, false));
    EXPECT_FALSE(db.isOpen());
    ASSERT_EQ(questions.boxes().size(), 1u);
    EXPECT_EQ(questions.boxes()[0].title, "Warning");
    EXPECT_EQ(questions.boxes()[0].text, "Error opening message database!");
}

TEST_F(MessageDatabaseTest, StartupRecreatesADamagedFile)
{
    test::RecordingStatus status;
    test::writeFile(path, std::string(40000, '\x5a'));
    ASSERT_TRUE(db.openAtStartup(path, 10));
    EXPECT_EQ(status.reports(), (std::vector<test::RecordingStatus::Report>{{2, kDatabaseRecreated}}));
    MessageRecord m = message("/mail/x", 1, 20000101);
    db.lookUp(m);
    db.close();
    EXPECT_EQ(entries(path).size(), 1u);
}

TEST_F(MessageDatabaseTest, StartupFailsWhenRecreationFailsToo)
{
    test::RecordingStatus status;
    std::filesystem::create_directories(path + "/inside"); // cannot be deleted as a file
    EXPECT_FALSE(db.openAtStartup(path, 10));
    EXPECT_EQ(status.reports().size(), 1u);
}

// Files of this process cannot grow past `bytes` while it lives: a write
// beyond fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

// Without recreation a failed insert leaves the file as it was (the changed
// leaf is dropped, not written back at close) and is only told through
// hadFailure(); with it (the default) the same failure recreates the file.
TEST_F(MessageDatabaseTest, FailedInsertRecreatesOnlyWhenAllowed)
{
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreate" : "keep");
        storeRaw(path, {{"/m/a:1:19990503", kToday}});
        const std::string before = test::readFile(path);
        test::RecordingStatus status;
        MessageDatabase database{&questions, [] { return kToday; }};
        database.setRecreateOnFailure(recreate);
        ASSERT_TRUE(database.open(path, 10, false));
        EXPECT_FALSE(database.hadFailure());
        {
            // Page 0 fits; the leaf that takes the new key does not.
            FileSizeLimit limit(kDatabasePageSize);
            MessageRecord m = message("/m/b", 1, 19990503);
            database.lookUp(m);
            EXPECT_EQ(m.unread, 1);
        }
        database.close();
        EXPECT_TRUE(database.hadFailure());
        if (recreate) {
            EXPECT_EQ(status.reports(), (std::vector<test::RecordingStatus::Report>{{2, kDatabaseRecreated}}));
            EXPECT_NE(test::readFile(path), before);
        } else {
            EXPECT_TRUE(status.reports().empty());
            EXPECT_EQ(test::readFile(path), before);
        }
        std::filesystem::remove(path);
    }
}

// Expiry with a period of 30 days: an entry seen 29 days ago (span 30) stays,
// one seen 30 days ago (span 31) goes; the unread bit does not count; a key
// without ":" goes whatever its date.
TEST_F(MessageDatabaseTest, ExpiryKeepsExactlyThePeriod)
{
    const std::string longKey = "/" + std::string(8170 - 11, 'p') + ":1:2000101"; // the longest key
    ASSERT_EQ(longKey.size(), 8170u);
    storeRaw(path, {
                       {"/m/a:1:19990503", daysBefore(29)},
                       {"/m/a:2:19990503", daysBefore(30)},
                       {"/m/b:1:19990503", daysBefore(0) | kUnreadBit},
                       {"/m/b:2:19990503", daysBefore(45) | kUnreadBit},
                       {"no-colon-key", kToday},
                       {longKey, daysBefore(31)},
                   });
    ASSERT_TRUE(db.open(path, 10, false));
    std::vector<bool> running;
    ASSERT_TRUE(db.startExpiry(30, [&](bool r) { running.push_back(r); }));
    db.waitForExpiry();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_FALSE(db.expiryRunning());
    db.close();
    EXPECT_EQ(entries(path), (std::map<std::string, int32_t>{
                                 {"/m/a:1:19990503", daysBefore(29)},
                                 {"/m/b:1:19990503", daysBefore(0) | kUnreadBit},
                             }));
    EXPECT_TRUE(questions.boxes().empty());
}

TEST_F(MessageDatabaseTest, ExpiryWithPeriodZeroEmptiesTheDatabase)
{
    std::map<std::string, int32_t> items;
    for (int i = 0; i < 2000; ++i)
        items.emplace("/m/list:" + std::to_string(i) + ":19990503", kToday);
    storeRaw(path, items);
    ASSERT_TRUE(db.open(path, 10, false));
    ASSERT_TRUE(db.startExpiry(0));
    db.waitForExpiry();
    db.close();
    EXPECT_TRUE(entries(path).empty());
}

TEST_F(MessageDatabaseTest, ExpiryWaitsWhileTheLoaderIsBusy)
{
    storeRaw(path, {{"/m/a:1:1", daysBefore(100)}});
    ASSERT_TRUE(db.open(path, 10, false));
    db.setPollInterval(5ms);
    db.setLoaderBusy(true);
    std::atomic<int> changes{0};
    ASSERT_TRUE(db.startExpiry(30, [&](bool) { ++changes; }));
    EXPECT_FALSE(db.startExpiry(30)); // one round at a time
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(changes.load(), 0);
    EXPECT_TRUE(db.expiryRunning());
    db.setLoaderBusy(false);
    db.waitForExpiry();
    EXPECT_EQ(changes.load(), 2);
    db.close();
    EXPECT_TRUE(entries(path).empty());
}

TEST_F(MessageDatabaseTest, StoppingInterruptsAWaitingRound)
{
    ASSERT_TRUE(db.open(path, 10, false));
    db.setLoaderBusy(true); // the round waits with the default 15-second poll
    ASSERT_TRUE(db.startExpiry(30));
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    db.stopExpiry();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(db.expiryRunning());
}

// Marks on another thread move the shared cursor between the scan's steps;
// the scan must still see every key once.
TEST_F(MessageDatabaseTest, ExpiryIsNotMisledByOtherUsersOfTheCursor)
{
    std::map<std::string, int32_t> items;
    for (int i = 0; i < 4000; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "/m/list-%04d:1:19990503", i);
        items.emplace(key, i % 2 ? daysBefore(90) : daysBefore(1) | kUnreadBit);
    }
    storeRaw(path, items);
    ASSERT_TRUE(db.open(path, 10, false));
    std::atomic<bool> done{false};
    std::thread marker([&] {
        for (int i = 0; !done.load(); i = (i + 2) % 4000) {
            char key[64];
            std::snprintf(key, sizeof key, "/m/list-%04d:1:19990503", i);
            db.setUnread(key, true);
        }
    });
    ASSERT_TRUE(db.startExpiry(30));
    db.waitForExpiry();
    done = true;
    marker.join();
    db.close();
    const auto left = entries(path);
    EXPECT_EQ(left.size(), 2000u);
    for (const auto &[key, value] : left)
        EXPECT_EQ(value, daysBefore(1) | kUnreadBit) << key;
    EXPECT_TRUE(questions.boxes().empty());
}

} // namespace
} // namespace qm
