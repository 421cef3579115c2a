// Holding a handle's mutex across several operations; facts about the open
// file.
#include "store/btlib/bt_internal.h"

namespace qm {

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

int bt_maxkey(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    return bt::maxKeyLength(bt->sb.pageSize);
}

} // namespace qm
