// The rollback journal: old page images saved before the tree file is
// overwritten, so that a writer stopped at any moment leaves a file that the
// next open brings back to its state before the interrupted span.
//
// Order of writes, which is what makes it safe: the journal's header and a
// page's old image reach the disk (fdatasync, and the folder once per
// journal) before that page of the tree file is written; the tree file
// reaches the disk before the journal is deleted.
#include "store/btlib/bt_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::bt {

namespace {

// Exactly n bytes at offset, or false (cut short or unreadable).
bool readExact(int fd, uint8_t *out, size_t n, int64_t offset)
{
    return readUpTo(fd, out, n, offset) == ssize_t(n);
}

int syncData(int fd)
{
    // Only a flush interrupted by a signal is tried again; any other error goes to the caller.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return kIoError;
    }
    return 0;
}

// Flushes the folder holding path, so that a file created or deleted there
// stays so after a power cut.
void syncFolder(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // "a/b/j" gives "a/b" and a bare "j" gives "."; "/j" needs its own case, as substr(0, 0) would
    // be an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Chains page number and image into one sum seeded with the span's nonce, so that a record of
// another span, or an image under the wrong page number, fails the check in rollbackJournal.
uint32_t recordSum(uint32_t nonce, int32_t page, const uint8_t *image, int pageSize)
{
    uint8_t head[4];
    put32(head, page);
    return journalSum(journalSum(nonce, head, 4), image, size_t(pageSize));
}

// Mixes clock, process id and a counter; the counter separates spans that one process begins
// within the same clock tick.
uint32_t freshNonce()
{
    static std::atomic<uint32_t> counter{0};
    const auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return uint32_t(ticks ^ (ticks >> 32)) ^ (uint32_t(::getpid()) << 16) ^ (counter.fetch_add(1) * 0x9E3779B9u);
}

// Creates the journal with a header describing the tree file as it is now, so it must run before
// the span's first write to that file. The header is not flushed here: synced stays false and
// syncJournal does it.
int beginSpan(BTree &bt)
{
    Journal &j = bt.journal;
    struct stat st {};
    if (::fstat(bt.fd, &st) != 0)
        return kIoError;
    const int pageSize = bt.sb.pageSize;
    std::vector<uint8_t> page0(static_cast<size_t>(pageSize));
    if (int rc = readZeroFilled(bt.fd, page0.data(), page0.size(), 0))
        return rc;
    j.baseSize = int64_t(st.st_size);
    j.nonce = freshNonce();
    j.page0Sum = journalSum(0, page0.data(), page0.size());

    uint8_t header[kJournalHeaderSize] = {};
    std::memcpy(header + kJnMagic, kJournalMagic, sizeof kJournalMagic);
    put32(header + kJnPageSize, pageSize);
    // Only the low 32 bits of the inode number are kept; rollbackJournal cuts its side of the
    // comparison the same way.
    put32(header + kJnFileId, int32_t(uint32_t(st.st_ino)));
    put32(header + kJnBaseLow, int32_t(uint32_t(uint64_t(j.baseSize))));
    put32(header + kJnBaseHigh, int32_t(uint32_t(uint64_t(j.baseSize) >> 32)));
    put32(header + kJnNonce, int32_t(j.nonce));
    put32(header + kJnPage0Sum, int32_t(j.page0Sum));
    // Filled in last, because the sum covers the header bytes in front of its own field.
    put32(header + kJnHeaderSum, int32_t(journalSum(0, header, kJnHeaderSum)));

    j.fd = ::open(j.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(j.perms));
    if (j.fd < 0)
        return kIoError;
    if (int rc = writeAll(j.fd, header, sizeof header, 0)) {
        ::close(j.fd);
        j.fd = -1;
        ::unlink(j.path.c_str());
        return rc;
    }
    // Rounded up so that a partial last page has a flag too: a size of 10000 with pages of 4096
    // gives 3 flags, for offsets 0, 4096 and 8192.
    j.saved.assign(size_t((j.baseSize + pageSize - 1) / pageSize), false);
    j.records = 0;
    j.synced = false;
    j.folderSynced = false;
    // Set only once the header is written, so every failure above leaves no span open and the next
    // write begins afresh.
    j.active = true;
    return 0;
}

// Appends the old image of page (below baseSize, not yet saved).
int saveImage(BTree &bt, int32_t page)
{
    Journal &j = bt.journal;
    const int pageSize = bt.sb.pageSize;
    std::vector<uint8_t> record(size_t(journalRecordSize(pageSize)));
    put32(record.data(), page);
    uint8_t *image = record.data() + 4;
    // Read from the file and not from the cache, whose buffer may already hold the changed bytes.
    if (int rc = readZeroFilled(bt.fd, image, size_t(pageSize), page))
        return rc;
    // Past the file's size at the span's start the image is zero, as the
    // rollback's cut leaves it.
    if (int64_t(page) + pageSize > j.baseSize)
        std::memset(image + (j.baseSize - page), 0, size_t(int64_t(page) + pageSize - j.baseSize));
    put32(image + pageSize, int32_t(recordSum(j.nonce, page, image, pageSize)));
    // The place follows from the count of complete records, so after a failed write the next
    // attempt overwrites the same spot.
    const int64_t at = kJournalHeaderSize + j.records * journalRecordSize(pageSize);
    if (int rc = writeAll(j.fd, record.data(), record.size(), at))
        return rc;
    // Marked only after the write succeeded; otherwise needsImage would let the page be
    // overwritten with no old image kept.
    j.saved[size_t(page / pageSize)] = true;
    ++j.records;
    j.synced = false;
    return 0;
}

bool needsImage(const BTree &bt, int32_t page)
{
    const Journal &j = bt.journal;
    // A page at or past baseSize did not exist when the span began; the rollback cuts it off, so
    // it needs no image. Testing the size first also keeps the index inside saved.
    return int64_t(page) < j.baseSize && !j.saved[size_t(page / bt.sb.pageSize)];
}

int syncJournal(BTree &bt)
{
    Journal &j = bt.journal;
    if (j.synced)
        return 0;
    if (int rc = syncData(j.fd))
        return rc;
    if (!j.folderSynced) {
        // Without its folder entry on disk, a flushed journal could be missing after a power cut
        // and the next open would find nothing to roll back.
        syncFolder(j.path);
        j.folderSynced = true;
    }
    j.synced = true;
    return 0;
}

} // namespace

