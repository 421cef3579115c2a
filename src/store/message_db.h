// The message database: every message ever shown, keyed by the canonical
// path of its file ":" ordinal ":" dateValue, with the date it was first seen
// and the unread bit. One B-tree file, quillmere.db in the program folder,
// with its rollback journal beside it while it is written.
//
// Locking: one recursive mutex, owned by the database object and outliving
// every B-tree handle, guards the handle pointer and every database call.
// The loader holds it for a whole load (across the write-back reopening and a
// recreation); every other caller takes it for one call and copes with "no
// database open". Warnings are raised only after the mutex is released, so
// that no thread waits for a message box while it holds the database.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/questions.h"
#include "store/canonical_path.h"

namespace qm {

struct BTree;
struct MessageRecord;

inline constexpr const char *kDatabaseFileName = "quillmere.db";
inline constexpr int32_t kUnreadBit = 0x10000000;
inline constexpr int kDatabasePageSize = 16384;
inline constexpr const char *kWarningTitle = "Warning";
inline constexpr const char *kDatabaseOpenError = "Error opening message database!";
inline constexpr const char *kDatabaseRecreated = "Corrupted message database, recreated!";
inline constexpr const char *kDatabaseDamaged = "The message database is damaged. Quillmere has saved what it could "
                                                "read; some messages may show as unread again.";
// Beside the database: its rollback journal, and the last damaged file that
// was replaced by what could be read of it.
inline constexpr const char *kJournalSuffix = "-journal";
inline constexpr const char *kDamagedSuffix = ".damaged";

// "path:ordinal:date", the key of a message.
std::string messageKey(std::string_view filePath, int32_t ordinal, int32_t dateValue);

class MessageDatabase {
public:
    using Today = std::function<int32_t()>;

    // questions: where warnings go (may be null: then they are dropped after
    // their line on the error stream). today: the current date, for tests.
    explicit MessageDatabase(Questions *questions = nullptr, Today today = {});
    ~MessageDatabase(); // stops the expiry worker and closes the file
    MessageDatabase(const MessageDatabase &) = delete;
    MessageDatabase &operator=(const MessageDatabase &) = delete;

    void setQuestions(Questions *questions) { questions_.store(questions); }

    std::recursive_mutex &mutex() { return mutex_; }

    // Opens path with `cacheSize` pages, write-back when `writeBack` is set,
    // else write-through; creates the file when missing. Remembers the three
    // for recreate(). False (after the warning) when no handle results.
    bool open(const std::string &path, int cacheSize, bool writeBack);
    // Closes the handle if any, deletes the file and opens it again with the
    // remembered settings.
    bool recreate();
    // Writes back and closes; no handle afterwards.
    void close();
    bool isOpen() const;
    const std::string &path() const { return path_; }

    // Start-up's opening: open; when that fails, report the recreation at
    // level 2, keep the file as path + ".damaged" with its readable entries
    // in a fresh file (a file that cannot be renamed is deleted), and open
    // once more. False when that fails too, or at once when recreation is
    // switched off. When a journal was found beside the file or the last run
    // did not close it, the whole file is checked first and salvaged when it
    // is damaged. The file is marked in use until closeAtExit().
    bool openAtStartup(const std::string &path, int cacheSize);
    // The last closing of a run: marks the file closed cleanly and closes it.
    void closeAtExit();

    // Groups the marks made while it lives into one durable write: the
    // database's mutex is held and the changes reach the disk together when
    // the group ends (a thread of fifty marks costs one flush, not fifty).
    class MarkGroup {
    public:
        explicit MarkGroup(MessageDatabase &database);
        ~MarkGroup();
        MarkGroup(const MarkGroup &) = delete;
        MarkGroup &operator=(const MarkGroup &) = delete;

    private:
        MessageDatabase &database_;
        std::unique_lock<std::recursive_mutex> lock_;
        BTree *handle_;
    };

    // Walks the whole open file (key order, links, free list); false with a
    // description of the first fault in `problem` when it is damaged, or
    // when no file is open.
    bool check(std::string &problem);

    // Whether a failed insert (and a failed start-up opening) deletes and
    // recreates the file; on by default. Off, the file is left as it is and
    // the message counts as unread: for tools that must never lose a file.
    void setRecreateOnFailure(bool recreate) { recreateOnFailure_.store(recreate); }
    // Set once an open, look-up, store or closing write-back of this object
    // has failed; it stays
    // set, so a tool can tell afterwards that the database was not usable.
    bool hadFailure() const { return hadFailure_.load(); }

