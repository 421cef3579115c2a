// Closing a file.
#include "store/btlib/bt_internal.h"

#include <unistd.h>

namespace qm {

int bt_shut(BTree *bt)
{
    if (!bt)
        return -1;
    int rc;
    {
        std::lock_guard lock(bt->mutex);
        rc = bt::commitSpan(*bt);
        if (::close(bt->fd) != 0 && rc == 0)
            rc = bt::kIoError;
        bt->fd = -1;
        if (bt->journal.fd >= 0)
            ::close(bt->journal.fd); // a failed commit: the journal stays for the next open
    }
    delete bt;
    return rc == 0 ? 0 : -1;
}

} // namespace qm
