/*
 * Runs a private Postfix instance in a temporary folder for tests and reads back the mail it
 * delivers. The constructor checks what it needs, then goes through a chain of set-up steps, where
 * later steps use the folder, port and owner names left by earlier ones, and a failing step ends
 * the chain with a state and a problem text. Commands run as child processes whose output is
 * gathered in a log inside the folder. A separate shell process, tied to the object by a pipe,
 * stops the instance and removes the folder once the pipe closes, whether through the destructor
 * or the end of the program. Delivered messages are found by polling the mailbox folders.
 */
#include "support/postfix_server.h"

#include "support/smtp_dialogue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment as an argument; passing this one gives the children the test
// program's own variables.
extern char **environ;

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Generous bounds: the machine may be loaded by parallel builds and tests.
constexpr milliseconds kCommandLimit{60000}; // one postfix command
// Counted from just before the start command, so the time that command takes is part of it.
constexpr milliseconds kGreetingLimit{30000};
constexpr milliseconds kStopLimit{30000}; // the watcher's stop and removal
constexpr int kStartAttempts = 3;         // a chosen port may be taken before postfix binds it

// The Postfix command folder on Debian; PATH is searched as well, since a
// user's PATH may lack the sbin folders.
constexpr const char *kCommandFolders[] = {"/usr/sbin", "/usr/local/sbin", "/sbin"};

// Runs after the test program lets go of the watcher's standard input, by
// closing it or by ending: stops the instance in folder $1 with the postfix
// command $2, kills what its master leaves of its process group, and
// removes the folder. Only a folder this harness made is removed.
constexpr const char *kWatcherScript = R"(while read -r _; do :; done
case "$1" in */quillmere-postfix-*) ;; *) exit 1 ;; esac
pid=$(sed -n '1s/ //gp' "$1/queue/pid/master.pid" 2>/dev/null)
if [ -n "$pid" ] && "$2" -c "$1/etc" stop >/dev/null 2>&1; then
    kill -KILL "-$pid" 2>/dev/null
fi
rm -rf -- "$1" 2>/dev/null || { sleep 0.2; rm -rf -- "$1"; }
)";

