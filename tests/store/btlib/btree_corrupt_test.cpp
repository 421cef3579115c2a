// Damaged files: bytes patched at computed offsets of the hand-built sample
// tree must give "btree page is corrupt" or "invalid btree pointer" (or a
// refused open), never a crash, a hang or a read out of bounds.
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace qm::test {
namespace {

using S = SampleTree;

// Offsets inside a page of the sample tree.
constexpr size_t kLeft = 0, kRight = 4, kHigh = 8, kCount = 12, kKeyBytes = 16;
// Superblock fields.
constexpr size_t kMagic = 0, kPageSizeField = 4, kLevels = 8, kKeyType = 12, kRootField = 16, kFreeField = 20,
                 kEndField = 24;

// Where key end i of the page at `page` lies.
size_t keyEnd(const std::string &file, int32_t page, int i)
{
    // Keys start at byte 20 of a page and the table of key ends follows at the next multiple of 4
    // above their end. With 5 key bytes the keys fill 20 to 24 and the table starts at 24 + 4 =
    // 28; with 4 key bytes it starts at 28 too, leaving a gap. The key byte count is read from
    // file, so pass the undamaged sample.
    return size_t(page) + 24 + size_t(getLe32(file, size_t(page) + kKeyBytes) & ~3) + 4 * size_t(i);
}

// Where pointer i of the page at `page` lies.
size_t pointerAt(const std::string &file, int32_t page, int i)
{
    // The pointers follow the last key end directly, so pointer 0 lies where key end number kCount
    // would be. As this depends on the count in the page, damage to that field would move the
    // result.
    return keyEnd(file, page, getLe32(file, size_t(page) + kCount)) + 4 * size_t(i);
}

// Runs until an operation fails and gives its result and error code.
struct Outcome {
    int rc;
    int error;
};

// Stops at the first key that does not give 0 and keeps that result, so the error code belongs to
// the failing lookup and is not overwritten by a later one.
Outcome lookupAll(BTree *bt)
{
    for (const auto &[key, value] : S::entries()) {
        int rc = lookup(bt, key);
        if (rc != 0)
            return {rc, bt_error(bt)};
    }
    return {0, BT_OK};
}

Outcome walk(BTree *bt, int direction)
{
    if (bt_position(bt, direction == BT_NEXT ? BT_BEFORE_FIRST : BT_AFTER_LAST) != 0)
        return {-1, bt_error(bt)};
    // The sample holds far fewer entries than this, so reaching the limit means the links lead
    // round in a circle.
    for (int steps = 0; steps < 1000; ++steps) {
        Step s = step(bt, direction);
        // A step that returns the direction itself has run off that end of the tree, which is the
        // normal finish and becomes 0. Any other nonzero result is passed on as a failure.
        if (s.rc != 0)
            return {s.rc == direction ? 0 : s.rc, bt_error(bt)};
    }
    return {1, BT_OK}; // never ended: the test fails on it
}

// Stores keys that all go to the second leaf until it splits twice, so that
// pages are taken from the free list.
Outcome fill(BTree *bt)
{
    // Counting from 100 gives the keys bz100 to bz119, all of one length, so they arrive in
    // ascending order.
    for (int i = 0; i < 20; ++i) {
        if (store(bt, "bz" + std::to_string(100 + i), i) != 0)
            return {-1, bt_error(bt)};
    }
    return {0, BT_OK};
}

// Only the result and the code are compared; the problem text is not.
Outcome check(BTree *bt)
{
    std::string problem;
    int rc = bt_check(bt, &problem);
    return {rc, bt_error(bt)};
}

// One table row: patch changes the bytes before the file is opened, operation is what should run
// into the damage, and error is the code it must leave behind.
struct Damage {
    const char *name;
    std::function<void(std::string &)> patch;
    std::function<Outcome(BTree *)> operation;
    int error;
};

class Corruption : public ::testing::Test {
protected:
    // Writes the patched sample and opens it.
    BTreePtr openPatched(const std::function<void(std::string &)> &patch)
    {
        // A new copy of the sample for each call, so damage does not add up from one row to the
        // next.
        std::string file = S::bytes();
        patch(file);
        // A new file each time: truncating a written one makes the file
        // system flush it to disk, which costs more than the whole test.
        std::filesystem::remove(path_);
        writeFile(path_, file);
        return openTree(path_, 4096, BT_WRITETHROUGH, 2);
    }

    TempDir dir_;
    // Must stay below dir_: members are initialized in the order they are declared, and this one
    // calls into dir_.
    const std::string path_ = dir_.file("damaged.bt");
};

TEST_F(Corruption, TheUndamagedSamplePassesEveryOperation)
{
    // The control for the tables below: if an operation failed on the intact sample, its failure
    // on a damaged one would prove nothing. Each operation gets a newly opened tree because fill()
    // changes it. The walks take a direction and do not fit this list, so they follow on one
    // shared tree, which they only read.
    for (auto operation : {lookupAll, check, fill}) {
        BTreePtr bt = openPatched([](std::string &) {});
        ASSERT_TRUE(bt);
        Outcome o = operation(bt.get());
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(treeSound(bt.get()));
    }
    BTreePtr bt = openPatched([](std::string &) {});
    EXPECT_EQ(walk(bt.get(), BT_NEXT).rc, 0);
    EXPECT_EQ(walk(bt.get(), BT_PREV).rc, 0);
}

TEST_F(Corruption, DamagedPagesAndPointersAreReported)
{
    // The returned function outlives this call, so it has to capture the offset and the value by
    // copy.
    auto put = [](size_t at, int32_t value) { return [=](std::string &f) { putLe32(f, at, value); }; };
    auto walkForward = [](BTree *bt) { return walk(bt, BT_NEXT); };
    auto walkBackward = [](BTree *bt) { return walk(bt, BT_PREV); };
    // The offsets in the rows are worked out from this intact copy, before any patch is applied.
    const std::string sample = S::bytes();
    // Lookups meet damage in pages and child pointers, walks meet damage in leaf links, fill()
    // takes pages from the free list, and check() compares pages with each other. A pointer off a
    // page boundary, outside the file or at the superblock gives BT_EBADPTR; one that reaches a
    // page of the wrong kind gives BT_ECORRUPT. The field at kHigh also tells the kind of page,
    // with -1 for a leaf and -2 for a free page, so a bad negative value there counts as corrupt.
    const Damage rows[] = {
        {"leaf count past the page", put(S::kLeaf2 + kCount, 100), lookupAll, BT_ECORRUPT},
        {"negative count", put(S::kLeaf2 + kCount, -1), lookupAll, BT_ECORRUPT},
        {"negative key bytes", put(S::kLeaf2 + kKeyBytes, -4), lookupAll, BT_ECORRUPT},
        {"key bytes past the page", put(S::kLeaf2 + kKeyBytes, 120), lookupAll, BT_ECORRUPT},
        {"key end past the key bytes", put(keyEnd(sample, S::kLeaf2, 2), 40), lookupAll, BT_ECORRUPT},
        {"key ends falling", put(keyEnd(sample, S::kLeaf2, 1), 2), lookupAll, BT_ECORRUPT},
        {"empty first key", put(keyEnd(sample, S::kLeaf2, 0), 0), lookupAll, BT_ECORRUPT},
        {"key longer than the page size allows",
         [](std::string &f) {
             // One b and 42 times x make 43 bytes, one more than allowed.
             const std::string tooLong = "b" + std::string(42, 'x'); // the longest is 42
             // The rebuilt leaf keeps its proper neighbours and its leaf mark, so the length of
             // the key is the only thing wrong with it.
             f.replace(S::kLeaf2, S::kPageSize, pageBytes({S::kLeaf1, S::kLeaf3, -1, {{tooLong, 3}}}, S::kPageSize));
         },
         lookupAll, BT_ECORRUPT},
        {"root not on a page boundary", put(kRootField, 130), lookupAll, BT_EBADPTR},
        {"root past the end", put(kRootField, S::kEnd), lookupAll, BT_EBADPTR},
        {"root is the superblock", put(kRootField, 0), lookupAll, BT_EBADPTR},
        {"child outside the file", put(pointerAt(sample, S::kRoot, 0), 1 << 20), lookupAll, BT_EBADPTR},
        {"high pointer negative", put(S::kRoot + kHigh, -7), lookupAll, BT_ECORRUPT},
        {"child is the free page", put(S::kLeftInner + kHigh, S::kFree), lookupAll, BT_ECORRUPT},
        {"internal page marked as leaf", put(S::kLeftInner + kHigh, -1), lookupAll, BT_ECORRUPT},
        {"root marked free", put(S::kRoot + kHigh, -2), lookupAll, BT_ECORRUPT},
        {"levels one too many", put(kLevels, 4), lookupAll, BT_ECORRUPT},
        {"levels one too few", put(kLevels, 2), lookupAll, BT_ECORRUPT},
        {"internal page points up to the root", put(S::kLeftInner + kHigh, S::kRoot), lookupAll, BT_ECORRUPT},
        {"file cut short", [](std::string &f) { f.resize(S::kLeaf4 + 10); }, lookupAll, BT_ECORRUPT},
        {"leaf linked to itself", put(S::kLeaf2 + kRight, S::kLeaf2), walkForward, BT_ECORRUPT},
        {"leaf links disagree", put(S::kLeaf3 + kLeft, S::kLeaf1), walkBackward, BT_ECORRUPT},
        {"leaf link to an internal page", put(S::kLeaf1 + kRight, S::kLeftInner), walkForward, BT_ECORRUPT},
        {"leaves in a circle both ways",
         [](std::string &f) {
             // Both ends are patched so that the neighbours agree with each other. A check that
             // only compares left and right links would pass, so the walk has to notice the circle
             // in another way.
             putLe32(f, S::kLeaf4 + kRight, S::kLeaf1);
             putLe32(f, S::kLeaf1 + kLeft, S::kLeaf4);
         },
         walkForward, BT_ECORRUPT},
        {"leaf link outside the file", put(S::kLeaf4 + kRight, 5000), walkForward, BT_EBADPTR},
        {"free list head is a leaf", put(kFreeField, S::kLeaf1), fill, BT_ECORRUPT},
        {"free list head off a page boundary", put(kFreeField, 1000), fill, BT_EBADPTR},
        {"free page points to itself", put(S::kFree + kLeft, S::kFree), fill, BT_ECORRUPT},
        {"free list runs into the tree", put(S::kFree + kLeft, S::kLeaf3), check, BT_ECORRUPT},
        {"free list loops", put(S::kFree + kLeft, S::kFree), check, BT_ECORRUPT},
        {"keys out of order", [](std::string &f) { f[S::kLeaf2 + 20] = 'z'; }, check, BT_ECORRUPT},
        {"key outside its parent's bounds", [](std::string &f) { f[S::kLeaf3 + 20] = 'a'; }, check, BT_ECORRUPT},
        {"page in the tree twice", put(pointerAt(sample, S::kRightInner, 0), S::kLeaf2), check, BT_ECORRUPT},
        {"page lost", put(kFreeField, -1), check, BT_ECORRUPT},
    };
    for (const Damage &row : rows) {
        SCOPED_TRACE(row.name);
        BTreePtr bt = openPatched(row.patch);
        // The open must succeed even for rows that damage the root, level or free list fields of
        // the superblock. Those faults show only once an operation uses the field.
        ASSERT_TRUE(bt);
        Outcome o = row.operation(bt.get());
        // Exactly -1 is wanted: a walk that never ends gives 1 and must not pass as a reported
        // error.
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.error, row.error) << bt_errtext(bt.get(), row.name);
    }
}

TEST_F(Corruption, UnusableSuperblocksAreRefusedAtOpen)
{
    auto put = [](size_t at, int32_t value) { return [=](std::string &f) { putLe32(f, at, value); }; };
    // Each patch spoils one thing and leaves the rest of the superblock good, so a refusal can be
    // traced to that row. Some values sit right at a limit: 27 is one below the smallest page
    // size, and S::kEnd + 1 is one byte past a page boundary.
    const std::pair<const char *, std::function<void(std::string &)>> rows[] = {
        {"other magic", put(kMagic, 0x11A3C)},
        {"page size below 28", put(kPageSizeField, 27)},
        {"page size of a gigabyte", put(kPageSizeField, 1 << 30)},
        {"levels 0", put(kLevels, 0)},
        {"more levels than pages", put(kLevels, 9)},
        {"key type 5", put(kKeyType, 5)},
        {"end off a page boundary", put(kEndField, S::kEnd + 1)},
        {"end before the first tree page", put(kEndField, S::kPageSize)},
        {"superblock cut short", [](std::string &f) { f.resize(20); }},
    };
    for (const auto &[name, patch] : rows) {
        SCOPED_TRACE(name);
        // A refused open gives an empty BTreePtr, so there is no tree to ask for an error code.
        EXPECT_FALSE(openPatched(patch));
    }
}

// Random damage anywhere in the file, over many seeds: every operation may
// fail, none may crash or run away (the sanitizer builds watch the reads).
TEST_F(Corruption, RandomDamageNeverCrashes)
{
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a round number from a
    // failure message leads back to the same damage.
    constexpr uint32_t kSeed = 77;
    std::mt19937 rng(kSeed);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        BTreePtr bt = openPatched([&](std::string &f) {
            // Between one and six places are damaged in a round.
            const int flips = 1 + int(rng() % 6);
            for (int i = 0; i < flips; ++i) {
                size_t at = rng() % f.size();
                // About one time in four the whole byte is replaced, otherwise a single bit is
                // turned over, as in 0x04 ^ (1 << 1) = 0x06. Small changes tend to leave values
                // that still look plausible and get past the first checks.
                f[at] = rng() % 4 == 0 ? char(rng()) : char(f[at] ^ (1 << (rng() % 8)));
            }
        });
        // Damage that hits the superblock may rightly be refused at open, and the round ends
        // there.
        if (!bt)
            continue;
        ++opened;
        // The result is ignored on purpose, since either outcome is fine. The reading operations
        // come first, then fill() and the removals change the damaged tree, and check() looks at
        // what they leave.
        lookupAll(bt.get());
        EXPECT_NE(walk(bt.get(), BT_NEXT).rc, 1) << "round " << round << " walked forever";
        EXPECT_NE(walk(bt.get(), BT_PREV).rc, 1) << "round " << round << " walked forever";
        fill(bt.get());
        for (const auto &[key, value] : S::entries())
            remove(bt.get(), key);
        check(bt.get());
        // Whatever happened before, the last code must be one of the defined ones, which run from
        // BT_OK to BT_EARG.
        const int error = bt_error(bt.get());
        EXPECT_TRUE(error >= BT_OK && error <= BT_EARG);
    }
    // Guards against an empty test: if nearly all files were refused at open, the loop would pass
    // without having tried the operations.
    EXPECT_GT(opened, 100) << "seed " << kSeed;
}

} // namespace
} // namespace qm::test
