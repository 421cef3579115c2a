// Salvage: the keys of a damaged file, read page by page without the cache,
// so that no damage stops the walk.
#include "store/btlib/bt_internal.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

// Hands the entries of well-formed leaves to take and returns how many it gave; -1 is returned
// only before the first one. A walk from the root runs first, then a sweep over the pages it did
// not visit, both sharing one page buffer and the visited marks. A key can come twice, from the
// tree and then from a leaf outside it.
long bt_salvage(const char *path, int pageSize,
                const std::function<void(const uint8_t *key, int length, int32_t value)> &take)
{
    using namespace bt;
    if (!path)
        return -1;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Closes the descriptor on every return and also when take throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;

    uint8_t head[kSuperblockSize] = {};
    if (::pread(fd, head, sizeof head, 0) < 0)
        return -1;
    const Superblock sb = decodeSuperblock(head);
    // A plausible page size in the file wins over the caller's, which serves when the superblock
    // is damaged.
    if (sb.pageSize >= kMinPageSize && sb.pageSize <= kMaxPageSize && sb.pageSize <= st.st_size)
        pageSize = sb.pageSize;
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize)
        return -1;

    // Rounded up so that a cut-off last page counts: 10000 bytes at 4096 make 3 pages, the last
    // filled up with zeros when read.
    const int64_t pages = (int64_t(st.st_size) + pageSize - 1) / pageSize;
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    std::vector<bool> visited(size_t(pages), false);
    long given = 0;
    auto takeLeaf = [&] {
        const uint8_t *p = page.data();
        for (int32_t i = 0; i < pgCount(p); ++i) {
            take(pgKey(p, i), pgKeyLength(p, i), pgPointer(p, i));
            ++given;
        }
    };
    auto pageIndex = [&](int32_t offset) -> int64_t {
        // Page 0 holds no entries, so it is refused like a misaligned or too large offset.
        if (offset <= 0 || offset % pageSize != 0 || offset / pageSize >= pages)
            return -1;
        return offset / pageSize;
    };

    // The tree first, in key order: its leaves hold the current values.
    std::vector<int64_t> pending;
    if (int64_t root = pageIndex(sb.root); root > 0)
        pending.push_back(root);
    while (!pending.empty()) {
        const int64_t index = pending.back();
        pending.pop_back();
        // A page can be pending more than once, and damaged pointers can form a loop; the mark
        // makes sure it is read once.
        if (visited[size_t(index)])
            continue;
        visited[size_t(index)] = true;
        if (readZeroFilled(fd, page.data(), page.size(), index * pageSize) != 0
            || !pageWellFormed(page.data(), pageSize) || pgIsFree(page.data()))
            continue;
        const uint8_t *p = page.data();
        if (pgIsLeaf(p)) {
            takeLeaf();
            continue;
        }
        // Pushed from the right, so the leftmost child is read first.
        for (int32_t i = pgCount(p); i >= 0; --i) {
            if (int64_t child = pageIndex(pgChild(p, i)); child > 0 && !visited[size_t(child)])
                pending.push_back(child);
        }
    }

    // Then every leaf the tree no longer reaches.
    for (int64_t index = 1; index < pages; ++index) {
        if (visited[size_t(index)])
            continue;
        if (readZeroFilled(fd, page.data(), page.size(), index * pageSize) == 0
            && pageWellFormed(page.data(), pageSize) && pgIsLeaf(page.data()))
            takeLeaf();
    }
    return given;
}

} // namespace qm
