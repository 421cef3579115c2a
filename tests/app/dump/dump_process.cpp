/*
 * Starts the dump as a child process, waits for it to end and hands back its exit status with both
 * captured streams; a second helper stamps files with a chosen date. The argument and environment
 * arrays are complete before the fork, so the child only has to redirect its streams, change
 * folder and exec. The capture files are read after the child has been waited for.
 */
#include "app/dump/dump_process.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char **environ;

namespace qm::test {

DumpRun runDump(const std::vector<std::string> &arguments, const std::string &folder,
                const std::vector<std::string> &extra)
{
    // Captured into files of a folder of their own, so that a load of the
    // working folder never sees them.
    TempDir capture;
    const std::string outPath = capture.file("out");
    const std::string errPath = capture.file("err");

    std::vector<std::string> added = extra;
    added.emplace_back("TZ=UTC");
    // Compares names up to and including the '=', so an added "TZ=" displaces an inherited "TZ="
    // entry but not "TZDIR=".
    auto replaced = [&](std::string_view entry) {
        for (const std::string &a : added)
            if (entry.substr(0, entry.find('=') + 1) == std::string_view(a).substr(0, a.find('=') + 1))
                return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), added.begin(), added.end());

    std::vector<char *> argv{const_cast<char *>(QUILLMERE_DUMP)};
    for (const std::string &word : arguments)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    // Holds pointers into the strings of `environment`, which must not change before the exec.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed step shows up as status 127. _exit skips the exit handlers and unflushed stdio
        // buffers the child copied from the test process.
        if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(in, 0) < 0
            || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    DumpRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

void setFileDate(const std::string &path, int date)
{
    // For 20010311 the fields become 101 (years since 1900), 2 (months from 0) and 11.
    std::tm noon{};
    noon.tm_year = date / 10000 - 1900;
    noon.tm_mon = date / 100 % 100 - 1;
    noon.tm_mday = date % 100;
    noon.tm_hour = 12;
    // timegm reads the fields as UTC whatever time zone the test runs in.
    const std::time_t when = ::timegm(&noon);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the date of " + path);
}

} // namespace qm::test
