// The library's contracts at their edges: key lengths, duplicates, emptying
// and refilling the tree, the cursor, labels, options, key types, error
// texts and the handle's lock.
#include "store/btlib/btree.h"
#include "store/btlib/btree_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace qm::test {
namespace {

// Each test gets a new fixture, hence its own directory and its own file. A test may call open()
// repeatedly on that one path, either to close and reopen the tree or to hold two handles on the
// same file.
class BTreeTest : public ::testing::Test {
protected:
    // The page size counts only when the file is created; an existing file keeps the one it has,
    // as the Options test checks.
    BTreePtr open(int pageSize = 4096, int cacheMode = BT_WRITETHROUGH, int cacheSize = 4)
    {
        return openTree(path_, pageSize, cacheMode, cacheSize);
    }
    // Reads the file itself, not a handle's copy of the superblock, so callers close the tree
    // first to see its final state.
    int32_t superblockField(int offset) { return getLe32(readFile(path_), size_t(offset)); }

    // Must stay declared before path_, whose initializer calls dir_.file(); members are
    // initialized in declaration order.
    TempDir dir_;
    const std::string path_ = dir_.file("edge.bt");
};

// Zero padding makes byte order agree with numeric order: 42 becomes "key000042", while unpadded
// "key10" would sort before "key9". A number wider than the padding is kept whole.
std::string numbered(int i, int width = 6)
{
    std::string digits = std::to_string(i);
    // The max() stops a negative pad count from turning into a huge size_t.
    return "key" + std::string(size_t(std::max(0, width - int(digits.size()))), '0') + digits;
}

TEST_F(BTreeTest, KeyLengthLimits)
{
    BTreePtr bt = open(16384);
    ASSERT_TRUE(bt);
    const int longest = bt_maxkey(bt.get());
    // Follows from the page size: (16384 - 36) / 2 - 4 = 8170.
    ASSERT_EQ(longest, 8170);
    struct Row {
        const char *name;
        int length;
        int storeResult;
        int error;
    };
    const Row rows[] = {
        {"longest", longest, 0, BT_OK},
        {"one byte too long", longest + 1, -1, BT_EKEYTOOBIG},
        {"one byte", 1, 0, BT_OK},
        {"empty", 0, -1, BT_EZEROKEY},
        {"negative", -1, -1, BT_EZEROKEY},
    };
    // One byte longer than the limit, so that the row which is one too long still points at real
    // memory.
    const std::string bytes(size_t(longest + 1), 'q');
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bt_store(bt.get(), bytes.data(), row.length, 7, 0), row.storeResult);
        int32_t value = 0;
        if (row.storeResult == 0) {
            EXPECT_EQ(bt_lookup(bt.get(), bytes.data(), row.length, &value), 0);
            EXPECT_EQ(value, 7);
        } else {
            EXPECT_EQ(bt_error(bt.get()), row.error);
            // A bad key length is an error, -1, also for lookup and remove; it must not be
            // reported as 1, the answer for a key that is absent.
            EXPECT_EQ(bt_lookup(bt.get(), bytes.data(), row.length, &value), -1);
            EXPECT_EQ(bt_error(bt.get()), row.error);
            EXPECT_EQ(bt_remove(bt.get(), bytes.data(), row.length), -1);
            EXPECT_EQ(bt_error(bt.get()), row.error);
        }
    }
    // The refused stores must not have left anything half done in the tree.
    EXPECT_TRUE(treeSound(bt.get()));
}

