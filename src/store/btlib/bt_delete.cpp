// Removing a key. Pages are never merged: a page is freed only when it has
// nothing left, and the removal then carries on into its parent.
#include "store/btlib/bt_internal.h"

namespace qm::bt {

namespace {

// Takes page out of the links of its level: its neighbours are read and
// checked before either is changed.
int unlinkPage(BTree &bt, const PageRef &page)
{
    const uint8_t *p = page.data();
    const int32_t leftPage = pgLeft(p);
    const int32_t rightPage = pgRight(p);
    PageRef left;
    PageRef right;
    if (leftPage != kNoPage) {
        if (int rc = getPage(bt, leftPage, left))
            return rc;
        if (pgIsFree(left.data()) || pgRight(left.data()) != page.page())
            return BT_ECORRUPT;
    }
    if (rightPage != kNoPage) {
        if (int rc = getPage(bt, rightPage, right))
            return rc;
        if (pgIsFree(right.data()) || pgLeft(right.data()) != page.page() || rightPage == leftPage)
            return BT_ECORRUPT;
    }
    if (left) {
        put32(left.mut() + kPgRight, rightPage);
        if (int rc = writePage(bt, left))
            return rc;
    }
    if (right) {
        put32(right.mut() + kPgLeft, leftPage);
        if (int rc = writePage(bt, right))
            return rc;
    }
    return 0;
}

int removeKey(BTree &bt, const uint8_t *key, int length, bool *found)
{
    PageRef page;
    int index;
    if (int rc = descend(bt, key, length, page, &index, found))
        return rc;
    if (!*found)
        return 0;
    const int pageSize = bt.sb.pageSize;
    for (int level = bt.depth - 1;;) {
        const uint8_t *p = page.data();
        const int32_t count = pgCount(p);
        const bool root = level == 0;
        if (root && count == 0) {
            // An internal root losing its only child: the tree is empty.
            pgInitEmpty(page.mut(), pageSize, kNoPage, kNoPage, kLeafMark);
            bt.sb.levels = 1;
            bt.superChanged = true;
            return writePage(bt, page);
        }
        if (root || count >= 2 || (count == 1 && !pgIsLeaf(p))) {
            pgRemove(page.mut(), pageSize, index);
            return writePage(bt, page);
        }
        // A leaf losing its only key, or an internal page losing its only
        // child: it goes, and so does its entry in the parent.
        if (int rc = unlinkPage(bt, page))
            return rc;
        if (int rc = freePage(bt, page))
            return rc;
        --level;
        if (int rc = getPage(bt, bt.stack[size_t(level)].page, page))
            return rc;
        index = bt.stack[size_t(level)].index;
        if (pgIsLeaf(page.data()) || pgIsFree(page.data()) || index > pgCount(page.data()))
            return BT_ECORRUPT;
    }
}

} // namespace

} // namespace qm::bt

namespace qm {

int bt_remove(BTree *bt, const void *key, int length)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    bt->cursorPage = bt::kNoPage;
    if (int rc = bt::checkKey(*bt, key, length))
        return bt::fail(*bt, rc);
    bool found = false;
    int rc = bt::removeKey(*bt, static_cast<const uint8_t *>(key), length, &found);
    rc = bt::endWrite(*bt, rc);
    if (rc)
        return bt::fail(*bt, rc);
    return found ? 0 : 1;
}

} // namespace qm
