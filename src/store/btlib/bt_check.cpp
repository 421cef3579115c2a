// The integrity checker: walks every page reachable from the root and the
// free list and reports the first fault it finds.
#include "store/btlib/bt_internal.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm::bt {

namespace {

// A page still to be walked, with the range its keys must lie in: above lower, up to and including
// upper. A bound left unset means that edge of the tree is open. The bounds are copies of the key
// bytes because the parent is unpinned, and may be evicted, before its children are read.
struct Frame {
    int32_t page;
    int depth;
    std::optional<std::string> lower; // every key must be greater
    std::optional<std::string> upper; // every key must be less or equal
};

// Sibling links as stored in a page, kept from the walk so that checking a level needs no second
// read.
struct Links {
    int32_t left;
    int32_t right;
};

// Pages are read through the cache, so changes not yet written to the file are checked too. One
// Checker serves one run: the marks, rows and last leaf key only accumulate.
class Checker {
public:
    explicit Checker(BTree &bt) : bt_(bt), seen_(size_t(bt.sb.end / bt.sb.pageSize), false) {}

    // 0, or an error code with problem() set.
    int run()
    {
        // The order matters: the link check needs the rows the tree walk collects, the free list
        // is checked against the pages the tree has marked, and the final sweep needs both walks
        // complete.
        const Superblock &sb = bt_.sb;
        if (sb.levels < 1)
            return fault("levels " + std::to_string(sb.levels) + " below 1");
        if (!validPagePointer(bt_, sb.root))
            return fault("root " + std::to_string(sb.root) + " is not a page of the file", BT_EBADPTR);
        if (int rc = walkTree())
            return rc;
        if (int rc = checkLevelLinks())
            return rc;
        if (int rc = walkFreeList())
            return rc;
        // Starts at 1 because page 0 is the superblock, which neither walk marks. With 4096-byte
        // pages and end 20480, entries 1 to 4 are tested, and an unset entry 3 is reported as page
        // 12288.
        for (size_t i = 1; i < seen_.size(); ++i) {
            if (!seen_[i])
                return fault("page " + std::to_string(int64_t(i) * sb.pageSize) +
                             " is neither in the tree nor on the free list");
        }
        return 0;
    }

    const std::string &problem() const { return problem_; }

private:
    // Hands the code back so that a caller can record the text and return in one statement.
    int fault(std::string text, int code = BT_ECORRUPT)
    {
        problem_ = std::move(text);
        return code;
    }

    std::string where(int32_t page) const { return "page " + std::to_string(page) + ": "; }

    // Marks page as reached; false if it was reached before.
    bool visit(int32_t page)
    {
        size_t i = size_t(page / bt_.sb.pageSize);
        if (seen_[i])
            return false;
        seen_[i] = true;
        return true;
    }

    // The saved key is the left operand: a result of 0 or more means the page's key is not above
    // it, a negative one that the page's key lies beyond it.
    int compare(const std::string &a, const uint8_t *b, int blen, int *error)
    {
        return compareKeys(bt_, reinterpret_cast<const uint8_t *>(a.data()), int(a.size()), b, blen, error);
    }

