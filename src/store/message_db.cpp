#include "store/message_db.h"
#include "store/thread_priority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "base/status.h"
#include "store/btlib/btree.h"
#include "store/dates.h"
#include "store/records.h"

namespace qm {

namespace {

std::atomic<MessageDatabase *> g_database{nullptr};

// Steps the expiry scan takes per hold of the database mutex, so that a
// mark on the window thread never waits long.
constexpr int kExpiryBatch = 512;
// How long the expiry scan sleeps when the mutex is busy before trying again.
constexpr std::chrono::milliseconds kBusyRetry{10};


} // namespace

std::string messageKey(std::string_view filePath, int32_t ordinal, int32_t dateValue)
{
    std::string key(filePath);
    key += ':';
    key += std::to_string(ordinal);
    key += ':';
    key += std::to_string(dateValue);
    return key;
}

MessageDatabase *messageDatabase() { return g_database.load(); }
void setMessageDatabase(MessageDatabase *database) { g_database.store(database); }

MessageDatabase::MessageDatabase(Questions *questions, Today today)
    : questions_(questions), today_(std::move(today))
{
    if (!today_)
        today_ = [] { return qm::today(); };
}

MessageDatabase::~MessageDatabase()
{
    stopExpiry();
    close();
}

void MessageDatabase::warn(const std::string &text)
{
    if (Questions *questions = questions_.load())
        questions->inform(kWarningTitle, text);
}

bool MessageDatabase::openLocked(const std::string &path, int cacheSize, bool writeBack,
                                 std::string &warning)
{
    if (handle_) {
        bt_shut(handle_);
        handle_ = nullptr;
        open_.store(false);
    }

    std::fprintf(stderr, "OpenDB, fname: [%s]\n", path.c_str());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        std::fprintf(stderr, "Error getting file status, file: %s   errno: %d\n", path.c_str(), errno);
    else
        std::fprintf(stderr, "File [%s], size: %lld\n", path.c_str(), static_cast<long long>(st.st_size));

    path_ = path;
    cacheSize_ = cacheSize;
    writeBack_ = writeBack;

    const std::string journal = path + kJournalSuffix;
    handle_ = bt_optopen(path.c_str(), BT_OPT_PAGESIZE, kDatabasePageSize, BT_OPT_KEYTYPE, BT_KEY_BYTES,
                         BT_OPT_PERMS, 0600, BT_OPT_FLAGS, O_CREAT, BT_OPT_MAGIC, 0x11A3B,
                         BT_OPT_CACHESIZE, cacheSize, BT_OPT_CACHEMODE,
                         writeBack ? BT_WRITEBACK : BT_WRITETHROUGH, BT_OPT_JOURNAL, journal.c_str(), BT_OPT_END);
    if (!handle_) {
        hadFailure_.store(true);
        warning = kDatabaseOpenError;
        return false;
    }
    open_.store(true);
    waitCondition_.notify_all();
    return true;
}

bool MessageDatabase::open(const std::string &path, int cacheSize, bool writeBack)
{
    std::string warning;
    bool opened;
    {
        std::lock_guard lock(mutex_);
        opened = openLocked(path, cacheSize, writeBack, warning);
    }
    if (!warning.empty())
        warn(warning);
    return opened;
}

bool MessageDatabase::recreateLocked(std::string &warning)
{
    if (handle_) {
        bt_shut(handle_);
        handle_ = nullptr;
        open_.store(false);
    }
    ::unlink(path_.c_str());
    ::unlink((path_ + kJournalSuffix).c_str()); // it belonged to the file just deleted
    return openLocked(path_, cacheSize_, writeBack_, warning);
}

bool MessageDatabase::recreate()
{
    std::string warning;
    bool opened;
    {
        std::lock_guard lock(mutex_);
        opened = recreateLocked(warning);
    }
    if (!warning.empty())
        warn(warning);
    return opened;
}

void MessageDatabase::close()
{
    std::lock_guard lock(mutex_);
    if (handle_) {
        // A write-back handle writes its changed pages here.
        if (bt_shut(handle_) != 0)
            hadFailure_.store(true);
        handle_ = nullptr;
        open_.store(false);
    }
}

bool MessageDatabase::openAtStartup(const std::string &path, int cacheSize)
{
    std::string firstWarning; // each failed opening has its box
    std::string warning;
    bool opened;
    {
        std::lock_guard lock(mutex_);
        opened = openLocked(path, cacheSize, false, firstWarning);
        if (!opened && recreateOnFailure_.load()) {
            reportStatus(2, kDatabaseRecreated);
            struct stat st {};
            // A file that cannot be opened is kept beside the new one with
            // whatever it still holds; anything else in its place is removed.
            opened = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && salvageLocked("unusable", warning))
                  || recreateLocked(warning);
            std::fprintf(stderr, "Error opening database file\n");
        }
        if (opened) {
            if (bt_journalfound(handle_) == 1 || markedInUseLocked()) {
                std::string problem;
                if (bt_check(handle_, &problem) != 0) {
                    std::fprintf(stderr, "Message database check: %s\n", problem.c_str());
                    salvageLocked("check failed", warning);
                }
            }
            if (handle_)
                setInUseLocked(true);
        }
    }
    if (!firstWarning.empty())
        warn(firstWarning);
    if (!warning.empty())
        warn(warning);
    return opened && isOpen();
}

