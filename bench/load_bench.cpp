// load_bench: a complete load of a generated archive of mail files through
// the Loader, against `wc -l` and `formail -ds` over the same files.
//
//   load_bench [folder] [megabytes] [seed] [load|wc|formail|generate]
//
// The corpus (mailboxes of single messages, MIME digests, plain-text
// digests; see README.md) goes to <folder>/load_bench_corpus and is reused
// while its stamp matches the size and seed. Every measurement runs in a
// child process of its own (the generator too), three times, alternating;
// the best wall time counts. A fourth argument runs one measurement once.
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
#include <string>
#include <string_view>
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
#include "store/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- deterministic generator -------------------------------------------------

// splitmix64: the same stream on every platform and library, unlike the
// standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    uint64_t range(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
    bool chance(unsigned percent) { return next() % 100 < percent; }
    template <typename T, std::size_t N> const T &pick(const T (&items)[N]) { return items[next() % N]; }
    template <typename T> const T &pick(const std::vector<T> &items) { return items[next() % items.size()]; }

private:
    uint64_t state_;
};

constexpr const char *kWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "it", "that", "for", "on", "with", "as", "was", "this", "be",
    "at", "by", "not", "but", "from", "or", "have", "an", "they", "which", "one", "you", "were", "all", "we",
    "when", "there", "can", "more", "if", "no", "out", "so", "what", "up", "about", "into", "than", "them",
    "only", "some", "could", "time", "these", "two", "may", "then", "first", "any", "like", "my", "now",
    "over", "such", "our", "man", "me", "even", "most", "made", "after", "also", "did", "many", "before",
    "must", "through", "back", "years", "where", "much", "your", "way", "well", "down", "should", "because",
    "each", "just", "those", "people", "how", "too", "little", "state", "good", "very", "make", "world",
    "still", "own", "see", "men", "work", "long", "get", "here", "between", "both", "life", "being", "under",
    "never", "day", "same", "another", "know", "while", "last", "might", "us", "great", "old", "year", "off",
    "come", "since", "against", "go", "came", "right", "used", "take", "three", "kernel", "patch", "driver",
    "compile", "modem", "serial", "port", "config", "server", "client", "install", "version", "release",
    "problem", "error", "message", "list", "digest", "thanks", "anyone", "help", "works", "tried", "printer",
    "network", "card", "disk", "partition", "boot", "loader", "floppy", "backup", "script", "shell", "mail",
    "newsgroup", "archive", "FAQ", "question", "answer", "library", "function", "memory", "upgrade", "source",
    "binary", "package", "mirror", "ftp", "download", "documentation", "manual", "bug", "fix", "workaround"};

constexpr const char *kFirstNames[] = {"Alice", "Bob",    "Carol", "Dave",   "Erin",  "Frank", "Grace", "Heidi",
                                       "Ivan",  "Judy",   "Mallory", "Niaj", "Olivia", "Peggy", "Rupert", "Sybil",
                                       "Trent", "Victor", "Walter", "Yolanda", "Zoe",  "Marek", "Ingrid", "Tomas"};
constexpr const char *kLastNames[] = {"Smith", "Jones",  "Brown",  "Miller", "Davis", "Wilson", "Moore", "Taylor",
                                      "Thomas", "White", "Harris", "Martin", "Garcia", "Clark", "Lewis", "Walker",
                                      "Hall",  "Young",  "King",   "Wright", "Lopez", "Hill",  "Green", "Baker"};
constexpr const char *kDomains[] = {"example.com",  "example.org", "example.net",     "mail.example.edu",
                                    "cs.example.ac.uk", "isp.example.de", "dialup.example.fr", "example.co.jp"};
constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char *kZones[] = {"-0500", "-0400", "+0100", "+0200", "GMT", "-0800", "-0700", "+0000", "EST"};
constexpr const char *kMailers[] = {"Mutt 1.0pre3i", "Pine 4.10", "Microsoft Outlook Express 4.72.3110.5",
                                    "Eudora Pro 4.0", "ELM [version 2.4 PL25]", "Mozilla 4.61 [en] (X11; U)"};

struct Person {
    std::string name, address;
};

struct List {
    std::string name, address, owner;
    bool mime = false;
    int volume = 1, issue = 1;
    std::vector<std::string> topics;
};

struct Corpus {
    uint64_t files = 0, bytes = 0, messages = 0;
};

