// Helpers shared by the B-tree tests: an owning handle, string-keyed
// wrappers, and a page image builder that lays pages out byte by byte
// without the library, so that format tests compare against an independent
// account of the layout.
#pragma once

#include "store/btlib/btree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace qm::test {

struct BTreeCloser {
    void operator()(BTree *bt) const
    {
        if (bt)
            bt_shut(bt);
    }
};
using BTreePtr = std::unique_ptr<BTree, BTreeCloser>;

// A handle on path, created when missing.
inline BTreePtr openTree(const std::string &path, int pageSize = 4096, int cacheMode = BT_WRITETHROUGH,
                         int cacheSize = 4)
{
    return BTreePtr(bt_optopen(path.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, pageSize, BT_OPT_CACHEMODE,
                               cacheMode, BT_OPT_CACHESIZE, cacheSize, 0));
}

inline int store(BTree *bt, std::string_view key, int32_t value, bool replace = false)
{
    return bt_store(bt, key.data(), int(key.size()), value, replace ? 1 : 0);
}

inline int lookup(BTree *bt, std::string_view key, int32_t *value = nullptr)
{
    int32_t ignored;
    return bt_lookup(bt, key.data(), int(key.size()), value ? value : &ignored);
}

inline int remove(BTree *bt, std::string_view key)
{
    return bt_remove(bt, key.data(), int(key.size()));
}

struct Step {
    int rc;
    std::string key;
    int32_t value;
};

inline Step step(BTree *bt, int direction)
{
    char buffer[16384];
    int length = -1;
    int32_t value = -1;
    int rc = bt_step(bt, direction, buffer, int(sizeof buffer), &length, &value);
    return Step{rc, rc == 0 ? std::string(buffer, size_t(length)) : std::string(), value};
}

using Entries = std::vector<std::pair<std::string, int32_t>>;

// Every key in the given direction from a fresh cursor; stops at an error.
inline Entries scan(BTree *bt, int direction = BT_NEXT)
{
    Entries out;
    if (bt_position(bt, direction == BT_NEXT ? BT_BEFORE_FIRST : BT_AFTER_LAST) != 0)
        return out;
    for (;;) {
        Step s = step(bt, direction);
        if (s.rc != 0) {
            EXPECT_EQ(s.rc, direction) << bt_errtext(bt, "scan");
            return out;
        }
        out.emplace_back(std::move(s.key), s.value);
    }
}

inline ::testing::AssertionResult treeSound(BTree *bt)
{
    std::string problem;
    if (bt_check(bt, &problem) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "integrity check: " << problem;
}

// --- independent layout ---

inline void putLe32(std::string &bytes, size_t at, int32_t value)
{
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

inline int32_t getLe32(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return int32_t(v);
}

struct SuperblockImage {
    int32_t magic = 0x11A3B;
    int32_t pageSize = 4096;
    int32_t levels = 1;
    int32_t keyType = 0;
    int32_t root = 4096;
    int32_t freeList = -1;
    int32_t end = 8192;
    std::string label = {};
};

inline std::string superblockPage(const SuperblockImage &sb)
{
    std::string page(size_t(sb.pageSize), '\0');
    const int32_t fields[] = {sb.magic, sb.pageSize, sb.levels, sb.keyType, sb.root, sb.freeList, sb.end};
    for (size_t i = 0; i < 7; ++i)
        putLe32(page, 4 * i, fields[i]);
    page.replace(28, sb.label.size(), sb.label);
    return page;
}

struct PageImage {
    int32_t left = -1;
    int32_t right = -1;
    int32_t high = -1; // -1 leaf, -2 free, else the high child
    Entries entries;   // key and value (leaf) or child (internal)
};

// header (left, right, high, count, key bytes), keys from 20, key ends from
// 24 + key bytes rounded down to 4, pointers after them, zeros elsewhere.
inline std::string pageBytes(const PageImage &image, int pageSize)
{
    std::string page(size_t(pageSize), '\0');
    std::string keys;
    for (const auto &e : image.entries)
        keys += e.first;
    const int32_t count = int32_t(image.entries.size());
    const int32_t keyBytes = int32_t(keys.size());
    putLe32(page, 0, image.left);
    putLe32(page, 4, image.right);
    putLe32(page, 8, image.high);
    putLe32(page, 12, count);
    putLe32(page, 16, keyBytes);
    page.replace(20, keys.size(), keys);
    const size_t ends = 24 + size_t(keyBytes & ~3);
    const size_t pointers = ends + 4 * size_t(count);
    int32_t end = 0;
    for (size_t i = 0; i < image.entries.size(); ++i) {
        end += int32_t(image.entries[i].first.size());
        putLe32(page, ends + 4 * i, end);
        putLe32(page, pointers + 4 * i, image.entries[i].second);
    }
    return page;
}

// A three-level tree laid out by hand, 128-byte pages:
//
//   128   root      ["cherry" -> 256], high 384
//   256   internal  ["apricot" -> 512], high 640
//   384   internal  ["fig" -> 768], high 896
//   512   leaf      apple 1, apricot 2
//   640   leaf      banana 3, blueberry 4, cherry 5
//   768   leaf      date 6, fig 7
//   896   leaf      grape 8, kiwi 9, lemon 10
//   1024  free page
//
// with the label "hand made"; end 1152.
struct SampleTree {
    static constexpr int kPageSize = 128;
    static constexpr int32_t kRoot = 128, kLeftInner = 256, kRightInner = 384;
    static constexpr int32_t kLeaf1 = 512, kLeaf2 = 640, kLeaf3 = 768, kLeaf4 = 896, kFree = 1024, kEnd = 1152;

    static Entries entries()
    {
        return {{"apple", 1}, {"apricot", 2}, {"banana", 3}, {"blueberry", 4}, {"cherry", 5},
                {"date", 6},  {"fig", 7},     {"grape", 8},  {"kiwi", 9},      {"lemon", 10}};
    }

    static std::string bytes()
    {
        const Entries all = entries();
        auto slice = [&](size_t from, size_t to) { return Entries(all.begin() + long(from), all.begin() + long(to)); };
        std::string file = superblockPage({.pageSize = kPageSize, .levels = 3, .root = kRoot, .freeList = kFree,
                                           .end = kEnd, .label = "hand made"});
        file += pageBytes({-1, -1, kRightInner, {{"cherry", kLeftInner}}}, kPageSize);
        file += pageBytes({-1, kRightInner, kLeaf2, {{"apricot", kLeaf1}}}, kPageSize);
        file += pageBytes({kLeftInner, -1, kLeaf4, {{"fig", kLeaf3}}}, kPageSize);
        file += pageBytes({-1, kLeaf2, -1, slice(0, 2)}, kPageSize);
        file += pageBytes({kLeaf1, kLeaf3, -1, slice(2, 5)}, kPageSize);
        file += pageBytes({kLeaf2, kLeaf4, -1, slice(5, 7)}, kPageSize);
        file += pageBytes({kLeaf3, -1, -1, slice(7, 10)}, kPageSize);
        file += pageBytes({-1, -1, -2, {}}, kPageSize);
        return file;
    }
};

} // namespace qm::test