void MessageDatabase::closeAtExit()
{
    std::lock_guard lock(mutex_);
    if (handle_ && inUse_)
        setInUseLocked(false);
    close();
}

namespace {

// The label of a file in use: written at start-up, cleared by the last
// closing of the run. A file found so marked was not closed cleanly.
constexpr char kInUseLabel[] = "quillmere: in use";

} // namespace

bool MessageDatabase::markedInUseLocked()
{
    const int capacity = bt_labelcapacity(handle_);
    if (capacity < int(sizeof kInUseLabel))
        return false;
    std::vector<char> label(static_cast<std::size_t>(capacity));
    return bt_getlabel(handle_, label.data(), capacity) == 0
        && std::memcmp(label.data(), kInUseLabel, sizeof kInUseLabel) == 0;
}

void MessageDatabase::setInUseLocked(bool inUse)
{
    if (bt_labelcapacity(handle_) < int(sizeof kInUseLabel))
        return;
    if (bt_putlabel(handle_, kInUseLabel, inUse ? int(sizeof kInUseLabel) : 0) == 0)
        inUse_ = inUse;
}

MessageDatabase::Failure MessageDatabase::failedLocked(const char *cause, bool retried, std::string &warning)
{
    hadFailure_.store(true);
    const std::string error = bt_errtext(handle_, nullptr);
    if (!damagedLocked()) {
        warning = error;
        return Failure::Other;
    }
    return !retried && salvageLocked(cause, warning) ? Failure::Retry : Failure::Damage;
}

bool MessageDatabase::damagedLocked() const
{
    const int code = bt_error(handle_);
    return code == BT_ECORRUPT || code == BT_EBADPTR;
}

bool MessageDatabase::salvageLocked(const char *cause, std::string &warning)
{
    if (!recreateOnFailure_.load() || salvageFailed_)
        return false;
    hadFailure_.store(true);
    const bool writeBack = writeBack_;
    if (handle_) {
        bt_shut(handle_);
        handle_ = nullptr;
        open_.store(false);
    }
    const std::string damaged = path_ + kDamagedSuffix;
    if (::rename(path_.c_str(), damaged.c_str()) != 0) {
        std::fprintf(stderr, "Message database %s: cannot be renamed to %s, errno %d\n", path_.c_str(),
                     damaged.c_str(), errno);
        salvageFailed_ = true;
        openLocked(path_, cacheSize_, writeBack, warning);
        return false;
    }
    // A journal left now belonged to the damaged file.
    ::unlink((path_ + kJournalSuffix).c_str());

    std::vector<std::pair<std::string, int32_t>> entries;
    const long read = bt_salvage(damaged.c_str(), kDatabasePageSize, [&](const uint8_t *key, int length, int32_t value) {
        entries.emplace_back(std::string(reinterpret_cast<const char *>(key), static_cast<std::size_t>(length)), value);
    });
    // The first of equal keys came from the tree and holds the current value.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto &a, const auto &b) { return a.first == b.first; }),
                  entries.end());

    std::size_t saved = 0;
    if (openLocked(path_, cacheSize_, true, warning)) {
        const int longest = bt_maxkey(handle_);
        for (const auto &[key, value] : entries) {
            if (static_cast<int>(key.size()) <= longest
                && bt_store(handle_, key.data(), static_cast<int>(key.size()), value, 0) == 0)
                ++saved;
        }
    }
    const bool opened = openLocked(path_, cacheSize_, writeBack, warning);
    if (!opened)
        salvageFailed_ = true;
    else if (inUse_)
        setInUseLocked(true);

    char text[512];
    std::snprintf(text, sizeof text,
                  "Message database damaged (%s): %zu of %ld entries saved in a fresh file, the damaged file kept "
                  "as %s",
                  cause, saved, read, damaged.c_str());
    std::fprintf(stderr, "%s\n", text);
    reportStatus(2, text);
    if (!damageReported_.exchange(true)) {
        if (!warning.empty())
            warning += "\n";
        warning += kDatabaseDamaged;
    }
    return opened;
}

