// A sorted set of variable-length keys, each with a 32-bit value, kept in one
// file of fixed-size pages: a B+ tree whose pages of each level are linked
// both ways for ordered scans. The file format is in bt_format.h.
//
// Every function takes the handle's recursive mutex for its whole run, so
// each operation is atomic with respect to other threads using the same
// handle. A caller that needs several operations to be atomic together holds
// the mutex around them (bt_lock / bt_unlock, or bt_mutex with a scoped lock).
// The cursor (bt_lookup, bt_position, bt_step) belongs to the handle and is
// shared by all its users.
//
// Return values: 0 for success, -1 for failure with the handle's last error
// set to one of the codes below (bt_errtext gives its text); lookups and
// removals return 1 for "no such key". Damaged files never crash the library:
// an unsound page reads as BT_ECORRUPT, a page offset that cannot be a page of
// the file as BT_EBADPTR.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>

namespace qm {

// An open B-tree file. Opaque; made by bt_optopen, freed by bt_shut.
struct BTree;

// Compares the search key (a, alen) with a key of a page (b, blen): negative,
// zero or positive as a sorts before, with or after b. Must be a total order
// and must not throw.
using bt_compare_fn = int (*)(const void *a, int alen, const void *b, int blen);

// bt_optopen options: a code, then its arguments; the list ends with 0.
inline constexpr int BT_OPT_END = 0;
inline constexpr int BT_OPT_PATH = 1;      // const char *: replaces the path argument
inline constexpr int BT_OPT_PAGESIZE = 2;  // int >= 28, for a new file (default 4096)
inline constexpr int BT_OPT_CACHESIZE = 3; // int pages, negative taken as 0 (default 1)
inline constexpr int BT_OPT_CACHEMODE = 4; // BT_NOCACHE, BT_WRITETHROUGH (default), BT_WRITEBACK
inline constexpr int BT_OPT_FLAGS = 5;     // int open(2) flags, always with O_RDWR (default 0)
inline constexpr int BT_OPT_PERMS = 6;     // int mode of a created file (default 0600)
inline constexpr int BT_OPT_MAGIC = 7;     // int magic number (default 0x11A3B)
inline constexpr int BT_OPT_KEYTYPE = 8;   // int key type; BT_KEY_CALLER takes a bt_compare_fn next
inline constexpr int BT_OPT_LABEL = 9;     // const void * and int length: written after opening
inline constexpr int BT_OPT_JOURNAL = 10;  // const char *: the rollback journal's path (null: none)

// Cache modes. BT_NOCACHE rereads every page it needs; BT_WRITETHROUGH keeps
// pages but writes each change at once; BT_WRITEBACK writes changed pages only
// when their buffer is reused or at bt_shut, so the file is consistent only
// after bt_shut (meant for bulk loading).
inline constexpr int BT_NOCACHE = 0;
inline constexpr int BT_WRITETHROUGH = 1;
inline constexpr int BT_WRITEBACK = 2;

// Key types: how keys compare.
inline constexpr int BT_KEY_BYTES = 0;  // unsigned bytes; a proper prefix sorts first
inline constexpr int BT_KEY_INT = 1;    // first 4 bytes as a signed integer
inline constexpr int BT_KEY_LONG = 2;   // the same as BT_KEY_INT
inline constexpr int BT_KEY_FLOAT = 3;  // first 4 bytes as a float
inline constexpr int BT_KEY_CALLER = 4; // the bt_compare_fn given with the option

// bt_position places and bt_step direction.
inline constexpr int BT_AFTER_LAST = 2;
inline constexpr int BT_BEFORE_FIRST = 3;
inline constexpr int BT_NEXT = 2;
inline constexpr int BT_PREV = 3;

// Error codes (the handle's last error).
inline constexpr int BT_OK = 0;
inline constexpr int BT_EKEYTOOBIG = 1;
inline constexpr int BT_EZEROKEY = 2;
inline constexpr int BT_EDUPKEY = 3;
inline constexpr int BT_EBADPTR = 4;
inline constexpr int BT_ENOBUFFERS = 5;
inline constexpr int BT_ELABELTOOBIG = 6;
inline constexpr int BT_ESMALLBUF = 7;
inline constexpr int BT_ECORRUPT = 8;
inline constexpr int BT_ESEARCH = 9;
inline constexpr int BT_EARG = 10;

// One argument of bt_optopen's option list: a number, a pointer or a
// comparison function.
struct bt_arg {
    enum class Kind { Number, Pointer, Compare };

    template <class T>
        requires std::is_integral_v<T> || std::is_enum_v<T>
    constexpr bt_arg(T value) : kind(Kind::Number), number(static_cast<long long>(value))
    {
    }
    template <class T>
        requires std::is_object_v<T>
    constexpr bt_arg(T *value) : kind(Kind::Pointer), pointer(value)
    {
    }
    constexpr bt_arg(bt_compare_fn value) : kind(Kind::Compare), compare(value) {}
    constexpr bt_arg(std::nullptr_t) : kind(Kind::Pointer) {}