class Generator {
public:
    explicit Generator(uint64_t seed) : random_(seed)
    {
        for (int i = 0; i < 600; ++i) {
            const std::string first = random_.pick(kFirstNames), last = random_.pick(kLastNames);
            std::string user = first.substr(0, 1) + last;
            std::transform(user.begin(), user.end(), user.begin(), [](unsigned char c) { return std::tolower(c); });
            people_.push_back({first + " " + last, user + std::to_string(i % 97) + "@" + random_.pick(kDomains)});
        }
        for (int i = 0; i < 48; ++i) {
            List list;
            list.name = std::string(random_.pick(kWords)) + "-" + random_.pick(kWords) + "-l";
            list.address = list.name + "@lists.example.org";
            list.owner = "owner-" + list.address;
            list.mime = random_.chance(50);
            list.volume = static_cast<int>(random_.range(1, 9));
            list.issue = static_cast<int>(random_.range(1, 400));
            for (int t = 0; t < 300; ++t)
                list.topics.push_back(words(random_.range(2, 8), true));
            lists_.push_back(std::move(list));
        }
    }

    // Writes files until `bytes` are written.
    Corpus write(const fs::path &folder, uint64_t bytes)
    {
        Corpus corpus;
        while (corpus.bytes < bytes) {
            const uint64_t kind = random_.range(0, 99);
            const uint64_t size = fileSize();
            std::string text;
            std::string name;
            char number[16];
            std::snprintf(number, sizeof number, "%06" PRIu64, corpus.files);
            if (kind < 40) {
                static constexpr const char *kMailboxNames[] = {".msg", ".pop", ""};
                name = std::string("mbox-") + number + random_.pick(kMailboxNames);
                corpus.messages += mailbox(text, size);
            } else {
                List &list = lists_[random_.next() % lists_.size()];
                name = list.name + "-" + number + (list.mime ? ".dig" : ".txt");
                // Archives of digests: several issues appended, each after an
                // envelope line.
                do {
                    corpus.messages += list.mime ? mimeDigest(text, list, size) : plainDigest(text, list, size);
                } while (text.size() < size);
            }
            if (random_.chance(5))
                text = crlf(text);
            std::ofstream out(folder / name, std::ios::binary);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                std::exit(1);
            }
            ++corpus.files;
            corpus.bytes += text.size();
        }
        return corpus;
    }

