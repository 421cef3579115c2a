// The handle, the page cache and the helpers the operations share. Not part
// of the public interface.
//
// Error handling: internal functions return 0 or one of the BT_E* codes
// (kIoError for a failed system call that has no code of its own); the public
// entry points store the code in the handle's last error and return -1.
#pragma once

#include "store/btlib/bt_format.h"
#include "store/btlib/btree.h"

#include <cstdint>
#include <sys/types.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace qm::bt {

// A failed or short write, or a failed close: no code of the table applies,
// so the last error becomes BT_OK and errno tells the rest. A short read is
// BT_ECORRUPT: the file lacks a page it claims to have.
inline constexpr int kIoError = -1;

struct Superblock {
    int32_t magic = kDefaultMagic;
    int32_t pageSize = 4096;
    int32_t levels = 1;
    int32_t keyType = kKeyBytes;
    int32_t root = 0;
    int32_t freeList = kNoPage;
    int32_t end = 0;
};

void encodeSuperblock(const Superblock &sb, uint8_t out[kSuperblockSize]);
Superblock decodeSuperblock(const uint8_t in[kSuperblockSize]);

// One cache buffer: a page image and its bookkeeping.
struct Buffer {
    uint8_t *data = nullptr;
    int32_t page = kNoPage; // offset held, kNoPage when empty
    int pins = 0;           // PageRefs using it; a pinned buffer is never reused
    bool dirty = false;     // changed since read or last written
    // Changed and handed to writePage, waiting for the end of the operation
    // (journaled write-through): kept when unpinned, unlike a change that a
    // failing operation abandoned.
    bool queued = false;
    int prev = -1;          // recency list, least recently used first
    int next = -1;
};

// The page cache: cache size + 4 buffers (4 with BT_NOCACHE), a recency list
// and an open-addressing table from page offset to buffer, so that finding a
// page costs the same for any cache size. Guarded by the handle's mutex.
struct PageCache {
    // All buffers in one block aligned to the memory page: the kernel copies
    // a page read into a buffer fastest when the buffer is aligned.
    struct FreeBlock {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeBlock> memory;
    std::vector<Buffer> buffers;
    std::vector<int> empty; // buffers holding no page, not on the recency list
    int lru = -1; // least recently used end of the recency list
    int mru = -1;
    std::vector<int32_t> slotPage; // hash table: page offset or kNoPage
    std::vector<int> slotBuffer;
    uint32_t slotMask = 0;
    int slotShift = 28; // 32 - log2(table size)

    int find(int32_t page) const;
    void insert(int32_t page, int buffer);
    void erase(int32_t page);
    void unlink(int buffer);
    void pushMru(int buffer);
    void pushLru(int buffer);
};

// The rollback journal of a handle (see bt_format.h). A span of writing
// begins with the first page write after the file was last consistent: a
// write-through operation (or a bt_begin group) is one span, a write-back
// handle's span lasts until bt_shut or bt_commit. Guarded by the handle's
// mutex.
struct Journal {
    std::string path;        // empty: the handle keeps no journal
    int perms = 0600;
    int fd = -1;             // the journal, open while a span is
    bool active = false;     // a span is open
    int64_t baseSize = 0;    // the file's size in bytes when the span began
    uint32_t nonce = 0;
    uint32_t page0Sum = 0;
    bool synced = true;      // every record written is on disk
    bool folderSynced = false; // the journal's folder entry is on disk
    std::vector<bool> saved; // by page number below baseSize: image journaled
    int64_t records = 0;     // images in the journal
    int groupDepth = 0;      // bt_begin nesting
    bool found = false;      // bt_optopen found a journal beside the file
};

struct StackEntry {
    int32_t page;
    int index;
};

} // namespace qm::bt