    Kind kind;
    long long number = 0;
    const void *pointer = nullptr;
    bt_compare_fn compare = nullptr;
};

// Opens the file at path, creating it when it is empty (or missing, with
// O_CREAT among the flags), and returns a handle, or nullptr with a line on
// standard error. The options follow the path as code, arguments, ..., 0:
//   bt_optopen("x.db", BT_OPT_PAGESIZE, 16384, BT_OPT_FLAGS, O_CREAT, 0)
// An unknown code or an argument of the wrong kind fails the open. An
// existing file keeps its own page size and key type.
BTree *bt_optopen_list(const char *path, std::span<const bt_arg> options);

template <class... Options>
BTree *bt_optopen(const char *path, Options... options)
{
    if constexpr (sizeof...(Options) == 0) {
        return bt_optopen_list(path, {});
    } else {
        const bt_arg list[] = {bt_arg(options)...};
        return bt_optopen_list(path, list);
    }
}

// With a journal (BT_OPT_JOURNAL), every write is crash-safe: the old image
// of each page is saved in the journal and flushed before the page is
// overwritten, and the journal is deleted once the file is flushed. A span
// is one write-through operation, a bt_begin ... bt_commit group, or a
// write-back handle's life up to bt_shut or bt_commit; a write-through
// operation or group that fails is rolled back whole. bt_optopen rolls back
// a journal it finds beside the file (it must be the only user of the file:
// a journal of a writer still running would be rolled back under it); an
// empty journal, one cut short before its first record, or one written for
// another file is deleted and the file left as it is.

// Writes every changed page, closes the file and frees the handle (also when
// a write fails). 0, or -1 when a write or the close failed. The caller must
// not hold the handle's mutex.
int bt_shut(BTree *bt);

// 0: found, *value set, cursor on the key. 1: not found, cursor in the gap
// where the key would be (a forward step gives the first greater key, a
// backward step the last smaller one). -1: error.
int bt_lookup(BTree *bt, const void *key, int length, int32_t *value);

// Inserts key with value. An existing key gets the new value when replace is
// nonzero, otherwise fails with BT_EDUPKEY and keeps its value. Clears the
// cursor. 0 or -1.
int bt_store(BTree *bt, const void *key, int length, int32_t value, int replace);

// 0: removed, 1: not found, -1: error. Clears the cursor.
int bt_remove(BTree *bt, const void *key, int length);

// Puts the cursor before the first key (BT_BEFORE_FIRST) or after the last
// (BT_AFTER_LAST). 0 or -1.
int bt_position(BTree *bt, int where);

// Moves the cursor to the next (BT_NEXT) or previous (BT_PREV) key and copies
// it into key[0, size): returns 0 with *length and *value set; the direction
// (BT_NEXT or BT_PREV) when there is no further key, with *length and *value
// 0; -1 on error. A key longer than size fails with BT_ESMALLBUF, leaves the
// cursor where it was and sets *length to the key's length. Without a cursor
// the step starts before the first key (BT_NEXT) or after the last (BT_PREV).
int bt_step(BTree *bt, int direction, void *key, int size, int *length, int32_t *value);

// The label lives in page 0 and holds at most page size - 29 bytes; what a
// shorter label leaves is zero. bt_getlabel reads all page size - 29 bytes
// and needs a buffer at least that large (BT_ESMALLBUF otherwise).
int bt_putlabel(BTree *bt, const void *label, int length);
int bt_getlabel(BTree *bt, void *buffer, int size);
int bt_labelcapacity(BTree *bt);

// Groups write-through operations into one span: each bt_begin needs a
// bt_commit, and the outermost bt_commit makes the group's changes durable
// (with a journal: flushed, journal deleted). On a write-back handle
// bt_commit writes every changed page and ends the span there. 0 or -1.
int bt_begin(BTree *bt);
int bt_commit(BTree *bt);

// 1 when bt_optopen found a journal beside the file (rolled back or
// deleted), 0 when not; -1 without a handle.
int bt_journalfound(BTree *bt);

// Reads what it can of a possibly damaged tree file at path, which it never
// changes: first the keys of the leaves reachable from the root, then those
// of every other well-formed leaf page of the file. take is called once for
// each key and value met (a key may come more than once; the first is the
// one reachable from the root). pageSize is used when the file's own is
// unreadable. The number of keys given, or -1 when the file cannot be read.
long bt_salvage(const char *path, int pageSize,
                const std::function<void(const uint8_t *key, int length, int32_t value)> &take);

// "prefix: text\n", or "text\n" without a prefix, for the handle's last error
// ("cannot open" without a handle); also written to standard error.
std::string bt_errtext(BTree *bt, const char *prefix);

// The handle's last error code; BT_EARG for no handle.
int bt_error(BTree *bt);

// The longest key the open file takes: (page size - 36) / 2 - 4.
int bt_maxkey(BTree *bt);

// The handle's recursive mutex, for holding it across several operations.
std::recursive_mutex &bt_mutex(BTree *bt);
void bt_lock(BTree *bt);
void bt_unlock(BTree *bt);

// Walks the whole file: superblock sanity, every page sound and well formed,
// keys ascending within and across pages and within the bounds set by their
// parents, every leaf at depth levels - 1, the pages of each level linked
// both ways in key order, the free list made of free pages, and every page
// reachable exactly once from either the root or the free list. 0 when all
// holds; -1 with BT_ECORRUPT (or the error that stopped the walk) and, when
// problem is given, a description of the first fault.
int bt_check(BTree *bt, std::string *problem);

} // namespace qm
