// The page cache, page allocation and the superblock.
//
// Buffers holding pages sit on one recency list, least recently used first;
// empty buffers wait on a list of their own and are used before any page is
// evicted. Finding a page goes through a small open-addressing table (linear
// probing, deletion by backward shift), so it costs the same for any cache
// size. A page is pinned while a PageRef holds it; the least recently used
// unpinned buffer is the one reused, after writing it if it holds a changed
// page (BT_WRITEBACK).
#include "store/btlib/bt_internal.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <stdlib.h>
#include <unistd.h>

namespace qm::bt {

namespace {

// Multiplicative hashing from the top bits: page offsets are multiples of the
// page size, so their low bits carry nothing.
uint32_t slotOf(int32_t page, int shift)
{
    return (uint32_t(page) * 0x9E3779B1u) >> shift;
}

// Finds a buffer for a page not in the cache: an empty one, else the least
// recently used unpinned one, whose page is written first if changed. The
// buffer returned holds no page and is on no list.
int takeVictim(BTree &bt, int *buffer)
{
    PageCache &c = bt.cache;
    if (!c.empty.empty()) {
        *buffer = c.empty.back();
        c.empty.pop_back();
        return 0;
    }
    int i = c.lru;
    while (i >= 0 && c.buffers[i].pins > 0)
        i = c.buffers[i].next;
    if (i < 0)
        return BT_ENOBUFFERS;
    Buffer &b = c.buffers[i];
    if (b.dirty) {
        if (!pageSound(pgCount(b.data), pgKeyBytes(b.data), bt.sb.pageSize))
            return BT_ECORRUPT;
        // Every changed page goes to the journal at once: one flush of the
        // journal covers the evictions of the pages that follow.
        if (int rc = journalDirty(bt))
            return rc;
        if (int rc = writeAt(bt, b.data, size_t(bt.sb.pageSize), b.page))
            return rc;
        b.dirty = false;
        b.queued = false;
    }
    c.erase(b.page);
    b.page = kNoPage;
    c.unlink(i);
    *buffer = i;
    return 0;
}

// Pins a buffer taken by takeVictim() for page and puts it on the recency
// list. A leaf just read from the file goes to the least recently used end:
// a descent passes through the same few internal pages every time but
// rarely meets the same leaf twice, so internal pages should outlive leaves.
// A leaf used again (as by inserts in key order) moves to the other end then.
void pinNew(BTree &bt, int buffer, int32_t page, PageRef &out, bool leafLast)
{
    PageCache &c = bt.cache;
    Buffer &b = c.buffers[buffer];
    b.page = page;
    b.pins = 1;
    c.insert(page, buffer);
    if (leafLast && pgHigh(b.data) < 0)
        c.pushLru(buffer);
    else
        c.pushMru(buffer);
    out = PageRef(&bt, buffer);
}

} // namespace

// --- table and recency list ---

int PageCache::find(int32_t page) const
{
    for (uint32_t s = slotOf(page, slotShift);; s = (s + 1) & slotMask) {
        if (slotPage[s] == page)
            return slotBuffer[s];
        if (slotPage[s] == kNoPage)
            return -1;
    }
}

void PageCache::insert(int32_t page, int buffer)
{
    uint32_t s = slotOf(page, slotShift);
    while (slotPage[s] != kNoPage)
        s = (s + 1) & slotMask;
    slotPage[s] = page;
    slotBuffer[s] = buffer;
}

void PageCache::erase(int32_t page)
{
    uint32_t s = slotOf(page, slotShift);
    while (slotPage[s] != page) {
        if (slotPage[s] == kNoPage)
            return;
        s = (s + 1) & slotMask;
    }
    // Backward shift: pull later members of the probe run into the hole when
    // their home slot does not lie cyclically between the hole and them.
    uint32_t hole = s;
    for (uint32_t j = (hole + 1) & slotMask; slotPage[j] != kNoPage; j = (j + 1) & slotMask) {
        uint32_t home = slotOf(slotPage[j], slotShift);
        bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            slotPage[hole] = slotPage[j];
            slotBuffer[hole] = slotBuffer[j];
            hole = j;
        }
    }
    slotPage[hole] = kNoPage;
}

void PageCache::unlink(int buffer)
{
    Buffer &b = buffers[buffer];
    if (b.prev >= 0)
        buffers[b.prev].next = b.next;
    else
        lru = b.next;
    if (b.next >= 0)
        buffers[b.next].prev = b.prev;
    else
        mru = b.prev;
    b.prev = b.next = -1;
}

void PageCache::pushMru(int buffer)
{
    Buffer &b = buffers[buffer];
    b.prev = mru;
    b.next = -1;
    if (mru >= 0)
        buffers[mru].next = buffer;
    else
        lru = buffer;
    mru = buffer;
}

void PageCache::pushLru(int buffer)
{
    Buffer &b = buffers[buffer];
    b.next = lru;
    b.prev = -1;
    if (lru >= 0)
        buffers[lru].prev = buffer;
    else
        mru = buffer;
    lru = buffer;
}

