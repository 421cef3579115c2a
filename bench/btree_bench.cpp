// The B-tree library against SQLite on the message database's workload:
// keys path ":" ordinal ":" YYYYMMDD with 32-bit values.
//
//   1. insert every key in the order a load meets them (files in byte order
//      of their paths, ordinals ascending within a file), write-back mode,
//      a cache of 10 pages of 16 KB; the time includes closing the file;
//   2. look every key up once, in random order, write-through mode;
//   3. walk all keys in order.
//
// SQLite gets the same work with its fastest matching settings: a WITHOUT
// ROWID table (TEXT PRIMARY KEY, INTEGER), page_size 16384, cache_size 10,
// synchronous=OFF, journal_mode=OFF, the inserts in one transaction, and the
// look-ups and the walk each in one read transaction.
//
// Each engine runs in a child process of its own, so that its peak resident
// memory (getrusage) is its own; both children inherit the same generated
// keys. Each runs three times, alternating, and every phase reports its best
// time, since the machine may be busy with other work.
//
// Usage: btree_bench [folder [keys [seed [btree|sqlite]]]]; naming one
// engine runs only that one, once (for profiling).
#include "store/btlib/btree.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPageSize = 16384;
constexpr int kCachePages = 10;
constexpr int32_t kUnread = 0x10000000;

constexpr int kDays = 13000; // dates from 1990 to 2025

// The generated mail: sorted paths, each with its number of messages and a
// first date. A key is made on demand from (path, ordinal), so the key set
// costs a few hundred kilobytes, not the 60 MB of a million strings, and
// making one costs little next to either engine's work.
struct Workload {
    std::vector<std::string> paths;
    std::vector<int> messages;   // ordinals 1..messages[i]
    std::vector<int> firstDay;   // days since 1990-01-01 of ordinal 1
    std::vector<uint32_t> order; // look-up order: path index << 9 | ordinal
    std::vector<int> dates;      // YYYYMMDD by day number
    size_t keys = 0;
};

// YYYYMMDD of a day count from 1990-01-01, by a simple civil calendar.
int dateValue(int day)
{
    int y = 1990;
    auto leap = [](int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; };
    while (day >= (leap(y) ? 366 : 365)) {
        day -= leap(y) ? 366 : 365;
        ++y;
    }
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (day >= lengths[m] + (m == 1 && leap(y))) {
        day -= lengths[m] + (m == 1 && leap(y));
        ++m;
    }
    return y * 10000 + (m + 1) * 100 + day + 1;
}

int dateOf(const Workload &w, size_t path, int ordinal)
{
    return w.dates[size_t(w.firstDay[path] + ordinal / 7)];
}

// Writes n in decimal at out; the number of digits.
int putDecimal(char *out, int n)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

// Writes the key of (path, ordinal) into out; its length.
int makeKey(const Workload &w, size_t path, int ordinal, char *out)
{
    const std::string &p = w.paths[path];
    std::memcpy(out, p.data(), p.size());
    int n = int(p.size());
    out[n++] = ':';
    n += putDecimal(out + n, ordinal);
    out[n++] = ':';
    n += putDecimal(out + n, dateOf(w, path, ordinal));
    return n;
}

Workload generate(size_t keys, uint32_t seed)
{
    std::mt19937 rng(seed);
    Workload w;
    const char *roots[] = {"/home/reader/mail/", "/srv/lists/", "/home/reader/digests/", "/var/mail/"};
    const char *suffixes[] = {".dig", ".txt", ".msg", ".pop"};
    size_t total = 0;
    while (total < keys) {
        std::string path = roots[rng() % 4];
        const size_t length = 30 + rng() % 31; // 30 to 60 characters
        const char *suffix = suffixes[rng() % 4];
        while (path.size() + 4 < length) {
            path += char('a' + rng() % 26);
            if (rng() % 9 == 0 && path.size() + 6 < length)
                path += '/';
        }
        path += suffix;
        path.resize(length, 'x');
        int count = 1 + int(rng() % 300);
        count = int(std::min<size_t>(size_t(count), keys - total));
        w.paths.push_back(path);
        w.messages.push_back(count);
        w.firstDay.push_back(int(rng() % (kDays - 60)));
        total += size_t(count);
    }
    // A load meets files in byte order of their paths.
    std::vector<size_t> index(w.paths.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    std::sort(index.begin(), index.end(), [&](size_t a, size_t b) { return w.paths[a] < w.paths[b]; });
    Workload sorted;
    for (size_t i : index) {
        sorted.paths.push_back(w.paths[i]);
        sorted.messages.push_back(w.messages[i]);
        sorted.firstDay.push_back(w.firstDay[i]);
    }
    sorted.keys = total;
    for (int day = 0; day < kDays; ++day)
        sorted.dates.push_back(dateValue(day));
    sorted.order.reserve(total);
    for (size_t p = 0; p < sorted.paths.size(); ++p)
        for (int o = 1; o <= sorted.messages[p]; ++o)
            sorted.order.push_back(uint32_t(p) << 9 | uint32_t(o));
    std::shuffle(sorted.order.begin(), sorted.order.end(), rng);
    return sorted;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory now (Linux), for what a child inherited at its start.
long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What a child reports back through a pipe.
struct Result {
    double insertSeconds = 0;
    double lookupSeconds = 0;
    double walkSeconds = 0;
    long long fileBytes = 0;
    long peakKb = 0;
    long startKb = 0; // resident when the child started: the generated keys
    int ok = 0;
};

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "btree_bench: %s\n", what);
    std::_Exit(2);
}