private:
    // 70% 2-16 KB, 25% 16-64 KB, 4.5% 64-512 KB, 0.5% 1-4 MB: about 40 KB on
    // average, 5,000 files for 200 MB.
    uint64_t fileSize()
    {
        const uint64_t r = random_.range(0, 999);
        if (r < 700)
            return random_.range(2 << 10, 16 << 10);
        if (r < 950)
            return random_.range(16 << 10, 64 << 10);
        if (r < 995)
            return random_.range(64 << 10, 512 << 10);
        return random_.range(1 << 20, 4 << 20);
    }

    std::string words(uint64_t count, bool capital)
    {
        std::string out;
        for (uint64_t i = 0; i < count; ++i) {
            if (i > 0)
                out += ' ';
            out += random_.pick(kWords);
        }
        if (capital && !out.empty())
            out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        return out;
    }

    std::string date(bool envelope)
    {
        const int year = static_cast<int>(random_.range(1995, 2026));
        const int day = static_cast<int>(random_.range(1, 28));
        char text[96];
        const char *weekday = random_.pick(kDays), *month = random_.pick(kMonths);
        const int hour = static_cast<int>(random_.range(0, 23)), minute = static_cast<int>(random_.range(0, 59)),
                  second = static_cast<int>(random_.range(0, 59));
        if (envelope) {
            std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", weekday, month, day, hour, minute, second,
                          year);
            return text;
        }
        switch (random_.range(0, 9)) {
        case 0:
            std::snprintf(text, sizeof text, "%d %s %02d %02d:%02d %s", day, month, year % 100, hour, minute,
                          random_.pick(kZones));
            break;
        case 1:
            std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s (EDT)", weekday, day, month, year, hour,
                          minute, second, random_.pick(kZones));
            break;
        default:
            std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s", weekday, day, month, year, hour, minute,
                          second, random_.pick(kZones));
        }
        return text;
    }

    // Text wrapped at 60-76 columns; about one paragraph in 25 is one long
    // line (255-2,000 characters) as mailers that do not wrap send it.
    void paragraph(std::string &out, const char *prefix)
    {
        if (random_.chance(4)) {
            out += prefix;
            const uint64_t length = random_.range(255, 2000);
            std::string line;
            while (line.size() < length)
                line += std::string(random_.pick(kWords)) + " ";
            out += line;
            out += '\n';
            return;
        }
        const uint64_t lines = random_.range(1, 8);
        for (uint64_t i = 0; i < lines; ++i) {
            const uint64_t width = random_.range(60, 76);
            std::string line = prefix;
            while (line.size() < width)
                line += std::string(random_.pick(kWords)) + " ";
            line.pop_back();
            out += line;
            out += '\n';
        }
    }

    void body(std::string &out, bool mailbox)
    {
        if (random_.chance(40)) {
            out += "On " + date(false) + ", " + random_.pick(people_).name + " wrote:\n";
            const uint64_t quoted = random_.range(1, 3);
            for (uint64_t i = 0; i < quoted; ++i) {
                paragraph(out, random_.chance(30) ? "> > " : "> ");
                out += ">\n";
            }
            out += '\n';
        }
        const uint64_t paragraphs = random_.range(1, 7);
        for (uint64_t i = 0; i < paragraphs; ++i) {
            if (random_.chance(3))
                out += mailbox ? ">From the documentation:\n" : "From the documentation:\n";
            paragraph(out, "");
            out += '\n';
        }
        if (random_.chance(60)) {
            const Person &p = random_.pick(people_);
            out += "-- \n" + p.name + " <" + p.address + ">\n";
        }
    }

    std::string messageId(const Person &from)
    {
        char text[96];
        std::snprintf(text, sizeof text, "<%" PRIu64 ".%" PRIu64 "@%s>", random_.range(1000000, 99999999),
                      random_.range(1000, 99999), from.address.substr(from.address.find('@') + 1).c_str());
        return text;
    }

    void received(std::string &out, const std::string &when)
    {
        const uint64_t hops = random_.range(1, 4);
        for (uint64_t i = 0; i < hops; ++i) {
            const char *domain = random_.pick(kDomains);
            char text[400];
            std::snprintf(text, sizeof text,
                          "Received: from mail%" PRIu64 ".%s (mail%" PRIu64 ".%s [10.%" PRIu64 ".%" PRIu64 ".%" PRIu64
                          "])\n\tby mx.%s (8.9.3/8.9.3) with ESMTP id K%05" PRIu64 "\n\tfor <%s>; %s\n",
                          i, domain, i, domain, random_.range(0, 255), random_.range(0, 255), random_.range(0, 255),
                          random_.pick(kDomains), random_.range(0, 99999), random_.pick(people_).address.c_str(),
                          when.c_str());
            out += text;
        }
    }

    uint64_t mailbox(std::string &out, uint64_t size)
    {
        uint64_t count = 0;
        const List &list = lists_[random_.next() % lists_.size()];
        do {
            const Person &from = random_.pick(people_);
            const std::string when = date(false);
            out += "From " + from.address + " " + date(true) + "\n";
            out += "Return-Path: <" + from.address + ">\n";
            received(out, when);
            out += "Message-ID: " + messageId(from) + "\n";
            out += "Date: " + when + "\n";
            out += random_.chance(70) ? "From: \"" + from.name + "\" <" + from.address + ">\n"
                                      : "From: " + from.address + " (" + from.name + ")\n";
            out += "To: " + list.address + "\n";
            if (random_.chance(30))
                out += "Cc: " + random_.pick(people_).address + ",\n\t" + random_.pick(people_).address + "\n";
            out += "Subject: " + std::string(random_.chance(50) ? "Re: " : "") + random_.pick(list.topics) + "\n";
            if (random_.chance(50))
                out += "Reply-To: " + list.address + "\n";
            out += "Sender: " + list.owner + "\n";
            out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
                   "Content-Transfer-Encoding: 7bit\nX-Mailer: "
                 + std::string(random_.pick(kMailers)) + "\n\n";
            body(out, true);
            out += '\n';
            ++count;
        } while (out.size() < size);
        return count;
    }

    uint64_t mimeDigest(std::string &out, List &list, uint64_t size)
    {
        const std::string when = date(false);
        const int issue = list.issue++;
        char boundary[64];
        std::snprintf(boundary, sizeof boundary, "----------=_%" PRIu64 "-%d", random_.range(100000, 999999), issue);
        out += "From " + list.owner + " " + date(true) + "\n";
        received(out, when);
        out += "Date: " + when + "\nFrom: " + list.name + "-request@lists.example.org\nReply-To: " + list.address
             + "\nSender: " + list.owner + "\nTo: " + list.address + "\nSubject: " + list.name + " Digest V"
             + std::to_string(list.volume) + " #" + std::to_string(issue)
             + "\nMIME-Version: 1.0\nContent-Type: multipart/digest; boundary=\"" + boundary + "\"\n\n";
        out += "This is a multi-part message in MIME format.\n\n--" + std::string(boundary) + "\n";
        out += "Content-Type: text/plain\n\n" + list.name + " Digest\tVolume " + std::to_string(list.volume)
             + " : Issue " + std::to_string(issue) + "\n\nToday's Topics:\n";
        const uint64_t count = random_.range(3, 30);
        std::vector<std::string> subjects;
        for (uint64_t i = 0; i < count; ++i) {
            subjects.push_back(random_.pick(list.topics));
            out += "  " + subjects.back() + "\n";
        }
        out += '\n';
        uint64_t written = 0;
        for (uint64_t i = 0;; ++i) {
            const Person &from = random_.pick(people_);
            out += "--" + std::string(boundary) + "\nContent-Type: message/rfc822\n\n";
            out += "Date: " + date(false) + "\nFrom: " + from.name + " <" + from.address + ">\nSubject: "
                 + (random_.chance(40) ? "Re: " : "") + subjects[i % subjects.size()] + "\nMessage-ID: "
                 + messageId(from) + "\n\n";
            body(out, false);
            ++written;
            if ((i + 1 >= count && out.size() >= size) || i >= 400)
                break;
        }
        out += "--" + std::string(boundary) + "--\n\n";
        return written;
    }

    uint64_t plainDigest(std::string &out, List &list, uint64_t size)
    {
        const std::string when = date(false);
        const int issue = list.issue++;
        out += "From " + list.owner + " " + date(true) + "\n";
        received(out, when);
        out += "Date: " + when + "\nFrom: " + list.address + "\nReply-To: " + list.address + "\nSender: "
             + list.owner + "\nTo: " + list.address + "\nSubject: " + list.name + " Digest V"
             + std::to_string(list.volume) + " #" + std::to_string(issue) + "\n\n";
        out += list.name + " Digest\t" + when + "\tVolume " + std::to_string(list.volume) + " : Number "
             + std::to_string(issue) + "\n\nIn this issue:\n\n";
        const uint64_t count = random_.range(3, 30);
        std::vector<std::string> subjects;
        for (uint64_t i = 0; i < count; ++i) {
            subjects.push_back(random_.pick(list.topics));
            out += "\t" + subjects.back() + "\n";
        }
        out += "\n----------------------------------------------------------------------\n\n";
        uint64_t written = 0;
        for (uint64_t i = 0;; ++i) {
            const Person &from = random_.pick(people_);
            out += "Date: " + date(false) + "\nFrom: " + from.address + " (" + from.name + ")\nSubject: "
                 + (random_.chance(40) ? "Re: " : "") + subjects[i % subjects.size()] + "\n\n";
            body(out, false);
            out += "------------------------------\n\n";
            ++written;
            if ((i + 1 >= count && out.size() >= size) || i >= 400)
                break;
        }
        out += "End of " + list.name + " Digest V" + std::to_string(list.volume) + " #" + std::to_string(issue)
             + "\n******************************\n\n";
        return written;
    }

    static std::string crlf(const std::string &text)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 30);
        for (char c : text) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    }

    Random random_;
    std::vector<Person> people_;
    std::vector<List> lists_;
};

