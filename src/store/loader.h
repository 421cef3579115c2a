// The loader: turns a LoadRequest into the store. It expands directories and
// wildcard patterns into files, skips files that are not mail, parses each
// file and files its sections under their senders (DigestFiler), lists the
// files that yielded nothing in process.txt, sorts the result and has the
// window show it.
//
// Locking: a load holds the message database's mutex and the loader's busy
// mark (which keeps the expiry worker waiting) from the moment the database
// is open until the database has been written back and reopened
// write-through. Entries nest: loadSpecs inside run takes both again.
//
// Threads: one load at a time, on the loading thread (start) or in place on
// the calling thread (run, loadSpecs); the window keeps a second one from
// starting by disabling its commands. The files of a pattern are read and
// parsed ahead on worker threads (parse_ahead.h) while the loading thread
// files them in order, which gives what reading them one by one gives.
// cancel() may be called from any thread: the load stops before its next
// file (the workers stop after the file each is reading), puts the database back in
// write-through mode and keeps what it had read; it skips the sort and the
// tree fill but still calls LoadHost::loadFinished. The loader's own state
// (seen paths, failure flag) is touched only by the thread running the load,
// or by the window thread while none runs.
//
// Progress: after each file given to the load (by name or through a
// pattern's listing) has been filed, LoadHost::loadProgress gets the count
// of files done, of files found so far and the file's path, in load order.
// The files of a pattern, and the words of a mode 2 request, are all listed
// before the first of them is read; a load of several patterns (the default
// patterns, a folder's filters) finds more as it goes.
//
// Diagnostics are lines on the error stream (stderr unless set); progress
// and errors for the user go through reportStatus.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/load_host.h"
#include "store/load_request.h"

namespace qm {

class DigestFiler;
class MessageDatabase;
class MessageFileParser;
class ParseAhead;
class Profile;
struct FileRead;
class SettingsAccess;

inline constexpr const char *kProcessListName = "process.txt";
// Loaded when a load names no file, in this order, from the current folder.
inline constexpr const char *kDefaultPatterns[] = {"*.msg", "*.pop", "*.txt", "*.dig", "*."};
inline constexpr const char *kUnprocessedWarning =
    "There were some files which I was unable to fully process.  Please look in the file 'process.txt' for a "
    "list of these files and forward them to the author for evaluation.";
inline constexpr const char *kUnprocessedFiltersWarning =
    "There were some files which I was unable to fully process.  Please look in the error log or the file "
    "'process.txt' for a list of these files and forward them to the author for evaluation.";

// The file name in `path`: the text after its last "/" or "\".
std::string_view fileNameOf(std::string_view path);

// True when the file name of `path` contains an entry of the skip table
// (".exe", ".com", ".dll", "readme", "quillmere.db", ".hlp", ".ini", "todo",
// "process.txt"), ignoring case. Only the name counts: folders such as
// "lists.example.com/" or "todo/" do not hide their files.
bool isSkippedByName(std::string_view path);

// True for the paths that are never read: ".", "..", "./", "../", ".\",
// "..\", a path ending in "/" or "\" (a folder from a listing), one whose
// last four characters are ".exe", ".dll", ".hlp", ".com" or ".sys", and
// "install.txt"; ignoring case.
bool isSkippedPath(std::string_view path);

// The path as the status line shows it: up to and including its first
// separator, "...", and its tail from the last "\" (else the last "/") on;
// the path itself when it has one separator or none. "C:\mail\lists\x.dig"
// gives "C:\...\x.dig".
std::string shortStatusPath(std::string_view path);

// The tree's opening after a load, from the "open at" settings.
TreeOpenLevel openLevelOf(const SettingsAccess &settings);

// What became of one path given to readFile.
enum class FileOutcome {
    Skipped,    // by name, by a skip rule, already read, or the load was cancelled
    Unreadable, // status or open failed: a line on the error stream
    NotMail,    // given up: no mail-like line early enough
    NoMessage,  // read, but yielded no message: listed in process.txt
    Loaded,     // yielded at least one message
};

class Loader {
public:
    struct Options {
        std::FILE *err = stderr;                    // the error stream
        std::string processList = kProcessListName; // where files without messages are listed
        // The sort after a load; empty: resort() of the sender list by the
        // process-wide sort state.
        std::function<void()> resort;
        // Threads that read and parse files ahead of the filing: 0 for one
        // per core (at most kMaxParseWorkers), 1 for none (each file is read
        // and parsed on the loading thread when it is filed).
        int parseWorkers = 0;
    };

