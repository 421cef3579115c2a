#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// A file mail/x.dig beside a folder other/ (with y.dig, a link to the
// file) and a link to mail/, all in a
// folder that is the current one while the object lives.
class NamesOfOneFile : public MessageDatabaseTest {
protected:
    NamesOfOneFile()
    {
        std::filesystem::create_directories(root / "mail/sub");
        std::filesystem::create_directories(root / "other");
        test::writeFile(file, "");
        std::filesystem::create_directory_symlink(root / "mail", root / "link");
        std::filesystem::create_symlink(root / "mail/x.dig", root / "other/y.dig");
    }

    test::TempDir folder{true};
    std::filesystem::path root = std::filesystem::canonical(folder.path());
    std::string file = (root / "mail/x.dig").string();
};

TEST_F(NamesOfOneFile, EveryNameFindsTheOneEntryOfTheCanonicalPath)
{
    struct Row {
        const char *name;
        const char *current; // the current folder, under root
        std::string path;
    };
    const Row rows[] = {
        {"relative", "mail", "x.dig"},
        {"relative from another folder", "other", "../mail/x.dig"},
        {"through a linked folder", "", (root / "link/x.dig").string()},
        {"relative through a linked folder", "", "link/x.dig"},
        {"leading ./", "mail", "./x.dig"},
        {"x/../", "", "mail/sub/../x.dig"},
        {"doubled slash", "", "mail//x.dig"},
        {"a link to the file", "other", "y.dig"},
    };
    ASSERT_TRUE(db.open(path, 10, false));
    MessageRecord first = message(file.c_str(), 1, 19990503);
    db.lookUp(first);
    ASSERT_TRUE(db.markRead(first));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::current_path(root / row.current);
        MessageRecord m = message(row.path.c_str(), 1, 19990503);
        db.lookUp(m);
        EXPECT_EQ(m.unread, 0); // marked read under the name before
        ASSERT_TRUE(db.markUnread(m));
        db.lookUp(first);
        EXPECT_EQ(first.unread, 1);
        ASSERT_TRUE(db.markRead(m));
    }
    db.close();
    EXPECT_EQ(entries(path), (std::map<std::string, int32_t>{{file + ":1:19990503", kToday}}));
}

// A relative name looks up its canonical path once: after the file is gone
// and the current folder has changed, a mark under that name still reaches
// the entry made when the file was read.
TEST_F(NamesOfOneFile, MarkAfterTheFileIsGoneFindsTheEntryOfTheLoad)
{
    ASSERT_TRUE(db.open(path, 10, false));
    std::filesystem::current_path(root / "mail");
    MessageRecord m = message("x.dig", 2, 19990503);
    db.lookUp(m);
    std::filesystem::remove(file);
    std::filesystem::current_path(root / "other");
    EXPECT_TRUE(db.markRead(m));
    db.close();
    EXPECT_EQ(entries(path), (std::map<std::string, int32_t>{{file + ":2:19990503", kToday}}));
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
    const std::pair<const char *, std::string> rows[] = {
        {"bytes of no database", std::string(40000, '\x5a')},
        {"a file of zeros", std::string(3 * kDatabasePageSize, '\0')},
        {"cut inside its superblock", std::string("\x3b\x1a\x01\0\0\x40\0\0", 8)},
    };
    for (const auto &[name, damaged] : rows) {
        SCOPED_TRACE(name);
        test::RecordingStatus status;
        std::filesystem::remove(path);
        test::writeFile(path, damaged);
        MessageDatabase database{&questions, [] { return kToday; }};
        ASSERT_TRUE(database.openAtStartup(path, 10));
        ASSERT_EQ(status.reports().size(), 2u);
        EXPECT_EQ(status.reports()[0], (test::RecordingStatus::Report{2, kDatabaseRecreated}));
        EXPECT_EQ(status.reports()[1].level, 2);
        EXPECT_NE(status.reports()[1].text.find("kept as " + path + kDamagedSuffix), std::string::npos);
        EXPECT_EQ(test::readFile(path + kDamagedSuffix), damaged) << "the unusable file is kept as it was";
        MessageRecord m = message("/mail/x", 1, 20000101);
        database.lookUp(m);
        database.closeAtExit();
        EXPECT_EQ(entries(path).size(), 1u);
    }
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

// The keys of every leaf page of `file` (an image of the whole database
// file) whose bytes are the same in `damaged`, read by hand from the page
// layout: what a salvage must bring back.
std::map<std::string, int32_t> keysOfIntactLeaves(const std::string &file, const std::string &damaged)
{
    auto get = [](const std::string &b, std::size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(b[at + std::size_t(i)])) << (8 * i);
        return int32_t(v);
    };
    std::map<std::string, int32_t> out;
    const std::size_t page = kDatabasePageSize;
    for (std::size_t at = page; at + page <= file.size(); at += page) {
        if (get(file, at + 8) != -1 || damaged.size() < at + page || file.compare(at, page, damaged, at, page) != 0)
            continue;
        const int32_t count = get(file, at + 12);
        const int32_t keyBytes = get(file, at + 16);
        const std::size_t ends = at + 24 + std::size_t(keyBytes & ~3);
        int32_t start = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t end = get(file, ends + 4 * std::size_t(i));
            out.emplace(file.substr(at + 20 + std::size_t(start), std::size_t(end - start)),
                        get(file, ends + 4 * std::size_t(count + i)));
            start = end;
        }
    }
    return out;
}

