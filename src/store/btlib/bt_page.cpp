// Work inside one page: key comparison, search, inserting and removing an
// entry in place, and splitting.
//
// In-place edits move the key ends and pointers with memmove instead of
// rebuilding the page: their start depends on the key bytes, so every edit
// shifts both arrays, but no entry is decoded. Every edit keeps the page's
// unused bytes zero.
#include "store/btlib/bt_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qm::bt {

namespace {

// The first four bytes of a key, missing ones taken as zero: a page from a
// damaged file may hold shorter keys under a numeric key type.
uint32_t firstWord(const uint8_t *key, int len)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, key, size_t(std::clamp(len, 0, 4)));
    return uint32_t(get32(bytes));
}

inline int compareBytes(const uint8_t *a, int alen, const uint8_t *b, int blen)
{
    int c = std::memcmp(a, b, size_t(alen < blen ? alen : blen));
    if (c != 0)
        return c;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// The page's keys as (start, length) pairs without decoding them all: the
// key ends are read where they lie.
struct KeyEnds {
    const uint8_t *keys;
    const uint8_t *ends;

    explicit KeyEnds(const uint8_t *page)
        : keys(page + kPgKeys), ends(page + keyEndsOffset(pgKeyBytes(page)))
    {
    }
    int32_t end(int i) const { return get32(ends + 4 * i); }
    int32_t start(int i) const { return i == 0 ? 0 : end(i - 1); }
};

// The keys and pointers of a page with one more entry merged in at index,
// numbered 0 to count.
struct Merged {
    const uint8_t *page;
    int count; // entries after the merge
    int index;
    const uint8_t *key;
    int len;
    int32_t pointer;

    const uint8_t *keyAt(int j, int *length) const
    {
        if (j == index) {
            *length = len;
            return key;
        }
        int k = j < index ? j : j - 1;
        *length = pgKeyLength(page, k);
        return pgKey(page, k);
    }
    int32_t pointerAt(int j) const
    {
        if (j == index)
            return pointer;
        return pgPointer(page, j < index ? j : j - 1);
    }
};

// Writes a whole page image holding merged entries [from, to).
void buildPage(uint8_t *dst, int pageSize, int32_t left, int32_t right, int32_t high, const Merged &m, int from,
               int to)
{
    int keyBytes = 0;
    for (int j = from; j < to; ++j) {
        int len;
        m.keyAt(j, &len);
        keyBytes += len;
    }
    int n = to - from;
    std::memset(dst, 0, size_t(pageSize));
    put32(dst + kPgLeft, left);
    put32(dst + kPgRight, right);
    put32(dst + kPgHigh, high);
    put32(dst + kPgCount, n);
    put32(dst + kPgKeyBytes, keyBytes);
    uint8_t *ends = dst + keyEndsOffset(keyBytes);
    uint8_t *pointers = ends + 4 * n;
    int at = 0;
    for (int j = from; j < to; ++j) {
        int len;
        const uint8_t *key = m.keyAt(j, &len);
        std::memcpy(dst + kPgKeys + at, key, size_t(len));
        at += len;
        put32(ends + 4 * (j - from), at);
        put32(pointers + 4 * (j - from), m.pointerAt(j));
    }
}

bool partFits(const Merged &m, int from, int to, int pageSize)
{
    int64_t keyBytes = 0;
    for (int j = from; j < to; ++j) {
        int len;
        m.keyAt(j, &len);
        keyBytes += len;
    }
    return from <= to && pageSound(to - from, int32_t(keyBytes), pageSize);
}

} // namespace

void pgInitEmpty(uint8_t *page, int pageSize, int32_t left, int32_t right, int32_t high)
{
    std::memset(page, 0, size_t(pageSize));
    put32(page + kPgLeft, left);
    put32(page + kPgRight, right);
    put32(page + kPgHigh, high);
}

