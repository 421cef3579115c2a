// quillmere-send: one send run over the outbox of a program folder, without
// a window, then exit.
//
//   quillmere-send [--help]
//
// The program folder is found as the reader finds it (program_dir.h; the
// executable lies next to the reader's, so its own folder is the reader's
// folder too) and locked as the reader locks it for the whole run: while a
// reader runs on it, its own Send could send the same spool files, so the
// tool refuses with the reader's "already running" line on standard error.
// The settings are read from the folder's profile, which the tool never
// writes: a profile without the settings gives the first-start values and
// then the settings check below.
//
// Standard output gets every status report of the run, progress included,
// one line each: "LEVEL : TEXT" (the level in decimal); line ends inside a
// text (a server's reply) are written as blanks, trailing ones left out.
// Reports of level 1 and more also go to the outbox's error.lst as the
// reader logs them. Standard error gets the tool's own problems: a usage
// error, no program folder, the folder held by a reader, and the text of a
// failed settings check ("You haven't specified ... yet."), which the reader
// shows in a box; the outbox is not touched then.
//
// The SMTP login's password: QUILLMERE_SMTP_PASSWORD when set (removed from
// the environment at start), else the system keyring's (in builds with the
// windows); never a command-line argument. See kPasswordHelp.
//
// SIGINT and SIGTERM stop the run: no further spool file is started, the
// running one ends at its next wait.
//
// Exit status: 0 when the outbox holds no spool file after the run (every
// one was delivered, or none was queued); 1 when some stay queued, and when
// the run could not start (no program folder, the folder held by a reader,
// the settings check failed); 2 for a usage error. --help prints the usage
// on standard output and exits with 0.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace qm::send {

inline constexpr int kExitAllSent = 0;
inline constexpr int kExitNotAllSent = 1;
inline constexpr int kExitUsage = 2;

inline constexpr const char *kUsage = "usage: quillmere-send [--help]";
// Where a script may give the SMTP login's password.
inline constexpr const char *kPasswordVariable = "QUILLMERE_SMTP_PASSWORD";
// The part of --help about the login's password.
inline constexpr const char *kPasswordHelp =
    "SMTP login (smtpUseLogin=1): the password comes from the environment\n"
    "variable QUILLMERE_SMTP_PASSWORD when it is set, else from the system\n"
    "keyring (where the reader keeps it). It is never taken from the command\n"
    "line. Risks of the variable: other processes of the same user can read a\n"
    "process's environment (/proc/PID/environ) while it runs, and a shell may\n"
    "keep it in its history or a script on disk; prefer the keyring, and when\n"
    "you must use the variable, set it only for this command from a file that\n"
    "only you can read. The tool removes it from its environment at start, so\n"
    "the external mail program does not inherit it.\n";

// `text` as one output line: trailing CR and LF left out, the others blanks.
std::string oneLineReport(std::string_view text);

// Writes each report as "LEVEL : TEXT\n" to `out` (flushed at once, so a
// watcher sees progress) and hands it unchanged to `log`.
class PrintingStatus final : public StatusSink {
public:
    PrintingStatus(std::FILE *out, StatusSink &log) : out_(out), log_(log) {}
    void report(int level, std::string_view text) override;

private:
    std::FILE *out_;
    StatusSink &log_;
};

// `programName` prefixes the tool's own messages; `arguments` is the rest of
// the command line.
int runSend(const std::string &programName, const std::vector<std::string> &arguments);

} // namespace qm::send