TEST_F(BTreeTest, DuplicateWithoutReplaceKeepsTheValue)
{
    BTreePtr bt = open();
    ASSERT_EQ(store(bt.get(), "C:\\mail\\list.dig:3:19990503", 19990503), 0);
    EXPECT_EQ(store(bt.get(), "C:\\mail\\list.dig:3:19990503", 1), -1);
    EXPECT_EQ(bt_errtext(bt.get(), nullptr), "duplicate btree key\n");
    int32_t value = 0;
    // The refused store passed 1, so reading the first value back shows that it wrote nothing.
    ASSERT_EQ(lookup(bt.get(), "C:\\mail\\list.dig:3:19990503", &value), 0);
    EXPECT_EQ(value, 19990503);
    // The last argument asks for replacement. The OR sets bit 28 above the smaller number, giving
    // 288675557, so a value that uses high bits is checked too.
    ASSERT_EQ(store(bt.get(), "C:\\mail\\list.dig:3:19990503", 0x10000000 | 20240101, true), 0);
    ASSERT_EQ(lookup(bt.get(), "C:\\mail\\list.dig:3:19990503", &value), 0);
    EXPECT_EQ(value, 0x10000000 | 20240101);
}

TEST_F(BTreeTest, RemovingEverythingLeavesOneEmptyLeafAndFreedPagesAreReused)
{
    // A 256-byte leaf holds at most 13 of these 9-byte keys (24 + 13 * 17 = 245), so 3000 keys
    // need at least 231 leaves, more than one root page can point to.
    constexpr int kKeys = 3000;
    {
        BTreePtr bt = open(256);
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(store(bt.get(), numbered(i), i), 0);
        ASSERT_TRUE(treeSound(bt.get()));
    }
    // Taken once the handle is closed; this is the size that the refill at the end must reach
    // again without passing it.
    const auto fullSize = std::filesystem::file_size(path_);
    EXPECT_GE(superblockField(8), 3) << "levels after filling";
    {
        BTreePtr bt = open(256);
        // Odd keys go first, from the top down, then even keys from the bottom up. Leaves are
        // thinned before they are emptied, and pages come free from both directions.
        for (int i = kKeys - 1; i >= 0; i -= 2)
            ASSERT_EQ(remove(bt.get(), numbered(i)), 0);
        for (int i = 0; i < kKeys; i += 2)
            ASSERT_EQ(remove(bt.get(), numbered(i)), 0);
        // Removing an absent key gives 1, not the error code -1, and must also work on a tree that
        // is already empty.
        EXPECT_EQ(remove(bt.get(), numbered(0)), 1);
        ASSERT_TRUE(treeSound(bt.get()));
        EXPECT_TRUE(scan(bt.get()).empty());
    }
    const std::string bytes = readFile(path_);
    EXPECT_EQ(getLe32(bytes, 8), 1) << "levels";
    // The root is stored as a byte offset into the file, so the fields of its page are read at
    // root plus their offset within the page.
    const int32_t root = getLe32(bytes, 16);
    EXPECT_EQ(getLe32(bytes, size_t(root) + 8), -1) << "root is a leaf";
    EXPECT_EQ(getLe32(bytes, size_t(root) + 12), 0) << "root is empty";
    // -1 would mean an empty free list. The emptied pages have to hang here for the refill to find
    // them.
    EXPECT_NE(getLe32(bytes, 20), -1) << "free list";
    {
        BTreePtr bt = open(256);
        // The same keys in the same order need as many pages as the first filling did, so equal
        // file sizes mean that the file did not grow. The negated values tell the new entries from
        // the old.
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(store(bt.get(), numbered(i), -i), 0);
        ASSERT_TRUE(treeSound(bt.get()));
    }
    EXPECT_EQ(std::filesystem::file_size(path_), fullSize) << "the refill took only freed pages";
}

