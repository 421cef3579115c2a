// A real mail server for tests: a private instance of the system's postfix
// that listens on 127.0.0.1 only and delivers into mailboxes of its own.
//
// Everything the instance uses lies in one fresh folder under the system's
// temporary folder: its configuration ("etc"), queue ("queue"), data
// ("data"), its log ("maillog") and the mailboxes ("mail/NAME/", Maildir).
// It serves the domain kDomain and nothing else: mail for any other address
// is refused, nothing is relayed, and no other address or port than the one
// chosen at start is listened on. The messages are stored as the server
// received them, with LF line ends and the server's trace lines in front.
//
// Postfix needs root to start; without root, or without postfix installed
// (scripts/setup.sh installs it), the instance is Unavailable and the tests
// skip. Every wait is bounded. The instance is stopped and its folder
// removed when the object goes, and also when the test program ends any
// other way (a crash, a kill): a watcher process started with the instance
// waits for the program's end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

class PostfixServer {
public:
    struct Options {
        // The mailboxes: local parts of addresses at kDomain.
        std::vector<std::string> mailboxes = {"bob"};
        // With a certificate and its key (PEM files), STARTTLS is offered
        // and required before MAIL FROM.
        std::string certFile;
        std::string keyFile;
        // With a user (and a certificate), AUTH PLAIN and LOGIN are offered
        // under TLS and a login as this user is required for every
        // recipient. The password may hold any bytes but NUL and line ends.
        std::string loginUser;
        std::string loginPassword;
    };

    enum class State {
        Running,     // the port answers with a greeting
        Unavailable, // postfix is not installed or cannot be run here: skip
        Failed,      // it should have run and did not: see problem() and log()
    };

    static constexpr const char *kDomain = "quillmere.test";

    PostfixServer();
    explicit PostfixServer(Options options);
    ~PostfixServer();
    PostfixServer(const PostfixServer &) = delete;
    PostfixServer &operator=(const PostfixServer &) = delete;

    State state() const { return state_; }
    bool running() const { return state_ == State::Running; }
    // Why the instance is not running; empty while it runs.
    const std::string &problem() const { return problem_; }
    // The port on 127.0.0.1; 0 unless running.
    int port() const { return state_ == State::Running ? port_ : 0; }
    // `mailbox`@kDomain.
    static std::string address(const std::string &mailbox);

    // The messages stored in `mailbox`, oldest first, byte for byte as the
    // mailbox holds them; waits up to `limit` until there are at least
    // `count`, and gives what there is when the time is up.
    std::vector<std::string> waitForMessages(const std::string &mailbox, std::size_t count,
                                             std::chrono::milliseconds limit) const;

    // The instance's log and what the commands the harness ran wrote: for
    // the output of a failed test.
    std::string log() const;

    // `message` without the trace lines a server puts in front of what it
    // received: every header line at the very top named Return-Path,
    // Delivered-To, X-Original-To or Received (any case), with its
    // continuation lines; the rest is untouched.
    static std::string withoutTraceHeaders(std::string_view message);
    // `message` with each CR LF turned into LF, as a mailbox stores what was
    // sent with CR LF line ends; a lone CR or LF stays.
    static std::string withLfLineEnds(std::string_view message);

private:
    // Each step sets problem_ (and state_) when it fails.
    bool prepareFolder();
    bool writeConfiguration();
    // Chooses the port and writes the services (master.cf).
    bool writeServices();
    bool makeQueueFolders();
    bool makeLoginDatabase();
    bool startWatcher();
    bool startInstance();
    bool waitForGreeting(std::chrono::steady_clock::time_point deadline);
    void fail(State state, std::string problem);

    // Runs `argv` with standard input from `input` (a file; /dev/null when
    // empty) and standard output into `output` (a file; the commands' log
    // when empty), standard error into the commands' log. The exit status,
    // or -1 when it could not be run or did not end within `limit` (it is
    // then killed).
    int run(const std::vector<std::string> &argv, std::chrono::milliseconds limit, const std::string &input = {},
            const std::string &output = {});
    std::string path(const std::string &relative) const { return folder_ + "/" + relative; }

    Options options_;
    State state_ = State::Failed;
    std::string problem_;
    std::string postfix_;   // the postfix command
    std::string postconf_;  // the postconf command
    std::string folder_;    // the instance's folder; empty once removed or when never made
    std::string mailOwner_; // the user the postfix daemons run as
    std::string setgidGroup_;
    std::string metaDirectory_; // where postfix keeps the list of its files
    int port_ = 0;
    pid_t watcher_ = -1;
    int watcherInput_ = -1; // the write end of the watcher's standard input
};

} // namespace qm::test