MessageDatabase::MarkGroup::MarkGroup(MessageDatabase &database)
    : database_(database), lock_(database.mutex_), handle_(database.handle_)
{
    if (handle_)
        bt_begin(handle_);
}

MessageDatabase::MarkGroup::~MarkGroup()
{
    // A salvage inside the group replaced the handle; the old one is gone.
    if (handle_ && handle_ == database_.handle_)
        bt_commit(handle_);
}

int MessageDatabase::lookUp(std::string_view key)
{
    int unread = 1;
    std::string warning;
    {
        std::lock_guard lock(mutex_);
        const std::string text(key);
        const int length = static_cast<int>(text.size());
        // Damage met on the way is salvaged once and the look-up made again
        // on the fresh file; damage that stays costs no further box.
        for (bool retried = false; handle_ != nullptr; retried = true) {
            int32_t value = 0;
            const int found = bt_lookup(handle_, text.data(), length, &value);
            if (found == 0) {
                unread = (value & kUnreadBit) ? 1 : 0;
                break;
            }
            if (found < 0) {
                std::fprintf(stderr, "Error finding key: %s\n", text.c_str());
                if (failedLocked("look-up failed", retried, warning) == Failure::Retry)
                    continue;
                break;
            }
            const int stored = bt_store(handle_, text.data(), length, today_() | kUnreadBit, 0);
            if (stored == 0)
                break;
            const int code = bt_error(handle_);
            const Failure failure = failedLocked("insert failed", retried, warning);
            std::fprintf(stderr, "Error inserting into binary tree: %d: %d   %s\n", stored, code, text.c_str());
            if (failure == Failure::Retry)
                continue;
            if (failure == Failure::Other && recreateOnFailure_.load()) {
                reportStatus(2, kDatabaseRecreated);
                std::string reopenWarning;
                recreateLocked(reopenWarning);
                if (!reopenWarning.empty())
                    warning += "\n" + reopenWarning;
            }
            break;
        }
    }
    if (!warning.empty())
        warn(warning);
    return unread;
}

void MessageDatabase::prepareKeyPath(std::string_view path)
{
    keyPaths_.of(path);
}

void MessageDatabase::lookUp(MessageRecord &record)
{
    record.unread = lookUp(messageKey(keyPaths_.of(record.filePath ? record.filePath : ""), record.ordinal,
                                      record.dateValue));
}

bool MessageDatabase::setUnread(std::string_view key, bool unread)
{
    std::string warning;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        const std::string text(key);
        const int length = static_cast<int>(text.size());
        for (bool retried = false; handle_ != nullptr; retried = true) {
            int32_t value = 0;
            const int found = bt_lookup(handle_, text.data(), length, &value);
            if (found == 1) {
                ok = true; // an unknown message is left alone
                break;
            }
            if (found == 0) {
                value = unread ? (value | kUnreadBit) : (value & ~kUnreadBit);
                ok = bt_store(handle_, text.data(), length, value, 1) == 0;
            }
            if (ok)
                break;
            if (failedLocked("mark failed", retried, warning) == Failure::Retry)
                continue;
            break;
        }
    }
    if (!warning.empty())
        warn(warning);
    return ok;
}

bool MessageDatabase::setUnread(const MessageRecord &record, bool unread)
{
    return setUnread(messageKey(keyPaths_.of(record.filePath ? record.filePath : ""), record.ordinal,
                                record.dateValue),
                     unread);
}

bool MessageDatabase::check(std::string &problem)
{
    std::lock_guard lock(mutex_);
    if (!handle_) {
        problem = "no database open";
        return false;
    }
    return bt_check(handle_, &problem) == 0;
}

bool MessageDatabase::isOpen() const { return open_.load(); }

void MessageDatabase::setLoaderBusy(bool busy)
{
    loaderBusy_.store(busy);
    if (!busy)
        waitCondition_.notify_all();
}

bool MessageDatabase::waitUntilIdle(bool &stop)
{
    bool waited = false;
    std::unique_lock lock(waitMutex_);
    for (;;) {
        if (stopExpiry_.load()) {
            stop = true;
            return waited;
        }
        if (!loaderBusy_.load() && open_.load())
            return waited;
        waited = true;
        waitCondition_.wait_for(lock, pollInterval_);
    }
}