Result runBTree(const Workload &w, const std::string &path)
{
    using namespace qm;
    Result r;
    char key[128];
    std::filesystem::remove(path);

    auto start = std::chrono::steady_clock::now();
    BTree *bt = bt_optopen(path.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, kPageSize, BT_OPT_CACHESIZE,
                           kCachePages, BT_OPT_CACHEMODE, BT_WRITEBACK, 0);
    if (!bt)
        die("cannot create the B-tree file");
    for (size_t p = 0; p < w.paths.size(); ++p) {
        for (int o = 1; o <= w.messages[p]; ++o) {
            int n = makeKey(w, p, o, key);
            if (bt_store(bt, key, n, dateOf(w, p, o) | kUnread, 0) != 0)
                die(bt_errtext(bt, "store").c_str());
        }
    }
    if (bt_shut(bt) != 0)
        die("closing after the inserts failed");
    r.insertSeconds = seconds(start);

    bt = bt_optopen(path.c_str(), BT_OPT_CACHESIZE, kCachePages, BT_OPT_CACHEMODE, BT_WRITETHROUGH, 0);
    if (!bt)
        die("cannot reopen the B-tree file");
    start = std::chrono::steady_clock::now();
    size_t found = 0;
    for (uint32_t item : w.order) {
        const size_t p = item >> 9;
        const int o = int(item & 511);
        int n = makeKey(w, p, o, key);
        int32_t value = 0;
        if (bt_lookup(bt, key, n, &value) == 0 && value == (dateOf(w, p, o) | kUnread))
            ++found;
    }
    r.lookupSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    size_t walked = 0;
    int length = 0;
    int32_t value = 0;
    bt_position(bt, BT_BEFORE_FIRST);
    while (bt_step(bt, BT_NEXT, key, int(sizeof key), &length, &value) == 0)
        ++walked;
    r.walkSeconds = seconds(start);
    bt_shut(bt);

    r.fileBytes = (long long)std::filesystem::file_size(path);
    r.ok = found == w.keys && walked == w.keys;
    return r;
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        die(message ? message : sql);
}

sqlite3 *openSqlite(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        die("cannot open the SQLite file");
    exec(db, "PRAGMA page_size=16384");
    exec(db, "PRAGMA cache_size=10");
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "PRAGMA journal_mode=OFF");
    return db;
}

Result runSqlite(const Workload &w, const std::string &path)
{
    Result r;
    char key[128];
    std::filesystem::remove(path);

    auto start = std::chrono::steady_clock::now();
    sqlite3 *db = openSqlite(path);
    exec(db, "CREATE TABLE messages(k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID");
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO messages(k, v) VALUES(?, ?)", -1, &insert, nullptr);
    for (size_t p = 0; p < w.paths.size(); ++p) {
        for (int o = 1; o <= w.messages[p]; ++o) {
            int n = makeKey(w, p, o, key);
            sqlite3_bind_text(insert, 1, key, n, SQLITE_STATIC);
            sqlite3_bind_int(insert, 2, dateOf(w, p, o) | kUnread);
            if (sqlite3_step(insert) != SQLITE_DONE)
                die(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    sqlite3_close(db);
    r.insertSeconds = seconds(start);

    db = openSqlite(path);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM messages WHERE k = ?", -1, &select, nullptr);
    start = std::chrono::steady_clock::now();
    exec(db, "BEGIN");
    size_t found = 0;
    for (uint32_t item : w.order) {
        const size_t p = item >> 9;
        const int o = int(item & 511);
        int n = makeKey(w, p, o, key);
        sqlite3_bind_text(select, 1, key, n, SQLITE_STATIC);
        if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) == (dateOf(w, p, o) | kUnread))
            ++found;
        sqlite3_reset(select);
    }
    exec(db, "COMMIT");
    r.lookupSeconds = seconds(start);
    sqlite3_finalize(select);

    sqlite3_stmt *walk = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, v FROM messages ORDER BY k", -1, &walk, nullptr);
    start = std::chrono::steady_clock::now();
    exec(db, "BEGIN");
    size_t walked = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
        // Copied out, as bt_step copies each key.
        int n = sqlite3_column_bytes(walk, 0);
        std::memcpy(key, sqlite3_column_text(walk, 0), size_t(std::min(n, int(sizeof key))));
        (void)sqlite3_column_int(walk, 1);
        ++walked;
    }
    exec(db, "COMMIT");
    r.walkSeconds = seconds(start);
    sqlite3_finalize(walk);
    sqlite3_close(db);

    r.fileBytes = (long long)std::filesystem::file_size(path);
    r.ok = found == w.keys && walked == w.keys;
    return r;
}

