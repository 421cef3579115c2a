/*
 * Builds a shell command line from a user's setting, runs it, and keeps the message it reads in a
 * temporary file. The file has to exist first, since its path goes into the command line, and its
 * object must outlive the run because the destructor deletes the file. Filling in the setting only
 * handles text; running it blocks until the shell ends.
 */
#include "outgoing/external_program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/descriptor.h"

extern char **environ;

namespace qm {

namespace {

// The position of the first `lower`, else of the first `upper`; npos when
// `setting` holds neither.
std::size_t placeholder(std::string_view setting, std::string_view lower, std::string_view upper)
{
    const std::size_t at = setting.find(lower);
    return at != std::string_view::npos ? at : setting.find(upper);
}

} // namespace

std::string shellQuoted(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (const char c : value) {
        if (c == '\'')
            out += "'\\''";
        else if (c != '\0')
            out += c;
    }
    out += '\'';
    return out;
}

std::string externalCommandLine(std::string_view setting, std::string_view filePath, std::string_view address,
                                std::string_view subject)
{
    struct Slot {
        std::size_t at;
        std::string_view value;
    };
    // Every placeholder starts with "%" and goes on with a letter, so two of
    // them can never overlap.
    std::array<Slot, 3> slots{{{placeholder(setting, "%f", "%F"), filePath},
                               {placeholder(setting, "%e", "%E"), address},
                               {placeholder(setting, "%s", "%S"), subject}}};
    // Sorting by position lets one left-to-right pass copy the setting. An absent placeholder has
    // npos, the largest size_t, so it sorts last and the loop can stop at the first one. With
    // "mail %e <%f" the slots come out as 5, 9, npos.
    std::sort(slots.begin(), slots.end(), [](const Slot &a, const Slot &b) { return a.at < b.at; });

    std::string out;
    std::size_t from = 0;
    for (const Slot &slot : slots) {
        if (slot.at == std::string_view::npos)
            break;
        out += setting.substr(from, slot.at - from);
        out += shellQuoted(slot.value);
        // Skips the two characters of the placeholder itself.
        from = slot.at + 2;
    }
    out += setting.substr(from);
    return out;
}

int runShellCommand(const std::string &commandLine)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return 127;
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char shell[] = "sh";
    char dashC[] = "-c";
    std::string command = commandLine;
    // The argument array takes pointers to non-const char, hence the local arrays and the copied
    // string.
    char *argv[] = {shell, dashC, command.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 127;
    int status = 0;
    // A signal handled here can interrupt the wait while the child still runs, so EINTR means wait
    // again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A shell killed by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 127;
}

TemporaryMessageFile::TemporaryMessageFile(const std::string &folder, std::string_view bytes)
{
    std::string where = folder;
    if (where.empty()) {
        const char *tmpdir = std::getenv("TMPDIR");
        where = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }
    if (where.back() != '/')
        where += '/';
    std::string name = where + "qmXXXXXX";
    // Replaces the six X's inside name, which from here on holds the real path.
    Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) {
        error_ = errno;
        return;
    }
    if (!writeAll(file.get(), bytes) || !file.close()) {
        // Saved before unlink, which may change errno.
        error_ = errno;
        ::unlink(name.c_str());
        return;
    }
    // Set only after full success, so the destructor never removes a file that was not completed.
    path_ = std::move(name);
}

TemporaryMessageFile::~TemporaryMessageFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

} // namespace qm
