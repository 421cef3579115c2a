// libFuzzer target for the B-tree library: the input is the whole file. It
// is opened and put through look-ups, steps both ways, stores, removals, the
// integrity checker and a close. Any result is acceptable; a crash, a
// sanitizer report, a hang or a leak is a finding.
//
// With BTREE_FUZZ_SEEDS=<folder> in the environment the binary writes a few
// valid small files there and exits, to seed the corpus (see README.md).
#include "store/btlib/btree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qm;

namespace {

std::string g_path;

// bt_optopen and bt_errtext write diagnostic lines to standard error; at
// thousands of runs a second they would bury libFuzzer's own reports, so
// standard error points at /dev/null around the calls that write them.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

private:
    int saved_ = -1;
};

bool writeWhole(const std::string &path, const uint8_t *data, size_t size)
{
    // A new file each time: truncating one that was written makes some file
    // systems flush it to disk.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    return done == size;
}

int reverseOrder(const void *a, int alen, const void *b, int blen)
{
    int c = std::memcmp(a, b, size_t(alen < blen ? alen : blen));
    return c != 0 ? -c : blen - alen;
}

// Keys to try: a few fixed ones and slices of the input, so that keys that
// are in the file get found.
std::vector<std::string> probeKeys(const uint8_t *data, size_t size)
{
    std::vector<std::string> keys = {"a", "m", "zz", std::string(1, '\0'), "key-00010"};
    for (size_t i = 0; i < 8 && size > 0; ++i) {
        size_t at = (i * 977 + 13) % size;
        size_t len = 1 + (data[at] % 16);
        if (at + len > size)
            len = size - at;
        keys.emplace_back(reinterpret_cast<const char *>(data + at), len);
    }
    return keys;
}

void exercise(BTree *bt, const uint8_t *data, size_t size)
{
    char buffer[256];
    int length = 0;
    int32_t value = 0;
    const std::vector<std::string> keys = probeKeys(data, size);

    for (const std::string &key : keys)
        bt_lookup(bt, key.data(), int(key.size()), &value);

    // Whole walks both ways, bounded in case a damaged file goes round in
    // circles the library does not see (it should).
    for (int direction : {BT_NEXT, BT_PREV}) {
        bt_position(bt, direction == BT_NEXT ? BT_BEFORE_FIRST : BT_AFTER_LAST);
        for (int i = 0; i < 2000; ++i) {
            if (bt_step(bt, direction, buffer, int(sizeof buffer), &length, &value) != 0)
                break;
        }
    }
    // Steps from a look-up's cursor, with a buffer that may be too small.
    for (const std::string &key : keys) {
        bt_lookup(bt, key.data(), int(key.size()), &value);
        bt_step(bt, BT_NEXT, buffer, 4, &length, &value);
        bt_step(bt, BT_PREV, buffer, int(sizeof buffer), &length, &value);
        bt_step(bt, BT_PREV, buffer, int(sizeof buffer), &length, &value);
    }

    // Writes: enough stores to split a small page, then removals.
    for (int i = 0; i < 24; ++i) {
        std::string key = keys[size_t(i) % keys.size()] + std::to_string(i);
        bt_store(bt, key.data(), int(key.size()), i, i % 3 == 0);
    }
    for (size_t i = 0; i < keys.size(); i += 2)
        bt_remove(bt, keys[i].data(), int(keys[i].size()));
    for (int i = 0; i < 24; i += 2) {
        std::string key = keys[size_t(i) % keys.size()] + std::to_string(i);
        bt_remove(bt, key.data(), int(key.size()));
    }

    std::string problem;
    bt_check(bt, &problem);
    std::vector<char> label(size_t(bt_labelcapacity(bt) > 0 ? bt_labelcapacity(bt) : 1));
    bt_getlabel(bt, label.data(), int(label.size()));
    bt_putlabel(bt, "fuzz", 4);
    QuietStderr quiet;
    bt_errtext(bt, "fuzz");
}