int readZeroFilled(int fd, uint8_t *out, size_t n, int64_t offset)
{
    const ssize_t got = readUpTo(fd, out, n, offset);
    if (got < 0)
        return kIoError;
    std::memset(out + got, 0, n - size_t(got));
    return 0;
}

uint32_t journalSum(uint32_t seed, const uint8_t *data, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ seed;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied rather than read through a pointer, since data may be unaligned: a record's image
        // starts 4 bytes into its buffer.
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ data[i]) * 0x100000001B3ull;
    // Folds the high bits into the low half, the only part returned.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return uint32_t(h);
}

int journalCover(BTree &bt, int32_t page)
{
    if (!journaling(bt))
        return 0;
    if (!bt.journal.active) {
        if (int rc = beginSpan(bt))
            return rc;
    }
    if (needsImage(bt, page)) {
        if (int rc = saveImage(bt, page))
            return rc;
    }
    // Needed even when no image was added: a page past baseSize may be written only once the
    // header is on disk, because the rollback takes the size to cut to from there.
    return syncJournal(bt);
}

int journalDirty(BTree &bt)
{
    if (!journaling(bt))
        return 0;
    if (!bt.journal.active) {
        if (int rc = beginSpan(bt))
            return rc;
    }
    // Page 0 is tested through superChanged because getPage accepts only positive offsets, so the
    // superblock is not found among the buffers.
    if (bt.superChanged && needsImage(bt, 0)) {
        if (int rc = saveImage(bt, 0))
            return rc;
    }
    for (const Buffer &b : bt.cache.buffers) {
        if (b.page != kNoPage && b.dirty && needsImage(bt, b.page)) {
            if (int rc = saveImage(bt, b.page))
                return rc;
        }
    }
    return syncJournal(bt);
}

