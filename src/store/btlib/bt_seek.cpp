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

int descend(BTree &bt, const uint8_t *key, int len, PageRef &leaf, int *index, bool *found)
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
        int i;
        bool hit;
        if (int rc = searchPage(bt, p, key, len, &i, &hit))
            return rc;
        pushStack(bt, page, i);
        if (pgIsLeaf(p)) {
            leaf = std::move(ref);
            *index = i;
            *found = hit;
            return 0;
        }
        page = pgChild(p, i);
    }
}

int descendEdge(BTree &bt, bool first, PageRef &leaf)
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
        int i = first ? 0 : pgCount(p);
        pushStack(bt, page, i);
        if (pgIsLeaf(p)) {
            leaf = std::move(ref);
            return 0;
        }
        page = pgChild(p, i);
    }
}

} // namespace qm::bt
