// Reading and parsing the files of a load ahead of their filing.
//
// Reading a file (its status, opening it, parsing it into a ParsedFile)
// touches nothing shared: it may run on any thread. Filing it (database
// look-ups, the store, the error stream, process.txt) is the loading
// thread's, file after file in the order a load meets them, so that a load
// gives the same ordinals, keys, store, diagnostics and database whatever
// read its files.
//
// ParseAhead reads a list of files on worker threads while the loading
// thread takes the results in order; the loading thread reads the file it
// needs itself when no worker has started it yet. Memory stays bounded: a
// file is started only while fewer than kParseAheadFiles files per worker,
// and fewer than a budget of bytes, wait to be taken (files differ in size
// by a thousand times, so a small count would let one large file hold every
// worker up); the file to be taken next is always started, however large.
//
// Thread safety: a ParseAhead is driven by one thread (take, the destructor);
// its workers share only its own state, under its mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/message_parser.h"

namespace qm {

// Most worker threads a load uses, whatever the number of cores.
inline constexpr int kMaxParseWorkers = 8;
// Bytes of files read ahead and waiting to be taken, the next file aside.
inline constexpr std::size_t kParseAheadBytes = std::size_t{32} << 20;
// Files read ahead and waiting to be taken, per worker.
inline constexpr std::size_t kParseAheadFiles = 128;

// The workers a load uses for `requested` (0: one per core, at most
// kMaxParseWorkers; otherwise `requested`, at least 1).
int parseWorkerCount(int requested);

// One file as read: what failed, or what it parsed into.
struct FileRead {
    int statError = 0; // errno of a failed status: nothing else was tried
    int openError = 0; // errno of a failed open (EISDIR, EINVAL for other than regular files)
    int32_t fileDate = 0;    // modification date, YYYYMMDD
    std::size_t size = 0;    // bytes, from the status
    std::unique_ptr<ParsedFile> parsed; // set when the file was parsed
};

// The status of `path` ("\" a separator as "/" is) into `read`; false when
// it failed (read.statError set).
bool statFile(const std::string &path, FileRead &read);
// Opens the file of a successful statFile and parses it with `parser`
// (which keeps its diagnostics when it was made to). Only regular files are
// read: a folder fails as EISDIR, anything else as EINVAL, checked again on
// the descriptor (opened without blocking) in case the path changed.
void openAndParse(const std::string &path, MessageFileParser &parser, FileRead &read);

class ParseAhead {
public:
    // Starts `workers` threads (at least 1) over `paths`; `diagnostics`:
    // whether the parses keep their diagnostic lines. `prepare`, when set,
    // is called with the path of each file parsed, on the thread that
    // parsed it, for work of the filing that needs nothing shared.
    ParseAhead(std::vector<std::string> paths, int workers, bool diagnostics,
               std::size_t byteBudget = kParseAheadBytes, std::function<void(const std::string &)> prepare = {});
    // Stops the workers after the file each is reading and drops whatever
    // was not taken.
    ~ParseAhead();
    ParseAhead(const ParseAhead &) = delete;
    ParseAhead &operator=(const ParseAhead &) = delete;

    // The read of paths[index], once it is ready. Indexes ascend from one
    // call to the next; the reads of indexes passed over are dropped. An
    // exception of the worker that read it is thrown again here.
    FileRead take(std::size_t index);
    // Gives back a parse once it is filed: a worker frees it (what it holds
    // was mostly allocated on the workers' threads, and freeing it there
    // keeps the loading thread off their allocator's locks).
    void recycle(std::unique_ptr<ParsedFile> parsed);

private:
    struct Slot {
        FileRead read;
        std::exception_ptr error;
        std::size_t charged = 0; // bytes counted against the budget
        bool ready = false;
    };

    void work();
    // Whether file `index` of `size` bytes may be started now, and whether
    // a worker that had to wait for it may go on: only once the files
    // waiting to be taken are down to half the limits, so that a full
    // window does not wake the workers, and take the loading thread's core,
    // at every file taken.
    bool mayStart(std::size_t index, std::size_t size) const;
    bool mayResume(std::size_t index, std::size_t size) const;
    // Wakes the waiting workers when one of them may go on.
    void wakeWorkers();
    // Reads file `index` with `parser` (made when null): the read, and the
    // exception that ended it.
    void read(std::size_t index, std::unique_ptr<MessageFileParser> &parser, FileRead &read,
              std::exception_ptr &error) const;
    void drop(std::size_t index);

    const std::vector<std::string> paths_;
    const bool diagnostics_;
    const std::function<void(const std::string &)> prepare_;
    const std::size_t maxFiles_;
    const std::size_t byteBudget_;

    std::mutex mutex_;
    std::condition_variable started_; // a worker may go on
    std::condition_variable ready_;   // a read became ready
    std::vector<Slot> slots_;         // guarded by mutex_
    std::size_t next_ = 0;            // next index handed to a worker
    std::size_t taken_ = 0;           // every index below was taken or dropped
    std::size_t bytes_ = 0;           // charged by reads not yet taken
    bool stopping_ = false;
    std::vector<std::unique_ptr<ParsedFile>> spent_; // given back, to be freed by a worker
    // The files and sizes the waiting workers wait to start.
    std::vector<std::pair<std::size_t, std::size_t>> waiting_;
    std::unique_ptr<MessageFileParser> helperParser_; // the loading thread's
    std::vector<std::thread> workers_;
};

} // namespace qm
