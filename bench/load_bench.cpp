// load_bench: a complete load of a generated archive of mail files through
// the Loader, against `wc -l` and `formail -ds` over the same files.
//
//   load_bench [folder] [megabytes] [seed] [load|warm|wc|formail|generate] [layouts] [workers=N]
//
// The corpus (mailboxes of single messages, MIME digests, plain-text
// digests; see README.md) goes to <folder>/load_bench_corpus and is reused
// while its stamp matches the size and seed. With `layouts` (after the seed,
// before or after the step) half of the digest files are written in today's
// layouts instead: nested MIME and "Message: N" digests of Mailman, encoded
// ones, RFC 934, Yahoo Groups and Google Groups digests. Every measurement
// runs in a child process of its own (the generator too), five times,
// alternating; the best and the median wall time are shown. The load runs
// with one thread (files read and parsed where they are filed) and with N
// workers reading ahead (workers=N, by default one per core), each into a
// fresh database and again into the database the fresh load left (a warm
// reload, every key already there). A step named after the seed runs once.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/load_host.h"
#include "base/settings_access.h"
#include "base/status.h"
#include "store/list_view.h"
#include "store/load_request.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "store/parse_ahead.h"
#include "store/records.h"

#include "load_corpus.h"

namespace {

using namespace loadbench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- measurements --------------------------------------------------------------

// Files and messages by layout, from the file list the generator writes
// next to the corpus; a load adds what it kept of each file.
struct LayoutCounts {
    long files[kLayoutCount] = {};
    long written[kLayoutCount] = {};
    long kept[kLayoutCount] = {};
    long fewer[kLayoutCount] = {}; // files of which the load kept fewer messages than were written
    long more[kLayoutCount] = {};  // ... more than were written
    long keptElsewhere = 0;        // kept from files not in the list
};

struct Result {
    double seconds = 0;
    long peakKb = 0;      // ru_maxrss of the measured process (and its children)
    long inheritedKb = 0; // resident size when the measured work began (load only)
    long messages = 0;    // messages the load kept (load only)
    LayoutCounts layouts; // load only
};

// <folder>/load_bench_corpus.files: the stamp's line, then "name layout
// messages" a file.
fs::path fileListPath(const fs::path &folder) { return folder / "load_bench_corpus.files"; }

struct FileRecord {
    std::string name;
    int layout = 0;
    long written = 0;
};

// The file list's records when its first line is `stamp`; false otherwise.
bool readFileList(const fs::path &folder, const std::string &stamp, std::vector<FileRecord> &records)
{
    std::ifstream in(fileListPath(folder));
    std::string line;
    if (!std::getline(in, line) || line != stamp)
        return false;
    records.clear();
    while (std::getline(in, line)) {
        const std::size_t second = line.rfind(' '), first = line.rfind(' ', second - 1);
        if (second == std::string::npos || first == std::string::npos)
            return false;
        const std::string word = line.substr(first + 1, second - first - 1);
        const auto found = std::find_if(std::begin(kLayoutWords), std::end(kLayoutWords),
                                        [&](const char *w) { return word == w; });
        if (found == std::end(kLayoutWords))
            return false;
        records.push_back({line.substr(0, first), static_cast<int>(found - std::begin(kLayoutWords)),
                           std::strtol(line.c_str() + second + 1, nullptr, 10)});
    }
    return true;
}

LayoutCounts countWritten(const std::vector<FileRecord> &records)
{
    LayoutCounts counts;
    for (const FileRecord &r : records) {
        ++counts.files[r.layout];
        counts.written[r.layout] += r.written;
    }
    return counts;
}

// What the load kept of each file, by the file's layout.
void countKept(const std::vector<FileRecord> &records, LayoutCounts &counts)
{
    std::unordered_map<std::string, long> kept;
    for (const qm::DigestFile &d : qm::ListView<qm::DigestFile>(qm::senderList()))
        for (const qm::ThreadRecord &t : qm::ListView<qm::ThreadRecord>(d.threads))
            for (const qm::MessageRecord &m : qm::ListView<qm::MessageRecord>(t.messages)) {
                const std::string_view path = m.filePath != nullptr ? m.filePath : "";
                ++kept[std::string(path.substr(path.rfind('/') + 1))];
            }
    for (const FileRecord &r : records) {
        const auto found = kept.find(r.name);
        const long n = found == kept.end() ? 0 : found->second;
        if (found != kept.end())
            kept.erase(found);
        counts.kept[r.layout] += n;
        counts.fewer[r.layout] += n < r.written;
        counts.more[r.layout] += n > r.written;
    }
    for (const auto &[name, n] : kept)
        counts.keptElsewhere += n;
}

// A row a layout present: files, messages written and, after a load, what
// it kept; "fewer" and "more" count the files of which the load kept fewer
// or more messages than were written.
void printLayouts(const LayoutCounts &c, bool loaded)
{
    auto row = [loaded](const char *name, const long (&n)[5]) {
        std::printf("%-26s %6ld %8ld", name, n[0], n[1]);
        if (loaded)
            std::printf(" %8ld %7ld %7ld", n[2], n[3], n[4]);
        std::printf("\n");
    };
    std::printf("\n%-26s %6s %8s%s\n", "layout", "files", "written", loaded ? "     kept   fewer    more" : "");
    long all[5] = {};
    for (int k = 0; k < kLayoutCount; ++k) {
        if (c.files[k] == 0)
            continue;
        const long n[5] = {c.files[k], c.written[k], c.kept[k], c.fewer[k], c.more[k]};
        row(kLayoutNames[k], n);
        for (int i = 0; i < 5; ++i)
            all[i] += n[i];
    }
    row("all", all);
    if (loaded && c.keptElsewhere > 0)
        std::printf("(%ld more kept from files not in the file list)\n", c.keptElsewhere);
}

class Settings : public qm::SettingsAccess {
public:
    const qm::SettingsValues &values() const override { return values_; }

private:
    qm::SettingsValues values_ = qm::firstStartValues();
};

class NoHost : public qm::LoadHost {
public:
    void loadStarting() override {}
    void clearPanes() override {}
    void forgetCurrentMessage() override {}
    void refreshStatusTexts() override {}
    void fillTree(qm::TreeOpenLevel) override {}
    void showWarning(std::string_view) override {}
    void loadFinished() override {}
};

class QuietStatus : public qm::StatusSink {
public:
    void report(int, std::string_view) override {}
};

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Runs in the child: the whole load as the reader runs it, with `workers`
// parse workers (1: none), into a fresh database or (warm) into the one the
// last load left, with first-start settings; then, untimed, what it kept of
// each file of the file list.
Result loadOnce(const fs::path &folder, const fs::path &corpus, const std::string &stamp, int workers, bool warm)
{
    QuietStatus status;
    qm::installStatusSink(&status);
    const std::string database = (folder / "load_bench.db").string();
    if (!warm)
        fs::remove(database);
    qm::createSenderList();
    Settings settings;
    NoHost host;
    qm::MessageDatabase db;
    if (!db.openAtStartup(database, settings.cacheSize())) {
        std::fprintf(stderr, "cannot open %s\n", database.c_str());
        std::exit(1);
    }
    std::FILE *log = std::fopen("/dev/null", "w");
    qm::Loader::Options options;
    options.err = log;
    options.processList = (folder / "load_bench_process.txt").string();
    options.parseWorkers = workers;
    qm::Loader loader(settings, nullptr, &db, &host, options);
    const qm::LoadRequest request{.spec = corpus.string() + "/", .replace = true, .mode = 0, .words = {}};

    Result result;
    result.inheritedKb = residentKb();
    const auto start = Clock::now();
    loader.run(request);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const qm::DigestFile &d : qm::ListView<qm::DigestFile>(qm::senderList()))
        result.messages += d.messageCount;
    std::vector<FileRecord> records;
    if (readFileList(folder, stamp, records)) {
        result.layouts = countWritten(records);
        countKept(records, result.layouts);
    }
    return result;
}