int fileWrite(BTree &bt, const void *data, size_t n, int64_t offset)
{
    // Rounds down to the page start, so with pages of 4096 an offset of 4100 covers page 4096.
    // Only that one page is covered: the bytes written must not run into the next.
    if (int rc = journalCover(bt, int32_t(offset - offset % bt.sb.pageSize)))
        return rc;
    return writeAt(bt, data, n, offset);
}

int commitSpan(BTree &bt)
{
    // Comes before the test of active: a handle without a journal never has a span open, yet its
    // changed pages must still be written.
    if (int rc = flushAll(bt))
        return rc;
    Journal &j = bt.journal;
    if (!j.active)
        return 0;
    // The new pages must be on disk before the journal goes, or a power cut could leave a
    // half-written file with no old images. Deleting the journal is what makes the span final.
    if (int rc = syncData(bt.fd))
        return rc;
    ::close(j.fd);
    j.fd = -1;
    if (::unlink(j.path.c_str()) != 0 && errno != ENOENT)
        return kIoError;
    j.active = false;
    j.saved.clear();
    return 0;
}

void abortSpan(BTree &bt)
{
    bool changed = bt.superChanged || bt.journal.active;
    for (const Buffer &b : bt.cache.buffers)
        changed = changed || (b.page != kNoPage && b.dirty);
    if (!changed)
        return;
    PageCache &c = bt.cache;
    for (int i = 0; i < int(c.buffers.size()); ++i) {
        Buffer &b = c.buffers[size_t(i)];
        // A pinned buffer stays, as a live PageRef still points at it.
        if (b.page == kNoPage || b.pins > 0)
            continue;
        // The page table is keyed by the offset, so the entry is erased before b.page is cleared.
        c.erase(b.page);
        c.unlink(i);
        b.page = kNoPage;
        b.dirty = false;
        b.queued = false;
        c.empty.push_back(i);
    }
    Journal &j = bt.journal;
    if (j.active) {
        ::close(j.fd);
        j.fd = -1;
        j.active = false;
        j.saved.clear();
        bool found = false;
        rollbackJournal(bt.fd, j.path, &found);
    }
    uint8_t head[kSuperblockSize];
    // Read after the rollback, so that root, levels and free list in memory match the restored
    // file.
    if (readAt(bt, head, sizeof head, 0) == 0)
        bt.sb = decodeSuperblock(head);
    bt.superChanged = false;
}

