// Descent from the root to a leaf, recording the path for the writers.
#include "store/btlib/bt_internal.h"

namespace qm::bt {

void pushStack(BTree &bt, int32_t page, int index)
{
    if (bt.depth == int(bt.stack.size()))
        bt.stack.resize(bt.stack.size() + 3);
    bt.stack[size_t(bt.depth++)] = StackEntry{page, index};
}

int checkLevel(const BTree &bt, const uint8_t *page, int depth)
{
    if (pgIsFree(page))
        return BT_ECORRUPT;
    bool lastLevel = depth == bt.sb.levels - 1;
    return pgIsLeaf(page) == lastLevel ? 0 : BT_ECORRUPT;
}

namespace {

// The descent both entry points share: on every page `choose(page, &index)`
// picks the entry to follow (0, or an error code); the leaf is kept in
// `leaf` with the path on the stack.
template <class Choose>
int descendBy(BTree &bt, PageRef &leaf, Choose choose)
{
    bt.depth = 0;
    LoopGuard guard;
    int32_t page = bt.sb.root;
    for (int depth = 0;; ++depth) {
        if (guard.revisit(page))
            return BT_ECORRUPT;
        PageRef ref;
        if (int rc = getPage(bt, page, ref))
            return rc;
        const uint8_t *p = ref.data();
        if (int rc = checkLevel(bt, p, depth))
            return rc;
        int i = 0;
        if (int rc = choose(p, &i))
            return rc;
        pushStack(bt, page, i);
        if (pgIsLeaf(p)) {
            leaf = std::move(ref);
            return 0;
        }
        page = pgChild(p, i);
    }
}

} // namespace

int descend(BTree &bt, const uint8_t *key, int len, PageRef &leaf, int *index, bool *found)
{
    bool hit = false;
    int at = 0;
    const int rc = descendBy(bt, leaf, [&](const uint8_t *p, int *i) {
        if (int r = searchPage(bt, p, key, len, i, &hit))
            return r;
        at = *i;
        return 0;
    });
    if (rc == 0) {
        *index = at;
        *found = hit;
    }
    return rc;
}

int descendEdge(BTree &bt, bool first, PageRef &leaf)
{
    return descendBy(bt, leaf, [&](const uint8_t *p, int *i) {
        *i = first ? 0 : pgCount(p);
        return 0;
    });
}

} // namespace qm::bt