    // Sets `unread` of the message from its entry and registers a message
    // not seen before with today's date and the unread bit. A failed
    // look-up counts as unread; a failed insert recreates the database.
    // Without an open database the message counts as unread. The entry's
    // key, here and in markRead and markUnread, names the record's file by
    // its canonical path, so every name of one file finds one entry.
    void lookUp(MessageRecord &record);
    // Finds the canonical path the keys of the messages of file `path` will
    // name, so that their look-ups need not; any thread may call it.
    void prepareKeyPath(std::string_view path);
    // Returns the unread state (1 or 0) for the key's message.
    int lookUp(std::string_view key);

    // Clear or set the unread bit of a known message; an unknown one is left
    // alone. False when there is no database or the store failed.
    bool markRead(const MessageRecord &record) { return setUnread(record, false); }
    bool markUnread(const MessageRecord &record) { return setUnread(record, true); }
    bool setUnread(std::string_view key, bool unread);

    // The loader's busy mark: while it is set the expiry worker waits.
    void setLoaderBusy(bool busy);
    bool loaderBusy() const { return loaderBusy_.load(); }

    // Starts an expiry round on a thread of its own unless one is running.
    // Entries whose day span from their first-seen date to today exceeds
    // `periodDays`, and keys without ":", are removed. `runningChanged` is
    // called on the worker thread with true when the round starts its scan
    // and false when it ends (the window enables its command again).
    bool startExpiry(int periodDays, std::function<void(bool)> runningChanged = {});
    bool expiryRunning() const { return expiryRunning_.load(); }
    // Stops a running round at its next wait or step and joins it.
    void stopExpiry();
    // Waits for a round to end by itself; for tests and the dump tool.
    void waitForExpiry();
    // How often a waiting worker looks again (15 seconds by default).
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

    // Whether the box that tells of a damaged database was shown in this
    // run (once at most).
    bool damageReported() const { return damageReported_.load(); }

private:
    // Keeps the damaged file as path + ".damaged", writes every entry that
    // can be read of it into a fresh file and opens that with the
    // remembered settings. The once-per-run box goes into warning. False
    // (nothing changed on disk) when salvage is switched off with
    // recreation, or has failed before in this run.
    bool salvageLocked(const char *cause, std::string &warning);
    // Whether the last failure of the handle was damage met on disk.
    bool damagedLocked() const;
    // After a failed operation: its error text becomes the warning, unless
    // it was damage, which is salvaged (the first time, when not `retried`)
    // and told once by salvageLocked.
    enum class Failure { Retry, Damage, Other };
    Failure failedLocked(const char *cause, bool retried, std::string &warning);
    bool markedInUseLocked();
    void setInUseLocked(bool inUse);
    bool openLocked(const std::string &path, int cacheSize, bool writeBack, std::string &warning);
    bool recreateLocked(std::string &warning);
    bool setUnread(const MessageRecord &record, bool unread);
    void warn(const std::string &text);
    // Blocks until the loader is idle and the database open; true when it
    // had to wait, false at once otherwise; stop is set when asked to stop.
    bool waitUntilIdle(bool &stop);
    void expiryRound(int periodDays, std::function<void(bool)> runningChanged);

    mutable std::recursive_mutex mutex_;
    BTree *handle_ = nullptr; // guarded by mutex_
    std::atomic<bool> open_{false}; // handle_ != nullptr, readable without the mutex
    std::string path_;        // guarded by mutex_
    int cacheSize_ = 10;
    bool writeBack_ = false;

    std::atomic<Questions *> questions_;
    std::atomic<bool> recreateOnFailure_{true};
    std::atomic<bool> hadFailure_{false};
    std::atomic<bool> damageReported_{false};
    bool salvageFailed_ = false; // guarded by mutex_
    bool inUse_ = false;         // guarded by mutex_: the file is marked in use
    // A record's key names its file by canonical path, looked up once per
    // filePath: a load looks up every message of a file under one name.
    CanonicalPathCache keyPaths_;
    Today today_;

    std::atomic<bool> loaderBusy_{false};
    std::atomic<bool> expiryRunning_{false};
    std::atomic<bool> stopExpiry_{false};
    std::thread expiryThread_;
    std::mutex waitMutex_;
    std::condition_variable waitCondition_;
    std::chrono::milliseconds pollInterval_{15000};
};

// The database of this run; start-up creates it.
MessageDatabase *messageDatabase();
void setMessageDatabase(MessageDatabase *database);

} // namespace qm