// Works in two passes: the first checks header and records and writes nothing to the tree file,
// the second restores. Failures while restoring return before the journal is deleted, so a later
// open can repeat the work; writing the same old images twice does no harm.
int rollbackJournal(int dbfd, const std::string &jpath, bool *found)
{
    *found = false;
    int jfd = ::open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0)
        return errno == ENOENT ? 0 : kIoError;
    *found = true;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{jfd};

    struct stat js {};
    struct stat ds {};
    if (::fstat(jfd, &js) != 0 || !S_ISREG(js.st_mode) || ::fstat(dbfd, &ds) != 0) {
        std::fprintf(stderr, "Journal %s cannot be read\n", jpath.c_str());
        return kIoError;
    }
    // Returns 0 because there is nothing to undo: the header is flushed before the tree file is
    // first written, so a torn header means the span had not touched the file.
    auto discard = [&](const char *why) {
        std::fprintf(stderr, "Journal %s %s: removed, the file left as it is\n", jpath.c_str(), why);
        if (::unlink(jpath.c_str()) != 0)
            return kIoError;
        syncFolder(jpath);
        return 0;
    };

    uint8_t header[kJournalHeaderSize];
    if (js.st_size < kJournalHeaderSize || !readExact(jfd, header, sizeof header, 0))
        return discard(js.st_size == 0 ? "is empty" : "ends before its first record");
    const int pageSize = get32(header + kJnPageSize);
    // Each half passes through uint32_t, or a low half of 0x80000000 would be sign-extended and
    // fill the high half with ones.
    const int64_t baseSize =
        int64_t(uint64_t(uint32_t(get32(header + kJnBaseLow))) | (uint64_t(uint32_t(get32(header + kJnBaseHigh))) << 32));
    const uint32_t nonce = uint32_t(get32(header + kJnNonce));
    const uint32_t page0Sum = uint32_t(get32(header + kJnPage0Sum));
    if (std::memcmp(header + kJnMagic, kJournalMagic, sizeof kJournalMagic) != 0
        || uint32_t(get32(header + kJnHeaderSum)) != journalSum(0, header, kJnHeaderSum)
        || pageSize < kMinPageSize || pageSize > kMaxPageSize || baseSize < 0)
        return discard("has no valid header");
    if (uint32_t(get32(header + kJnFileId)) != uint32_t(ds.st_ino))
        return discard("is for another file");
    // While a span runs the file only grows; one shorter than the span's
    // start is not the file this journal was written for.
    if (int64_t(ds.st_size) < baseSize)
        return discard("is for a larger file");

    // First pass: the whole records, and whose page 0 they expect.
    const int64_t recordSize = journalRecordSize(pageSize);
    std::vector<uint8_t> record(static_cast<size_t>(recordSize));
    std::vector<int64_t> applied; // journal offsets of the records to write back
    std::unordered_set<int32_t> pages;
    bool page0Journaled = false;
    for (int64_t at = kJournalHeaderSize; at + recordSize <= int64_t(js.st_size); at += recordSize) {
        if (!readExact(jfd, record.data(), record.size(), at))
            break;
        const int32_t page = get32(record.data());
        const uint8_t *image = record.data() + 4;
        // A bad record ends the scan. Its flush had not completed, so its page had not been
        // overwritten and the file still holds the old content.
        if (page < 0 || page % pageSize != 0 || int64_t(page) >= baseSize
            || uint32_t(get32(image + pageSize)) != recordSum(nonce, page, image, pageSize))
            break;
        if (!pages.insert(page).second)
            continue; // the first image of a page is the old one
        if (page == 0) {
            page0Journaled = true;
            if (journalSum(0, image, size_t(pageSize)) != page0Sum)
                return discard("is for another file");
        }
        applied.push_back(at);
    }
    // Without an image of page 0 the span never wrote that page, so the file's own copy must still
    // give the sum taken at the start.
    if (!page0Journaled) {
        std::vector<uint8_t> page0(static_cast<size_t>(pageSize));
        if (readZeroFilled(dbfd, page0.data(), page0.size(), 0) != 0)
            return kIoError;
        // Repeats the zero fill of beginSpan: if the file had 1000 bytes and has grown since,
        // bytes 1000 up to the page end count as zero.
        if (int64_t(pageSize) > baseSize)
            std::memset(page0.data() + baseSize, 0, size_t(int64_t(pageSize) - baseSize));
        if (journalSum(0, page0.data(), page0.size()) != page0Sum)
            return discard("is for another file");
    }

    // Second pass: the old images back, the file cut to its old size.
    for (int64_t at : applied) {
        if (!readExact(jfd, record.data(), record.size(), at))
            return kIoError;
        const int32_t page = get32(record.data());
        // The last page may have been partial: with baseSize 10000, page 8192 gets back only 1808
        // bytes.
        const int64_t keep = std::min<int64_t>(pageSize, baseSize - page);
        if (writeAll(dbfd, record.data() + 4, size_t(keep), page) != 0)
            return kIoError;
    }
    // The cut removes pages the span appended; the flush must precede the unlink, since until then
    // the journal is the only lasting copy of the old images.
    if (::ftruncate(dbfd, off_t(baseSize)) != 0 || syncData(dbfd) != 0)
        return kIoError;
    std::fprintf(stderr, "Journal %s rolled back: %zu pages restored, file cut to %lld bytes\n", jpath.c_str(),
                 applied.size(), static_cast<long long>(baseSize));
    if (::unlink(jpath.c_str()) != 0)
        return kIoError;
    syncFolder(jpath);
    return 0;
}

} // namespace qm::bt