// Tries the fixed folders before those of PATH, so a system command wins over one of the same name
// elsewhere. An empty result means that no folder holds an executable of that name, and the
// constructor takes it as "not installed".
std::string findCommand(const std::string &name)
{
    std::vector<std::string> folders(std::begin(kCommandFolders), std::end(kCommandFolders));
    if (const char *path = std::getenv("PATH")) {
        std::stringstream entries(path);
        for (std::string folder; std::getline(entries, folder, ':');)
            if (!folder.empty())
                folders.push_back(folder);
    }
    for (const std::string &folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A file that cannot be opened gives an empty string, just as an empty file does. log() relies on
// this for files not written yet; makeQueueFolders has to notice a missing list by other means.
std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `content` as the file `path`, dated a minute back: postfix takes a
// configuration file changed within the last second or so for one still
// being written and reads it again every 300 ms until it is older.
bool writeWhole(const std::string &path, const std::string &content, mode_t mode = 0644)
{
    // The mode counts only when the file is created, and the umask narrows it. An existing file is
    // emptied and written anew, as happens to master.cf on a second start attempt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // One write may take only part of the content, so the loop goes on from `done`. An
    // interruption by a signal is retried; another error leaves `done` short, which the return
    // value reports.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Set after the last write, because writing would bring the modification time back to the
    // present.
    timespec past[2] = {};
    past[0].tv_sec = past[1].tv_sec = ::time(nullptr) - 60;
    const bool dated = ::futimens(fd, past) == 0;
    // close stands first so that the descriptor is released even when the dating or the writing
    // failed; its own error counts as a failed write.
    return ::close(fd) == 0 && dated && done == content.size();
}

// A port on 127.0.0.1 that was free a moment ago (the kernel's choice among
// the ephemeral ports, so never a well-known one).
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The port stays 0, which makes bind pick a free one; getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // 0 means failure. The port is free again once the socket is closed, so another process may
    // take it before postfix does; startInstance tries again with a new port in that case.
    return port;
}

// Starts `argv` with `actions` and a clean signal state (a thread of the
// test program may block signals the daemons need); in a session of its own
// with `ownSession`. The process id, or -1.
pid_t spawn(const std::vector<std::string> &argv, const posix_spawn_file_actions_t &actions, bool ownSession)
{
    // The pointers refer to argv's own strings, which outlive the call, and the null entry marks
    // the end of the list.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal the test program ignores would stay ignored in the child; these are put back to
    // their default action.
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a full path, such as
    // findCommand gives. It returns the error number instead of setting errno.
    const int error = ::posix_spawn(&pid, args.front(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// Waits for child `pid` until `deadline`; its exit status, or -1 when it did
// not exit normally or the time ran out (it is left running then).
int waitUntil(pid_t pid, Clock::time_point deadline, bool *ended)
{
    *ended = false;
    // waitpid has no time limit, so the child is polled. The poll comes before the deadline check:
    // a child that has already ended is reaped even if the deadline has passed. Since -1 has
    // several meanings, `ended` tells the caller whether a process is still running that it must
    // kill or leave alone.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            *ended = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Errors other than an interruption, such as having no such child, count as ended, since
        // more waiting could not bring a status.
        if (done < 0 && errno != EINTR) {
            *ended = true;
            return -1;
        }
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Empty names leave the owner or the group as it is.
bool changeOwner(const std::string &path, const std::string &user, const std::string &groupName)
{
    // chown leaves an id of -1 unchanged, which is how an empty name keeps the present owner or
    // group.
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    if (!user.empty()) {
        const passwd *entry = ::getpwnam(user.c_str());
        if (!entry)
            return false;
        uid = entry->pw_uid;
    }
    if (!groupName.empty()) {
        const struct group *entry = ::getgrnam(groupName.c_str());
        if (!entry)
            return false;
        gid = entry->gr_gid;
    }
    return ::chown(path.c_str(), uid, gid) == 0;
}

// `prefix` is lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size is compared first because std::equal reads prefix.size() characters of `text`. The
    // cast matters for bytes above 127: tolower is undefined for negative values other than EOF.
    // "Received: from" matches "received:".
    return text.size() >= prefix.size()
           && std::equal(prefix.begin(), prefix.end(), text.begin(),
                         [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

} // namespace

PostfixServer::PostfixServer() : PostfixServer(Options()) {}

// The outcome is told through state_ and problem_. A missing program or missing root rights give
// Unavailable, while unusable options or a failing set-up step give Failed, so a test can tell a
// machine that cannot run postfix from a real failure.
PostfixServer::PostfixServer(Options options) : options_(std::move(options))
{
    // The checks before the chain of steps only look things up, so their early returns leave no
    // folder or process behind.
    postfix_ = findCommand("postfix");
    postconf_ = findCommand("postconf");
    if (postfix_.empty() || postconf_.empty()) {
        fail(State::Unavailable, "postfix is not installed (scripts/setup.sh installs it)");
        return;
    }
    if (::geteuid() != 0) {
        fail(State::Unavailable, "a private postfix instance can only be started by root");
        return;
    }
    if (!options_.loginUser.empty() && findCommand("saslpasswd2").empty()) {
        fail(State::Unavailable, "saslpasswd2 is not installed (scripts/setup.sh installs it)");
        return;
    }
    if (!options_.loginUser.empty() && options_.certFile.empty()) {
        fail(State::Failed, "a login needs a certificate: postfix offers AUTH only under TLS here");
        return;
    }
    // The order matters. The watcher starts as soon as the folder exists, so a program that ends
    // halfway still has it removed. writeConfiguration learns the owner names that
    // makeQueueFolders and makeLoginDatabase need, and startInstance needs the results of them
    // all. The && stops at the first failure and so keeps its problem text.
    if (prepareFolder() && startWatcher() && writeConfiguration() && makeQueueFolders() && makeLoginDatabase()
        && startInstance()) {
        // Reached only after the SMTP server has sent its greeting, so a test may connect at once.
        state_ = State::Running;
        problem_.clear();
    }
}

PostfixServer::~PostfixServer()
{
    // With a watcher running, stopping postfix and removing the folder are its work: closing the
    // pipe ends its read loop. Waiting for it here means that the clean-up is normally over before
    // the next test begins.
    if (watcher_ > 0) {
        ::close(watcherInput_);
        bool ended = false;
        waitUntil(watcher_, Clock::now() + kStopLimit, &ended);
        if (!ended)
            std::cerr << "postfix test instance in " << folder_ << ": not stopped within "
                      << kStopLimit.count() / 1000 << " s; its watcher (process " << watcher_
                      << ") goes on with it\n";
    } else if (!folder_.empty()) {
        // Without a watcher no instance was started, since startWatcher comes before
        // startInstance, so removing the folder is enough. The error_code form keeps a failed
        // removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// A later call replaces the earlier state and text, so a step whose helper has already called this
// just returns false.
void PostfixServer::fail(State state, std::string problem)
{
    state_ = state;
    problem_ = std::move(problem);
}

bool PostfixServer::prepareFolder()
{
    // mkdtemp replaces the X's in place, hence the writable string. The fixed part of the name
    // must fit the pattern in kWatcherScript, which refuses to remove a folder named otherwise.
    std::string pattern = (fs::temp_directory_path() / "quillmere-postfix-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        fail(State::Failed, "cannot make a temporary folder: " + std::string(std::strerror(errno)));
        return false;
    }
    // Set only once the folder exists, since the destructor removes what it names and log() takes
    // an empty value for "nothing made yet".
    folder_ = pattern;
    // The daemons run as other users: they must reach their folders.
    std::error_code error;
    // mkdtemp creates the folder with mode 0700, which would shut those users out.
    fs::permissions(folder_, fs::perms(0755), error);
    fs::create_directories(path("etc/sasl"), error);
    // The mailboxes belong to the user that writeConfiguration names in virtual_uid_maps and
    // virtual_gid_maps. Both places must choose the same ids, fallback included, or delivery could
    // not write here.
    const passwd *nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    bool owned = ::chmod(path("etc").c_str(), 0755) == 0 && ::mkdir(path("mail").c_str(), 0755) == 0
                 && ::chown(path("mail").c_str(), uid, gid) == 0;
    // The empty part comes first because mkdir makes one level at a time: box "a" gives mail/a,
    // then mail/a/tmp, mail/a/new and mail/a/cur. A name listed twice makes mkdir fail, and with
    // it the whole start.
    for (const std::string &box : options_.mailboxes)
        for (const char *part : {"", "/tmp", "/new", "/cur"}) {
            const std::string folder = path("mail/" + box + part);
            owned = owned && ::mkdir(folder.c_str(), 0700) == 0 && ::chown(folder.c_str(), uid, gid) == 0;
        }
    if (error || !owned) {
        fail(State::Failed, "cannot prepare the folders in " + folder_);
        return false;
    }
    return true;
}

// Writes the main settings, the mailbox table and, for a login, the SASL settings; then has
// writeServices add master.cf and asks postconf for the three values that makeQueueFolders and
// makeLoginDatabase work with.
bool PostfixServer::writeConfiguration()
{
    std::string mailboxes;
    // Box "a" gives the address of "a" followed by "a/". The slash at the end makes postfix
    // deliver in maildir form, one file per message, which waitForMessages counts on.
    for (const std::string &box : options_.mailboxes)
        mailboxes += address(box) + " " + box + "/\n";
    const passwd *nobody = ::getpwnam("nobody");
    const std::string uid = std::to_string(nobody ? nobody->pw_uid : 65534);
    const std::string gid = std::to_string(nobody ? nobody->pw_gid : 65534);
    const std::string domain = kDomain;

    // Postfix refuses a log file outside maillog_file_prefixes, so the private folder is named
    // there. texthash reads the mailbox table as plain text, which saves building an indexed file
    // with postmap.
    std::string main = "compatibility_level = 3.6\n"
                       "queue_directory = " + path("queue") + "\n"
                       "data_directory = " + path("data") + "\n"
                       "maillog_file = " + path("maillog") + "\n"
                       "maillog_file_prefixes = " + folder_ + "\n"
                       // Listening: the loopback address only.
                       "inet_interfaces = 127.0.0.1\n"
                       "inet_protocols = ipv4\n"
                       "myhostname = mail." + domain + "\n"
                       "mydomain = " + domain + "\n"
                       "myorigin = $mydomain\n"
                       // Delivery: into the mailboxes below, nowhere else.
                       "mydestination =\n"
                       "local_recipient_maps =\n"
                       "alias_maps =\n"
                       "alias_database =\n"
                       "local_transport = error:no local delivery\n"
                       "mynetworks = 127.0.0.0/8\n"
                       "relayhost =\n"
                       "relay_domains =\n"
                       "default_transport = error:no relaying\n"
                       "relay_transport = error:no relaying\n"
                       "smtpd_relay_restrictions = reject_unauth_destination\n"
                       "virtual_mailbox_domains = " + domain + "\n"
                       "virtual_mailbox_base = " + path("mail") + "\n"
                       "virtual_mailbox_maps = texthash:" + path("etc/mailboxes") + "\n"
                       "virtual_uid_maps = static:" + uid + "\n"
                       "virtual_gid_maps = static:" + gid + "\n"
                       "virtual_transport = virtual\n"
                       // What arrives is stored as it came: no header is
                       // added or rewritten (trace lines aside).
                       "local_header_rewrite_clients =\n";
    // With a certificate, "encrypt" makes TLS compulsory: a client has to use STARTTLS before it
    // can send mail. Without one the server speaks plain SMTP.
    if (!options_.certFile.empty())
        main += "smtpd_tls_security_level = encrypt\n"
                "smtpd_tls_cert_file = " + options_.certFile + "\n"
                "smtpd_tls_key_file = " + options_.keyFile + "\n"
                "smtpd_tls_loglevel = 1\n";
    // AUTH is offered only after STARTTLS, which is why the constructor insists on a certificate
    // for a login. The recipient restrictions then turn away clients that have not logged in, even
    // though mynetworks covers the loopback address.
    if (!options_.loginUser.empty())
        main += "smtpd_tls_auth_only = yes\n"
                "smtpd_sasl_auth_enable = yes\n"
                "smtpd_sasl_type = cyrus\n"
                "smtpd_sasl_path = smtpd\n"
                "cyrus_sasl_config_path = " + path("etc/sasl") + "\n"
                "smtpd_sasl_local_domain = " + domain + "\n"
                "smtpd_recipient_restrictions = permit_sasl_authenticated, reject\n";
    // Cyrus SASL finds these settings by the name in smtpd_sasl_path, "smtpd" with ".conf" added,
    // so the two must change together. They are written only when there is a login.
    const std::string sasl = "pwcheck_method: auxprop\n"
                             "auxprop_plugin: sasldb\n"
                             "mech_list: PLAIN LOGIN\n"
                             "sasldb_path: " + path("etc/sasldb2") + "\n";
    if (!writeWhole(path("etc/main.cf"), main) || !writeWhole(path("etc/mailboxes"), mailboxes)
        || (!options_.loginUser.empty() && !writeWhole(path("etc/sasl/smtpd.conf"), sasl))) {
        fail(State::Failed, "cannot write the configuration in " + path("etc"));
        return false;
    }
    // Without master.cf, postconf takes seconds to give its values.
    if (!writeServices())
        return false;

    // The values the queue's folders are made with.
    const std::string values = path("postconf.out");
    // -h leaves out the parameter names, so the output file holds bare values, one to a line.
    // Warnings go to the command log instead, since run() redirects only standard output to this
    // file.
    if (run({postconf_, "-c", path("etc"), "-h", "meta_directory", "mail_owner", "setgid_group"}, kCommandLimit, {},
            values)
        != 0) {
        fail(State::Failed, "postconf failed on the configuration");
        return false;
    }
    // The lines are read in the order in which the names were passed to postconf; a change to one
    // order needs the same change to the other.
    std::stringstream lines(readWhole(values));
    std::getline(lines, metaDirectory_);
    std::getline(lines, mailOwner_);
    std::getline(lines, setgidGroup_);
    if (metaDirectory_.empty() || mailOwner_.empty() || setgidGroup_.empty()) {
        fail(State::Failed, "postconf did not name meta_directory, mail_owner and setgid_group");
        return false;
    }
    return true;
}

// The folders of the queue and of the data, with the owners and modes of
// postfix's own list of its files ("$queue_directory/active:d:$mail_owner:
// -:700:ucr"). Making them here instead of by "postfix start"'s own checks
// saves about two seconds a start.
bool PostfixServer::makeQueueFolders()
{
    // The main list and any further ones in postfix-files.d are read alike. If that folder is
    // missing, the iterator is empty and the main list stands alone.
    std::vector<std::string> lists = {metaDirectory_ + "/postfix-files"};
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(metaDirectory_ + "/postfix-files.d", error))
        lists.push_back(entry.path().string());
    const std::pair<std::string, std::string> roots[] = {{"$queue_directory", path("queue")},
                                                         {"$data_directory", path("data")}};
    int made = 0;
    for (const std::string &list : lists) {
        std::stringstream lines(readWhole(list));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::stringstream parts(line);
            for (std::string field; std::getline(parts, field, ':');)
                fields.push_back(field);
            // The fields are path, type, owner, group, mode and flags. Comment lines and entries
            // that are not directories are passed over here.
            if (fields.size() < 5 || fields[1] != "d")
                continue;
            std::string folder;
            // The variable's name is compared as plain text and replaced by this instance's
            // folder: "$queue_directory/active" becomes the queue folder plus "/active". Asking
            // for the "/" keeps a longer variable name with the same beginning from matching.
            for (const auto &[name, place] : roots)
                if (fields[0] == name || fields[0].starts_with(name + "/"))
                    folder = place + fields[0].substr(name.size());
            // Folders under other roots are not part of this instance's queue or data and stay
            // untouched.
            if (folder.empty())
                continue;
            // "-" means that the list sets no owner or group; it becomes an empty name, which
            // changeOwner leaves alone.
            const auto named = [&](const std::string &field) {
                return field == "-" ? std::string() : field == "$mail_owner" ? mailOwner_
                                                    : field == "$setgid_group" ? setgidGroup_
                                                                                 : field;
            };
            // The mode is written in octal: "700" becomes 0700, which is 448 in decimal.
            const mode_t mode = static_cast<mode_t>(std::strtol(fields[4].c_str(), nullptr, 8));
            // A folder that already exists is accepted, but its mode and owner are set all the
            // same. chmod follows because the umask may take bits away from mkdir's mode. A parent
            // has to be listed before its children, or mkdir fails and ends the start.
            if ((::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) || ::chmod(folder.c_str(), mode) != 0
                || !changeOwner(folder, named(fields[2]), named(fields[3]))) {
                fail(State::Failed, "cannot make " + folder + " as " + line);
                return false;
            }
            ++made;
        }
    }
    // An unreadable list looks empty to readWhole; without this check the start would go on with
    // no queue folders at all.
    if (made == 0) {
        fail(State::Failed, "no queue folders listed in " + metaDirectory_ + "/postfix-files");
        return false;
    }
    return true;
}

bool PostfixServer::makeLoginDatabase()
{
    if (options_.loginUser.empty())
        return true;
    // The password reaches saslpasswd2 through a file only root can read,
    // never through a command line.
    const std::string secret = path("etc/password");
    // The same path as sasldb_path in writeConfiguration.
    const std::string database = path("etc/sasldb2");
    const bool written = writeWhole(secret, options_.loginPassword, 0600);
    // -p takes the password from standard input, which run() opens from the secret file, and -c
    // creates the account. The realm given by -u equals smtpd_sasl_local_domain, under which smtpd
    // looks the user up.
    const int status = written ? run({findCommand("saslpasswd2"), "-p", "-c", "-f", database, "-u", kDomain,
                                      options_.loginUser},
                                     kCommandLimit, secret)
                               : -1;
    ::unlink(secret.c_str());
    // smtpd runs as the mail owner, not as root, so the database just made by root is handed over
    // to that user, with no access for others.
    if (status != 0 || ::chmod(database.c_str(), 0600) != 0 || !changeOwner(database, mailOwner_, {})) {
        fail(State::Failed, "cannot make the login database " + database);
        return false;
    }
    return true;
}

bool PostfixServer::startWatcher()
{
    int ends[2];
    // Close-on-exec keeps both ends out of the other children. A postfix daemon that inherited the
    // write end would hold the pipe open, and the watcher would never see the end of its input.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(State::Failed, "cannot make the watcher's pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry the close-on-exec flag, so the watcher keeps its
    // standard input.
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    // The watcher may outlive the test program; with the program's own output inherited, it would
    // keep a reader of that output waiting.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own session: a signal to the test program's process group (Ctrl-C,
    // a test driver's kill) leaves it to clean up after the program.
    watcher_ = spawn({"/bin/sh", "-c", kWatcherScript, "sh", folder_, postfix_}, actions, true);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (watcher_ < 0) {
        ::close(ends[1]);
        fail(State::Failed, "cannot start the watcher");
        return false;
    }
    // Held open while the object lives. The kernel closes it when the program ends, a crash
    // included, so the clean-up does not depend on the destructor.
    watcherInput_ = ends[1];
    return true;
}

// Picks a new port on each call, so startInstance can call it again after a clash. `virtual` is
// marked as privileged because it takes on the mailbox owner's ids to deliver.
bool PostfixServer::writeServices()
{
    port_ = freePort();
    if (port_ == 0) {
        fail(State::Failed, "no free port on 127.0.0.1");
        return false;
    }
    // Only the services this instance needs, none of them chrooted; the SMTP
    // server on 127.0.0.1 at the chosen port.
    const std::string master = "127.0.0.1:" + std::to_string(port_) + " inet n - n - - smtpd\n"
                               "cleanup unix n - n - 0 cleanup\n"
                               "qmgr unix n - n 300 1 qmgr\n"
                               "tlsmgr unix - - n 1000? 1 tlsmgr\n"
                               "rewrite unix - - n - - trivial-rewrite\n"
                               "bounce unix - - n - 0 bounce\n"
                               "defer unix - - n - 0 bounce\n"
                               "trace unix - - n - 0 bounce\n"
                               "verify unix - - n - 1 verify\n"
                               "error unix - - n - - error\n"
                               "retry unix - - n - - error\n"
                               "discard unix - - n - - discard\n"
                               "virtual unix - n n - - virtual\n"
                               "anvil unix - - n - 1 anvil\n"
                               "scache unix - - n - 1 scache\n"
                               "postlog unix-dgram n - n - 1 postlogd\n";
    if (!writeWhole(path("etc/master.cf"), master)) {
        fail(State::Failed, "cannot write " + path("etc/master.cf"));
        return false;
    }
    return true;
}

bool PostfixServer::startInstance()
{
    // The first attempt uses the port from writeConfiguration; later ones get a new master.cf with
    // another port.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (attempt > 1 && !writeServices())
            return false;
        // "quick-start" skips the checks of a start: the folders are new and
        // made as the checks would make them.
        if (!writeWhole(path("queue/quick-start"), "")) {
            fail(State::Failed, "cannot write " + path("queue/quick-start"));
            return false;
        }
        // Taken before the start command, so a slow start leaves less time for the greeting.
        const Clock::time_point deadline = Clock::now() + kGreetingLimit;
        if (run({postfix_, "-c", path("etc"), "start"}, kCommandLimit) == 0)
            return waitForGreeting(deadline);
        // Only a taken port is worth another try, since a new port can cure it; other failures end
        // the loop.
        if (log().find("Address already in use") == std::string::npos)
            break;
    }
    fail(State::Failed, "postfix did not start");
    return false;
}

// A finished start command does not prove that the SMTP server answers, so this connects until a
// greeting with code 220 comes. `last` keeps the latest outcome for the problem text; it stays "no
// answer" when the deadline has passed before the first try.
bool PostfixServer::waitForGreeting(Clock::time_point deadline)
{
    std::string last = "no answer";
    while (Clock::now() < deadline) {
        SmtpDialogue smtp(port_);
        if (smtp.connected()) {
            // The deadline may pass between the loop's check and this line; the lower bound of 1
            // ms keeps the limit from becoming zero or negative.
            const std::string greeting =
                smtp.say({}, std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(1)));
            if (SmtpDialogue::code(greeting) == "220") {
                smtp.say("QUIT\r\n", milliseconds(2000));
                return true;
            }
            last = greeting.empty() ? "a connection closed without a greeting" : "the greeting " + greeting;
        } else {
            last = "no connection";
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    fail(State::Failed, "port " + std::to_string(port_) + " of 127.0.0.1 gave no greeting: " + last);
    return false;
}

// Returns the exit status, or -1 when the command could not be started, ended by a signal or was
// killed at the limit. An empty `input` means /dev/null, and an empty `output` sends standard
// output to the command log.
int PostfixServer::run(const std::vector<std::string> &argv, milliseconds limit, const std::string &input,
                       const std::string &output)
{
    const std::string commands = path("commands.log");
    std::string line = "$";
    for (const std::string &arg : argv)
        line += " " + arg;
    {
        // The unnamed stream is flushed and closed at the end of the statement, so the command
        // line stands in the log before the command's own output.
        std::ofstream(commands, std::ios::app) << line << "\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    // Standard output and standard error may open the log separately, each with its own position;
    // appending keeps them from writing over each other. A separate output file is emptied first
    // instead.
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? commands.c_str() : output.c_str(),
                                     O_WRONLY | O_CREAT | (output.empty() ? O_APPEND : O_TRUNC), 0644);
    posix_spawn_file_actions_addopen(&actions, 2, commands.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const pid_t pid = spawn(argv, actions, false);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return -1;
    bool ended = false;
    const int status = waitUntil(pid, Clock::now() + limit, &ended);
    // waitUntil leaves a late child running, so it is killed here, and the second wait reaps it so
    // that no zombie stays.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::ofstream(commands, std::ios::app) << "(killed after " << limit.count() / 1000 << " s)\n";
    }
    return status;
}

// The mailbox table is built with this too, so an address a test gets here is one the instance
// knows.
std::string PostfixServer::address(const std::string &mailbox) { return mailbox + "@" + kDomain; }

// Returns what is there once `count` messages have arrived or the limit has passed, so the result
// may hold fewer or more and the caller must check its size. The folders are looked at once even
// with a limit of zero. An unknown mailbox looks empty and uses up the whole limit.
std::vector<std::string> PostfixServer::waitForMessages(const std::string &mailbox, std::size_t count,
                                                        milliseconds limit) const
{
    const Clock::time_point deadline = Clock::now() + limit;
    struct Stored {
        fs::file_time_type time;
        std::string name;
        std::string path;
    };
    std::vector<Stored> stored;
    for (;;) {
        // Each round lists afresh; keeping the earlier entries would count the same message again.
        stored.clear();
        // A message appears in "new" whole: it is written in "tmp" and moved.
        for (const char *part : {"/new", "/cur"}) {
            std::error_code error;
            for (const auto &entry : fs::directory_iterator(path("mail/" + mailbox + part), error))
                if (entry.is_regular_file(error))
                    stored.push_back({entry.last_write_time(error), entry.path().filename().string(),
                                      entry.path().string()});
        }
        if (stored.size() >= count || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // A directory is listed in no set order. Sorting by time gives the order of arrival, and the
    // name settles equal times so that the result does not vary between calls.
    std::sort(stored.begin(), stored.end(),
              [](const Stored &a, const Stored &b) { return std::tie(a.time, a.name) < std::tie(b.time, b.name); });
    std::vector<std::string> messages;
    for (const Stored &message : stored)
        messages.push_back(readWhole(message.path));
    return messages;
}

// Can be called at any stage of the start: files not written yet simply add nothing.
std::string PostfixServer::log() const
{
    if (folder_.empty())
        return {};
    return "--- postfix log (" + path("maillog") + ")\n" + readWhole(path("maillog")) + "--- commands\n"
           + readWhole(path("commands.log"));
}

// Cuts the unbroken run of trace headers at the top, with their folded lines, and keeps the rest
// byte for byte. "Return-Path: <a>\nReceived: from x\n\tby y\nSubject: s\n" becomes "Subject:
// s\n". A Received line below another header stays, as it belongs to the message that was sent.
std::string PostfixServer::withoutTraceHeaders(std::string_view message)
{
    static constexpr std::string_view kTrace[] = {"return-path:", "delivered-to:", "x-original-to:", "received:"};
    std::size_t at = 0;
    bool inTrace = false;
    while (at < message.size()) {
        const std::size_t end = message.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? message.size() : end + 1;
        const std::string_view line = message.substr(at, next - at);
        // `line` holds at least one character because `at` is below the size, so front() is valid.
        // A folded line belongs to the trace only when a trace header came before it.
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (continuation ? !inTrace
                         : std::none_of(std::begin(kTrace), std::end(kTrace),
                                        [&](std::string_view name) { return startsWithNoCase(line, name); }))
            break;
        inTrace = true;
        at = next;
    }
    return std::string(message.substr(at));
}

// Drops a CR only when an LF follows directly: "a\r\nb\rc" becomes "a\nb\rc", and "\r\r\n" becomes
// "\r\n". A CR at the very end stays.
std::string PostfixServer::withLfLineEnds(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i)
        if (!(message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n'))
            out += message[i];
    return out;
}

} // namespace qm::test
