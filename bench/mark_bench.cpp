// The latency of marking: one message, and a thread of 50 messages, marked
// read and unread in turn in a database of 100,000 entries, as the window
// thread does it (write-through, the database's own settings).
//
//   mark_bench [folder] [entries]
#include "store/message_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string key(int i) { return "/home/reader/mail/list" + std::to_string(i % 500) + ".dig:" + std::to_string(i) + ":20261201"; }

// Marks `count` messages of one file (the keys first, first + 500, ...), as
// marking a thread does, as one group where the database offers groups.
template <class Database>
void markThread(Database &db, int first, int count, bool unread)
{
    if constexpr (requires { typename Database::MarkGroup; }) {
        typename Database::MarkGroup group(db);
        for (int n = 0; n < count; ++n)
            db.setUnread(key(first + 500 * n), unread);
    } else {
        for (int n = 0; n < count; ++n)
            db.setUnread(key(first + 500 * n), unread);
    }
}

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s median %7.3f ms   90th %7.3f ms   worst %7.3f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const int entries = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::string path = folder + "/mark_bench.db";
    std::filesystem::remove(path);
    std::freopen("/dev/null", "w", stderr); // the database's opening lines

    qm::MessageDatabase db(nullptr, [] { return 20261215; });
    db.open(path, 10, true);
    for (int i = 0; i < entries; ++i)
        db.lookUp(key(i));
    db.close();
    db.open(path, 10, false);

    std::vector<double> single;
    std::vector<double> thread;
    for (int round = 0; round < 200; ++round) {
        const int i = (round * 7919) % entries;
        const auto t0 = Clock::now();
        db.setUnread(key(i), round % 2 == 0);
        single.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    for (int round = 0; round < 40; ++round) {
        const int first = (round * 104729) % (entries - 500 * 50);
        const auto t0 = Clock::now();
        markThread(db, first, 50, round % 2 == 0);
        thread.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    db.close();
    report("mark one message", single);
    report("mark a thread of 50", thread);
    std::filesystem::remove(path);
    return 0;
}