// --- measurements --------------------------------------------------------------

struct Result {
    double seconds = 0;
    long peakKb = 0;      // ru_maxrss of the measured process (and its children)
    long inheritedKb = 0; // resident size when the measured work began (load only)
    long messages = 0;    // messages the load kept (load only)
};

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

// Runs in the child: the whole load as the reader runs it, into a fresh
// database, with first-start settings.
Result loadOnce(const fs::path &folder, const fs::path &corpus)
{
    QuietStatus status;
    qm::installStatusSink(&status);
    const std::string database = (folder / "load_bench.db").string();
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
    qm::Loader loader(settings, nullptr, &db, &host, options);
    const qm::LoadRequest request{.spec = corpus.string() + "/", .replace = true, .mode = 0, .words = {}};

    Result result;
    result.inheritedKb = residentKb();
    const auto start = Clock::now();
    loader.run(request);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const qm::DigestFile &d : qm::ListView<qm::DigestFile>(qm::senderList()))
        result.messages += d.messageCount;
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

Corpus ensureCorpus(const fs::path &folder, const fs::path &corpus, uint64_t megabytes, uint64_t seed)
{
    const fs::path stamp = folder / "load_bench_corpus.stamp";
    const std::string wanted = std::to_string(megabytes) + " " + std::to_string(seed);
    {
        std::ifstream in(stamp);
        std::string size, seedText;
        Corpus c;
        if (in >> size >> seedText >> c.files >> c.bytes >> c.messages && size + " " + seedText == wanted
            && fs::is_directory(corpus))
            return c;
    }
    std::printf("generating %" PRIu64 " MB (seed %" PRIu64 ") in %s ...\n", megabytes, seed, corpus.c_str());
    std::fflush(stdout);
    fs::remove_all(corpus);
    fs::create_directories(corpus);
    // The generator runs in a child, so that none of its memory is counted
    // in the measured children forked later.
    Result r = inChild([&] {
        Generator generator(seed);
        const Corpus c = generator.write(corpus, megabytes << 20);
        std::ofstream out(stamp);
        out << wanted << " " << c.files << " " << c.bytes << " " << c.messages << "\n";
        return Result{};
    });
    (void)r;
    std::ifstream in(stamp);
    std::string size, seedText;
    Corpus c;
    in >> size >> seedText >> c.files >> c.bytes >> c.messages;
    return c;
}

