// Error codes and their texts.
#include "store/btlib/bt_internal.h"

#include <cstdio>
#include <iterator>

namespace qm {

namespace {

// Indexed by error code.
constexpr const char *kErrorTexts[] = {
    "no btree error",              // BT_OK
    "btree key too big",           // BT_EKEYTOOBIG
    "zero sized btree key",        // BT_EZEROKEY
    "duplicate btree key",         // BT_EDUPKEY
    "invalid btree pointer",       // BT_EBADPTR
    "insufficient btree buffers",  // BT_ENOBUFFERS
    "btree label too big",         // BT_ELABELTOOBIG
    "btree buffer too small",      // BT_ESMALLBUF
    "btree page is corrupt",       // BT_ECORRUPT
    "cannot search btree page",    // BT_ESEARCH
    "invalid btree argument",      // BT_EARG
};
// Keeps table and codes in step: changing BT_EARG without adjusting the table stops the build.
static_assert(std::size(kErrorTexts) == BT_EARG + 1);

constexpr const char *kNoHandleText = "cannot open";

} // namespace

// Prints the line to stderr and also returns it. Prefix "load" with a null handle gives "load:
// cannot open" and a newline; a null prefix drops the colon too.
std::string bt_errtext(BTree *bt, const char *prefix)
{
    const char *text = kNoHandleText;
    // Owns no mutex when there is no handle; otherwise holds it until the function returns.
    std::unique_lock<std::recursive_mutex> lock;
    if (bt) {
        lock = std::unique_lock(bt->mutex);
        int code = bt->error;
        // A code outside the table falls back to the invalid argument text instead of indexing
        // past the end.
        text = code >= 0 && code < int(std::size(kErrorTexts)) ? kErrorTexts[code] : kErrorTexts[BT_EARG];
    }
    std::string line = prefix ? std::string(prefix) + ": " + text + "\n" : std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
    return line;
}

int bt_error(BTree *bt)
{
    if (!bt)
        return BT_EARG;
    std::lock_guard lock(bt->mutex);
    return bt->error;
}

} // namespace qm

namespace qm::bt {

int fail(BTree &bt, int code)
{
    // An I/O failure has no code of its own here: the caller gets -1 while bt_error() reports
    // BT_OK.
    bt.error = code == kIoError ? BT_OK : code;
    return -1;
}

int checkKey(const BTree &bt, const void *key, int length)
{
    // Length is tested before the pointer, so a null key of length 0 gives BT_EZEROKEY. With
    // 4096-byte pages the limit is (4096 - 36) / 2 - 4 = 2026 bytes.
    if (length > maxKeyLength(bt.sb.pageSize))
        return BT_EKEYTOOBIG;
    if (length < 1)
        return BT_EZEROKEY;
    return key ? 0 : BT_EARG;
}

} // namespace qm::bt