    int walkTree()
    {
        // An explicit stack, so a damaged tree cannot exhaust the call stack.
        std::vector<Frame> todo;
        todo.push_back(Frame{bt_.sb.root, 0, std::nullopt, std::nullopt});
        while (!todo.empty()) {
            Frame f = std::move(todo.back());
            todo.pop_back();
            if (!validPagePointer(bt_, f.page))
                return fault(where(f.page) + "not a page of the file", BT_EBADPTR);
            // Marking before reading ends the walk on a cycle or a child shared by two parents;
            // otherwise it might never finish.
            if (!visit(f.page))
                return fault(where(f.page) + "reached twice");
            PageRef ref;
            // The pin lasts for this iteration only, so the walk holds one page at a time however
            // deep the tree is.
            if (int rc = getPage(bt_, f.page, ref))
                return fault(where(f.page) + "cannot be read as a sound page", rc);
            const uint8_t *p = ref.data();
            if (pgIsFree(p))
                return fault(where(f.page) + "free page in the tree");
            if (checkLevel(bt_, p, f.depth))
                return fault(where(f.page) + (pgIsLeaf(p) ? "leaf" : "internal page") + " at depth " +
                             std::to_string(f.depth) + " of a tree of " + std::to_string(bt_.sb.levels) +
                             " levels");
            // A child is one level below its parent, so a row is added the first time a depth is
            // reached.
            if (levels_.size() <= size_t(f.depth))
                levels_.resize(size_t(f.depth) + 1);
            levels_[size_t(f.depth)].push_back(f.page);
            links_[f.page] = Links{pgLeft(p), pgRight(p)};

            const int count = pgCount(p);
            int error = 0;
            for (int i = 0; i < count; ++i) {
                const uint8_t *key = pgKey(p, i);
                const int len = pgKeyLength(p, i);
                if (i > 0 && compareKeys(bt_, pgKey(p, i - 1), pgKeyLength(p, i - 1), key, len, &error) >= 0)
                    return fault(where(f.page) + "key " + std::to_string(i) + " not above the key before it");
                // Since the keys rise within the page, testing the first against lower and the
                // last against upper covers those between. A key equal to lower belongs to the
                // child on its left and is a fault here; one equal to upper is allowed.
                if (i == 0 && f.lower && compare(*f.lower, key, len, &error) >= 0)
                    return fault(where(f.page) + "first key not above the separator on its left");
                if (i == count - 1 && f.upper && compare(*f.upper, key, len, &error) < 0)
                    return fault(where(f.page) + "last key above the separator on its right");
                if (error)
                    return fault(where(f.page) + "keys cannot be compared", error);
            }
            if (pgIsLeaf(p)) {
                if (count > 0) {
                    // An empty leaf leaves the saved key alone, so the next leaf with keys is
                    // compared with the nearest earlier one that had any.
                    if (lastLeafKey_ && compare(*lastLeafKey_, pgKey(p, 0), pgKeyLength(p, 0), &error) >= 0)
                        return fault(where(f.page) + "first key not above the last key of the leaf before");
                    lastLeafKey_ = std::string(reinterpret_cast<const char *>(pgKey(p, count - 1)),
                                               size_t(pgKeyLength(p, count - 1)));
                }
                continue;
            }
            // Children in reverse, so that the leftmost is walked first and
            // every level is met in key order.
            for (int j = count; j >= 0; --j) {
                Frame child{pgChild(p, j), f.depth + 1, f.lower, f.upper};
                if (j > 0)
                    child.lower = std::string(reinterpret_cast<const char *>(pgKey(p, j - 1)),
                                              size_t(pgKeyLength(p, j - 1)));
                if (j < count)
                    child.upper = std::string(reinterpret_cast<const char *>(pgKey(p, j)),
                                              size_t(pgKeyLength(p, j)));
                todo.push_back(std::move(child));
            }
        }
        return 0;
    }

    // The pages of each level, met left to right, must be linked both ways
    // in that order and end in -1 at both ends.
    int checkLevelLinks()
    {
        for (size_t d = 0; d < levels_.size(); ++d) {
            const std::vector<int32_t> &row = levels_[d];
            for (size_t i = 0; i < row.size(); ++i) {
                // The entry exists: the walk adds a page to its row and to links_ together.
                const Links &l = links_[row[i]];
                // In a row of 4096, 12288, 8192, page 12288 must have left link 4096 and right
                // link 8192: order comes from the keys, not the offsets.
                int32_t expectLeft = i == 0 ? kNoPage : row[i - 1];
                int32_t expectRight = i + 1 == row.size() ? kNoPage : row[i + 1];
                if (l.left != expectLeft)
                    return fault(where(row[i]) + "left link " + std::to_string(l.left) + ", expected " +
                                 std::to_string(expectLeft));
                if (l.right != expectRight)
                    return fault(where(row[i]) + "right link " + std::to_string(l.right) + ", expected " +
                                 std::to_string(expectRight));
            }
        }
        return 0;
    }

    int walkFreeList()
    {
        for (int32_t page = bt_.sb.freeList; page != kNoPage;) {
            if (!validPagePointer(bt_, page))
                return fault("free list: " + where(page) + "not a page of the file", BT_EBADPTR);
            // Catches a page that is also in the tree and a list that loops back on itself, which
            // would otherwise be followed forever.
            if (!visit(page))
                return fault("free list: " + where(page) + "already in the tree or on the list");
            PageRef ref;
            if (int rc = getPage(bt_, page, ref))
                return fault("free list: " + where(page) + "cannot be read", rc);
            if (!pgIsFree(ref.data()))
                return fault("free list: " + where(page) + "not marked free");
            page = pgLeft(ref.data());
        }
        return 0;
    }

    BTree &bt_;
    std::vector<bool> seen_; // by page number
    std::vector<std::vector<int32_t>> levels_;
    std::unordered_map<int32_t, Links> links_;
    std::optional<std::string> lastLeafKey_;
    std::string problem_;
};

} // namespace

} // namespace qm::bt

namespace qm {

// Returns 0 for a sound file, else -1 with the code stored in the handle. The text in problem is
// written only when a check fails, not for a null handle. The lock is held for the whole walk, so
// other calls that take it wait.
int bt_check(BTree *bt, std::string *problem)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    bt::Checker checker(*bt);
    int rc = checker.run();
    if (rc == 0)
        return 0;
    if (problem)
        *problem = checker.problem();
    return bt::fail(*bt, rc);
}

} // namespace qm