TEST_F(BTreeTest, StepsGiveKeysInUnsignedByteOrderThenTheDirection)
{
    BTreePtr bt = open(128); // a few keys per page: steps cross many leaves
    // "\x80" and "\xff\xff" are negative where char is signed and would then sort before the
    // letters. "a", "a\x01" and "aa" check that a prefix comes before its extensions.
    std::vector<std::string> keys = {"b", "a", "ab", "\x80", "a\x01", "zz", "\xff\xff", "aa", "B", "0"};
    // 7 and 40 share no factor, so i * 7 % 40 yields each number from 0 to 39 once, in scattered
    // order: 0, 7, 14, 21, 28, 35, 2 and so on.
    for (int i = 0; i < 40; ++i)
        keys.push_back(numbered(i * 7 % 40, 2));
    // The value is the key's index in keys, which lets the walk below check that each key still
    // carries its own value.
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(store(bt.get(), keys[i], int32_t(i)), 0);
    std::vector<std::string> sorted = keys;
    // The cast to uint8_t matters: plain char may be signed, and the expected order would then
    // differ from the tree's.
    std::sort(sorted.begin(), sorted.end(), [](const std::string &x, const std::string &y) {
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char p, char q) { return uint8_t(p) < uint8_t(q); });
    });
    // A new handle has no cursor yet, so its first BT_NEXT has to start at the smallest key.
    BTreePtr fresh = open(128);
    bt.reset();
    for (const std::string &key : sorted) {
        Step s = step(fresh.get(), BT_NEXT);
        ASSERT_EQ(s.rc, 0);
        EXPECT_EQ(s.key, key);
        EXPECT_EQ(s.value, int32_t(std::find(keys.begin(), keys.end(), key) - keys.begin()));
    }
    // Both start at -1 so that the zeros expected below can only come from bt_step.
    int length = -1;
    int32_t value = -1;
    char buffer[8];
    // Running off the end is not an error: the result is the direction itself, with length and
    // value set to zero.
    EXPECT_EQ(bt_step(fresh.get(), BT_NEXT, buffer, 8, &length, &value), BT_NEXT);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(step(fresh.get(), BT_NEXT).rc, BT_NEXT) << "stays past the end";
    // And all the way back from there, without placing the cursor again.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        EXPECT_EQ(step(fresh.get(), BT_PREV).key, *it);
    EXPECT_EQ(step(fresh.get(), BT_PREV).rc, BT_PREV);

    // Without a cursor BT_PREV starts at the largest key, the mirror image of the forward walk.
    BTreePtr backwards = open(128);
    fresh.reset();
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        EXPECT_EQ(step(backwards.get(), BT_PREV).key, *it);
    EXPECT_EQ(step(backwards.get(), BT_PREV).rc, BT_PREV);
    // Past the front the cursor lies before the first key, so turning round yields that key and
    // does not skip it.
    EXPECT_EQ(step(backwards.get(), BT_NEXT).key, sorted.front());
}

TEST_F(BTreeTest, CursorAfterLookup)
{
    // Keys 0, 10, 20, ... across many leaves; every gap between two of them
    // is looked up, so gaps at the start of a leaf are covered too.
    BTreePtr bt = open(128);
    // At most six of these keys fit a 128-byte leaf (24 + 6 * 17 = 126), so 60 keys need at least
    // ten leaves.
    constexpr int kKeys = 60;
    for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(store(bt.get(), numbered(10 * i), i), 0);
    for (int i = 0; i < kKeys; ++i) {
        SCOPED_TRACE("key " + std::to_string(10 * i));
        ASSERT_EQ(lookup(bt.get(), numbered(10 * i)), 0);
        Step next = step(bt.get(), BT_NEXT);
        if (i + 1 < kKeys)
            EXPECT_EQ(next.key, numbered(10 * (i + 1)));
        else
            EXPECT_EQ(next.rc, BT_NEXT);

        // The step above moved the cursor, so it is placed again before the other direction is
        // tried.
        ASSERT_EQ(lookup(bt.get(), numbered(10 * i)), 0);
        Step previous = step(bt.get(), BT_PREV);
        if (i > 0)
            EXPECT_EQ(previous.key, numbered(10 * (i - 1)));
        else
            EXPECT_EQ(previous.rc, BT_PREV);

        // Not found: the cursor is in the gap where the key would be.
        ASSERT_EQ(lookup(bt.get(), numbered(10 * i + 5)), 1);
        // From the gap at 25, BT_NEXT gives 30. The last gap, 595, has no key above it, so there
        // the step reports the end.
        next = step(bt.get(), BT_NEXT);
        if (i + 1 < kKeys)
            EXPECT_EQ(next.key, numbered(10 * (i + 1)));
        else
            EXPECT_EQ(next.rc, BT_NEXT);
        ASSERT_EQ(lookup(bt.get(), numbered(10 * i + 5)), 1);
        // Gives the key just below the gap, 20 for 25, whereas a step back from a found 20 gives
        // 10. No end case is needed, because each gap looked up has a key below it.
        EXPECT_EQ(step(bt.get(), BT_PREV).key, numbered(10 * i));
    }
}

