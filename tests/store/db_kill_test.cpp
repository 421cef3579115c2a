// The message database under SIGKILL: a child process loads mail, marks
// messages and expires entries in a fixed cycle of steps and is killed at
// random moments; after every kill the file must open, pass the integrity
// checker and hold exactly the entries of the last step the child finished
// (or of the one after it, finished but not yet reported).
#include "store/btlib/btree.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "store/records.h"
#include "fakes/fixed_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace qm::test {
namespace {

using Entries = std::map<std::string, int32_t>;

constexpr int kFiles = 8;
constexpr int kMessagesPerFile = 40;
// The cycle: load, mark, expire, load, mark, expire, ...; step s is dated
// 1 January 2026 plus s days, so that expiry with a period of three days
// drops what the loads registered a few steps before.
constexpr int kSteps = 24;
constexpr int kExpiryDays = 3;

enum Kind { Load, Mark, Expire };
Kind kindOf(int step) { return Kind(step % 3); }

int g_step = 0; // the step running, for the database's date
int32_t stepDate() { return 20260101 + g_step; }

int weekdayOfJanuary2026(int day) { return (3 + day - 1) % 7; } // 1 January 2026: a Thursday

std::string mailbox(int file)
{
    static const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    std::string text;
    for (int n = 1; n <= kMessagesPerFile; ++n) {
        const int day = 1 + n % 28;
        char message[512];
        std::snprintf(message, sizeof message,
                      "From list@example.org Thu Jan  1 10:00:00 2026\n"
                      "Date: %s, %d Jan 2026 10:00:00 +0000\n"
                      "From: Poster %d <p%d@example.org>\n"
                      "Subject: Topic %d of file %d\n"
                      "\n"
                      "Body of message %d in file %d.\n\n",
                      kDays[weekdayOfJanuary2026(day)], day, n, n, n % 7, file, n, file);
        text += message;
    }
    return text;
}

class DatabaseKill : public ::testing::Test {
protected:
    DatabaseKill()
    {
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = dir_.file("list" + std::to_string(f) + ".mbx");
            writeFile(path, mailbox(f));
            char resolved[PATH_MAX];
            files_.push_back(::realpath(path.c_str(), resolved) ? resolved : path);
        }
    }

    // One step against an open database.
    void runStep(MessageDatabase &db, int step)
    {
        g_step = step;
        switch (kindOf(step)) {
        case Load: {
            // Two files a load, moving on by three: some keys are new, some
            // known, some expired and registered again.
            LoadRequest request;
            request.replace = true;
            request.words = {"quillmere", files_[size_t(step % kFiles)], files_[size_t((step + 3) % kFiles)]};
            request.mode = int(request.words.size());
            Loader::Options options;
            options.err = err_;
            options.processList = dir_.file("process.txt");
            options.resort = [] {};
            options.parseWorkers = 2; // files read ahead, on any machine
            Loader loader(settings_, nullptr, &db, nullptr, options);
            loader.run(request);
            loader.clearStore();
            break;
        }
        case Mark: {
            // Every third message of the two files the load before read, read
            // on odd steps and unread on even ones.
            MessageDatabase::MarkGroup group(db);
            for (int f : {(step - 1) % kFiles, (step + 2) % kFiles}) {
                for (int n = 1 + step % 3; n <= kMessagesPerFile; n += 3)
                    db.setUnread(messageKey(files_[size_t(f)], n, 20260100 + 1 + n % 28), step % 2 == 0);
            }
            break;
        }
        case Expire:
            db.startExpiry(kExpiryDays);
            db.waitForExpiry();
            break;
        }
    }

    // Opens the file as the next run would (rolling a journal back), checks
    // it and reads every entry.
    Entries inspect(std::string &problem)
    {
        const std::string journal = dbPath_ + kJournalSuffix;
        BTree *bt = bt_optopen(dbPath_.c_str(), BT_OPT_FLAGS, O_CREAT, BT_OPT_PAGESIZE, kDatabasePageSize,
                               BT_OPT_JOURNAL, journal.c_str(), BT_OPT_END);
        Entries out;
        if (!bt) {
            problem = "cannot open";
            return out;
        }
        if (bt_check(bt, &problem) == 0) {
            problem.clear();
            std::vector<char> key(size_t(bt_maxkey(bt)));
            int length = 0;
            int32_t value = 0;
            bt_position(bt, BT_BEFORE_FIRST);
            while (bt_step(bt, BT_NEXT, key.data(), int(key.size()), &length, &value) == 0)
                out.emplace(std::string(key.data(), size_t(length)), value);
        }
        bt_shut(bt);
        return out;
    }

