// Placing the cursor at either end.
#include "store/btlib/bt_internal.h"

namespace qm::bt {

int positionCursor(BTree &bt, int where)
{
    // Cleared first, so a failed descent leaves no cursor instead of the old one.
    bt.cursorPage = kNoPage;
    PageRef leaf;
    if (int rc = descendEdge(bt, where == BT_BEFORE_FIRST, leaf))
        return rc;
    bt.cursorPage = leaf.page();
    // An index equal to the count is the gap past the last key: with 5 keys it is 5, after key 4.
    bt.cursorIndex = where == BT_BEFORE_FIRST ? 0 : pgCount(leaf.data());
    bt.cursorGap = true;
    bt.cursorHops = 0;
    return 0;
}

} // namespace qm::bt

namespace qm {

int bt_position(BTree *bt, int where)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    if (where != BT_BEFORE_FIRST && where != BT_AFTER_LAST)
        return bt::fail(*bt, BT_EARG);
    if (int rc = bt::positionCursor(*bt, where))
        return bt::fail(*bt, rc);
    return 0;
}

} // namespace qm
