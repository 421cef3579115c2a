/*
 * Carries out a load: a request is turned into file paths, each path is read and parsed at most
 * once until the seen paths are forgotten, and the parsed result is filed into the sender list.
 * Control runs from run through runMode to loadSpecs, which lists all its paths and gives them to
 * readAll; readOne and fileRead then deal with one file each. A Session guards each public entry
 * that reads files, and its depth count tells the outermost entry from nested ones. Only run
 * reopens the database around the reading and sorts and shows the result afterwards. Cancelling is
 * polled between steps, so the closing steps of run still happen.
 */
#include "store/loader.h"
#include "store/thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/profile.h"
#include "base/settings_access.h"
#include "base/status.h"
#include "store/dates.h"
#include "store/digest_filer.h"
#include "store/find_files.h"
#include "store/message_db.h"
#include "store/message_parser.h"
#include "store/parse_ahead.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "store/sorting.h"

namespace qm {
namespace {

constexpr int kLoaderPriorityDrop = 5;
// Pause between two looks at a database that is not open yet.
constexpr std::chrono::milliseconds kDatabaseWait{10};

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

// Only the text is lowered, so the suffix must be given in lower case.
bool endsWithNoCase(std::string_view text, std::string_view lowerSuffix)
{
    return text.size() >= lowerSuffix.size()
        && lowerCopy(text.substr(text.size() - lowerSuffix.size())) == lowerSuffix;
}

} // namespace

// A path ending in a separator gives an empty name.
std::string_view fileNameOf(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isSkippedByName(std::string_view path)
{
    static constexpr std::string_view kSkipTable[] = {".exe", ".com", ".dll", "readme",     "quillmere.db",
                                                      ".hlp", ".ini", "todo", "process.txt"};
    const std::string name = lowerCopy(fileNameOf(path));
    return std::any_of(std::begin(kSkipTable), std::end(kSkipTable),
                       [&](std::string_view entry) { return name.find(entry) != std::string::npos; });
}

bool isSkippedPath(std::string_view path)
{
    if (path == "./" || path == "../" || path == "." || path == ".\\" || path == "..\\" || path == "..")
        return true;
    if (!path.empty() && isSeparator(path.back()))
        return true;
    // Of these suffixes only ".sys" is not already caught by isSkippedByName; callers here test
    // both.
    for (std::string_view suffix : {".exe", ".dll", ".hlp", ".com", ".sys"})
        if (endsWithNoCase(path, suffix))
            return true;
    return lowerCopy(path) == "install.txt";
}

std::string shortStatusPath(std::string_view path)
{
    const std::size_t first = path.find_first_of("/\\");
    if (first == std::string_view::npos)
        return std::string(path);
    // A backslash is preferred over a later slash. The result cannot lie before `first`, which is
    // the earliest separator of either kind, so "a/b/c.dig" has 1 and 3 and becomes "a/.../c.dig".
    std::size_t last = path.rfind('\\');
    if (last == std::string_view::npos)
        last = path.rfind('/');
    if (last == first)
        return std::string(path);
    std::string out(path.substr(0, first + 1));
    out += "...";
    out += path.substr(last);
    return out;
}

// The settings are tried from the most to the least opened, so when several are on, the deepest
// level wins.
TreeOpenLevel openLevelOf(const SettingsAccess &settings)
{
    if (settings.openAtDetailLevel())
        return TreeOpenLevel::Detail;
    if (settings.openAtThreadLevel())
        return TreeOpenLevel::Thread;
    if (settings.openAtDigestLevel())
        return TreeOpenLevel::Digest;
    return TreeOpenLevel::Closed;
}

// One entry into the loader (run or loadSpecs). The outermost waits for the
// database to be open, takes its mutex and marks the loader busy; nested ones
// take the (recursive) mutex and a busy mark again without waiting, since
// the outer entry may have reopened the database without success. Leaving
// the outermost ends the filing batch.
class Loader::Session {
public:
    explicit Session(Loader &loader) : loader_(loader)
    {
        MessageDatabase *database = loader_.database_;
        if (database != nullptr) {
            if (loader_.depth_ == 0) {
                for (;;) {
                    // Returning here leaves ready_ false: depth and busy mark stay untouched, and
                    // the destructor has nothing to undo.
                    if (loader_.cancelled())
                        return;
                    std::unique_lock lock(database->mutex());
                    if (database->isOpen()) {
                        // The lock under which the database was seen open is kept, so it cannot be
                        // released between the check and the load.
                        lock_ = std::move(lock);
                        break;
                    }
                    // The mutex is given up before sleeping, so that another thread can take it
                    // and open the database.
                    lock.unlock();
                    std::this_thread::sleep_for(kDatabaseWait);
                }
            } else {
                lock_ = std::unique_lock(database->mutex());
            }
        }
        ready_ = true;
        // Tested before the depth is raised, so only the outermost entry restarts the progress
        // counts; nested ones keep adding to them.
        if (loader_.depth_ == 0)
            loader_.done_ = loader_.found_ = 0;
        ++loader_.depth_;
        loader_.markBusy(true);
    }
    ~Session()
    {
        if (!ready_)
            return;
        // The batch is finished while the mutex is still held, because lock_ is destroyed only
        // after this body has run.
        if (--loader_.depth_ == 0)
            loader_.filer_->finish();
        loader_.markBusy(false);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ready() const { return ready_; }

private:
    Loader &loader_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool ready_ = false;
};

Loader::Loader(const SettingsAccess &settings, const Profile *profile, MessageDatabase *database, LoadHost *host)
    : Loader(settings, profile, database, host, Options{})
{
}

Loader::Loader(const SettingsAccess &settings, const Profile *profile, MessageDatabase *database, LoadHost *host,
               Options options)
    : settings_(settings), profile_(profile), database_(database), host_(host), options_(std::move(options))
{
    // An existing process-wide list is reused, so a new loader adds to what is already in the
    // store.
    LinkedList *senders = senderList() != nullptr ? senderList() : createSenderList();
    filer_ = std::make_unique<DigestFiler>(senders, options_.err);
    parser_ = std::make_unique<MessageFileParser>(options_.err != nullptr);
}

Loader::~Loader() = default;

// The marks are counted, not just set: run raises the count to 1 and a nested loadSpecs to 2, and
// when loadSpecs leaves, the count of 1 still keeps the database marked busy.
void Loader::markBusy(bool on)
{
    busy_ += on ? 1 : -1;
    if (database_ != nullptr)
        database_->setLoaderBusy(busy_ > 0);
}

void Loader::warn(const char *text)
{
    if (host_ != nullptr)
        host_->showWarning(text);
}

void Loader::run(const LoadRequest &request)
{
    // Clearing also forgets the seen paths; without that, files loaded before would be skipped
    // instead of read again.
    if (request.replace)
        clearStore();
    bool loaded = false;
    {
        // The inner block ends the session before the sort, so by then the filer has finished its
        // batch and the mutex is free.
        Session session(*this);
        if (session.ready()) {
            const int cacheSize = settings_.cacheSize();
            // Path and cache size are read once up front, so the reopening after the load uses the
            // same values as the first opening.
            const std::string databasePath = database_ != nullptr ? database_->path() : std::string();
            if (database_ != nullptr)
                database_->open(databasePath, cacheSize, true);
            runMode(request);
            if (host_ != nullptr)
                host_->forgetCurrentMessage();
            // Also reached after a cancel during the load, since runMode then simply returns
            // early.
            if (database_ != nullptr) {
                database_->close();
                database_->open(databasePath, cacheSize, false);
            }
            loaded = true;
        }
    }
    // `loaded` stays false when the wait for the database was cancelled. The second test matters
    // when the cancel came during the load, or was cleared again since.
    if (loaded && !cancelled()) {
        reportStatus(0, "Sorting...");
        if (options_.resort)
            options_.resort();
        else
            resort(senderList(), sortState());
        reportStatus(0, "");
        if (host_ != nullptr) {
            host_->refreshStatusTexts();
            host_->fillTree(openLevelOf(settings_));
        }
    }
    if (host_ != nullptr)
        host_->loadFinished();
}

// loadStarting runs on the caller's thread, before the new one exists. The request is moved into
// the thread, but the loader is captured by pointer and must live until the join.
std::thread Loader::start(LoadRequest request)
{
    if (host_ != nullptr)
        host_->loadStarting();
    return std::thread([this, request = std::move(request)] {
        lowerThreadPriority(kLoaderPriorityDrop);
        run(request);
    });
}

void Loader::runMode(const LoadRequest &request)
{
    if (request.mode == 0) {
        const std::string &spec = request.spec;
        // An empty spec must be caught before back() is called; loadSpecs turns it into the
        // default patterns.
        if (spec.empty() || !isSeparator(spec.back())) {
            loadSpecs(0, {spec}, false);
            return;
        }
        const std::vector<std::string> &filters = settings_.filters();
        if (filters.empty()) {
            loadSpecs(0, {spec + "*.*"}, false);
            return;
        }
        // The flag is cleared once for the whole group. Quiet loads neither clear it nor warn, so
        // a failure under one filter survives to the single warning after the loop.
        failed_ = false;
        for (const std::string &filter : filters) {
            if (cancelled())
                break;
            loadSpecs(0, {spec + filter}, true);
        }
        if (failed_)
            warn(kUnprocessedFiltersWarning);
        return;
    }
    if (request.mode == 1) {
        // A missing profile and a missing count both become 0, which leads to the default
        // patterns. Past that test profile_ is therefore not null.
        const long count = profile_ != nullptr ? profile_->readInt("filterCount").value_or(0) : 0;
        if (count <= 0) {
            loadSpecs(0, {std::string()}, false);
            return;
        }
        failed_ = false;
        for (long i = 1; i <= count && !cancelled(); ++i) {
            // A missing or empty filter is passed over rather than read as
            // the default patterns.
            const std::optional<std::string> filter = profile_->readText("filter-" + std::to_string(i));
            if (filter && !filter->empty())
                loadSpecs(0, {*filter}, true);
        }
        if (failed_)
            warn(kUnprocessedFiltersWarning);
        return;
    }
    if (request.mode >= 2)
        loadSpecs(request.mode, request.words, false);
}

void Loader::loadSpecs(int mode, const std::vector<std::string> &specs, bool quiet)
{
    Session session(*this);
    if (!session.ready())
        return;
    if (!quiet)
        failed_ = false;
    // Every file is listed before the first is read, so that the progress
    // reports know how many there are.
    std::vector<std::string> paths;
    if (mode < 2) {
        const std::string spec = specs.empty() ? std::string() : specs.front();
        if (spec.empty()) {
            // A file that matches two patterns is listed twice; it is read once, but both entries
            // count in the progress.
            for (const char *pattern : kDefaultPatterns)
                listPattern(pattern, paths);
        } else {
            listPattern(spec, paths);
        }
    } else {
        // Word 0 is the program name. Only "*" makes a word a pattern; one with just "?" is taken
        // as a file name.
        for (std::size_t i = 1; i < specs.size(); ++i) {
            if (specs[i].find('*') != std::string::npos)
                listPattern(specs[i], paths);
            else
                paths.push_back(specs[i]);
        }
    }
    readAll(paths);
    if (!quiet && failed_)
        warn(kUnprocessedWarning);
    reportStatus(0, "");
}

void Loader::loadPattern(std::string_view pattern)
{
    Session session(*this);
    if (session.ready())
        expandPattern(pattern);
}

FileOutcome Loader::readFile(const std::string &path)
{
    Session session(*this);
    return session.ready() ? readOne(path) : FileOutcome::Skipped;
}

void Loader::expandPattern(std::string_view pattern)
{
    std::vector<std::string> paths;
    listPattern(pattern, paths);
    readAll(paths);
}

void Loader::listPattern(std::string_view pattern, std::vector<std::string> &paths)
{
    const std::size_t cut = pattern.find_last_of("/\\");
    const std::string folder(cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1));
    FileSearch *search = nullptr;
    for (auto name = findFirst({}, pattern, search); name && !cancelled(); name = findNext(search)) {
        std::string path = folder + *name;
        // Folders and the files never read are not counted as found.
        if (!isSkippedByName(path) && !isSkippedPath(path))
            paths.push_back(std::move(path));
    }
    // Reached when the names run out and when a cancel stops the loop, so the search is closed in
    // both cases.
    findClose(search);
}

void Loader::readAll(const std::vector<std::string> &paths)
{
    // The files readOne will read: not skipped, not read before, each once.
    constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    std::vector<std::string> jobs;
    // Maps each path to its place in `jobs`. With nothing seen before, the paths a.dig, readme,
    // b.dig, a.dig give the jobs a.dig and b.dig, and the entries 0, none, 1, none.
    std::vector<std::size_t> jobOf(paths.size(), kNoJob);
    // Holds views into `paths`, which outlives it, so no text is copied.
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string &path = paths[i];
        if (!isSkippedByName(path) && !isSkippedPath(path) && !seenPaths_.contains(path)
            && listed.insert(path).second) {
            jobOf[i] = jobs.size();
            jobs.push_back(path);
        }
    }
    const int workers = parseWorkerCount(options_.parseWorkers);
    std::unique_ptr<ParseAhead> ahead;
    // With one worker or a single job nothing is read ahead, and readOne reads the file itself.
    if (workers > 1 && jobs.size() > 1)
        ahead = std::make_unique<ParseAhead>(std::move(jobs), workers, options_.err != nullptr, kParseAheadBytes,
                                             [database = database_](const std::string &path) {
                                                 if (database != nullptr)
                                                     database->prepareKeyPath(path);
                                             });
    // Raised before the first read, so the first report already has the total. Skipped and
    // repeated paths count here and in done_, so the two meet at the end unless cancelled.
    found_ += paths.size();
    for (std::size_t i = 0; i < paths.size() && !cancelled(); ++i) {
        // A path without a job gets no `ahead`, and readOne skips it by the same tests; asking for
        // a job that does not exist would be an error.
        readOne(paths[i], jobOf[i] != kNoJob ? ahead.get() : nullptr, jobOf[i]);
        ++done_;
        if (host_ != nullptr)
            host_->loadProgress(done_, found_, paths[i]);
    }
}

FileOutcome Loader::readOne(const std::string &path, ParseAhead *ahead, std::size_t job)
{
    if (cancelled() || isSkippedByName(path) || isSkippedPath(path))
        return FileOutcome::Skipped;
    // Marked as seen before it is read, so a file that cannot be opened is not tried again until
    // the seen paths are forgotten.
    if (!seenPaths_.insert(path).second)
        return FileOutcome::Skipped;

    if (options_.err != nullptr)
        std::fprintf(options_.err, "Scanning %s\n", path.c_str());
    reportStatus(0, "Scanning # " + std::to_string(seenPaths_.size()) + " [" + shortStatusPath(path) + "]");

    FileRead read;
    if (ahead != nullptr)
        read = ahead->take(job);
    else if (statFile(path, read))
        openAndParse(path, *parser_, read);
    const FileOutcome outcome = fileRead(path, read);
    // Handed back only after filing, because fileRead works on the parsed data in place.
    if (ahead != nullptr && read.parsed != nullptr)
        ahead->recycle(std::move(read.parsed));
    return outcome;
}

// Errors are tested in the order they can arise: status, then open, then reading. Only the last
// still lets the parsed content be filed.
FileOutcome Loader::fileRead(const std::string &path, FileRead &read)
{
    std::FILE *err = options_.err;
    if (read.statError != 0) {
        if (err != nullptr)
            std::fprintf(err, "Error getting file status, file: %s   errno: %d\n", path.c_str(), read.statError);
        return FileOutcome::Unreadable;
    }
    if (read.openError != 0 || read.parsed == nullptr) {
        if (err != nullptr)
            std::fprintf(err, "Error opening file, file: %s   errno: %d\n", path.c_str(), read.openError);
        return FileOutcome::Unreadable;
    }

    ParsedFile &parsed = *read.parsed;
    // Runs before the result is looked at, so the filer is given the parsed file even if reading
    // broke off or it was not mail.
    fileParsed(parsed, *filer_, database_, err);
    // A read error is only logged; the outcome still depends on the result and the message count.
    if (parsed.readError != 0 && err != nullptr)
        std::fprintf(err, "Error reading file, file: %s   errno: %d\n", path.c_str(), parsed.readError);
    if (parsed.result == ParseResult::NotMail)
        return FileOutcome::NotMail;
    if (parsed.messageCount > 0)
        return FileOutcome::Loaded;
    // Reached only by files taken as mail without a single message. These alone set the failure
    // flag, not unreadable files or ones that are not mail.
    listUnprocessed(path);
    reportStatus(1, "Unable to process file: " + path);
    failed_ = true;
    return FileOutcome::NoMessage;
}

void Loader::listUnprocessed(const std::string &path)
{
    // Appends, so entries from earlier loads stay. When the list cannot be opened, the load goes
    // on without the entry.
    std::FILE *list = std::fopen(options_.processList.c_str(), "a");
    if (list == nullptr)
        return;
    std::fprintf(list, "%s\n", path.c_str());
    std::fclose(list);
}

void Loader::forgetSeenPaths()
{
    seenPaths_.clear();
}

void Loader::clearStore()
{
    forgetSeenPaths();
    // The panes are emptied before the store is released, so the window is told to let go of the
    // messages while they still exist.
    if (host_ != nullptr)
        host_->clearPanes();
    releaseStore();
}

} // namespace qm