// Small valid files of several shapes: empty, a few levels, freed pages,
// the longest keys, a label, integer keys.
void writeSeeds(const std::string &folder)
{
    struct Shape {
        const char *name;
        int pageSize;
        int keyType;
        int keys;
        int keyLength; // 0: short numbered keys; else this length
        bool removeSome;
    };
    const Shape shapes[] = {
        {"empty", 128, BT_KEY_BYTES, 0, 0, false},
        {"small", 128, BT_KEY_BYTES, 12, 0, false},
        {"levels", 128, BT_KEY_BYTES, 40, 0, false},
        {"freed", 128, BT_KEY_BYTES, 40, 0, true},
        {"longest", 96, BT_KEY_BYTES, 10, 26, true},
        {"integers", 64, BT_KEY_INT, 20, 4, false},
        {"labelled", 256, BT_KEY_BYTES, 20, 0, false},
    };
    for (const Shape &s : shapes) {
        const std::string path = folder + "/seed-" + s.name + ".bt";
        unlink(path.c_str());
        BTree *bt = bt_optopen(path.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, s.pageSize, BT_OPT_KEYTYPE,
                               s.keyType, 0);
        if (!bt) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            std::exit(1);
        }
        for (int i = 0; i < s.keys; ++i) {
            char key[64];
            int n = std::snprintf(key, sizeof key, "key-%05d", i * 10);
            if (s.keyType == BT_KEY_INT) {
                int32_t number = i * 10 - 100;
                std::memcpy(key, &number, 4);
                n = 4;
            } else if (s.keyLength > 0) {
                std::memset(key + n, 'a' + i % 26, size_t(s.keyLength - n));
                n = s.keyLength;
            }
            bt_store(bt, key, n, i, 0);
        }
        if (s.removeSome) {
            for (int i = 0; i < s.keys; i += 3) {
                char key[64];
                int n = std::snprintf(key, sizeof key, "key-%05d", i * 10);
                if (s.keyLength > 0) {
                    std::memset(key + n, 'a' + i % 26, size_t(s.keyLength - n));
                    n = s.keyLength;
                }
                bt_remove(bt, key, n);
            }
        }
        if (s.pageSize == 256)
            bt_putlabel(bt, "seed label", 10);
        std::string problem;
        if (bt_check(bt, &problem) != 0 || bt_shut(bt) != 0) {
            std::fprintf(stderr, "seed %s is not sound: %s\n", s.name, problem.c_str());
            std::exit(1);
        }
    }
    std::printf("wrote %zu seed files to %s\n", sizeof shapes / sizeof shapes[0], folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *folder = std::getenv("BTREE_FUZZ_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    // tmpfs when there is one: no disk behind the thousands of files a
    // second this writes.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    if (const char *tmp = std::getenv("BTREE_FUZZ_TMP"))
        folder = tmp;
    g_path = folder + "/btree_fuzz." + std::to_string(getpid()) + ".bt";
    std::atexit([] { unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeWhole(g_path, data, size))
        return 0;
    // The cache set-up comes from the input's length, so that every mode
    // and tiny caches (4 buffers) meet the same files.
    const int mode = int(size % 3);
    const int cache = int(size / 3 % 4);
    BTree *bt;
    {
        QuietStderr quiet;
        bt = size % 7 == 0 ? bt_optopen(g_path.c_str(), BT_OPT_CACHEMODE, mode, BT_OPT_CACHESIZE, cache,
                                        BT_OPT_KEYTYPE, BT_KEY_CALLER, reverseOrder, 0)
                           : bt_optopen(g_path.c_str(), BT_OPT_CACHEMODE, mode, BT_OPT_CACHESIZE, cache, 0);
    }
    if (!bt)
        return 0;
    exercise(bt, data, size);
    bt_shut(bt);
    return 0;
}
