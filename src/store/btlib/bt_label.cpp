// The label: opaque bytes after the superblock in page 0.
#include "store/btlib/bt_internal.h"

#include <cstring>
#include <vector>

namespace qm::bt {

int writeLabel(BTree &bt, const void *label, int length)
{
    if (length < 0 || (length > 0 && !label))
        return BT_EARG;
    if (length > labelCapacity(bt.sb.pageSize))
        return BT_ELABELTOOBIG;
    // The whole rest of page 0, so that a shorter label leaves no trace of a
    // longer one.
    std::vector<uint8_t> area(size_t(bt.sb.pageSize - kLabelOffset), 0);
    if (length > 0)
        std::memcpy(area.data(), label, size_t(length));
    return fileWrite(bt, area.data(), area.size(), kLabelOffset);
}

} // namespace qm::bt

namespace qm {

int bt_putlabel(BTree *bt, const void *label, int length)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    if (int rc = bt::endWrite(*bt, bt::writeLabel(*bt, label, length)))
        return bt::fail(*bt, rc);
    return 0;
}

int bt_getlabel(BTree *bt, void *buffer, int size)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    const int capacity = bt::labelCapacity(bt->sb.pageSize);
    if (!buffer)
        return bt::fail(*bt, BT_EARG);
    if (size < capacity)
        return bt::fail(*bt, BT_ESMALLBUF);
    if (int rc = bt::readAt(*bt, buffer, size_t(capacity), bt::kLabelOffset))
        return bt::fail(*bt, rc);
    return 0;
}

int bt_labelcapacity(BTree *bt)
{
    if (!bt)
        return -1;
    std::lock_guard lock(bt->mutex);
    return bt::labelCapacity(bt->sb.pageSize);
}

} // namespace qm
