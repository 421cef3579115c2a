// Opening a file: options, creating a new file, checking an existing one.
#include "store/btlib/bt_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

using bt::Superblock;

// Turns a tagged option list into settings and opens the file with them, giving back a ready
// handle or null. An empty file gets a superblock and an empty root leaf; an existing one must
// pass a check of its superblock, whose page size and key type then replace the ones asked for.
// The order is fixed: options, descriptor, journal rollback, superblock, cache and stack, label,
// since later steps use what earlier ones set. A failed step returns at once and leaves closing
// and freeing to bt_optopen_list.
struct OpenOptions {
    const char *path = nullptr;
    int pageSize = 4096;
    int cacheSize = 1;
    int cacheMode = BT_WRITETHROUGH;
    int flags = 0;
    int perms = 0600;
    int32_t magic = bt::kDefaultMagic;
    int keyType = BT_KEY_BYTES;
    bt_compare_fn compare = nullptr;
    bool hasLabel = false;
    const void *label = nullptr;
    int labelLength = 0;
    const char *journal = nullptr;
};

// Reads code, arguments, ... up to 0 or the end of the list. False for an
// unknown code, a missing argument, an argument of the wrong kind or a value
// out of range.
bool readOptions(std::span<const bt_arg> list, OpenOptions &o)
{
    using Kind = bt_arg::Kind;
    size_t i = 0;
    // Takes the next item only if it is a number; otherwise the position stays and the option
    // fails.
    auto number = [&](long long *out) {
        if (i >= list.size() || list[i].kind != Kind::Number)
            return false;
        *out = list[i++].number;
        return true;
    };
    while (i < list.size()) {
        const bt_arg &code = list[i++];
        if (code.kind != Kind::Number)
            return false;
        long long v = 0;
        switch (code.number) {
        case BT_OPT_END:
            return true;
        case BT_OPT_PATH:
            if (i >= list.size() || list[i].kind != Kind::Pointer)
                return false;
            o.path = static_cast<const char *>(list[i++].pointer);
            break;
        case BT_OPT_PAGESIZE:
            if (!number(&v) || v < bt::kMinPageSize || v > bt::kMaxPageSize)
                return false;
            o.pageSize = int(v);
            break;
        case BT_OPT_CACHESIZE:
            if (!number(&v))
                return false;
            // Out-of-range sizes are clamped, not refused: -5 becomes 0, and 3000000000 becomes
            // 2147483643.
            o.cacheSize = v < 0 ? 0 : v > INT32_MAX - 4 ? INT32_MAX - 4 : int(v);
            break;
        case BT_OPT_CACHEMODE:
            if (!number(&v) || v < BT_NOCACHE || v > BT_WRITEBACK)
                return false;
            o.cacheMode = int(v);
            break;
        case BT_OPT_FLAGS:
            if (!number(&v))
                return false;
            o.flags = int(v);
            break;
        case BT_OPT_PERMS:
            if (!number(&v))
                return false;
            o.perms = int(v);
            break;
        case BT_OPT_MAGIC:
            if (!number(&v))
                return false;
            o.magic = int32_t(v);
            break;
        case BT_OPT_KEYTYPE:
            if (!number(&v) || v < BT_KEY_BYTES || v > BT_KEY_CALLER)
                return false;
            o.keyType = int(v);
            // The caller's key type needs one more item, a comparison or a null pointer. Null sets
            // no comparison, and without one compareKeys reports BT_ESEARCH.
            if (v == BT_KEY_CALLER) {
                if (i >= list.size())
                    return false;
                if (list[i].kind == Kind::Compare)
                    o.compare = list[i].compare;
                else if (list[i].kind != Kind::Pointer || list[i].pointer != nullptr)
                    return false;
                ++i;
            }
            break;
        case BT_OPT_LABEL:
            if (i >= list.size() || list[i].kind != Kind::Pointer)
                return false;
            o.label = list[i++].pointer;
            if (!number(&v) || v < 0 || v > INT32_MAX)
                return false;
            o.labelLength = int(v);
            o.hasLabel = true;
            break;
        case BT_OPT_JOURNAL:
            if (i >= list.size() || list[i].kind != Kind::Pointer)
                return false;
            o.journal = static_cast<const char *>(list[i++].pointer);
            break;
        default:
            return false;
        }
    }
    return true;
}