bool MessageDatabase::startExpiry(int periodDays, std::function<void(bool)> runningChanged)
{
    if (expiryRunning_.exchange(true))
        return false;
    if (expiryThread_.joinable())
        expiryThread_.join();
    expiryThread_ = std::thread([this, periodDays, cb = std::move(runningChanged)]() mutable {
        expiryRound(periodDays, std::move(cb));
    });
    return true;
}

void MessageDatabase::stopExpiry()
{
    {
        std::lock_guard lock(waitMutex_);
        stopExpiry_.store(true);
    }
    waitCondition_.notify_all();
    if (expiryThread_.joinable())
        expiryThread_.join();
    stopExpiry_.store(false);
}

void MessageDatabase::waitForExpiry()
{
    if (expiryThread_.joinable())
        expiryThread_.join();
}

void MessageDatabase::expiryRound(int periodDays, std::function<void(bool)> runningChanged)
{
    lowerThreadPriority(15);

    bool stop = false;
    waitUntilIdle(stop);
    const int32_t now = today_();
    std::vector<std::string> doomed;
    if (runningChanged)
        runningChanged(true);

    // The cursor belongs to the handle and every user moves it, so the scan
    // keeps its own place: the last key it read, looked up again before
    // each batch of steps.
    std::string last;
    bool resume = false;
    bool salvaged = false; // at most one salvage a round
    std::vector<char> buffer;
    while (!stop) {
        if (waitUntilIdle(stop)) {
            // A load may have changed the database: start again.
            doomed.clear();
            resume = false;
        }
        if (stop)
            break;

        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::unique_lock wait(waitMutex_);
            waitCondition_.wait_for(wait, kBusyRetry);
            continue;
        }
        if (!handle_)
            continue;

        buffer.resize(static_cast<std::size_t>(bt_maxkey(handle_)));
        int result = 0;
        if (resume) {
            int32_t ignored = 0;
            result = bt_lookup(handle_, last.data(), static_cast<int>(last.size()), &ignored) < 0 ? -1 : 0;
        } else {
            result = bt_position(handle_, BT_BEFORE_FIRST);
        }
        for (int i = 0; result == 0 && i < kExpiryBatch; ++i) {
            int length = 0;
            int32_t value = 0;
            result = bt_step(handle_, BT_NEXT, buffer.data(), static_cast<int>(buffer.size()), &length, &value);
            if (result != 0)
                break;
            last.assign(buffer.data(), static_cast<std::size_t>(length));
            resume = true;
            if (last.find(':') == std::string::npos
                || daySpan(value & ~kUnreadBit, now) > periodDays)
                doomed.push_back(last);
        }
        if (result == 0)
            continue;
        std::string warning;
        if (result != BT_NEXT && result != BT_PREV) {
            const std::string error = bt_errtext(handle_, nullptr);
            if (!damagedLocked()) {
                warning = error;
            } else if (!salvaged) {
                salvaged = true;
                if (salvageLocked("expiry scan failed", warning)) {
                    // The fresh file is scanned from its start.
                    doomed.clear();
                    resume = false;
                    lock.unlock();
                    if (!warning.empty())
                        warn(warning);
                    continue;
                }
            }
        }
        lock.unlock();
        if (!warning.empty())
            warn(warning);
        break;
    }

    // Removals in groups, each one durable write, so that a round costs a
    // flush per group rather than per entry and a mark waits for one group
    // at most.
    for (std::size_t next = 0; next < doomed.size();) {
        waitUntilIdle(stop);
        if (stop)
            break;
        std::string warning;
        {
            std::lock_guard lock(mutex_);
            if (!handle_)
                continue;
            BTree *group = handle_;
            bt_begin(group);
            for (const std::size_t end = std::min(next + kExpiryBatch, doomed.size()); next < end; ++next) {
                const std::string &key = doomed[next];
                // Not found is no fault: a recreation may have taken the key.
                if (bt_remove(handle_, key.data(), static_cast<int>(key.size())) >= 0)
                    continue;
                const std::string error = bt_errtext(handle_, nullptr);
                if (!damagedLocked()) {
                    warning = error;
                } else if (!salvaged) {
                    salvaged = true;
                    salvageLocked("expiry removal failed", warning);
                }
                ++next;
                break;
            }
            if (group == handle_)
                bt_commit(group);
        }
        if (!warning.empty())
            warn(warning);
    }

    if (runningChanged)
        runningChanged(false);
    expiryRunning_.store(false);
}

} // namespace qm