int compareKeys(const BTree &bt, const uint8_t *a, int alen, const uint8_t *b, int blen, int *error)
{
    switch (bt.sb.keyType) {
    case kKeyBytes:
        return compareBytes(a, alen, b, blen);
    case kKeyInt:
    case kKeyLong: {
        // An ordered comparison, not a subtraction, which overflows for
        // numbers more than 2^31 apart and would not be a total order.
        int32_t x = int32_t(firstWord(a, alen));
        int32_t y = int32_t(firstWord(b, blen));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case kKeyFloat: {
        float x = std::bit_cast<float>(firstWord(a, alen));
        float y = std::bit_cast<float>(firstWord(b, blen));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case kKeyCaller:
        if (bt.compare)
            return bt.compare(a, alen, b, blen);
        [[fallthrough]];
    default:
        *error = BT_ESEARCH;
        return 0;
    }
}

int searchPage(const BTree &bt, const uint8_t *page, const uint8_t *key, int len, int *index, bool *found)
{
    const KeyEnds k(page);
    int lo = 0;
    int hi = pgCount(page);
    *found = false;
    if (bt.sb.keyType == kKeyBytes) {
        while (lo < hi) {
            int mid = int(unsigned(lo + hi) >> 1);
            int32_t start = k.start(mid);
            int c = compareBytes(key, len, k.keys + start, k.end(mid) - start);
            if (c > 0) {
                lo = mid + 1;
            } else if (c < 0) {
                hi = mid;
            } else {
                *found = true;
                lo = mid;
                break;
            }
        }
        *index = lo;
        return 0;
    }
    int error = 0;
    while (lo < hi) {
        int mid = int(unsigned(lo + hi) >> 1);
        int32_t start = k.start(mid);
        int c = compareKeys(bt, key, len, k.keys + start, k.end(mid) - start, &error);
        if (error)
            return error;
        if (c > 0) {
            lo = mid + 1;
        } else if (c < 0) {
            hi = mid;
        } else {
            *found = true;
            lo = mid;
            break;
        }
    }
    *index = lo;
    return 0;
}

void pgInsert(uint8_t *page, int index, const uint8_t *key, int len, int32_t pointer)
{
    const int32_t n = pgCount(page);
    const int32_t kb = pgKeyBytes(page);
    const int e0 = keyEndsOffset(kb);
    const int p0 = e0 + 4 * n;
    const int32_t kb2 = kb + len;
    const int e1 = keyEndsOffset(kb2);
    const int p1 = e1 + 4 * (n + 1);
    const int32_t start = index == 0 ? 0 : get32(page + e0 + 4 * (index - 1));

    // Both arrays only move up; the higher array and the higher part of each
    // go first, so no source is overwritten before it moves.
    std::memmove(page + p1 + 4 * (index + 1), page + p0 + 4 * index, size_t(4 * (n - index)));
    std::memmove(page + p1, page + p0, size_t(4 * index));
    put32(page + p1 + 4 * index, pointer);
    std::memmove(page + e1 + 4 * (index + 1), page + e0 + 4 * index, size_t(4 * (n - index)));
    std::memmove(page + e1, page + e0, size_t(4 * index));
    put32(page + e1 + 4 * index, start + len);
    for (int i = index + 1; i <= n; ++i)
        put32(page + e1 + 4 * i, get32(page + e1 + 4 * i) + len);
    std::memmove(page + kPgKeys + start + len, page + kPgKeys + start, size_t(kb - start));
    std::memcpy(page + kPgKeys + start, key, size_t(len));
    std::memset(page + kPgKeys + kb2, 0, size_t(e1 - (kPgKeys + kb2)));
    put32(page + kPgCount, n + 1);
    put32(page + kPgKeyBytes, kb2);
}

void pgRemove(uint8_t *page, int pageSize, int index)
{
    int32_t n = pgCount(page);
    if (index == n) {
        // The high pointer goes: the last key's child takes its place.
        put32(page + kPgHigh, pgPointer(page, n - 1));
        index = n - 1;
    }
    const int32_t kb = pgKeyBytes(page);
    const int e0 = keyEndsOffset(kb);
    const int p0 = e0 + 4 * n;
    const int32_t start = index == 0 ? 0 : get32(page + e0 + 4 * (index - 1));
    const int32_t len = get32(page + e0 + 4 * index) - start;
    const int32_t kb2 = kb - len;
    const int e1 = keyEndsOffset(kb2);
    const int p1 = e1 + 4 * (n - 1);

    // Everything only moves down, lowest first.
    std::memmove(page + kPgKeys + start, page + kPgKeys + start + len, size_t(kb - start - len));
    std::memmove(page + e1, page + e0, size_t(4 * index));
    for (int i = index + 1; i < n; ++i)
        put32(page + e1 + 4 * (i - 1), get32(page + e0 + 4 * i) - len);
    std::memmove(page + p1, page + p0, size_t(4 * index));
    std::memmove(page + p1 + 4 * index, page + p0 + 4 * (index + 1), size_t(4 * (n - 1 - index)));
    std::memset(page + kPgKeys + kb2, 0, size_t(e1 - (kPgKeys + kb2)));
    std::memset(page + p1 + 4 * (n - 1), 0, size_t(p0 + 4 * n - (p1 + 4 * (n - 1))));
    put32(page + kPgCount, n - 1);
    put32(page + kPgKeyBytes, kb2);
    (void)pageSize;
}

int splitPage(BTree &bt, PageRef &page, PageRef &left, PageRef *neighbour, int index, const uint8_t *key, int len,
              int32_t pointer)
{
    const int pageSize = bt.sb.pageSize;
    const uint8_t *p = page.data();
    const bool leaf = pgIsLeaf(p);
    const Merged m{p, pgCount(p) + 1, index, key, len, pointer};

    // The lower part ends at the first entry i at which the lengths of keys
    // 0..i plus 8 * i + 24 pass half the page.
    int split = m.count - 1;
    int64_t sum = 0;
    for (int j = 0; j < m.count; ++j) {
        int l;
        m.keyAt(j, &l);
        sum += l;
        if (sum + 8 * j + kPgHeaderSize > pageSize / 2) {
            split = j;
            break;
        }
    }
    // The last page of a level takes the keys that arrive in ascending
    // order: an append to a leaf, the separator of a split of the high
    // child. When the new entry lands past that point, the split is made just
    // before it: the entries below it stay together in the lower part, which
    // keeps what the page held (full for an append, and no later key in
    // order goes there), and the upper part starts with the new entry, alone
    // for an append. A leaf's separator is then the key before the new one;
    // an internal page sends that key up and its child becomes the lower
    // part's high pointer. Other pages split in the middle: random order
    // fills them as it did.
    if (pgRight(p) == kNoPage && index - 1 > split)
        split = index - 1;
    // Pages built by these rules always split into two that fit. A sound
    // page full to the last byte (which they never build, but another writer
    // may) can leave the upper part a byte over; then one more entry goes to
    // the lower part, which has room for it.
    const int lowerEnd = leaf ? 1 : 0; // the lower part is [0, split + lowerEnd)
    if (!partFits(m, split + 1, m.count, pageSize))
        ++split;
    if (split >= m.count || !partFits(m, 0, split + lowerEnd, pageSize) ||
        !partFits(m, split + 1, m.count, pageSize))
        return BT_ECORRUPT;

    int sepLen;
    const uint8_t *sep = m.keyAt(split, &sepLen);
    bt.nextSeparator.assign(sep, sep + sepLen);

    const int32_t oldLeft = pgLeft(p);
    const int32_t oldRight = pgRight(p);
    const int32_t self = page.page();
    const int32_t fresh = left.page();
    const int32_t lowerHigh = leaf ? kLeafMark : m.pointerAt(split);
    const int32_t upperHigh = leaf ? kLeafMark : pgHigh(p);
    buildPage(left.mut(), pageSize, oldLeft, self, lowerHigh, m, 0, split + lowerEnd);
    buildPage(bt.scratch.data(), pageSize, fresh, oldRight, upperHigh, m, split + 1, m.count);
    std::memcpy(page.mut(), bt.scratch.data(), size_t(pageSize));
    if (neighbour)
        put32(neighbour->mut() + kPgRight, fresh);
    return 0;
}

} // namespace qm::bt
