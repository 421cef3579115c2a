// The B-tree file format. Everything here is what any reader or writer of
// the file must agree on; nothing here depends on how this library caches or
// searches pages.
//
// All numbers in the file are 32-bit signed integers, little-endian. Page
// offsets are byte offsets from the start of the file; every page starts at a
// multiple of the page size; -1 means "no page". Every byte the tables below
// do not name is written as zero, so two writers given the same operations
// produce the same bytes.
//
// Page 0: the superblock, then an optional label.
//
//   offset  size  field
//   0       4     magic          identifies the file (default 0x11A3B)
//   4       4     page size      bytes per page, at least 28
//   8       4     levels         levels of the tree; 1 when the root is a leaf
//   12      4     key type       see KeyType
//   16      4     root           offset of the root page
//   20      4     free list      offset of the first free page, -1 if none
//   24      4     end            where the next new page goes (the file's end
//                                in whole pages)
//   28      L     label          opaque bytes, L <= page size - 29
//   28 + L  ...   zero           to the end of page 0; the page's last byte is
//                                always zero, so a text label read back whole
//                                is terminated
//
// Tree pages (every page from offset page size on):
//
//   offset              size     field
//   0                   4        left       leaf or internal: the previous page
//                                           of the same level, -1 for the
//                                           first; free page: the next free
//                                           page, -1 for the last
//   4                   4        right      the next page of the same level,
//                                           -1 for the last
//   8                   4        high       internal: the child holding keys
//                                           greater than every key of the
//                                           page; -1 marks a leaf, -2 a free
//                                           page
//   12                  4        count      number of keys (n)
//   16                  4        key bytes  total length of the keys (kb)
//   20                  kb       keys       the keys' bytes back to back
//   20 + kb             pad      zero       1 to 4 bytes, up to E
//   E = 24 + (kb & ~3)  4n       key ends   for each key, the offset within
//                                           the key area just past it: key i
//                                           is bytes [end(i-1) or 0, end(i))
//   E + 4n              4n       pointers   leaf: the value of each key;
//                                           internal: the child holding keys
//                                           less than or equal to the key
//   E + 8n              ...      zero       to the end of the page
//
// A page is sound when n >= 0, kb >= 0 and n * 8 + kb + 24 <= page size. A
// tree page is also well formed when its key ends rise strictly from at least
// 1 to exactly kb and no key is longer than maxKeyLength(). Both are checked
// on every page read.
//
// A free page written by this library: left = next free page, right = -1,
// high = -2, count 0, key bytes 0, the rest zero. Readers look only at left
// and high of a free page.
//
// A new file is page 0 (levels 1, root = page size, free list -1, end = twice
// the page size) and an empty leaf root (left, right, high -1; count and key
// bytes 0).
//
// The rollback journal (a file of its own beside the tree, when the opener
// names one). Before a page that the file had when a span of writing began
// is first overwritten within that span, its old image is appended here and
// the journal is flushed to disk; pages past the file's size at the span's
// start are not journaled, since cutting the file back removes them. When
// the span ends the file is flushed and the journal deleted. A journal found
// at open is rolled back: its records are written back, the file is cut to
// its size at the span's start, flushed, and the journal deleted.
//
//   Header:
//   offset  size  field
//   0       8     magic          "QMBTJRN1"
//   8       4     page size      of the tree
//   12      4     file id        low half of the tree file's inode number
//   16      4     base size      low half: the file's size in bytes when the
//   20      4                    span began (high half)
//   24      4     nonce          mixed into every record's checksum, so that
//                                records of an earlier journal never pass
//   28      4     page 0 sum     checksum of page 0 as it was when the span
//                                began (zero-filled past the file's end)
//   32      4     header sum     checksum of bytes 0 to 31
//
//   Records, from offset 36, each:
//   0       4     page offset    a multiple of the page size, below base size
//   4       P     image          the page's old bytes (zero-filled past the
//                                file's end)
//   4 + P   4     sum            checksum of offset and image, with the nonce
//
// A record that is cut short or whose sum fails ends the journal: it was
// being written when the writer stopped, so its page had not been touched.
// A journal belongs to the file beside it when the file id agrees, the file
// is at least base size long, and page 0 is either journaled (with the page
// 0 sum) or still has the page 0 sum; any other journal is deleted unused.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qm::bt {