TEST_F(BTreeTest, StoreAndRemoveClearTheCursor)
{
    BTreePtr bt = open();
    for (const char *key : {"a", "b", "c", "d"})
        ASSERT_EQ(store(bt.get(), key, 0), 0);
    ASSERT_EQ(lookup(bt.get(), "c"), 0);
    ASSERT_EQ(store(bt.get(), "e", 0), 0);
    // A cursor still on "c" would give "d"; "a" shows that the walk starts again from the front.
    EXPECT_EQ(step(bt.get(), BT_NEXT).key, "a");
    ASSERT_EQ(lookup(bt.get(), "c"), 0);
    ASSERT_EQ(remove(bt.get(), "e"), 0);
    // A cursor still on "c" would give "b". With none, BT_PREV starts at the end, which is "d" now
    // that "e" is gone.
    EXPECT_EQ(step(bt.get(), BT_PREV).key, "d");
}

TEST_F(BTreeTest, StepIntoTooSmallBufferKeepsTheCursor)
{
    BTreePtr bt = open();
    ASSERT_EQ(store(bt.get(), "short", 1), 0);
    ASSERT_EQ(store(bt.get(), "much longer key", 2), 0);
    // "much longer key" sorts before "short", so the cursor now stands just before the key that
    // will not fit.
    ASSERT_EQ(step(bt.get(), BT_NEXT).key, "much longer key");
    char small[4];
    int length = 0;
    int32_t value = 0;
    EXPECT_EQ(bt_step(bt.get(), BT_NEXT, small, int(sizeof small), &length, &value), -1);
    EXPECT_EQ(bt_error(bt.get()), BT_ESMALLBUF);
    // The length is filled in even though the step fails, so a caller can learn the size it needs
    // and try again.
    EXPECT_EQ(length, 5);
    // Getting "short" here shows that the failed step did not move the cursor; otherwise this step
    // would report the end.
    Step retry = step(bt.get(), BT_NEXT);
    EXPECT_EQ(retry.key, "short");
    EXPECT_EQ(retry.value, 1);
}

TEST_F(BTreeTest, Labels)
{
    const std::string first = "quillmere message database";
    {
        // BT_OPT_LABEL takes two arguments, a pointer and a length, where the other options here
        // take one.
        BTreePtr bt(bt_optopen(path_.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, 256, BT_OPT_LABEL,
                               first.c_str(), int(first.size()), 0));
        ASSERT_TRUE(bt);
        const int capacity = bt_labelcapacity(bt.get());
        // The label starts at offset 28 and one byte stays reserved for the closing zero: 28 + 227
        // + 1 = 256.
        ASSERT_EQ(capacity, 256 - 29);
        // Filled with 'x' so that the zero ending the string below must have been written by
        // bt_getlabel.
        std::vector<char> buffer(size_t(capacity), 'x');
        ASSERT_EQ(bt_getlabel(bt.get(), buffer.data(), capacity), 0);
        EXPECT_EQ(std::string(buffer.data()), first) << "zero after the label";

        EXPECT_EQ(bt_putlabel(bt.get(), "v2", 2), 0);
        const std::string longest(size_t(capacity), 'L');
        // Passing capacity + 1 stays within the string's memory, since data() has a zero after the
        // last character.
        EXPECT_EQ(bt_putlabel(bt.get(), longest.data(), capacity + 1), -1);
        EXPECT_EQ(bt_error(bt.get()), BT_ELABELTOOBIG);
        // The buffer must have room for the full capacity. One byte less is refused although the
        // current label, "v2", would fit easily.
        EXPECT_EQ(bt_getlabel(bt.get(), buffer.data(), capacity - 1), -1);
        EXPECT_EQ(bt_error(bt.get()), BT_ESMALLBUF);
    }
    const std::string bytes = readFile(path_);
    // Also shows that the refused label of 'L's left "v2" in place.
    EXPECT_EQ(bytes.substr(28, 3), std::string("v2\0", 3));
    // The search starts behind "v2" and its zero. The first nonzero byte must be at 256, where the
    // next page begins, so no tail of the first label remains.
    EXPECT_EQ(bytes.find_first_not_of('\0', 30), 256u) << "a shorter label clears the longer one";

    BTreePtr bt = open(256);
    std::vector<char> buffer(256 - 29);
    ASSERT_EQ(bt_getlabel(bt.get(), buffer.data(), int(buffer.size())), 0);
    EXPECT_STREQ(buffer.data(), "v2");
}

