// A long random mix of operations checked step by step against std::map,
// then the file checked again after reopening it in each cache mode; and a
// table of insert orders (random, ascending, descending, ascending with
// keys out of order, a load's order) checked the same way, with removals and
// re-inserts into the pages those orders filled.
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qm::test {
namespace {

constexpr uint32_t kSeed = 20240517;
constexpr int kPageSize = 512; // small pages: many splits, many levels
constexpr int kCheckEvery = 10000;

struct Mode {
    const char *name;
    int cacheMode;
    int cacheSize;
    int operations;
};

class RandomOps : public ::testing::TestWithParam<Mode> {
protected:
    // Keys from a pool of a few thousand, with shared prefixes and a few of
    // half the longest length, so that pages split on long keys too. (Keys
    // of the longest length make the tree tall and slow; their own test is
    // in btree_edge_test.cpp.)
    std::string randomKey(std::mt19937 &rng, int maxKey)
    {
        // One draw per statement: the order of draws must not depend on the
        // compiler's order of evaluating arguments.
        const int shape = int(rng() % 1000);
        std::string key = "k" + std::to_string(rng() % 4000);
        if (shape < 105) {
            const size_t length = shape < 100 ? rng() % 40 : size_t(maxKey / 2) - rng() % 8;
            const char fill = char((shape < 100 ? 'a' : 'x') + rng() % 3);
            key.resize(shape < 100 ? key.size() + length : length, fill);
        }
        return key;
    }

    void expectSameAsMap(BTree *bt, const std::map<std::string, int32_t> &model)
    {
        Entries expected(model.begin(), model.end());
        EXPECT_EQ(scan(bt, BT_NEXT), expected);
        Entries backwards(expected.rbegin(), expected.rend());
        EXPECT_EQ(scan(bt, BT_PREV), backwards);
    }
};

TEST_P(RandomOps, AgreeWithMapAndSurviveReopening)
{
    const Mode mode = GetParam();
    std::cout << "random operations: seed " << kSeed << ", mode " << mode.name << "\n";
    TempDir dir;
    const std::string path = dir.file("random.bt");
    std::mt19937 rng(kSeed);
    std::map<std::string, int32_t> model;
    {
        BTreePtr bt = openTree(path, kPageSize, mode.cacheMode, mode.cacheSize);
        ASSERT_TRUE(bt);
        const int maxKey = bt_maxkey(bt.get());
        for (int op = 0; op < mode.operations; ++op) {
            // The first half grows the tree, the second shrinks it, so that
            // pages are freed and their space reused.
            const bool growing = op < mode.operations / 2;
            const int kind = int(rng() % 100);
            const std::string key = randomKey(rng, maxKey);
            const int32_t value = int32_t(rng());
            auto found = model.find(key);
            // Streamed into failures only, so it costs nothing otherwise.
            auto at = [&] { return "operation " + std::to_string(op) + " key " + key.substr(0, 30); };
            if (kind < (growing ? 45 : 20)) {
                int rc = store(bt.get(), key, value);
                if (found == model.end()) {
                    ASSERT_EQ(rc, 0) << at() << bt_errtext(bt.get(), "store");
                    model.emplace(key, value);
                } else {
                    ASSERT_EQ(rc, -1) << at();
                    ASSERT_EQ(bt_error(bt.get()), BT_EDUPKEY) << at();
                }
            } else if (kind < (growing ? 55 : 30)) {
                ASSERT_EQ(store(bt.get(), key, value, true), 0) << at() << bt_errtext(bt.get(), "replace");
                model[key] = value;
            } else if (kind < (growing ? 70 : 75)) {
                ASSERT_EQ(remove(bt.get(), key), found == model.end() ? 1 : 0)
                    << at() << bt_errtext(bt.get(), "remove");
                if (found != model.end())
                    model.erase(found);
            } else if (kind < 90) {
                int32_t got = 0;
                ASSERT_EQ(lookup(bt.get(), key, &got), found == model.end() ? 1 : 0) << at();
                if (found != model.end()) {
                    ASSERT_EQ(got, found->second) << at();
                }
            } else {
                // From a lookup's cursor a few steps either way.
                const bool forward = kind % 2 == 0;
                lookup(bt.get(), key);
                auto next = model.upper_bound(key);
                auto previous = model.lower_bound(key);
                for (int s = 0; s < 3; ++s) {
                    Step got = step(bt.get(), forward ? BT_NEXT : BT_PREV);
                    if (forward) {
                        if (next == model.end()) {
                            ASSERT_EQ(got.rc, BT_NEXT) << at();
                            break;
                        }
                        ASSERT_EQ(got.rc, 0) << at();
                        ASSERT_EQ(got.key, next->first) << at();
                        ASSERT_EQ(got.value, next->second) << at();
                        ++next;
                    } else {
                        if (previous == model.begin()) {
                            ASSERT_EQ(got.rc, BT_PREV) << at();
                            break;
                        }
                        --previous;
                        ASSERT_EQ(got.rc, 0) << at();
                        ASSERT_EQ(got.key, previous->first) << at();
                        ASSERT_EQ(got.value, previous->second) << at();
                    }
                }
            }
            if ((op + 1) % kCheckEvery == 0) {
                ASSERT_TRUE(treeSound(bt.get())) << "after operation " << op;
            }
        }
        ASSERT_TRUE(treeSound(bt.get()));
        ASSERT_EQ(bt_shut(bt.release()), 0);
    }
    for (int reopenMode : {BT_WRITETHROUGH, BT_WRITEBACK}) {
        SCOPED_TRACE(reopenMode == BT_WRITETHROUGH ? "reopened write-through" : "reopened write-back");
        BTreePtr bt = openTree(path, kPageSize, reopenMode, 2);
        ASSERT_TRUE(bt);
        ASSERT_TRUE(treeSound(bt.get()));
        expectSameAsMap(bt.get(), model);
        for (const auto &[key, value] : model) {
            int32_t got = 0;
            EXPECT_EQ(lookup(bt.get(), key, &got), 0) << key;
            EXPECT_EQ(got, value) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CacheModes, RandomOps,
                         // Write-back with few buffers is the harder case for
                         // the cache (every descent evicts changed pages).
                         ::testing::Values(Mode{"write-back", BT_WRITEBACK, 6, 100000},
                                           Mode{"write-through", BT_WRITETHROUGH, 32, 25000}),
                         [](const auto &info) {
                             return std::string(info.param.cacheMode == BT_WRITEBACK ? "WriteBack" : "WriteThrough");
                         });


// --- insert orders ---

// Keys of varied length (about 10 to 40 bytes) numbered so that their byte
// order is the order of i.
std::string orderedKey(int i)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", i);
    return "k" + std::string(digits) + std::string(size_t(i * 7 % 31), char('a' + i % 26));
}

// The order a load meets the message database's keys: files in byte order
// of their paths, ordinals ascending within a file (written in decimal, so
// "p:10:" sorts between "p:1:" and "p:2:").
std::vector<std::string> loadOrder(int count, std::mt19937 &rng)
{
    std::vector<std::string> keys;
    for (int file = 0; int(keys.size()) < count; ++file) {
        char path[32];
        std::snprintf(path, sizeof path, "/mail/%05d", file);
        const int messages = 1 + int(rng() % 120);
        for (int o = 1; o <= messages && int(keys.size()) < count; ++o)
            keys.push_back(std::string(path) + ":" + std::to_string(o) + ":2024" + std::to_string(1000 + o % 300));
    }
    return keys;
}

struct Order {
    const char *name;
    std::vector<std::string> (*keys)(int count, std::mt19937 &rng);
};

const Order kOrders[] = {
    {"Random",
     [](int count, std::mt19937 &rng) {
         std::vector<std::string> keys;
         for (int i = 0; i < count; ++i)
             keys.push_back(orderedKey(i));
         std::shuffle(keys.begin(), keys.end(), rng);
         return keys;
     }},
    {"Ascending",
     [](int count, std::mt19937 &) {
         std::vector<std::string> keys;
         for (int i = 0; i < count; ++i)
             keys.push_back(orderedKey(i));
         return keys;
     }},
    {"Descending",
     [](int count, std::mt19937 &) {
         std::vector<std::string> keys;
         for (int i = count - 1; i >= 0; --i)
             keys.push_back(orderedKey(i));
         return keys;
     }},
    // Ascending, but about one key in eight swapped with one up to 50
    // places later, and one in fifty with any other key.
    {"AscendingWithKeysOutOfOrder",
     [](int count, std::mt19937 &rng) {
         std::vector<std::string> keys;
         for (int i = 0; i < count; ++i)
             keys.push_back(orderedKey(i));
         for (int i = 0; i < count; ++i) {
             const int draw = int(rng() % 100);
             const int near = std::min(count - 1, i + 1 + int(rng() % 50));
             const int anywhere = int(rng() % uint32_t(count));
             if (draw < 12)
                 std::swap(keys[size_t(i)], keys[size_t(near)]);
             else if (draw < 14)
                 std::swap(keys[size_t(i)], keys[size_t(anywhere)]);
         }
         return keys;
     }},
    {"LoadOrder", loadOrder},
};

class InsertOrders : public ::testing::TestWithParam<Order> {};

// Every key stored in the order of the row, then every third removed and
// stored again, with other values; the tree agrees with std::map and passes
// the integrity checker after each step and after reopening.
TEST_P(InsertOrders, AgreeWithMapAndPassTheChecker)
{
    constexpr int kKeys = 6000;
    const Order order = GetParam();
    TempDir dir;
    const std::string path = dir.file("order.bt");
    std::mt19937 rng(kSeed);
    const std::vector<std::string> keys = order.keys(kKeys, rng);
    std::map<std::string, int32_t> model;
    auto expectSame = [&](BTree *bt) {
        Entries expected(model.begin(), model.end());
        EXPECT_EQ(scan(bt, BT_NEXT), expected);
        EXPECT_EQ(scan(bt, BT_PREV), Entries(expected.rbegin(), expected.rend()));
    };
    {
        BTreePtr bt = openTree(path, kPageSize, BT_WRITEBACK, 6);
        ASSERT_TRUE(bt);
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(store(bt.get(), keys[i], int32_t(i)), 0) << keys[i] << bt_errtext(bt.get(), "store");
            model.emplace(keys[i], int32_t(i));
        }
        ASSERT_EQ(model.size(), keys.size()) << "the order repeats a key";
        ASSERT_TRUE(treeSound(bt.get())) << "after the inserts";
        expectSame(bt.get());

        for (size_t i = 0; i < keys.size(); i += 3) {
            ASSERT_EQ(remove(bt.get(), keys[i]), 0) << keys[i] << bt_errtext(bt.get(), "remove");
            model.erase(keys[i]);
        }
        ASSERT_TRUE(treeSound(bt.get())) << "after the removals";
        expectSame(bt.get());

        for (size_t i = 0; i < keys.size(); i += 3) {
            ASSERT_EQ(store(bt.get(), keys[i], -int32_t(i)), 0) << keys[i] << bt_errtext(bt.get(), "store");
            model.emplace(keys[i], -int32_t(i));
        }
        ASSERT_TRUE(treeSound(bt.get())) << "after the re-inserts";
        expectSame(bt.get());
        ASSERT_EQ(bt_shut(bt.release()), 0);
    }
    BTreePtr bt = openTree(path, kPageSize, BT_WRITETHROUGH, 2);
    ASSERT_TRUE(bt);
    ASSERT_TRUE(treeSound(bt.get())) << "after reopening";
    expectSame(bt.get());
    for (const auto &[key, value] : model) {
        int32_t got = 0;
        EXPECT_EQ(lookup(bt.get(), key, &got), 0) << key;
        EXPECT_EQ(got, value) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, InsertOrders, ::testing::ValuesIn(kOrders),
                         [](const auto &info) { return std::string(info.param.name); });

// Keys of one length stored in ascending order leave every leaf but the last
// as full as the insert rule allows, and the pages above them nearly so. A
// page with n keys of length L takes another while (n + 1) * (L + 8) + 24 is
// below the page size; so a full leaf holds f = (page size - 25) / (L + 8)
// keys, and an internal page built by appends f - 1 keys and its high child.
struct Fill {
    int pageSize;
    int keyLength;
    int keys;
};

class AscendingFill : public ::testing::TestWithParam<Fill> {};

TEST_P(AscendingFill, LeavesFullPagesBehind)
{
    const Fill fill = GetParam();
    TempDir dir;
    const std::string path = dir.file("ascending.bt");
    {
        BTreePtr bt = openTree(path, fill.pageSize, BT_WRITEBACK, 6);
        ASSERT_TRUE(bt);
        for (int i = 0; i < fill.keys; ++i) {
            std::string key = std::to_string(i);
            key.insert(0, size_t(fill.keyLength) - key.size(), '0');
            ASSERT_EQ(store(bt.get(), key, i), 0) << bt_errtext(bt.get(), "store");
        }
        ASSERT_TRUE(treeSound(bt.get()));
        ASSERT_EQ(bt_shut(bt.release()), 0);
    }
    const int perPage = (fill.pageSize - 25) / (fill.keyLength + 8);
    int64_t bound = (fill.keys + perPage - 1) / perPage;
    const int64_t leafBound = bound;
    int64_t pagesBound = bound;
    while (bound > 1) {
        bound = (bound + perPage - 1) / perPage + (bound > perPage ? 1 : 0);
        pagesBound += bound;
    }

    const std::string file = readFile(path);
    int64_t leaves = 0;
    int64_t pages = 0;
    for (size_t at = size_t(fill.pageSize); at + 12 <= file.size(); at += size_t(fill.pageSize)) {
        ++pages;
        if (getLe32(file, at + 8) == -1)
            ++leaves;
    }
    EXPECT_LE(leaves, leafBound) << "leaves of " << perPage << " keys";
    EXPECT_LE(pages, pagesBound);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AscendingFill,
                         ::testing::Values(Fill{512, 24, 3000}, Fill{4096, 57, 20000}, Fill{16384, 60, 30000}),
                         [](const auto &info) {
                             return std::to_string(info.param.pageSize) + "x" +
                                    std::to_string(info.param.keyLength);
                         });

} // namespace
} // namespace qm::test