    TempDir dir_;
    const std::string dbPath_ = dir_.file(kDatabaseFileName);
    std::vector<std::string> files_;
    FixedSettings settings_;
    std::FILE *err_ = std::fopen("/dev/null", "w");
};

TEST_F(DatabaseKill, EveryKillLeavesTheLastFinishedStep)
{
    // The states the cycle passes through, from an uninterrupted run;
    // states[s + 1] is the state after step s.
    std::vector<Entries> states{Entries{}};
    {
        MessageDatabase db(nullptr, stepDate);
        ASSERT_TRUE(db.open(dbPath_, 10, false));
        for (int step = 0; step < kSteps; ++step) {
            runStep(db, step);
            db.close();
            std::string problem;
            states.push_back(inspect(problem));
            ASSERT_TRUE(problem.empty()) << problem;
            ASSERT_TRUE(db.open(dbPath_, 10, false));
        }
    }
    std::filesystem::remove(dbPath_);
    // The cycle must really change the file in each kind of step.
    ASSERT_TRUE(states[1] != states[0]) << "the load changed nothing";
    ASSERT_TRUE(states[2] != states[1]) << "marks changed nothing";
    ASSERT_LT(states[6].size(), states[5].size()) << "expiry removed nothing";

    constexpr uint32_t kSeed = 20261215;
    std::mt19937 rng(kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::array<int, 3> killsDuring{};
    int done = 0; // steps finished in the file
    int kills = 0;
    auto enough = [&] {
        return kills >= 200 && killsDuring[Load] >= 20 && killsDuring[Mark] >= 20 && killsDuring[Expire] >= 20;
    };
    for (int round = 0; !enough() && round < 600; ++round) {
        if (done == kSteps) {
            std::filesystem::remove(dbPath_);
            done = 0;
        }
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            MessageDatabase db(nullptr, stepDate);
            if (!db.open(dbPath_, 10, false))
                ::_exit(3);
            // Tells the parent of each step's start (2s) and end (2s + 1).
            for (int step = done; step < kSteps; ++step) {
                for (int phase : {0, 1}) {
                    if (phase == 1)
                        runStep(db, step);
                    const int message = 2 * step + phase;
                    if (::write(channel[1], &message, sizeof message) != sizeof message)
                        ::_exit(4);
                }
            }
            db.close();
            ::_exit(0);
        }
        ::close(channel[1]);
        // Each round aims at a kind of step in turn: the kill falls a random
        // moment after such a step has started, however long each kind takes
        // on the machine of the day.
        const Kind target = Kind(round % 3);
        int reported = done - 1;
        for (int message; ::read(channel[0], &message, sizeof message) == sizeof message;) {
            if (message % 2 == 1) {
                reported = message / 2;
            } else if (kindOf(message / 2) == target) {
                const timespec pause{0, long(rng() % 15'000'000)};
                ::nanosleep(&pause, nullptr);
                break;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (int message; ::read(channel[0], &message, sizeof message) == sizeof message;) {
            if (message % 2 == 1)
                reported = message / 2;
        }
        ::close(channel[0]);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "child failed with " << WEXITSTATUS(status);
        const bool killed = WIFSIGNALED(status) && reported + 1 < kSteps;
        if (killed) {
            ++kills;
            ++killsDuring[size_t(kindOf(reported + 1))];
        }

        std::string problem;
        const Entries found = inspect(problem);
        ASSERT_TRUE(problem.empty()) << "round " << round << ": " << problem;
        if (found == states[size_t(reported + 1)]) {
            done = reported + 1;
        } else {
            ASSERT_LT(reported + 2, int(states.size())) << "round " << round;
            ASSERT_TRUE(found == states[size_t(reported + 2)])
                << found.size() << " entries; round " << round << ": the file holds neither the state after step " << reported
                << " nor after the next one";
            done = reported + 2;
        }
    }
    std::printf("kills: %d (during loads %d, marks %d, expiry %d)\n", kills, killsDuring[Load], killsDuring[Mark],
                killsDuring[Expire]);
    EXPECT_GE(kills, 200);
    for (int kind : {Load, Mark, Expire})
        EXPECT_GE(killsDuring[size_t(kind)], 20) << "kind " << kind;
}

} // namespace
} // namespace qm::test