namespace qm {

// The handle. Every field is guarded by mutex; only bt_optopen (before the
// handle is shared) and bt_shut (after the last use) touch it without.
struct BTree {
    int fd = -1;
    std::recursive_mutex mutex;
    int error = BT_OK;            // last error code
    bool superChanged = false;    // superblock differs from the file's copy
    int cacheMode = BT_WRITETHROUGH;
    // The cursor: on key cursorIndex of cursorPage, or, with cursorGap, in
    // the gap just before that key (cursorIndex may then be count: after the
    // page's last key). kNoPage: no cursor.
    int32_t cursorPage = bt::kNoPage;
    int cursorIndex = 0;
    bool cursorGap = false;
    // Leaf links followed since the cursor was placed or changed direction:
    // a walk that follows more links than the file has pages is going round
    // a loop.
    int64_t cursorHops = 0;
    int cursorDirection = 0;
    bt_compare_fn compare = nullptr;
    bt::Superblock sb;
    bt::PageCache cache;
    // The last descent, root first: the page and the index of the entry
    // followed (on the leaf: the search result). Valid entries: depth.
    std::vector<bt::StackEntry> stack;
    int depth = 0;
    // Page-sized work space for rebuilding a page that is also the source.
    std::vector<uint8_t> scratch;
    // Separator keys travelling up a split: the one being inserted and the
    // one being made.
    std::vector<uint8_t> separator;
    std::vector<uint8_t> nextSeparator;
    bt::Journal journal;
};

} // namespace qm

namespace qm::bt {

// A pinned cache buffer. While it lives the buffer keeps its page; the
// destructor unpins it. Changing the page image goes through mut(), which
// marks the buffer changed; writePage() then makes the change durable
// according to the cache mode. A changed buffer unpinned without writePage()
// in the write-through modes was abandoned half-way by a failing operation
// and is dropped, so the cache never serves bytes the file does not have.
class PageRef {
public:
    PageRef() = default;
    PageRef(BTree *bt, int buffer) : bt_(bt), buffer_(buffer) {}
    PageRef(PageRef &&other) noexcept : bt_(other.bt_), buffer_(other.buffer_) { other.bt_ = nullptr; }
    PageRef &operator=(PageRef &&other) noexcept;
    PageRef(const PageRef &) = delete;
    PageRef &operator=(const PageRef &) = delete;
    ~PageRef() { reset(); }

