// The rollback journal: writers stopped in the middle (a child process that
// ends without closing its handle), journals damaged in every way a stop or
// a stray file can leave them, and salvage of damaged files.
#include "store/btlib/bt_format.h"
#include "store/btlib/bt_internal.h"
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPage = 4096;

BTreePtr openJournaled(const std::string &path, int cacheMode = BT_WRITETHROUGH, int cacheSize = 4)
{
    const std::string journal = path + "-journal";
    return BTreePtr(bt_optopen(path.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, kPage, BT_OPT_CACHEMODE,
                               cacheMode, BT_OPT_CACHESIZE, cacheSize, BT_OPT_JOURNAL, journal.c_str(), 0));
}

std::string key(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "list/%05d.dig:%d:20260101", i % 997, i);
    return text;
}

// Runs work in a child process that then ends at once, as a killed writer
// would: no handle is closed, no cache written back.
void stopAfter(const std::function<void()> &work)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class Journal : public ::testing::Test {
protected:
    // A sound file of `count` keys, closed.
    void makeFile(int count)
    {
        BTreePtr bt = openJournaled(path_);
        ASSERT_TRUE(bt);
        ASSERT_EQ(bt_begin(bt.get()), 0);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(store(bt.get(), key(i), i), 0);
        ASSERT_EQ(bt_commit(bt.get()), 0);
    }

    // A write-back load over the file that stops half-way: keys added and
    // removed all over it, pages evicted from a small cache.
    void interruptedLoad()
    {
        stopAfter([&] {
            BTreePtr bt = openJournaled(path_, BT_WRITEBACK, 3);
            if (!bt)
                ::_exit(3);
            for (int i = 0; i < 3000; ++i) {
                if (store(bt.get(), key(i) + "x", -i) != 0 || remove(bt.get(), key(2 * i)) < 0)
                    ::_exit(4);
            }
            (void)bt.release(); // ends without writing back
        });
    }

    TempDir dir_;
    const std::string path_ = dir_.file("read.db");
    const std::string journal_ = path_ + "-journal";
};

TEST_F(Journal, AnInterruptedWriteBackSpanIsRolledBack)
{
    makeFile(3000);
    Entries before;
    {
        BTreePtr bt = openJournaled(path_);
        before = scan(bt.get());
    }
    const std::string clean = readFile(path_);
    interruptedLoad();
    ASSERT_TRUE(fs::exists(journal_));
    ASSERT_NE(readFile(path_), clean) << "the stopped writer changed nothing: the test proves nothing";

    BTreePtr bt = openJournaled(path_);
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt_journalfound(bt.get()), 1);
    EXPECT_FALSE(fs::exists(journal_));
    EXPECT_TRUE(treeSound(bt.get()));
    EXPECT_EQ(scan(bt.get()), before);
    bt.reset();
    EXPECT_EQ(readFile(path_), clean);
}

TEST_F(Journal, CompletedWorkSurvivesAStop)
{
    makeFile(500);
    // Write-through operations each end their span; a closed group too; the
    // open group at the end is lost whole.
    stopAfter([&] {
        BTreePtr bt = openJournaled(path_, BT_WRITETHROUGH, 2);
        for (int i = 500; i < 700; ++i)
            store(bt.get(), key(i), i);
        for (int i = 0; i < 100; ++i)
            remove(bt.get(), key(i));
        bt_begin(bt.get());
        for (int i = 700; i < 900; ++i)
            store(bt.get(), key(i), i);
        bt_commit(bt.get());
        bt_begin(bt.get());
        for (int i = 900; i < 1000; ++i)
            store(bt.get(), key(i), i);
        for (int i = 100; i < 200; ++i)
            store(bt.get(), key(i), -1, true);
        (void)bt.release();
    });
    BTreePtr bt = openJournaled(path_);
    ASSERT_TRUE(bt);
    EXPECT_TRUE(treeSound(bt.get()));
    std::map<std::string, int32_t> expected;
    for (int i = 100; i < 900; ++i)
        expected[key(i)] = i;
    const Entries got = scan(bt.get());
    EXPECT_EQ((std::map<std::string, int32_t>(got.begin(), got.end())), expected);
}

