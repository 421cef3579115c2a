// Storing a key: insert in place, or split and carry a separator upwards.
#include "store/btlib/bt_internal.h"

namespace qm::bt {

namespace {

// Inserts (key, pointer) at index of page, which sits at level `level` of
// the last descent (0 is the root), splitting up the path as needed.
int insertEntry(BTree &bt, PageRef page, int level, int index, const uint8_t *key, int len, int32_t pointer)
{
    const int pageSize = bt.sb.pageSize;
    for (;;) {
        const uint8_t *p = page.data();
        if (insertFits(pgCount(p), pgKeyBytes(p), len, pageSize)) {
            pgInsert(page.mut(), index, key, len, pointer);
            return writePage(bt, page);
        }

        // Everything that can fail to be read is pinned before the first
        // change, so a damaged neighbour leaves the file as it was.
        PageRef neighbour;
        if (const int32_t oldLeft = pgLeft(p); oldLeft != kNoPage) {
            if (int rc = getPage(bt, oldLeft, neighbour))
                return rc;
            const uint8_t *n = neighbour.data();
            if (pgIsFree(n) || pgIsLeaf(n) != pgIsLeaf(p) || pgRight(n) != page.page())
                return BT_ECORRUPT;
        }
        PageRef left;
        if (int rc = allocPage(bt, left))
            return rc;
        if (int rc = splitPage(bt, page, left, neighbour ? &neighbour : nullptr, index, key, len, pointer))
            return rc;
        if (int rc = writePage(bt, left))
            return rc;
        if (int rc = writePage(bt, page))
            return rc;
        if (neighbour) {
            if (int rc = writePage(bt, neighbour))
                return rc;
        }

        std::swap(bt.separator, bt.nextSeparator);
        key = bt.separator.data();
        len = int(bt.separator.size());
        pointer = left.page();

        if (level == 0) {
            // The root split: a new root above the two halves.
            PageRef root;
            if (int rc = allocPage(bt, root))
                return rc;
            pgInitEmpty(root.mut(), pageSize, kNoPage, kNoPage, page.page());
            pgInsert(root.mut(), 0, key, len, pointer);
            if (int rc = writePage(bt, root))
                return rc;
            bt.sb.root = root.page();
            ++bt.sb.levels;
            bt.superChanged = true;
            return 0;
        }

        neighbour.reset();
        left.reset();
        page.reset();
        --level;
        if (int rc = getPage(bt, bt.stack[size_t(level)].page, page))
            return rc;
        index = bt.stack[size_t(level)].index;
        if (pgIsLeaf(page.data()) || pgIsFree(page.data()) || index > pgCount(page.data()))
            return BT_ECORRUPT;
    }
}

int store(BTree &bt, const uint8_t *key, int length, int32_t value, bool replace)
{
    PageRef leaf;
    int index;
    bool found;
    if (int rc = descend(bt, key, length, leaf, &index, &found))
        return rc;
    if (found) {
        if (!replace)
            return BT_EDUPKEY;
        pgSetPointer(leaf.mut(), index, value);
        return writePage(bt, leaf);
    }
    return insertEntry(bt, std::move(leaf), bt.depth - 1, index, key, length, value);
}

} // namespace

} // namespace qm::bt

namespace qm {

int bt_store(BTree *bt, const void *key, int length, int32_t value, int replace)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    bt->cursorPage = bt::kNoPage;
    if (int rc = bt::checkKey(*bt, key, length))
        return bt::fail(*bt, rc);
    int rc = bt::store(*bt, static_cast<const uint8_t *>(key), length, value, replace != 0);
    rc = bt::endWrite(*bt, rc);
    return rc ? bt::fail(*bt, rc) : 0;
}

} // namespace qm