// A damaged database met in use: one box in the run, the damaged file kept
// beside a fresh one that holds every entry of the leaves the damage left
// alone, with their read state; further use raises no second box.
TEST_F(MessageDatabaseTest, DamageMetInUseIsSalvagedOnce)
{
    std::map<std::string, int32_t> all;
    for (int i = 0; i < 3000; ++i)
        all["/mail/list" + std::to_string(i % 7) + ".dig:" + std::to_string(i) + ":20261201"] =
            20261201 | (i % 3 == 0 ? kUnreadBit : 0);
    enum How { LookUps, Marks, Startup };
    // The damage is done to a leaf page of the file, found in `leaves`.
    struct Row {
        const char *name;
        std::function<void(std::string &, const std::vector<std::size_t> &leaves)> damage;
        How how;
    };
    auto put = [](std::size_t offset, int32_t value) {
        return [=](std::string &f, const std::vector<std::size_t> &leaves) {
            for (int i = 0; i < 4; ++i)
                f[leaves[1] + offset + std::size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
        };
    };
    const std::size_t page = kDatabasePageSize;
    const Row rows[] = {
        {"a leaf's count scribbled, met by look-ups", put(12, 99999), LookUps},
        {"a leaf's count scribbled, met by marks", put(12, 99999), Marks},
        {"file cut inside its last leaf",
         [&](std::string &f, const std::vector<std::size_t> &leaves) { f.resize(leaves.back() + page / 2); }, LookUps},
        {"leaf links broken, found by the start-up check", put(4, 7 * int32_t(page)), Startup},
        {"a leaf of zeros, found by the start-up check",
         [&](std::string &f, const std::vector<std::size_t> &leaves) {
             std::fill(f.begin() + long(leaves[1]), f.begin() + long(leaves[1] + page), '\0');
         },
         Startup},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(path);
        std::filesystem::remove(path + kDamagedSuffix);
        storeRaw(path, all);
        if (row.how == Startup) {
            // The last run did not close the file.
            BTree *bt = openRaw(path);
            ASSERT_EQ(bt_putlabel(bt, "quillmere: in use", 18), 0);
            bt_shut(bt);
        }
        const std::string clean = test::readFile(path);
        std::vector<std::size_t> leaves;
        for (std::size_t at = page; at + page <= clean.size(); at += page) {
            if (clean.compare(at + 8, 4, "\xff\xff\xff\xff") == 0)
                leaves.push_back(at);
        }
        ASSERT_GE(leaves.size(), 3u);
        std::string damaged = clean;
        row.damage(damaged, leaves);
        test::writeFile(path, damaged);
        const std::map<std::string, int32_t> intact = keysOfIntactLeaves(clean, damaged);
        ASSERT_GT(intact.size(), all.size() / 2);
        ASSERT_LT(intact.size(), all.size());

        test::RecordingQuestions boxes;
        test::RecordingStatus status;
        MessageDatabase database{&boxes, [] { return kToday; }};
        if (row.how == Startup) {
            ASSERT_TRUE(database.openAtStartup(path, 10));
        } else {
            ASSERT_TRUE(database.open(path, 10, false));
        }
        // Every message is asked for twice: damage met once is salvaged once.
        for (int round = 0; round < 2; ++round) {
            std::optional<MessageDatabase::MarkGroup> group;
            if (row.how == Marks)
                group.emplace(database);
            for (const auto &[key, value] : all) {
                if (row.how == Marks)
                    database.setUnread(key, (value & kUnreadBit) != 0);
                else
                    database.lookUp(key);
            }
        }
        database.close();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, kDatabaseDamaged);
        ASSERT_EQ(status.reports().size(), 1u);
        EXPECT_EQ(status.reports()[0].level, 2);
        EXPECT_EQ(test::readFile(path + kDamagedSuffix), damaged) << "the damaged file is kept as it was";
        const std::map<std::string, int32_t> after = entries(path);
        for (const auto &[key, value] : intact) {
            const auto found = after.find(key);
            ASSERT_NE(found, after.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
    }
}

// A database the dump must not change: damage is a failure, never a salvage.
TEST_F(MessageDatabaseTest, WithoutRecreationDamageChangesNothing)
{
    std::map<std::string, int32_t> all;
    for (int i = 0; i < 3000; ++i)
        all["/mail/x:" + std::to_string(i) + ":20261201"] = 20261201;
    storeRaw(path, all);
    std::string damaged = test::readFile(path);
    damaged[3 * kDatabasePageSize + 12] = '\x7f';
    test::writeFile(path, damaged);
    db.setRecreateOnFailure(false);
    ASSERT_TRUE(db.open(path, 10, false));
    for (const auto &[key, value] : all)
        db.lookUp(key);
    db.close();
    EXPECT_TRUE(db.hadFailure());
    EXPECT_FALSE(db.damageReported());
    EXPECT_EQ(test::readFile(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(path + kDamagedSuffix));
}

} // namespace
} // namespace qm