PageRef &PageRef::operator=(PageRef &&other) noexcept
{
    if (this != &other) {
        reset();
        bt_ = other.bt_;
        buffer_ = other.buffer_;
        other.bt_ = nullptr;
    }
    return *this;
}

void PageRef::reset()
{
    if (!bt_)
        return;
    PageCache &c = bt_->cache;
    Buffer &b = c.buffers[buffer_];
    if (--b.pins == 0
        && (bt_->cacheMode == BT_NOCACHE || (b.dirty && !b.queued && bt_->cacheMode != BT_WRITEBACK))) {
        // Uncached mode forgets every page; a write-through buffer still
        // changed here holds an abandoned half of a failed operation.
        c.erase(b.page);
        b.page = kNoPage;
        b.dirty = false;
        b.queued = false;
        c.unlink(buffer_);
        c.empty.push_back(buffer_);
    }
    bt_ = nullptr;
}

// --- I/O ---

int writeAll(int fd, const void *data, size_t n, int64_t offset)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return kIoError;
        p += w;
        n -= size_t(w);
        offset += w;
    }
    return 0;
}

ssize_t readUpTo(int fd, void *data, size_t n, int64_t offset)
{
    char *p = static_cast<char *>(data);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, p + got, n - got, off_t(offset + int64_t(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

int writeAt(BTree &bt, const void *data, size_t n, int64_t offset)
{
    return writeAll(bt.fd, data, n, offset);
}

int readAt(BTree &bt, void *data, size_t n, int64_t offset)
{
    const ssize_t got = readUpTo(bt.fd, data, n, offset);
    if (got < 0)
        return kIoError;
    return size_t(got) == n ? 0 : BT_ECORRUPT;
}

bool validPagePointer(const BTree &bt, int32_t page)
{
    return page > 0 && page % bt.sb.pageSize == 0 && page < bt.sb.end;
}

bool pageWellFormed(const uint8_t *page, int pageSize)
{
    int32_t count = pgCount(page);
    int32_t keyBytes = pgKeyBytes(page);
    if (!pageSound(count, keyBytes, pageSize))
        return false;
    int32_t high = pgHigh(page);
    if (high == kFreeMark)
        return true;
    if (high < kLeafMark)
        return false;
    const uint8_t *ends = page + keyEndsOffset(keyBytes);
    const int32_t longest = maxKeyLength(pageSize);
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t e = get32(ends + 4 * i);
        if (e <= previous || e > keyBytes || e - previous > longest)
            return false;
        previous = e;
    }
    return previous == keyBytes;
}

// --- the cache ---

void cacheInit(BTree &bt, int cacheSize)
{
    PageCache &c = bt.cache;
    size_t count = bt.cacheMode == BT_NOCACHE ? 4 : size_t(cacheSize) + 4;
    size_t pageSize = size_t(bt.sb.pageSize);
    const size_t stride = (pageSize + 63) & ~size_t(63); // every buffer on a cache line
    void *block = nullptr;
    if (posix_memalign(&block, 4096, count * stride) != 0)
        throw std::bad_alloc();
    c.memory.reset(static_cast<uint8_t *>(block));
    c.buffers.assign(count, Buffer{});
    c.lru = c.mru = -1;
    c.empty.clear();
    for (size_t i = count; i-- > 0;) {
        c.buffers[i].data = c.memory.get() + i * stride;
        c.empty.push_back(int(i));
    }
    size_t slots = 16;
    int bits = 4;
    while (slots < 2 * count) {
        slots *= 2;
        ++bits;
    }
    c.slotShift = 32 - bits;
    c.slotPage.assign(slots, kNoPage);
    c.slotBuffer.assign(slots, -1);
    c.slotMask = uint32_t(slots - 1);
    bt.scratch.assign(pageSize, 0);
}

int getPage(BTree &bt, int32_t page, PageRef &out)
{
    if (!validPagePointer(bt, page))
        return BT_EBADPTR;
    PageCache &c = bt.cache;
    int i = c.find(page);
    if (i >= 0) {
        ++c.buffers[i].pins;
        if (c.mru != i) {
            c.unlink(i);
            c.pushMru(i);
        }
        out = PageRef(&bt, i);
        return 0;
    }
    if (int rc = takeVictim(bt, &i))
        return rc;
    Buffer &b = c.buffers[i];
    int rc = readAt(bt, b.data, size_t(bt.sb.pageSize), page);
    if (rc == 0 && !pageWellFormed(b.data, bt.sb.pageSize))
        rc = BT_ECORRUPT;
    if (rc) {
        c.empty.push_back(i);
        return rc;
    }
    pinNew(bt, i, page, out, true);
    return 0;
}

int writePage(BTree &bt, PageRef &ref)
{
    Buffer &b = bt.cache.buffers[ref.buffer()];
    if (!pageSound(pgCount(b.data), pgKeyBytes(b.data), bt.sb.pageSize))
        return BT_ECORRUPT;
    b.dirty = true;
    if (bt.cache.mru != ref.buffer()) {
        bt.cache.unlink(ref.buffer());
        bt.cache.pushMru(ref.buffer());
    }
    if (bt.cacheMode == BT_WRITEBACK)
        return 0;
    if (journaling(bt) && bt.cacheMode == BT_WRITETHROUGH) {
        // Written with the operation's other pages when it ends, after one
        // flush of the journal for all of them.
        b.queued = true;
        return 0;
    }
    if (int rc = fileWrite(bt, b.data, size_t(bt.sb.pageSize), b.page))
        return rc;
    b.dirty = false;
    return 0;
}

int allocPage(BTree &bt, PageRef &out)
{
    const int32_t pageSize = bt.sb.pageSize;
    if (bt.sb.freeList != kNoPage) {
        PageRef ref;
        if (int rc = getPage(bt, bt.sb.freeList, ref))
            return rc;
        if (!pgIsFree(ref.data()))
            return BT_ECORRUPT;
        bt.sb.freeList = pgLeft(ref.data());
        bt.superChanged = true;
        std::memset(ref.mut(), 0, size_t(pageSize));
        out = std::move(ref);
        return 0;
    }
    if (bt.sb.end > INT32_MAX - pageSize)
        return BT_EBADPTR; // the file has reached the largest offset a pointer holds
    int i;
    if (int rc = takeVictim(bt, &i))
        return rc;
    int32_t page = bt.sb.end;
    bt.sb.end += pageSize;
    bt.superChanged = true;
    Buffer &b = bt.cache.buffers[i];
    std::memset(b.data, 0, size_t(pageSize));
    b.dirty = true;
    pinNew(bt, i, page, out, false);
    return 0;
}

int freePage(BTree &bt, PageRef &ref)
{
    uint8_t *p = ref.mut();
    std::memset(p, 0, size_t(bt.sb.pageSize));
    put32(p + kPgLeft, bt.sb.freeList);
    put32(p + kPgRight, kNoPage);
    put32(p + kPgHigh, kFreeMark);
    if (int rc = writePage(bt, ref))
        return rc;
    bt.sb.freeList = ref.page();
    bt.superChanged = true;
    ref.reset();
    return 0;
}

int flushSuperblock(BTree &bt)
{
    if (!bt.superChanged)
        return 0;
    uint8_t bytes[kSuperblockSize];
    encodeSuperblock(bt.sb, bytes);
    if (int rc = fileWrite(bt, bytes, sizeof bytes, 0))
        return rc;
    bt.superChanged = false;
    return 0;
}

int flushAll(BTree &bt)
{
    bool changed = bt.superChanged;
    for (const Buffer &b : bt.cache.buffers)
        changed = changed || (b.page != kNoPage && b.dirty);
    if (!changed)
        return 0;
    if (int rc = journalDirty(bt))
        return rc;
    int result = 0;
    for (Buffer &b : bt.cache.buffers) {
        if (b.page == kNoPage || !b.dirty)
            continue;
        int rc = pageSound(pgCount(b.data), pgKeyBytes(b.data), bt.sb.pageSize)
                     ? writeAt(bt, b.data, size_t(bt.sb.pageSize), b.page)
                     : BT_ECORRUPT;
        if (rc == 0) {
            b.dirty = false;
            b.queued = false;
        } else if (result == 0)
            result = rc;
    }
    if (int rc = flushSuperblock(bt); rc && result == 0)
        result = rc;
    return result;
}

int endWrite(BTree &bt, int rc)
{
    if (journaling(bt)) {
        if (bt.cacheMode == BT_WRITEBACK || bt.journal.groupDepth > 0)
            return rc;
        // A write-through operation is all or nothing.
        if (rc == 0)
            rc = commitSpan(bt);
        if (rc != 0)
            abortSpan(bt);
        return rc;
    }
    if (bt.cacheMode != BT_WRITEBACK) {
        int flushed = flushSuperblock(bt);
        if (rc == 0)
            rc = flushed;
    }
    return rc;
}

void encodeSuperblock(const Superblock &sb, uint8_t out[kSuperblockSize])
{
    put32(out + kSbMagic, sb.magic);
    put32(out + kSbPageSize, sb.pageSize);
    put32(out + kSbLevels, sb.levels);
    put32(out + kSbKeyType, sb.keyType);
    put32(out + kSbRoot, sb.root);
    put32(out + kSbFreeList, sb.freeList);
    put32(out + kSbEnd, sb.end);
}

Superblock decodeSuperblock(const uint8_t in[kSuperblockSize])
{
    Superblock sb;
    sb.magic = get32(in + kSbMagic);
    sb.pageSize = get32(in + kSbPageSize);
    sb.levels = get32(in + kSbLevels);
    sb.keyType = get32(in + kSbKeyType);
    sb.root = get32(in + kSbRoot);
    sb.freeList = get32(in + kSbFreeList);
    sb.end = get32(in + kSbEnd);
    return sb;
}

} // namespace qm::bt
