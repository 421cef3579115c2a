// Delivery through the user's own mail program: the message in a temporary
// file, and one command line per recipient run by /bin/sh.
//
// The command line is the "externalProg" setting with up to three
// placeholders, each replaced once:
//
//   "%f", else "%F"   the path of the temporary file holding the message
//   "%e", else "%E"   the recipient's address
//   "%s", else "%S"   the subject
//
// The lower-case form is looked for first, the upper-case one only when the
// lower-case one is absent; only the first occurrence is replaced. All three
// are found in the setting as the user wrote it, before anything is
// inserted, so a path, address or subject that itself holds "%e" or "%s" is
// never scanned for placeholders. Every inserted value is one shell word
// that the shell takes literally: it is put between single quotes, each
// single quote in it written as '\'' (close, escaped quote, open). A
// placeholder must therefore stand outside quotes in the setting: "%s"
// between double quotes would reach the program with the single quotes in
// it. NUL bytes cannot be passed in a command line and are left out of the
// inserted values.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// `value` as one literal /bin/sh word: '...' with each ' written as '\''.
std::string shellQuoted(std::string_view value);

// `setting` with its placeholders replaced by the quoted values (rules
// above); a setting without placeholders comes back unchanged.
std::string externalCommandLine(std::string_view setting, std::string_view filePath, std::string_view address,
                                std::string_view subject);

// Runs `commandLine` with /bin/sh -c, standard input from /dev/null and the
// other streams and the environment of this process, and waits for it. No
// signal disposition of this process is changed. Returns the exit status;
// 128 + the signal's number when the shell was ended by a signal; 127 when
// the shell could not be started (as the shell itself says of a command it
// cannot find).
int runShellCommand(const std::string &commandLine);

// A temporary file holding one message for the mail program: made in its
// folder with mkstemp (name "qm" + six characters, mode 0600) and removed
// when the object goes.
class TemporaryMessageFile {
public:
    // `folder`: where to make it; empty means $TMPDIR, or /tmp when that is
    // unset or empty. Writes `bytes` whole. On failure path() is empty,
    // error() holds errno of the failed call and nothing is left behind.
    TemporaryMessageFile(const std::string &folder, std::string_view bytes);
    ~TemporaryMessageFile();
    TemporaryMessageFile(const TemporaryMessageFile &) = delete;
    TemporaryMessageFile &operator=(const TemporaryMessageFile &) = delete;

    bool made() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
};

} // namespace qm