TEST_F(Journal, AWriteBackHandleClosedCleanlyLeavesNoJournal)
{
    makeFile(100);
    {
        BTreePtr bt = openJournaled(path_, BT_WRITEBACK, 2);
        for (int i = 100; i < 2000; ++i)
            ASSERT_EQ(store(bt.get(), key(i), i), 0);
        EXPECT_TRUE(fs::exists(journal_));
    }
    EXPECT_FALSE(fs::exists(journal_));
    BTreePtr bt = openJournaled(path_);
    EXPECT_EQ(bt_journalfound(bt.get()), 0);
    EXPECT_TRUE(treeSound(bt.get()));
    EXPECT_EQ(scan(bt.get()).size(), 2000u);
}

// Journals left in every state a stop or a stray file can leave them. Each
// row starts from the same stopped load: the file half-written, the journal
// whole; the row damages or replaces the journal or the file.
TEST_F(Journal, BadJournalsNeverDamageTheFile)
{
    makeFile(3000);
    const std::string clean = readFile(path_);
    interruptedLoad();
    const std::string stopped = readFile(path_);
    const std::string journal = readFile(journal_);
    const size_t record = size_t(bt::journalRecordSize(kPage));
    ASSERT_GT(journal.size(), size_t(bt::kJournalHeaderSize) + 3 * record);
    // The first record's page, as the stopped writer left it and as it was.
    const int32_t firstPage = getLe32(journal, bt::kJournalHeaderSize);
    const std::string firstOld = journal.substr(size_t(bt::kJournalHeaderSize) + 4, kPage);

    // Another file of the same page size, and its own journal.
    const std::string otherPath = dir_.file("other.db");
    {
        BTreePtr other = openJournaled(otherPath);
        for (int i = 0; i < 50; ++i)
            store(other.get(), "other" + std::to_string(i), i);
    }
    const std::string otherFile = readFile(otherPath);

    enum class Expect { Restored, Untouched, CutOnly, FirstRecordOnly, Refused };
    struct Row {
        const char *name;
        std::string file;    // what the tree file holds before the open
        std::string journal; // what the journal holds
        Expect expect;
        bool isFolder = false;
        bool otherInode = false; // the file is a new one, not the journal's
    };
    std::string badHeader = journal;
    badHeader[bt::kJnBaseLow] ^= 1;
    std::string badSecondRecord = journal;
    badSecondRecord[size_t(bt::kJournalHeaderSize) + record + 100] ^= 0x40;
    std::string wrongNonce = journal;
    wrongNonce[bt::kJnNonce] ^= 1; // the header sum is made to agree below
    {
        uint8_t header[bt::kJournalHeaderSize];
        std::memcpy(header, wrongNonce.data(), sizeof header);
        putLe32(wrongNonce, bt::kJnHeaderSum, int32_t(bt::journalSum(0, header, bt::kJnHeaderSum)));
    }
    const Row rows[] = {
        {"whole journal", stopped, journal, Expect::Restored},
        {"empty journal", clean, "", Expect::Untouched},
        {"cut inside the header", stopped, journal.substr(0, 20), Expect::Untouched},
        {"header only", clean, journal.substr(0, bt::kJournalHeaderSize), Expect::Restored},
        {"header checksum fails", stopped, badHeader, Expect::Untouched},
        {"cut inside the second record", stopped, journal.substr(0, bt::kJournalHeaderSize + record + 999),
         Expect::FirstRecordOnly},
        {"second record's checksum fails", stopped, badSecondRecord, Expect::FirstRecordOnly},
        {"records of another nonce", stopped, wrongNonce, Expect::CutOnly},
        {"file shorter than the journal's base", clean.substr(0, 2 * kPage), journal, Expect::Untouched},
        {"journal is a folder", stopped, "", Expect::Refused, true},
        // Last: the file is a new one from here on.
        {"journal of another file", otherFile, journal, Expect::Untouched, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(journal_);
        if (row.otherInode) {
            const std::string fresh = dir_.file("fresh.db");
            writeFile(fresh, row.file);
            fs::rename(fresh, path_);
        } else {
            writeFile(path_, row.file); // in place: the journal knows the file by its inode
        }
        if (row.isFolder)
            fs::create_directory(journal_);
        else
            writeFile(journal_, row.journal);

        BTreePtr bt = openJournaled(path_);
        if (row.expect == Expect::Refused) {
            EXPECT_FALSE(bt);
            EXPECT_EQ(readFile(path_), row.file);
            EXPECT_TRUE(fs::is_directory(journal_));
            continue;
        }
        ASSERT_TRUE(bt);
        EXPECT_EQ(bt_journalfound(bt.get()), 1);
        EXPECT_FALSE(fs::exists(journal_));
        bt.reset();
        const std::string after = readFile(path_);
        switch (row.expect) {
        case Expect::Restored:
            EXPECT_EQ(after, clean);
            break;
        case Expect::Untouched:
            EXPECT_EQ(after, row.file);
            break;
        case Expect::CutOnly:
            EXPECT_EQ(after, row.file.substr(0, clean.size()));
            break;
        case Expect::FirstRecordOnly:
            EXPECT_EQ(after.size(), clean.size()) << "cut back to the base size";
            EXPECT_EQ(after.substr(size_t(firstPage), kPage), firstOld);
            EXPECT_NE(after, clean);
            break;
        case Expect::Refused:
            break;
        }
    }
}

// Salvage over the damage of the corruption table: every key of a leaf the
// damage left alone comes back with its value, and nothing that was never
// stored does (a damaged leaf may still read as well formed: its keys are
// those of the original with bytes changed, which the caller must expect).
TEST(Salvage, EveryUndamagedLeafComesBack)
{
    using S = SampleTree;
    TempDir dir;
    const std::string path = dir.file("damaged.bt");
    const std::string sample = S::bytes();
    auto put = [](size_t at, int32_t value) { return [=](std::string &f) { putLe32(f, at, value); }; };
    const std::pair<const char *, std::function<void(std::string &)>> rows[] = {
        {"undamaged", [](std::string &) {}},
        {"leaf count past the page", put(S::kLeaf2 + 12, 100)},
        {"superblock zeroed", [](std::string &f) { std::fill(f.begin(), f.begin() + 28, '\0'); }},
        {"root past the end", put(16, S::kEnd)},
        {"internal page scribbled", [](std::string &f) { std::fill(f.begin() + S::kLeftInner, f.begin() + S::kLeftInner + 40, '\x5a'); }},
        {"leaf links broken", [](std::string &f) { putLe32(f, S::kLeaf2 + 4, S::kLeaf2); putLe32(f, S::kLeaf3, 5000); }},
        {"file cut inside the last leaf", [](std::string &f) { f.resize(S::kLeaf4 + 10); }},
        {"leaves in a circle", [](std::string &f) { putLe32(f, S::kLeaf4 + 4, S::kLeaf1); putLe32(f, S::kLeaf1, S::kLeaf4); }},
        {"child points up to the root", put(S::kLeftInner + 8, S::kRoot)},
    };
    const Entries all = S::entries();
    const std::map<std::string, int32_t> original(all.begin(), all.end());
    // Which leaf holds which keys.
    const std::pair<int32_t, std::vector<std::string>> leaves[] = {
        {S::kLeaf1, {"apple", "apricot"}},
        {S::kLeaf2, {"banana", "blueberry", "cherry"}},
        {S::kLeaf3, {"date", "fig"}},
        {S::kLeaf4, {"grape", "kiwi", "lemon"}},
    };
    for (const auto &[name, patch] : rows) {
        SCOPED_TRACE(name);
        std::string file = sample;
        patch(file);
        fs::remove(path);
        writeFile(path, file);
        std::map<std::string, int32_t> got;
        const long given = bt_salvage(path.c_str(), S::kPageSize, [&](const uint8_t *k, int n, int32_t v) {
            got.emplace(std::string(reinterpret_cast<const char *>(k), size_t(n)), v);
        });
        EXPECT_GE(given, long(got.size()));
        EXPECT_EQ(readFile(path), file) << "salvage changed the file";
        for (const auto &[leaf, keys] : leaves) {
            const bool leafIntact = file.size() >= size_t(leaf + S::kPageSize)
                                 && file.compare(size_t(leaf), S::kPageSize, sample, size_t(leaf), S::kPageSize) == 0;
            if (!leafIntact)
                continue;
            for (const std::string &k : keys) {
                ASSERT_TRUE(got.count(k)) << k;
                EXPECT_EQ(got[k], original.at(k));
            }
        }
        for (const auto &[k, v] : got) {
            if (!original.count(k))
                ADD_FAILURE() << "invented key " << k;
        }
    }
    EXPECT_EQ(bt_salvage(dir.file("missing.bt").c_str(), 4096, [](const uint8_t *, int, int32_t) {}), -1);
    EXPECT_EQ(bt_salvage(dir.path().c_str(), 4096, [](const uint8_t *, int, int32_t) {}), -1);
}

} // namespace
} // namespace qm::test