void printRow(const char *name, const Result &best, const Corpus &corpus, double loadSeconds)
{
    const double mb = static_cast<double>(corpus.bytes) / (1 << 20);
    std::printf("%-8s %8.3f s %9.1f MB/s %11.0f msg/s %9.1f MB peak", name, best.seconds, mb / best.seconds,
                static_cast<double>(corpus.messages) / best.seconds, best.peakKb / 1024.0);
    if (loadSeconds > 0)
        std::printf("   load time / this = %.2f", loadSeconds / best.seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1999;
    const std::string only = argc > 4 ? argv[4] : "";
    const fs::path corpus = folder / "load_bench_corpus";

    const Corpus c = ensureCorpus(folder, corpus, megabytes, seed);
    const double mb = static_cast<double>(c.bytes) / (1 << 20);
    std::printf("corpus: %" PRIu64 " files, %.1f MB, %" PRIu64 " messages written\n", c.files, mb, c.messages);
    if (only == "generate")
        return 0;
    const std::vector<std::string> files = corpusFiles(corpus);

    auto load = [&] { return inChild([&] { return loadOnce(folder, corpus); }); };
    if (only == "load") {
        const Result r = load();
        std::printf("load: %.3f s, %ld messages kept, peak %.1f MB (%.1f MB at start)\n", r.seconds, r.messages,
                    r.peakKb / 1024.0, r.inheritedKb / 1024.0);
        return 0;
    }
    if (only == "wc" || only == "formail") {
        const Result r = only == "wc" ? wcOnce(files) : formailOnce(files);
        std::printf("%s: %.3f s, peak %.1f MB\n", only.c_str(), r.seconds, r.peakKb / 1024.0);
        return 0;
    }

    // Each program's best of several rounds: on a shared machine one round
    // of either may take a third longer than the next.
    constexpr int kRounds = 5;
    Result bestLoad, bestWc, bestFormail;
    auto keep = [](Result &best, const Result &r) {
        if (best.seconds == 0 || r.seconds < best.seconds) {
            const long peak = std::max(best.peakKb, r.peakKb);
            best = r;
            best.peakKb = peak;
        } else {
            best.peakKb = std::max(best.peakKb, r.peakKb);
        }
    };
    wcOnce(files); // the corpus into the page cache
    for (int round = 0; round < kRounds; ++round) {
        const Result l = load(), w = wcOnce(files), f = formailOnce(files);
        keep(bestLoad, l);
        keep(bestWc, w);
        keep(bestFormail, f);
        std::printf("round %d: load %.3f s, wc -l %.3f s, formail -ds %.3f s\n", round + 1, l.seconds, w.seconds,
                    f.seconds);
        std::fflush(stdout);
    }

    std::printf("\nbest of %d (peak: highest of the %d runs)\n", kRounds, kRounds);
    printRow("load", bestLoad, c, 0);
    printRow("wc -l", bestWc, c, bestLoad.seconds);
    printRow("formail", bestFormail, c, bestLoad.seconds);
    const double peakRatio = (bestLoad.peakKb / 1024.0) / mb;
    std::printf("\nload kept %ld messages (%.0f msg/s); resident %.1f MB when the load began\n", bestLoad.messages,
                bestLoad.messages / bestLoad.seconds, bestLoad.inheritedKb / 1024.0);
    const double wcRatio = bestLoad.seconds / bestWc.seconds;
    const double formailRatio = bestFormail.seconds / bestLoad.seconds;
    std::printf("load / wc -l      = %5.2f  (target <= 8)    %s\n", wcRatio, wcRatio <= 8 ? "met" : "MISSED");
    std::printf("formail / load    = %5.2f  (target >= 4)    %s\n", formailRatio,
                formailRatio >= 4 ? "met" : "MISSED");
    std::printf("peak / corpus     = %5.2f  (target <= 1.5)  %s\n", peakRatio, peakRatio <= 1.5 ? "met" : "MISSED");
    return 0;
}
