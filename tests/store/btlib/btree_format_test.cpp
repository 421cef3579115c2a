// The file format, byte for byte: files the library writes are compared
// with images laid out by the test, and files laid out by the test are read
// by the library.
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::test {
namespace {

constexpr int kPageSize = 128;

std::string entryKey(int i)
{
    return "entry-0" + std::to_string(i);
}

Entries entryRange(int from, int to)
{
    Entries out;
    for (int i = from; i <= to; ++i)
        out.emplace_back(entryKey(i), i);
    return out;
}

// Shows where two files first differ instead of dumping both.
::testing::AssertionResult sameBytes(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at << " (page " << at / kPageSize
                                         << ", offset " << at % kPageSize << ")";
}

class FileLayout : public ::testing::TestWithParam<int> {
protected:
    BTreePtr open() { return openTree(path_, kPageSize, GetParam(), 1); }

    TempDir dir_;
    const std::string path_ = dir_.file("layout.bt");
};

TEST_P(FileLayout, NewFileIsSuperblockAndEmptyLeafRoot)
{
    ASSERT_TRUE(open());
    const std::string expected = superblockPage({.pageSize = kPageSize, .root = 128, .end = 256}) +
                                 pageBytes({-1, -1, -1, {}}, kPageSize);
    EXPECT_TRUE(sameBytes(readFile(path_), expected));
}

// Eight-byte keys in 128-byte pages: six fit a page, a seventh that is not
// the last key splits it after key 3 (8 * 4 + 8 * 3 + 24 = 80 passes half
// the page, 64); a seventh after every key of the last leaf splits it just
// before the new key, which goes to the upper page alone.
TEST_P(FileLayout, SplitsFreesAndReusesPagesAsLaidOut)
{
    {
        BTreePtr bt = open();
        for (int i : {0, 1, 2, 4, 5, 6, 3})
            ASSERT_EQ(store(bt.get(), entryKey(i), i), 0);
    }
    // The lower half went to a new page (256), the upper half stayed (128),
    // a new root (384) holds the separator.
    std::string expected = superblockPage({.pageSize = kPageSize, .levels = 2, .root = 384, .end = 512}) +
                           pageBytes({256, -1, -1, entryRange(4, 6)}, kPageSize) +
                           pageBytes({-1, 128, -1, entryRange(0, 3)}, kPageSize) +
                           pageBytes({-1, -1, 128, {{entryKey(3), 256}}}, kPageSize);
    ASSERT_TRUE(sameBytes(readFile(path_), expected)) << "after the root split";

    {
        BTreePtr bt = open();
        for (int i = 4; i <= 6; ++i)
            ASSERT_EQ(remove(bt.get(), entryKey(i)), 0);
    }
    // The emptied leaf is free; the root lost its high child, so its last
    // key's child became the high pointer and it has no keys left.
    expected = superblockPage({.pageSize = kPageSize, .levels = 2, .root = 384, .freeList = 128, .end = 512}) +
               pageBytes({-1, -1, -2, {}}, kPageSize) + pageBytes({-1, -1, -1, entryRange(0, 3)}, kPageSize) +
               pageBytes({-1, -1, 256, {}}, kPageSize);
    ASSERT_TRUE(sameBytes(readFile(path_), expected)) << "after emptying a leaf";

    {
        BTreePtr bt = open();
        for (int i = 7; i <= 9; ++i)
            ASSERT_EQ(store(bt.get(), entryKey(i), i), 0);
        ASSERT_EQ(bt_putlabel(bt.get(), "label", 5), 0);
    }
    // Key 9 was an append: the next split took the free page for the six
    // old keys and left key 9 alone in the upper page, under separator 8.
    Entries lower = entryRange(0, 3);
    for (const auto &entry : entryRange(7, 8))
        lower.push_back(entry);
    expected = superblockPage({.pageSize = kPageSize, .levels = 2, .root = 384, .end = 512, .label = "label"}) +
               pageBytes({-1, 256, -1, lower}, kPageSize) + pageBytes({128, -1, -1, entryRange(9, 9)}, kPageSize) +
               pageBytes({-1, -1, 256, {{entryKey(8), 128}}}, kPageSize);
    EXPECT_TRUE(sameBytes(readFile(path_), expected)) << "after reusing the free page";
}

INSTANTIATE_TEST_SUITE_P(CacheModes, FileLayout, ::testing::Values(BT_WRITETHROUGH, BT_WRITEBACK, BT_NOCACHE),
                         [](const auto &info) {
                             return std::string(info.param == BT_WRITEBACK    ? "WriteBack"
                                                : info.param == BT_NOCACHE ? "NoCache"
                                                                           : "WriteThrough");
                         });

TEST(HandBuiltFile, IsReadAndExtended)
{
    TempDir dir;
    const std::string path = dir.file("hand.bt");
    writeFile(path, SampleTree::bytes());
    BTreePtr bt = openTree(path, 4096, BT_WRITETHROUGH, 2);
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt_maxkey(bt.get()), (SampleTree::kPageSize - 36) / 2 - 4) << "page size from the file";
    EXPECT_TRUE(treeSound(bt.get()));
    const Entries all = SampleTree::entries();
    for (const auto &[key, value] : all) {
        int32_t got = 0;
        EXPECT_EQ(lookup(bt.get(), key, &got), 0) << key;
        EXPECT_EQ(got, value) << key;
    }
    EXPECT_EQ(lookup(bt.get(), "coconut"), 1);
    EXPECT_EQ(step(bt.get(), BT_NEXT).key, "date");
    EXPECT_EQ(scan(bt.get(), BT_NEXT), all);
    EXPECT_EQ(scan(bt.get(), BT_PREV), Entries(all.rbegin(), all.rend()));
    char label[SampleTree::kPageSize - 29];
    ASSERT_EQ(bt_getlabel(bt.get(), label, int(sizeof label)), 0);
    EXPECT_STREQ(label, "hand made");

    // Enough keys after "banana" to split its leaf: the free page is reused.
    for (const char *key : {"bilberry", "blackberry", "boysenberry", "breadfruit"})
        ASSERT_EQ(store(bt.get(), key, 0), 0) << key;
    bt.reset();
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size(), size_t(SampleTree::kEnd));
    EXPECT_EQ(getLe32(bytes, 20), -1) << "free list used up";
    bt = openTree(path);
    EXPECT_TRUE(treeSound(bt.get()));
    EXPECT_EQ(scan(bt.get()).size(), all.size() + 4);
}

TEST(HandBuiltFile, PageFullToTheLastByteStillSplits)
{
    // A leaf this library never builds: 3 keys, 16 key bytes, exactly 64
    // bytes used of 64. The usual split point after the first key would
    // leave 65 bytes for the upper page.
    TempDir dir;
    const std::string path = dir.file("full.bt");
    writeFile(path, superblockPage({.pageSize = 64, .root = 64, .end = 128}) +
                        pageBytes({-1, -1, -1, {{"aaaaaaaaa", 1}, {"bbbb", 2}, {"ccc", 3}}}, 64));
    BTreePtr bt = openTree(path);
    ASSERT_TRUE(bt);
    ASSERT_EQ(store(bt.get(), "dddddddddd", 4), 0) << bt_errtext(bt.get(), "store");
    EXPECT_TRUE(treeSound(bt.get()));
    EXPECT_EQ(scan(bt.get()), (Entries{{"aaaaaaaaa", 1}, {"bbbb", 2}, {"ccc", 3}, {"dddddddddd", 4}}));
}

} // namespace
} // namespace qm::test