    // settings: filters, cache size and the tree's opening. profile: the
    // saved filters of mode 1 (null: none saved). database: where read
    // state comes from (null: every message unread, no locking). host: the
    // window (null: none). The store is the process-wide sender list, made
    // when missing. All must outlive the loader.
    Loader(const SettingsAccess &settings, const Profile *profile, MessageDatabase *database, LoadHost *host,
           Options options);
    Loader(const SettingsAccess &settings, const Profile *profile, MessageDatabase *database, LoadHost *host);
    ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    // The whole load of `request` on the calling thread: clear the store when
    // replacing, database in write-back mode, the files of the request's
    // mode, database written back and reopened write-through, sort, tree
    // fill, LoadHost::loadFinished.
    //   mode 0, spec ending in "/" or "\": the folder with each saved filter
    //           (quietly, one warning at the end), or with "*.*" when there
    //           is none;
    //   mode 0, any other spec: that one pattern; "" the default patterns;
    //   mode 1: the profile's "filterCount" and "filter-1"... quietly, one
    //           warning at the end; without any, the default patterns;
    //   mode 2 and more: the request's words after the first.
    void run(const LoadRequest &request);

    // Calls LoadHost::loadStarting, then runs `request` on a new thread with
    // lowered priority. The caller joins the thread.
    std::thread start(LoadRequest request);

    // Loads specs without sorting or filling: mode 0 or 1, specs[0] (or ""
    // when empty) as one pattern, "" meaning the default patterns; mode 2 and
    // more, specs[1...], a word with "*" as a pattern, any other as one file.
    // Not quiet: the failure flag is cleared first and a failure shows the
    // warning at the end. Clears the status text at the end.
    void loadSpecs(int mode, const std::vector<std::string> &specs, bool quiet);

    // Every file of the listing of `pattern`, each prefixed with the
    // pattern's folder part.
    void loadPattern(std::string_view pattern);

    // Reads, parses and files one file, or skips it.
    FileOutcome readFile(const std::string &path);

    // Forgets the seen paths, has the window empty its panes and releases
    // the whole store.
    void clearStore();
    void forgetSeenPaths();
    std::size_t seenPathCount() const { return seenPaths_.size(); }

    // Set when a file yielded no message (since the last clearing).
    bool failed() const { return failed_; }

    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    void clearCancel() { cancelled_.store(false); }

private:
    class Session;

    void runMode(const LoadRequest &request);
    void expandPattern(std::string_view pattern);
    // Appends the files of the listing of `pattern` that may be read.
    void listPattern(std::string_view pattern, std::vector<std::string> &paths);
    // Reads the files in order, ahead on the workers when there are any,
    // reporting each to the host as done.
    void readAll(const std::vector<std::string> &paths);
    // Reads one file, or takes its read from `ahead` (job `job`), and files it.
    FileOutcome readOne(const std::string &path, ParseAhead *ahead = nullptr, std::size_t job = 0);
    FileOutcome fileRead(const std::string &path, FileRead &read);
    void warn(const char *text);
    void listUnprocessed(const std::string &path);
    void markBusy(bool on);

    const SettingsAccess &settings_;
    const Profile *profile_;
    MessageDatabase *database_;
    LoadHost *host_;
    Options options_;

    std::unique_ptr<DigestFiler> filer_;
    std::unique_ptr<MessageFileParser> parser_;
    std::unordered_set<std::string> seenPaths_;
    bool failed_ = false;
    int depth_ = 0; // nesting of run and loadSpecs
    int busy_ = 0;  // busy marks held
    // Progress of the outermost run or loadSpecs: files filed and listed.
    std::size_t done_ = 0;
    std::size_t found_ = 0;
    std::atomic<bool> cancelled_{false};
};

} // namespace qm