// Superblock fields (page 0).
inline constexpr int kSbMagic = 0;
inline constexpr int kSbPageSize = 4;
inline constexpr int kSbLevels = 8;
inline constexpr int kSbKeyType = 12;
inline constexpr int kSbRoot = 16;
inline constexpr int kSbFreeList = 20;
inline constexpr int kSbEnd = 24;
inline constexpr int kSuperblockSize = 28;
inline constexpr int kLabelOffset = 28;

// Tree page header fields.
inline constexpr int kPgLeft = 0;
inline constexpr int kPgRight = 4;
inline constexpr int kPgHigh = 8;
inline constexpr int kPgCount = 12;
inline constexpr int kPgKeyBytes = 16;
inline constexpr int kPgKeys = 20;
inline constexpr int kPgHeaderSize = 24;

inline constexpr int32_t kNoPage = -1;
inline constexpr int32_t kLeafMark = -1; // high of a leaf
inline constexpr int32_t kFreeMark = -2; // high of a free page

inline constexpr int32_t kDefaultMagic = 0x11A3B;

// The rollback journal.
inline constexpr char kJournalMagic[8] = {'Q', 'M', 'B', 'T', 'J', 'R', 'N', '1'};
inline constexpr int kJnMagic = 0;
inline constexpr int kJnPageSize = 8;
inline constexpr int kJnFileId = 12;
inline constexpr int kJnBaseLow = 16;
inline constexpr int kJnBaseHigh = 20;
inline constexpr int kJnNonce = 24;
inline constexpr int kJnPage0Sum = 28;
inline constexpr int kJnHeaderSum = 32;
inline constexpr int kJournalHeaderSize = 36;
// A record: page offset, image, sum.
constexpr int64_t journalRecordSize(int pageSize) { return 8 + int64_t(pageSize); }
inline constexpr int kMinPageSize = 28;
// Not a limit of the format: a guard against a damaged page size field
// making the cache allocate gigabytes.
inline constexpr int kMaxPageSize = 1 << 24;

// Key types (superblock field "key type").
inline constexpr int kKeyBytes = 0;   // unsigned bytes, shorter prefix first
inline constexpr int kKeyInt = 1;     // first 4 bytes, signed integer
inline constexpr int kKeyLong = 2;    // same as kKeyInt
inline constexpr int kKeyFloat = 3;   // first 4 bytes, float
inline constexpr int kKeyCaller = 4;  // the caller's comparison function

// Where the key ends begin for a page with kb key bytes.
constexpr int keyEndsOffset(int32_t keyBytes) { return kPgHeaderSize + (keyBytes & ~3); }

// Where the pointers begin for a page with kb key bytes and n keys.
constexpr int pointersOffset(int32_t keyBytes, int32_t count) { return keyEndsOffset(keyBytes) + 4 * count; }

constexpr bool pageSound(int32_t count, int32_t keyBytes, int pageSize)
{
    return count >= 0 && keyBytes >= 0 && int64_t(count) * 8 + keyBytes + kPgHeaderSize <= pageSize;
}

// The longest key: two of them always fit in a page, so a split never leaves
// a page without a key on both sides.
constexpr int maxKeyLength(int pageSize) { return (pageSize - 36) / 2 - 4; }

// A page with n keys of kb bytes takes one more key of len bytes in place
// only when this holds; otherwise it splits.
constexpr bool insertFits(int32_t count, int32_t keyBytes, int len, int pageSize)
{
    return int64_t(keyBytes) + len + int64_t(count) * 8 + 32 < pageSize;
}

// Bytes of label page 0 holds: none in pages of 28 or 29 bytes.
constexpr int labelCapacity(int pageSize) { return pageSize > 29 ? pageSize - 29 : 0; }

inline int32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return int32_t(v);
}

inline void put32(uint8_t *p, int32_t value)
{
    uint32_t v = uint32_t(value);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    std::memcpy(p, &v, 4);
}

} // namespace qm::bt
