// Looking a key up.
#include "store/btlib/bt_internal.h"

namespace qm {

// Returns 0 when found, 1 when absent and -1 on error; value is written only when found.
int bt_lookup(BTree *bt, const void *key, int length, int32_t *value)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    // Cleared first, so a failed lookup leaves no cursor behind. An absent key still sets one,
    // marked as a gap at the index descend() gave.
    bt->cursorPage = bt::kNoPage;
    if (int rc = bt::checkKey(*bt, key, length))
        return bt::fail(*bt, rc);
    bt::PageRef leaf;
    int index;
    bool found;
    if (int rc = bt::descend(*bt, static_cast<const uint8_t *>(key), length, leaf, &index, &found))
        return bt::fail(*bt, rc);
    bt->cursorPage = leaf.page();
    bt->cursorIndex = index;
    bt->cursorGap = !found;
    bt->cursorHops = 0;
    if (!found)
        return 1;
    if (value)
        *value = bt::pgPointer(leaf.data(), index);
    return 0;
}

} // namespace qm
