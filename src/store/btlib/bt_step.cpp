// Stepping the cursor through the leaves in key order.
#include "store/btlib/bt_internal.h"

#include <cstring>

namespace qm {

int bt_step(BTree *bt, int direction, void *key, int size, int *length, int32_t *value)
{
    using namespace qm::bt;
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    if ((direction != BT_NEXT && direction != BT_PREV) || size < 0 || (size > 0 && !key))
        return fail(*bt, BT_EARG);
    const bool forward = direction == BT_NEXT;
    // cursorHops adds up over successive calls in one direction, so a turn starts the count
    // afresh.
    if (bt->cursorDirection != direction) {
        bt->cursorDirection = direction;
        bt->cursorHops = 0;
    }
    if (bt->cursorPage == kNoPage) {
        if (int rc = positionCursor(*bt, forward ? BT_BEFORE_FIRST : BT_AFTER_LAST))
            return fail(*bt, rc);
    }

    PageRef ref;
    if (int rc = getPage(*bt, bt->cursorPage, ref))
        return fail(*bt, rc);
    if (!pgIsLeaf(ref.data()))
        return fail(*bt, BT_ECORRUPT);
    // From a gap the next key is the one after the gap, the previous key the
    // one before it.
    int index = bt->cursorIndex + (forward ? (bt->cursorGap ? 0 : 1) : -1);
    LoopGuard guard;
    // A leaf without keys fails this test in both directions (0 >= 0 forward, -1 backward), so the
    // loop passes over empty leaves.
    while (index < 0 || index >= pgCount(ref.data())) {
        const int32_t here = ref.page();
        const int32_t next = forward ? pgRight(ref.data()) : pgLeft(ref.data());
        if (next == kNoPage) {
            bt->cursorPage = here;
            // With 5 keys in the last leaf the gap is stored as 5: a later BT_PREV reads index 4,
            // while another BT_NEXT starts at 5 and ends here again.
            bt->cursorIndex = forward ? pgCount(ref.data()) : 0;
            bt->cursorGap = true;
            if (length)
                *length = 0;
            if (value)
                *value = 0;
            return direction;
        }
        // The guard lives for one call only; cursorHops also catches a ring of leaves walked over
        // many calls. An end of 40960 with pages of 4096 allows 10 hops.
        if (guard.revisit(next) || ++bt->cursorHops > bt->sb.end / bt->sb.pageSize)
            return fail(*bt, BT_ECORRUPT);
        PageRef following;
        if (int rc = getPage(*bt, next, following))
            return fail(*bt, rc);
        const uint8_t *p = following.data();
        // The neighbour must link back to the leaf just left, or the two disagree about key order.
        if (!pgIsLeaf(p) || (forward ? pgLeft(p) : pgRight(p)) != here)
            return fail(*bt, BT_ECORRUPT);
        ref = std::move(following);
        index = forward ? 0 : pgCount(p) - 1;
    }

    const uint8_t *p = ref.data();
    const int keyLength = pgKeyLength(p, index);
    // Tested before the cursor fields change, even if the loop crossed leaves, so a retry with a
    // larger buffer meets the same key.
    if (keyLength > size) {
        if (length)
            *length = keyLength;
        return fail(*bt, BT_ESMALLBUF);
    }
    std::memcpy(key, pgKey(p, index), size_t(keyLength));
    if (length)
        *length = keyLength;
    if (value)
        *value = pgPointer(p, index);
    bt->cursorPage = ref.page();
    bt->cursorIndex = index;
    bt->cursorGap = false;
    return 0;
}

} // namespace qm
