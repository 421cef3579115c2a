// A long random mix of operations checked step by step against std::map,
// then the file checked again after reopening it in each cache mode.
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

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

} // namespace
} // namespace qm::test