TEST_F(BTreeTest, ErrorTexts)
{
    BTreePtr bt = open();
    ASSERT_TRUE(bt);
    EXPECT_EQ(bt_errtext(bt.get(), nullptr), "no btree error\n");
    EXPECT_EQ(bt_errtext(nullptr, nullptr), "cannot open\n");
    EXPECT_EQ(bt_errtext(nullptr, "db"), "db: cannot open\n");
    // Each row holds a call that must fail with its code. The rows share one handle, so each error
    // also has to replace the one before it.
    struct Row {
        int code;
        const char *text;
        std::function<int(BTree *)> provoke;
    };
    // Longer than both limits of a 4096-byte page: 2026 bytes for a key and 4067 for a label.
    const std::string big(5000, 'k');
    const Row rows[] = {
        {BT_EKEYTOOBIG, "btree key too big", [&](BTree *b) { return store(b, big, 0); }},
        {BT_EZEROKEY, "zero sized btree key", [](BTree *b) { return store(b, "", 0); }},
        {BT_EDUPKEY, "duplicate btree key", [](BTree *b) { store(b, "d", 0); return store(b, "d", 0); }},
        {BT_ELABELTOOBIG, "btree label too big", [&](BTree *b) { return bt_putlabel(b, big.data(), 4096); }},
        {BT_ESMALLBUF, "btree buffer too small", [](BTree *b) { char c[4]; return bt_getlabel(b, c, 4); }},
        {BT_EARG, "invalid btree argument", [](BTree *b) { return bt_position(b, 7); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.provoke(bt.get()), -1);
        EXPECT_EQ(bt_error(bt.get()), row.code);
        EXPECT_EQ(bt_errtext(bt.get(), "Message database"), std::string("Message database: ") + row.text + "\n");
    }
}

TEST_F(BTreeTest, OpenWritesItsDiagnostics)
{
    ::testing::internal::CaptureStderr();
    BTreePtr bt = open();
    std::string log = ::testing::internal::GetCapturedStderr();
    // The second line appears because the file is new and empty; the whole text is compared, so
    // any extra output fails the test.
    EXPECT_EQ(log, "bt_optopen, filename: [" + path_ + "]\nNo data read from file: " + path_ + "\n");
    bt.reset();

    ::testing::internal::CaptureStderr();
    BTreePtr refused(bt_optopen(path_.c_str(), 42, 1, 0));
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused);
    EXPECT_EQ(log, "bt_optopen, filename: [" + path_ + "]\nbt_optopen, bombout\n");
}