// Writes page 0 and an empty leaf root.
bool createFile(BTree &bt, const OpenOptions &o)
{
    Superblock &sb = bt.sb;
    sb.magic = o.magic;
    sb.pageSize = o.pageSize;
    sb.levels = 1;
    sb.keyType = o.keyType;
    // With 4096-byte pages the root lies at 4096, right after page 0, and the file ends at 8192.
    sb.root = o.pageSize;
    sb.freeList = bt::kNoPage;
    sb.end = 2 * o.pageSize;
    std::vector<uint8_t> page(size_t(o.pageSize), 0);
    bt::encodeSuperblock(sb, page.data());
    if (bt::writeAt(bt, page.data(), page.size(), 0))
        return false;
    bt::pgInitEmpty(page.data(), o.pageSize, bt::kNoPage, bt::kNoPage, bt::kLeafMark);
    return bt::writeAt(bt, page.data(), page.size(), o.pageSize) == 0;
}

// What a superblock must hold before any page is trusted. The root and the
// free list are checked when they are used, as every other page pointer is.
bool superblockUsable(const Superblock &sb)
{
    if (sb.pageSize < bt::kMinPageSize || sb.pageSize > bt::kMaxPageSize)
        return false;
    if (sb.keyType < BT_KEY_BYTES || sb.keyType > BT_KEY_CALLER)
        return false;
    // The file needs at least page 0 and a root. With 4096-byte pages an end of 8192 passes, while
    // 4096 or 10000 does not.
    if (sb.end % sb.pageSize != 0 || sb.end / sb.pageSize < 2)
        return false;
    // Each level puts a distinct page on every path from the root.
    return sb.levels >= 1 && sb.levels <= sb.end / sb.pageSize - 1;
}

bool openLocked(BTree &bt, const char *path, std::span<const bt_arg> options)
{
    OpenOptions o;
    // A path in the options replaces this one.
    o.path = path;
    if (!readOptions(options, o) || !o.path)
        return false;
    bt.cacheMode = o.cacheMode;
    bt.compare = o.compare;
    // A missing file is created only if the caller's flags hold O_CREAT.
    bt.fd = ::open(o.path, O_RDWR | O_CLOEXEC | o.flags, mode_t(o.perms));
    if (bt.fd < 0)
        return false;
    if (o.journal && *o.journal) {
        bt.journal.path = o.journal;
        bt.journal.perms = o.perms;
        // Rolled back before the superblock is read, because the rollback may rewrite page 0 or
        // change whether the file is empty.
        if (bt::rollbackJournal(bt.fd, bt.journal.path, &bt.journal.found) != 0)
            return false;
    }

    uint8_t head[bt::kSuperblockSize];
    ssize_t got = bt::readUpTo(bt.fd, head, sizeof head, 0);
    // Only a file with no bytes counts as new; one shorter than a superblock is refused, not
    // overwritten.
    if (got == 0) {
        std::fprintf(stderr, "No data read from file: %s\n", o.path);
        if (!createFile(bt, o))
            return false;
    } else if (got == bt::kSuperblockSize) {
        bt.sb = bt::decodeSuperblock(head);
        if (bt.sb.magic != o.magic || !superblockUsable(bt.sb))
            return false;
    } else {
        return false;
    }

    try {
        bt::cacheInit(bt, o.cacheSize);
        // The level count comes from the file, so the size is capped: 3 levels give 5 entries,
        // 1000 give 66.
        bt.stack.resize(size_t(std::min(bt.sb.levels, 64)) + 2);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Comes after the superblock is in place, since the label's capacity follows from its page
    // size. A label that cannot be written makes the whole open fail, even for a file just
    // created.
    if (o.hasLabel && bt::endWrite(bt, bt::writeLabel(bt, o.label, o.labelLength)))
        return false;
    return true;
}

} // namespace

BTree *bt_optopen_list(const char *path, std::span<const bt_arg> options)
{
    std::fprintf(stderr, "bt_optopen, filename: [%s]\n", path ? path : "");
    BTree *bt = new (std::nothrow) BTree;
    bool opened = false;
    // The lock ends with this block, before the handle can be deleted below: destroying a mutex
    // that is still held is undefined.
    if (bt) {
        std::lock_guard lock(bt->mutex);
        opened = openLocked(*bt, path, options);
    }
    if (!opened) {
        std::fputs("bt_optopen, bombout\n", stderr);
        // openLocked leaves the descriptor open when a step after the open fails.
        if (bt && bt->fd >= 0)
            ::close(bt->fd);
        delete bt;
        return nullptr;
    }
    return bt;
}

} // namespace qm
