// Holding a handle's mutex across several operations; facts about the open
// file.
#include "store/btlib/bt_internal.h"

namespace qm {

// The handle's recursive mutex lets a thread that holds it through bt_lock go on calling functions
// that take it again themselves. bt_begin and bt_commit count nested groups in the handle, and the
// commit that ends the outermost one writes the changes out.
std::recursive_mutex &bt_mutex(BTree *bt)
{
    return bt->mutex;
}

void bt_lock(BTree *bt)
{
    bt->mutex.lock();
}

void bt_unlock(BTree *bt)
{
    bt->mutex.unlock();
}

int bt_begin(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    ++bt->journal.groupDepth;
    return 0;
}

int bt_commit(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    // Going from depth 2 to 1 writes nothing; from 1 to 0, or at 0 without a begin, the work goes
    // on.
    if (bt->journal.groupDepth > 0 && --bt->journal.groupDepth > 0)
        return 0;
    if (!bt::journaling(*bt)) {
        int rc = bt->cacheMode == BT_WRITEBACK ? bt::flushAll(*bt) : bt::flushSuperblock(*bt);
        return rc ? bt::fail(*bt, rc) : 0;
    }
    int rc = bt::commitSpan(*bt);
    if (rc != 0 && bt->cacheMode != BT_WRITEBACK)
        bt::abortSpan(*bt);
    return rc ? bt::fail(*bt, rc) : 0;
}

int bt_journalfound(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    return bt->journal.found ? 1 : 0;
}

int bt_maxkey(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    return bt::maxKeyLength(bt->sb.pageSize);
}

} // namespace qm