TEST_F(BTreeTest, Options)
{
    {
        // The rows below all open this one file, so its page size and its key must outlast each of
        // them, refused opens included.
        BTreePtr bt = open(512);
        ASSERT_TRUE(bt);
        ASSERT_EQ(store(bt.get(), "kept", 1), 0);
    }
    struct Row {
        const char *name;
        std::function<BTree *(const char *)> open;
        bool opens;
    };
    // The refused opens come first, so the later rows also show that none of them damaged the
    // file. A missing argument or one of the wrong type is refused, while an empty option list is
    // valid.
    const Row rows[] = {
        {"unknown option", [](const char *p) { return bt_optopen(p, 42, 1, 0); }, false},
        {"page size below 28", [](const char *p) { return bt_optopen(p, BT_OPT_PAGESIZE, 27, 0); }, false},
        {"cache mode 3", [](const char *p) { return bt_optopen(p, BT_OPT_CACHEMODE, 3, 0); }, false},
        {"other magic", [](const char *p) { return bt_optopen(p, BT_OPT_MAGIC, 0x1234, 0); }, false},
        {"missing argument", [](const char *p) { return bt_optopen(p, BT_OPT_CACHESIZE); }, false},
        {"path as a number", [](const char *p) { return bt_optopen(p, BT_OPT_PATH, 5, 0); }, false},
        {"no options", [](const char *p) { return bt_optopen(p); }, true},
        {"negative cache size", [](const char *p) { return bt_optopen(p, BT_OPT_CACHESIZE, -3, 0); }, true},
        {"other page size", [](const char *p) { return bt_optopen(p, BT_OPT_PAGESIZE, 16384, 0); }, true},
        {"path option", [](const char *p) { return bt_optopen("elsewhere", BT_OPT_PATH, p, 0); }, true},
        {"no cache", [](const char *p) { return bt_optopen(p, BT_OPT_CACHEMODE, BT_NOCACHE, 0); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BTreePtr bt(row.open(path_.c_str()));
        ASSERT_EQ(bool(bt), row.opens);
        if (bt) {
            // 512-byte pages give (512 - 36) / 2 - 4 = 234. Had the row asking for 16384 been
            // obeyed, this would be 8170.
            EXPECT_EQ(bt_maxkey(bt.get()), (512 - 36) / 2 - 4) << "the file keeps its page size";
            EXPECT_EQ(lookup(bt.get(), "kept"), 0);
        }
    }
    EXPECT_FALSE(BTreePtr(bt_optopen(dir_.file("missing").c_str(), 0))) << "no O_CREAT";
    BTreePtr own(bt_optopen(dir_.file("magic.bt").c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_MAGIC, 0x5150, 0));
    ASSERT_TRUE(own);
    // The handle is still open here, so the superblock must reach the file during the open itself.
    EXPECT_EQ(getLe32(readFile(dir_.file("magic.bt")), 0), 0x5150);
}

TEST_F(BTreeTest, SmallestPagesTakeNoKeyAndNoLabel)
{
    // The smallest size accepted; the Options test has 27 refused.
    BTreePtr bt = open(28);
    ASSERT_TRUE(bt);
    EXPECT_EQ(store(bt.get(), "a", 1), -1);
    EXPECT_EQ(bt_error(bt.get()), BT_EKEYTOOBIG);
    // 28 - 29 would be -1; the capacity is reported as 0 instead.
    EXPECT_EQ(bt_labelcapacity(bt.get()), 0);
    char none[1];
    // Reading a label into no space at all succeeds, because the size needed is also 0.
    EXPECT_EQ(bt_getlabel(bt.get(), none, 0), 0);
    EXPECT_EQ(bt_putlabel(bt.get(), "x", 1), -1);
    EXPECT_EQ(bt_error(bt.get()), BT_ELABELTOOBIG);
    EXPECT_TRUE(treeSound(bt.get()));
}

// The exact reverse of the default order, including prefixes: for "ab" against "abc" the common
// bytes are equal and 3 - 2 = 1 puts the longer key first.
int reverseBytes(const void *a, int alen, const void *b, int blen)
{
    int c = std::memcmp(a, b, size_t(std::min(alen, blen)));
    return c != 0 ? -c : blen - alen;
}

TEST_F(BTreeTest, KeyTypes)
{
    auto keysInOrder = [](BTree *bt) {
        std::vector<std::string> out;
        for (const auto &entry : scan(bt))
            out.push_back(entry.first);
        return out;
    };
    // The key is the number's bytes as they lie in memory, so numeric order has to come from the
    // tree's key type, not from comparing bytes.
    auto bytesOf = [](auto number) { return std::string(reinterpret_cast<const char *>(&number), sizeof number); };
    {
        BTreePtr bt(bt_optopen(dir_.file("int.bt").c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_KEYTYPE, BT_KEY_INT, 0));
        // The smallest and largest int together catch a comparison done by subtraction, which
        // would overflow. The smallest is written as -2147483647 - 1 because 2147483648 does not
        // fit an int.
        for (int32_t n : {5, -7, 2147483647, -2147483647 - 1, 0})
            ASSERT_EQ(store(bt.get(), bytesOf(n), n), 0);
        EXPECT_EQ(keysInOrder(bt.get()), (std::vector<std::string>{bytesOf(-2147483647 - 1), bytesOf(-7), bytesOf(0),
                                                                   bytesOf(5), bytesOf(2147483647)}));
        EXPECT_TRUE(treeSound(bt.get()));
    }
    {
        BTreePtr bt(bt_optopen(dir_.file("float.bt").c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_KEYTYPE, BT_KEY_FLOAT, 0));
        // As raw bytes -1.0f would not sort first, since its sign bit is set; the float key type
        // has to put it there.
        for (float f : {2.5f, -1.0f, 0.25f})
            ASSERT_EQ(store(bt.get(), bytesOf(f), 0), 0);
        EXPECT_EQ(keysInOrder(bt.get()), (std::vector<std::string>{bytesOf(-1.0f), bytesOf(0.25f), bytesOf(2.5f)}));
    }
    {
        // BT_KEY_CALLER is followed by one more argument, the comparison function.
        BTreePtr bt(bt_optopen(dir_.file("own.bt").c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, 128,
                               BT_OPT_KEYTYPE, BT_KEY_CALLER, reverseBytes, 0));
        for (const char *key : {"m", "a", "z", "q", "b", "y", "c", "x", "d", "w"})
            ASSERT_EQ(store(bt.get(), key, 0), 0);
        EXPECT_EQ(keysInOrder(bt.get()),
                  (std::vector<std::string>{"z", "y", "x", "w", "q", "m", "d", "c", "b", "a"}));
        EXPECT_TRUE(treeSound(bt.get()));
    }
    // The file remembers that its keys need a caller's function but cannot store the function. The
    // open therefore succeeds, and the first search fails with BT_ESEARCH.
    BTreePtr noFunction(bt_optopen(dir_.file("own.bt").c_str(), 0));
    ASSERT_TRUE(noFunction);
    EXPECT_EQ(lookup(noFunction.get(), "m"), -1);
    EXPECT_EQ(bt_error(noFunction.get()), BT_ESEARCH);
}

TEST_F(BTreeTest, BadArguments)
{
    BTreePtr bt = open();
    int32_t value;
    int length;
    char buffer[8];
    // A null key is refused even though its length, 3, is valid.
    EXPECT_EQ(bt_store(bt.get(), nullptr, 3, 0, 0), -1);
    EXPECT_EQ(bt_error(bt.get()), BT_EARG);
    EXPECT_EQ(bt_lookup(bt.get(), nullptr, 3, &value), -1);
    EXPECT_EQ(bt_step(bt.get(), 4, buffer, 8, &length, &value), -1);
    EXPECT_EQ(bt_error(bt.get()), BT_EARG);
    EXPECT_EQ(bt_step(bt.get(), BT_NEXT, nullptr, 8, &length, &value), -1);
    // With no handle there is nowhere to keep an error code, so only the result can be checked.
    EXPECT_EQ(bt_store(nullptr, "k", 1, 0, 0), -1);
    EXPECT_EQ(bt_shut(nullptr), -1);
}

TEST_F(BTreeTest, LongestKeysMakeATallButSoundTree)
{
    // With only two longest keys to a page every split sends one key up and
    // leaves pages of one or two keys, so the tree has a level for every
    // doubling of the keys, or nearly.
    BTreePtr bt = open(256, BT_WRITEBACK, 2);
    // (256 - 36) / 2 - 4 = 106. Two such keys fill 24 + 2 * 114 = 252 of 256 bytes, so a third
    // cannot fit.
    const int longest = bt_maxkey(bt.get());
    std::vector<std::string> keys;
    for (int i = 0; i < 2500; ++i) {
        std::string key = numbered(i);
        // The number stays in front, so the keys remain distinct and ascending while their lengths
        // vary between 106, 105 and 104.
        key.resize(size_t(longest - (i % 3)), char('a' + i % 26));
        keys.push_back(key);
        ASSERT_EQ(store(bt.get(), key, i), 0) << bt_errtext(bt.get(), "store");
    }
    ASSERT_TRUE(treeSound(bt.get()));
    EXPECT_EQ(scan(bt.get()).size(), keys.size());
    for (size_t i = 0; i < keys.size(); i += 2)
        ASSERT_EQ(remove(bt.get(), keys[i]), 0);
    ASSERT_TRUE(treeSound(bt.get()));
    // release() passes ownership to bt_shut, so its result can be checked and the tree is not
    // closed twice. In write-back mode the file can be relied on only after this, so the
    // superblock is read afterwards.
    ASSERT_EQ(bt_shut(bt.release()), 0);
    EXPECT_GT(superblockField(8), 10) << "levels";
}

TEST_F(BTreeTest, NoCacheModeRereadsEveryPage)
{
    BTreePtr writer = open(256, BT_NOCACHE);
    // Opened while the tree is still one empty leaf, so the reader keeps that page as its root
    // while the writer's splits put a new root above it.
    BTreePtr reader = open(256, BT_NOCACHE);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(store(writer.get(), numbered(i), i), 0);
    int32_t value = 0;
    EXPECT_EQ(lookup(reader.get(), numbered(150), &value), 1) << "the reader's superblock is its own";
    // Reopening reads the superblock again and with it the current root.
    reader = open(256, BT_NOCACHE);
    ASSERT_EQ(lookup(reader.get(), numbered(150), &value), 0);
    EXPECT_EQ(value, 150);
    ASSERT_EQ(remove(writer.get(), numbered(150)), 0);
    // This removal leaves the reader's root valid, so the missing key shows that the leaf came
    // from the file and not from memory.
    EXPECT_EQ(lookup(reader.get(), numbered(150), &value), 1) << "the page was read again";
    EXPECT_TRUE(treeSound(writer.get()));
}

TEST_F(BTreeTest, TheLockKeepsOtherThreadsOutUntilReleased)
{
    BTreePtr bt = open();
    std::atomic<bool> stored = false;
    // Locks are counted: two calls here need two unlocks below before another thread gets in.
    bt_lock(bt.get());
    bt_lock(bt.get()); // recursive for its owner
    ASSERT_EQ(store(bt.get(), "held", 1), 0);
    std::thread other([&] {
        store(bt.get(), "other", 2);
        stored = true;
    });
    // Gives the other thread time to reach the lock. If it starts late the check proves less, but
    // it cannot fail wrongly, because the lock is held throughout.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(stored);
    EXPECT_EQ(lookup(bt.get(), "other"), 1);
    bt_unlock(bt.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(stored) << "still held once";
    bt_unlock(bt.get());
    // Once the lock is free the store can finish; joining first makes the two checks below
    // independent of timing.
    other.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(lookup(bt.get(), "other"), 0);
}

TEST_F(BTreeTest, ThreadsSharingAHandle)
{
    BTreePtr bt = open(512, BT_WRITEBACK, 8);
    constexpr int kThreads = 4;
    constexpr int kEach = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it; bt can be captured by reference
        // because the threads are joined before it goes away.
        threads.emplace_back([&bt, t] {
            for (int i = 0; i < kEach; ++i) {
                // The thread number in front keeps the key sets apart, so no thread stores or
                // removes another's key.
                std::string key = "t" + std::to_string(t) + numbered(i);
                store(bt.get(), key, i);
                if (i % 3 == 0)
                    remove(bt.get(), key);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Each thread removes every third key again: (1500 + 2) / 3 = 500, rounded up, which leaves 4
    // * 1000 = 4000. The threads do not check their own results, so a lost store or remove shows
    // up here.
    EXPECT_EQ(scan(bt.get()).size(), size_t(kThreads * (kEach - (kEach + 2) / 3)));
    EXPECT_TRUE(treeSound(bt.get()));
}

} // namespace
} // namespace qm::test