// Runs fn in a child process and returns what it reported.
template <class Fn>
Result inChild(Fn fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        die("pipe");
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        close(fds[0]);
        const long startKb = residentKilobytes();
        Result r = fn();
        r.startKb = startKb;
        r.peakKb = peakKilobytes();
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            std::_Exit(3);
        std::_Exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        die("a benchmark child failed");
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const size_t keys = argc > 2 ? size_t(std::strtoul(argv[2], nullptr, 10)) : 1000000;
    const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1999;
    const std::string only = argc > 4 ? argv[4] : "";

    std::printf("keys %zu, seed %u, page size %d, cache %d pages, files in %s\n", keys, seed, kPageSize,
                kCachePages, folder.c_str());
    const Workload w = generate(keys, seed);
    std::printf("%zu files, key example: ", w.paths.size());
    char example[128];
    std::fwrite(example, 1, size_t(makeKey(w, 0, 3, example)), stdout);
    std::printf("\n");

    if (only == "btree" || only == "sqlite") {
        Result r = only == "btree" ? runBTree(w, folder + "/btree_bench.bt")
                                   : runSqlite(w, folder + "/btree_bench.sqlite");
        std::printf("%s: insert %.0f/s, look-up %.0f/s, walk %.0f/s, file %.1f MB\n", only.c_str(),
                    double(w.keys) / r.insertSeconds, double(w.keys) / r.lookupSeconds,
                    double(w.keys) / r.walkSeconds, r.fileBytes / 1e6);
        return r.ok ? 0 : 1;
    }

    // The machine may be shared: each engine runs kRounds times, alternating,
    // and each phase keeps its best time.
    constexpr int kRounds = 3;
    Result ours;
    Result theirs;
    bool ok = true;
    auto keepBest = [](Result &best, const Result &r, int round) {
        if (round == 0) {
            best = r;
            return;
        }
        best.insertSeconds = std::min(best.insertSeconds, r.insertSeconds);
        best.lookupSeconds = std::min(best.lookupSeconds, r.lookupSeconds);
        best.walkSeconds = std::min(best.walkSeconds, r.walkSeconds);
        best.peakKb = std::max(best.peakKb, r.peakKb);
    };
    for (int round = 0; round < kRounds; ++round) {
        const Result a = inChild([&] {
            // bt_optopen's diagnostic lines are not part of the report.
            if (!std::freopen("/dev/null", "w", stderr))
                die("cannot silence standard error");
            return runBTree(w, folder + "/btree_bench.bt");
        });
        const Result b = inChild([&] { return runSqlite(w, folder + "/btree_bench.sqlite"); });
        ok = ok && a.ok && b.ok;
        keepBest(ours, a, round);
        keepBest(theirs, b, round);
        std::printf("round %d: look-ups %.0f/s and %.0f/s\n", round + 1, double(w.keys) / a.lookupSeconds,
                    double(w.keys) / b.lookupSeconds);
    }
    if (!ok)
        std::printf("WARNING: a run did not find every key\n");

    auto rate = [&](double s) { return double(w.keys) / s; };
    std::printf("\nbest of %d rounds\n", kRounds);
    std::printf("%-28s %14s %14s %8s\n", "phase (operations/second)", "B-tree", "SQLite", "ratio");
    const std::pair<const char *, double Result::*> phases[] = {
        {"insert (write-back)", &Result::insertSeconds},
        {"look-up, random order", &Result::lookupSeconds},
        {"walk in order", &Result::walkSeconds},
    };
    for (const auto &[name, field] : phases)
        std::printf("%-28s %14.0f %14.0f %8.2f\n", name, rate(ours.*field), rate(theirs.*field),
                    theirs.*field / ours.*field);
    std::printf("%-28s %14.1f %14.1f %8.2f\n", "file size (MB)", ours.fileBytes / 1e6, theirs.fileBytes / 1e6,
                double(ours.fileBytes) / double(theirs.fileBytes));
    std::printf("%-28s %14.1f %14.1f\n", "peak memory (MB)", ours.peakKb / 1024.0, theirs.peakKb / 1024.0);
    std::printf("%-28s %14.1f %14.1f\n", "  of which the engine's", (ours.peakKb - ours.startKb) / 1024.0,
                (theirs.peakKb - theirs.startKb) / 1024.0);
    return ok ? 0 : 1;
}