    explicit operator bool() const { return bt_ != nullptr; }
    const uint8_t *data() const { return bt_->cache.buffers[buffer_].data; }
    uint8_t *mut()
    {
        Buffer &b = bt_->cache.buffers[buffer_];
        b.dirty = true;
        b.queued = false;
        return b.data;
    }
    int32_t page() const { return bt_->cache.buffers[buffer_].page; }
    int buffer() const { return buffer_; }
    void reset();

private:
    BTree *bt_ = nullptr;
    int buffer_ = -1;
};

// Walks of page links in a damaged file can run in a circle. Past the length
// of any walk a real tree needs, every page is remembered and a repeat is
// corruption; so a walk costs at most one read per distinct page.
class LoopGuard {
public:
    bool revisit(int32_t page)
    {
        if (++steps_ <= kTrustedSteps)
            return false;
        return !seen_.insert(page).second;
    }

private:
    static constexpr int kTrustedSteps = 64;
    int steps_ = 0;
    std::unordered_set<int32_t> seen_;
};

// --- bt_cache.cpp: page cache, page allocation, superblock ---

// Sets up cache size + 4 buffers (4 for BT_NOCACHE). Throws std::bad_alloc.
void cacheInit(BTree &bt, int cacheSize);
// Pins page `page`, reading and checking it if it is not cached. BT_EBADPTR
// unless page is a positive multiple of the page size below end; BT_ECORRUPT
// for a short read or an unsound or malformed page; BT_ENOBUFFERS when every
// buffer is pinned.
int getPage(BTree &bt, int32_t page, PageRef &out);
// Makes the changes in ref durable: written now, or in BT_WRITEBACK marked
// for writing later. BT_ECORRUPT if the image is not a sound page (a fault of
// this library, caught before it reaches the file).
int writePage(BTree &bt, PageRef &ref);
// Takes a page from the free list or from the end of the file and pins a
// zeroed buffer for it. Superblock changed.
int allocPage(BTree &bt, PageRef &out);
// Turns the pinned page into a free page at the head of the free list,
// writes it and unpins it. Superblock changed.
int freePage(BTree &bt, PageRef &ref);
// Writes the superblock if changed.
int flushSuperblock(BTree &bt);
// Writes every changed buffer and the superblock.
int flushAll(BTree &bt);
// Ends a writing operation whose result so far is rc: outside BT_WRITEBACK
// the superblock is written now (also after a failure, so that the file
// agrees with the pages already written). The first failure wins.
int endWrite(BTree &bt, int rc);
// Writes exactly n bytes at offset of fd: 0 or kIoError.
int writeAll(int fd, const void *data, size_t n, int64_t offset);
// Reads up to n bytes at offset of fd, fewer only at the end of the file:
// how many, or -1 on a read error.
ssize_t readUpTo(int fd, void *data, size_t n, int64_t offset);
// Writes exactly n bytes at offset, or reads them. kIoError / BT_ECORRUPT.
int writeAt(BTree &bt, const void *data, size_t n, int64_t offset);
int readAt(BTree &bt, void *data, size_t n, int64_t offset);
bool validPagePointer(const BTree &bt, int32_t page);
// Soundness and well-formedness of a page image (see bt_format.h); a free
// page is only checked for soundness.
bool pageWellFormed(const uint8_t *page, int pageSize);

// --- bt_journal.cpp: the rollback journal ---

inline bool journaling(const BTree &bt) { return !bt.journal.path.empty(); }
// Before bytes of page `page` (page 0 for the superblock and the label) are
// written: its old image is in the journal and the journal on disk. Begins a
// span when none is open. 0 without a journal.
int journalCover(BTree &bt, int32_t page);
// Journals every changed buffer and, when the superblock changed, page 0,
// then flushes the journal once: what a batch of page writes needs.
int journalDirty(BTree &bt);
// Ends the span: every changed page written, the file flushed, the journal
// deleted. 0 when no span is open and nothing is changed. A failure keeps
// the journal, so the next open rolls the span back.
int commitSpan(BTree &bt);
// Undoes the open span after a failed write-through operation or group:
// the file is rolled back from the journal, every cached page forgotten and
// the superblock read again, so the handle and the file agree on the state
// before the span.
void abortSpan(BTree &bt);
// Rolls back a journal left at jpath beside the open file dbfd (see
// bt_format.h). *found tells whether there was one. A journal that is empty,
// cut short before its first record, or that belongs to another file is
// deleted without touching the file. 0, or kIoError when the journal cannot
// be read or the file not restored (the file must then not be used).
int rollbackJournal(int dbfd, const std::string &jpath, bool *found);
// The checksum of the journal's records and header.
uint32_t journalSum(uint32_t seed, const uint8_t *data, size_t n);
// Reads n bytes at offset of fd; what lies past the end of the file reads
// as zero. 0 or kIoError.
int readZeroFilled(int fd, uint8_t *out, size_t n, int64_t offset);
// Writes bytes of the tree file after journalCover.
int fileWrite(BTree &bt, const void *data, size_t n, int64_t offset);

// --- bt_page.cpp: page access, search, in-place insert and removal, split ---

inline int32_t pgLeft(const uint8_t *p) { return get32(p + kPgLeft); }
inline int32_t pgRight(const uint8_t *p) { return get32(p + kPgRight); }
inline int32_t pgHigh(const uint8_t *p) { return get32(p + kPgHigh); }
inline int32_t pgCount(const uint8_t *p) { return get32(p + kPgCount); }
inline int32_t pgKeyBytes(const uint8_t *p) { return get32(p + kPgKeyBytes); }
inline bool pgIsLeaf(const uint8_t *p) { return pgHigh(p) == kLeafMark; }
inline bool pgIsFree(const uint8_t *p) { return pgHigh(p) == kFreeMark; }
inline int32_t pgKeyEnd(const uint8_t *p, int i) { return get32(p + keyEndsOffset(pgKeyBytes(p)) + 4 * i); }
inline int32_t pgKeyStart(const uint8_t *p, int i) { return i == 0 ? 0 : pgKeyEnd(p, i - 1); }
inline const uint8_t *pgKey(const uint8_t *p, int i) { return p + kPgKeys + pgKeyStart(p, i); }
inline int pgKeyLength(const uint8_t *p, int i) { return pgKeyEnd(p, i) - pgKeyStart(p, i); }
inline int pgPointerOffset(const uint8_t *p, int i) { return pointersOffset(pgKeyBytes(p), pgCount(p)) + 4 * i; }
inline int32_t pgPointer(const uint8_t *p, int i) { return get32(p + pgPointerOffset(p, i)); }
inline void pgSetPointer(uint8_t *p, int i, int32_t v) { put32(p + pgPointerOffset(p, i), v); }
// The child followed for entry i of an internal page: pointer i, or high
// for i == count.
inline int32_t pgChild(const uint8_t *p, int i) { return i < pgCount(p) ? pgPointer(p, i) : pgHigh(p); }

// Writes an empty page image with the given links into page (page size
// bytes, all zero apart from the header).
void pgInitEmpty(uint8_t *page, int pageSize, int32_t left, int32_t right, int32_t high);

// Compares search key a with page key b by the file's key type. BT_ESEARCH
// through *error for BT_KEY_CALLER without a function.
int compareKeys(const BTree &bt, const uint8_t *a, int alen, const uint8_t *b, int blen, int *error);

// Binary search for the first key not less than key: its index (count when
// every key is less) and whether it equals key. 0 or BT_ESEARCH.
int searchPage(const BTree &bt, const uint8_t *page, const uint8_t *key, int len, int *index, bool *found);

// Inserts (key, pointer) at index in place. The caller has checked
// insertFits().
void pgInsert(uint8_t *page, int index, const uint8_t *key, int len, int32_t pointer);

// Removes entry index of a page: for index < count key index and pointer
// index; for index == count of an internal page the last key, whose child
// becomes the high pointer. The page must have a key to remove.
void pgRemove(uint8_t *page, int pageSize, int index);

// Splits page (pinned in `page`) that cannot take (key, pointer) at index.
// The split is in the middle, or, on the last page of a level when the new
// entry lands past the middle, just before the new entry (so that keys in
// ascending order leave full pages behind them).
// The lower part goes to the pinned new page `left`, the upper part stays;
// links of the level (including the pinned old left neighbour `neighbour`,
// if any) are updated. The separator for the parent is left in
// bt.nextSeparator. Pages are changed but not written. BT_ECORRUPT, with
// nothing changed, when no split point gives two pages that fit (only for
// keys longer than the file allows).
int splitPage(BTree &bt, PageRef &page, PageRef &left, PageRef *neighbour, int index, const uint8_t *key, int len,
              int32_t pointer);

// --- bt_seek.cpp: descent ---

// Descends from the root to the leaf that holds or would hold key, recording
// the path on bt.stack (root at 0, the leaf at levels - 1 with its search
// index); the leaf stays pinned in leaf. BT_ECORRUPT when the depth of the
// first leaf is not levels - 1 or a free page is met.
int descend(BTree &bt, const uint8_t *key, int len, PageRef &leaf, int *index, bool *found);

// Descends always taking the first child (first) or the high pointer
// (!first) and pins the leaf reached.
int descendEdge(BTree &bt, bool first, PageRef &leaf);

// Checks a page met on the way down at the given depth: a leaf exactly at
// levels - 1, an internal page above, never a free page.
int checkLevel(const BTree &bt, const uint8_t *page, int depth);

void pushStack(BTree &bt, int32_t page, int index);

// --- bt_goto.cpp ---

// Puts the cursor before the first key (BT_BEFORE_FIRST) or after the last.
int positionCursor(BTree &bt, int where);

// --- bt_label.cpp ---

// Writes label[0, length) and zeros over the rest of page 0.
int writeLabel(BTree &bt, const void *label, int length);

// --- bt_errors.cpp ---

// Stores a failure in the handle: code (or BT_OK for kIoError) and -1.
int fail(BTree &bt, int code);

// The argument checks shared by the key operations: BT_EKEYTOOBIG,
// BT_EZEROKEY, BT_EARG for a missing key, or 0.
int checkKey(const BTree &bt, const void *key, int length);

} // namespace qm::bt
