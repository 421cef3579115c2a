#include "app/send/send_tool.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "app/folder_lock.h"
#include "app/program_dir.h"
#include "base/password_source.h"
#include "base/profile.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/send_driver.h"
#include "outgoing/status_reporter.h"
#include "tools/profile/ini_profile.h"
#include "tools/settings.h"
#ifdef QUILLMERE_HAVE_KEYRING
#include "outgoing/keyring/system_keyring.h"
#endif

namespace qm::send {

namespace {

// Set by SIGINT or SIGTERM; read by the send run. Lock-free, so the handler
// may store to it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int)
{
    g_stop.store(true);
}

// The handlers for the length of the run; the previous ones come back after.
class StopOnSignals {
public:
    StopOnSignals()
    {
        struct sigaction action {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        // A second signal ends the process as if the tool had none.
        action.sa_flags = SA_RESETHAND;
        ::sigaction(SIGINT, &action, &previousInt_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~StopOnSignals()
    {
        ::sigaction(SIGINT, &previousInt_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// The profile read as it is; writes are dropped, so loading settings with
// first-start values does not write the user's profile.
class ReadOnlyProfile final : public Profile {
public:
    explicit ReadOnlyProfile(const Profile &profile) : profile_(profile) {}
    std::optional<long> readInt(std::string_view key) const override { return profile_.readInt(key); }
    std::optional<std::string> readText(std::string_view key) const override { return profile_.readText(key); }
    void writeInt(std::string_view, long) override {}
    void writeText(std::string_view, std::string_view) override {}
    bool flush() override { return true; }

private:
    const Profile &profile_;
};

// Installs a sink for reports made outside the run's own sink, for the
// length of the run.
class InstalledSink {
public:
    explicit InstalledSink(StatusSink *sink) : previous_(installedStatusSink()) { installStatusSink(sink); }
    ~InstalledSink() { installStatusSink(previous_); }
    InstalledSink(const InstalledSink &) = delete;
    InstalledSink &operator=(const InstalledSink &) = delete;

private:
    StatusSink *previous_;
};

// The SMTP password: QUILLMERE_SMTP_PASSWORD when it is set (taken out of
// the environment at start, so the external program never sees it), else
// the system keyring's, asked once.
class ToolPasswords final : public PasswordSource {
public:
    ToolPasswords()
    {
        if (const char *given = std::getenv(kPasswordVariable)) {
            fromEnvironment_ = true;
            password_.edit() = given;
            ::unsetenv(kPasswordVariable);
        }
    }

    std::optional<std::string> password(std::string_view server, std::string_view user) override
    {
        if (fromEnvironment_)
            return password_.text();
#ifdef QUILLMERE_HAVE_KEYRING
        if (!asked_) {
            asked_ = true;
            SystemKeyring keyring;
            found_ = keyring.read(std::string(server), std::string(user), &password_.edit()) == KeyringStatus::Found;
        }
        if (found_)
            return password_.text();
#endif
        return std::nullopt;
    }

private:
    bool fromEnvironment_ = false;
    bool asked_ = false;
    bool found_ = false;
    SecretText password_;
};

} // namespace

std::string oneLineReport(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    std::string line(text);
    for (char &c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

void PrintingStatus::report(int level, std::string_view text)
{
    const std::string line = std::to_string(level) + " : " + oneLineReport(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    log_.report(level, text);
}

int runSend(const std::string &programName, const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::printf("%s\n\n%s", kUsage, kPasswordHelp);
            return kExitAllSent;
        }
    }
    if (!arguments.empty()) {
        std::fprintf(stderr, "%s: unknown argument: %s\n%s\n", programName.c_str(), arguments.front().c_str(),
                     kUsage);
        return kExitUsage;
    }

    const std::optional<std::string> folder = programDirectory();
    if (!folder) {
        std::fprintf(stderr, "%s: no program folder can be had: set QUILLMERE_HOME to a folder Quillmere may write.\n",
                     programName.c_str());
        return kExitNotAllSent;
    }
    // Held for the whole run: a reader started meanwhile is refused too.
    const FolderLock folderLock(*folder);
    if (!mayRunWith(folderLock))
        return kExitNotAllSent;

    const IniProfile ini(profilePath(*folder));
    ReadOnlyProfile profile(ini);
    Settings settings;
    settings.load(profile);
    const QueueProblem problem = checkQueueSettings(settings.values());
    if (problem != QueueProblem::None) {
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), std::string(queueProblemText(problem)).c_str());
        return kExitNotAllSent;
    }

    ToolPasswords passwords;
    const std::string outbox = *folder + kOutboxFolderName;
    StatusReporter log(outbox);
    PrintingStatus status(stdout, log);
    const InstalledSink installed(&status);
    const StopOnSignals signals;

    SendRunOptions options;
    options.outboxFolder = outbox;
    options.stop = &g_stop;
    options.passwords = &passwords;
    const SendRunResult result = sendQueued(settings.values(), status, options);
    return result.ran && result.kept == 0 ? kExitAllSent : kExitNotAllSent;
}

} // namespace qm::send