// Runs `work` in a child, which reports its own wall time; the peak is the
// child's ru_maxrss.
template <typename Work> Result inChild(Work work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        Result r = work();
        if (::write(pipeEnds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    Result r;
    const bool reported = ::read(pipeEnds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reported) {
        std::fprintf(stderr, "measured child failed\n");
        std::exit(1);
    }
    r.peakKb = usage.ru_maxrss;
    return r;
}

// Runs `argv` with standard output to /dev/null; wall time around fork and
// wait.
Result command(const std::vector<std::string> &argv)
{
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Result r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return r;
}

std::vector<std::string> corpusFiles(const fs::path &corpus)
{
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(corpus))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

Result wcOnce(const std::vector<std::string> &files)
{
    std::vector<std::string> argv{"wc", "-l"};
    argv.insert(argv.end(), files.begin(), files.end());
    return command(argv);
}

// formail reads every file as one stream (`cat files | formail -ds`), as
// it would split one large mailbox; one process per file would mostly time
// process start-up.
Result formailOnce(const std::vector<std::string> &files)
{
    std::vector<std::string> argv{"sh", "-c", "cat -- \"$@\" | formail -ds", "sh"};
    argv.insert(argv.end(), files.begin(), files.end());
    return command(argv);
}

// The stamp is one line, "megabytes seed files bytes messages", the seed
// written "1999+layouts" for the corpus with today's layouts (so that a
// build without them does not take that corpus for its own). The file list
// starts with the same line.
bool readStamp(const fs::path &folder, const std::string &wanted, std::string &line, Corpus &c)
{
    std::ifstream in(folder / "load_bench_corpus.stamp");
    if (!std::getline(in, line))
        return false;
    std::istringstream fields(line);
    std::string size, seedText;
    return fields >> size >> seedText >> c.files >> c.bytes >> c.messages && size + " " + seedText == wanted;
}

// The corpus and its stamp line, generated unless the stamp and the file
// list match the size, seed and layouts.
Corpus ensureCorpus(const fs::path &folder, const fs::path &corpus, uint64_t megabytes, uint64_t seed, bool layouts,
                    std::string &stamp)
{
    const std::string wanted = std::to_string(megabytes) + " " + std::to_string(seed) + (layouts ? "+layouts" : "");
    Corpus c;
    std::vector<FileRecord> records;
    if (readStamp(folder, wanted, stamp, c) && fs::is_directory(corpus) && readFileList(folder, stamp, records))
        return c;
    std::printf("generating %" PRIu64 " MB (seed %" PRIu64 "%s) in %s ...\n", megabytes, seed,
                layouts ? ", today's layouts" : "", corpus.c_str());
    std::fflush(stdout);
    fs::remove_all(corpus);
    fs::create_directories(corpus);
    // The generator runs in a child, so that none of its memory is counted
    // in the measured children forked later.
    Result r = inChild([&] {
        std::string files;
        const Corpus written = writeCorpus(corpus, seed, layouts, megabytes << 20, files);
        const std::string line = wanted + " " + std::to_string(written.files) + " " + std::to_string(written.bytes)
                               + " " + std::to_string(written.messages) + "\n";
        std::ofstream(fileListPath(folder)) << line << files;
        std::ofstream(folder / "load_bench_corpus.stamp") << line;
        return Result{};
    });
    (void)r;
    if (!readStamp(folder, wanted, stamp, c)) {
        std::fprintf(stderr, "cannot read the corpus stamp in %s\n", folder.c_str());
        std::exit(1);
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1999;
    // After the seed: the step to run once and `layouts`, in either order.
    std::string only;
    bool layouts = false;
    int workers = qm::parseWorkerCount(0);
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "layouts") == 0)
            layouts = true;
        else if (std::strncmp(argv[i], "workers=", 8) == 0)
            workers = std::max(1, std::atoi(argv[i] + 8));
        else
            only = argv[i];
    }
    const fs::path corpus = folder / "load_bench_corpus";

    std::string stamp;
    const Corpus c = ensureCorpus(folder, corpus, megabytes, seed, layouts, stamp);
    const double mb = static_cast<double>(c.bytes) / (1 << 20);
    std::printf("corpus: %" PRIu64 " files, %.1f MB, %" PRIu64 " messages written%s\n", c.files, mb, c.messages,
                layouts ? " (with today's digest layouts)" : "");
    if (only == "generate") {
        std::vector<FileRecord> records;
        if (readFileList(folder, stamp, records))
            printLayouts(countWritten(records), false);
        return 0;
    }
    const std::vector<std::string> files = corpusFiles(corpus);

    auto load = [&](int threads, bool warm) {
        return inChild([&] { return loadOnce(folder, corpus, stamp, threads, warm); });
    };
    if (only == "load" || only == "warm") {
        const Result r = load(workers, only == "warm");
        std::printf("%s load, %d worker%s: %.3f s, %ld messages kept of %" PRIu64
                    " written, peak %.1f MB (%.1f MB at start)\n",
                    only == "warm" ? "warm" : "fresh", workers, workers == 1 ? "" : "s", r.seconds, r.messages,
                    c.messages, r.peakKb / 1024.0, r.inheritedKb / 1024.0);
        printLayouts(r.layouts, true);
        return 0;
    }
    if (only == "wc" || only == "formail") {
        const Result r = only == "wc" ? wcOnce(files) : formailOnce(files);
        std::printf("%s: %.3f s, peak %.1f MB\n", only.c_str(), r.seconds, r.peakKb / 1024.0);
        return 0;
    }

    // Several rounds, alternating the programs: on a shared machine one
    // round of any may take a third longer than the next. Each warm load
    // follows the fresh load of the same worker count.
    constexpr int kRounds = 5;
    enum Program { Fresh1, FreshN, Warm1, WarmN, Wc, Formail, kPrograms };
    const char *names[kPrograms] = {"load 1", "load N", "warm 1", "warm N", "wc -l", "formail"};
    std::vector<Result> runs[kPrograms];
    wcOnce(files); // the corpus into the page cache
    std::printf("workers: N = %d (%u cores)\n", workers, std::thread::hardware_concurrency());
    for (int round = 0; round < kRounds; ++round) {
        runs[Fresh1].push_back(load(1, false));
        runs[Warm1].push_back(load(1, true));
        runs[FreshN].push_back(load(workers, false));
        runs[WarmN].push_back(load(workers, true));
        runs[Wc].push_back(wcOnce(files));
        runs[Formail].push_back(formailOnce(files));
        std::printf("round %d:", round + 1);
        for (int p = 0; p < kPrograms; ++p)
            std::printf(" %s %.3f s%s", names[p], runs[p].back().seconds, p + 1 < kPrograms ? "," : "\n");
        std::fflush(stdout);
    }

    // Best and median times; the peak is the highest of the runs.
    struct Summary {
        Result best;
        double median = 0;
    };
    Summary sums[kPrograms];
    for (int p = 0; p < kPrograms; ++p) {
        std::vector<double> times;
        for (const Result &r : runs[p]) {
            times.push_back(r.seconds);
            if (sums[p].best.seconds == 0 || r.seconds < sums[p].best.seconds) {
                const long peak = std::max(sums[p].best.peakKb, r.peakKb);
                sums[p].best = r;
                sums[p].best.peakKb = peak;
            } else {
                sums[p].best.peakKb = std::max(sums[p].best.peakKb, r.peakKb);
            }
        }
        std::sort(times.begin(), times.end());
        sums[p].median = times[times.size() / 2];
    }
    const double wcMedian = sums[Wc].median;
    std::printf("\n%d rounds (peak: highest of the runs); ratios of medians to wc -l\n", kRounds);
    std::printf("%-8s %9s %9s %9s %11s %9s %9s\n", "", "best s", "median s", "MB/s", "msg/s", "peak MB", "/ wc -l");
    for (int p = 0; p < kPrograms; ++p)
        std::printf("%-8s %9.3f %9.3f %9.1f %11.0f %9.1f %9.2f\n", names[p], sums[p].best.seconds, sums[p].median,
                    mb / sums[p].median, static_cast<double>(c.messages) / sums[p].median,
                    sums[p].best.peakKb / 1024.0, sums[p].median / wcMedian);
    const Result &bestLoad = sums[FreshN].best;
    const double peakRatio = (std::max(sums[FreshN].best.peakKb, sums[WarmN].best.peakKb) / 1024.0) / mb;
    std::printf("\nload kept %ld messages of %" PRIu64 " written; resident %.1f MB when the load began\n",
                bestLoad.messages, c.messages, bestLoad.inheritedKb / 1024.0);
    const double wcRatio = sums[FreshN].median / wcMedian;
    const double formailRatio = sums[Formail].median / sums[FreshN].median;
    const double warmRatio = sums[WarmN].median / sums[FreshN].median;
    std::printf("load N / wc -l    = %5.2f  (target <= 4 on 2 cores)  %s\n", wcRatio, wcRatio <= 4 ? "met" : "MISSED");
    std::printf("formail / load N  = %5.2f  (target >= 4)    %s\n", formailRatio,
                formailRatio >= 4 ? "met" : "MISSED");
    std::printf("warm N / load N   = %5.2f  (target <= 1)    %s\n", warmRatio, warmRatio <= 1 ? "met" : "MISSED");
    std::printf("peak / corpus     = %5.2f  (target <= 1.5)  %s\n", peakRatio, peakRatio <= 1.5 ? "met" : "MISSED");
    printLayouts(bestLoad.layouts, true);
    return 0;
}
