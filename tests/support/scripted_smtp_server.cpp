/*
 * Plays an SMTP server on a loopback port for client tests, answering from a table of replies and
 * misbehaving at chosen steps: falling silent, hanging up, refusing recipients or sending byte by
 * byte. The constructor opens the port and starts one thread, which serves one connection after
 * another. Each connection goes through serve(), which cuts received bytes into command lines,
 * records them and answers through reply(), where silences and hang-ups by step name take effect.
 * What was seen is kept in sessions_ and deliveries_, shared with the test's thread under mutex_.
 * The destructor wakes the thread through a pipe and joins it before releasing what it uses.
 */
#include "support/scripted_smtp_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace qm::test {
namespace {

// Keyed by upper-case verb, as verbOf gives it. DOT is not a command but the step that answers the
// end of the data. STARTTLS and AUTH have no entry because serve() and authenticate() work out
// their answers unless the options script one.
const std::map<std::string, std::string> kDefaultReplies = {
    {"EHLO", "250 hello\r\n"},           {"HELO", "250 hello\r\n"},     {"MAIL", "250 sender ok\r\n"},
    {"RCPT", "250 recipient ok\r\n"},   {"DATA", "354 end with a dot\r\n"}, {"DOT", "250 queued\r\n"},
    {"QUIT", "221 bye\r\n"},
};
const char *const kUnknownReply = "500 unknown command\r\n";

// Cuts at the first blank or colon, so "mail from:<a@b>" gives "MAIL"; a line with neither is
// taken whole. authenticate() uses it for the mechanism's name too. The cast to unsigned char is
// needed because toupper is undefined for negative values.
std::string verbOf(const std::string &line)
{
    std::string verb = line.substr(0, line.find_first_of(" :"));
    for (char &c : verb)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

// The text between the first "<" and the last ">".
std::string bracketed(const std::string &line)
{
    const std::size_t open = line.find('<');
    const std::size_t close = line.rfind('>');
    // A line without a proper pair gives the same empty text as the null sender "<>".
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return line.substr(open + 1, close - open - 1);
}

// Undoes dot-stuffing line by line: one leading dot goes, so "..stuffed" becomes ".stuffed", and
// dots further on in a line stay. The end-of-data line must already be cut off.
std::string unstuffed(const std::string &data)
{
    std::string out;
    std::size_t from = 0;
    while (from < data.size()) {
        const std::size_t crlf = data.find("\r\n", from);
        const std::size_t next = crlf == std::string::npos ? data.size() : crlf + 2;
        if (data[from] == '.')
            ++from;
        out.append(data, from, next - from);
        from = next;
    }
    return out;
}

std::string decodeBase64(const std::string &text)
{
    // Every four characters decode to three bytes; the extra three leave room for the rounding
    // down of the division.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    // Malformed text gives an empty result, which authenticate() then treats like missing
    // credentials.
    if (n < 0)
        return {};
    // For "YQ==" n is 3 though only the first byte is real; the loop below drops one byte for each
    // "=", leaving "a".
    out.resize(static_cast<std::size_t>(n));
    // EVP_DecodeBlock counts the padding's bytes too.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        out.pop_back();
    return out;
}

// Sends all the bytes or returns false. With TLS the first loop either sends everything or
// returns, so the second one only ever works on a plain connection.
bool sendAll(ssl_st *tls, int fd, const char *bytes, std::size_t size)
{
    while (size > 0 && tls) {
        const int n = SSL_write(tls, bytes, static_cast<int>(size));
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    while (size > 0) {
        // MSG_NOSIGNAL turns a client's hang-up into an error return. SSL_write has no such flag,
        // which is why run() blocks SIGPIPE for its thread.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer() : ScriptedSmtpServer(Options()) {}

// Sets up the pipe, TLS and listener in turn and returns early when one fails. The thread is
// started last, as it uses all of them; after a failure it was never started, and the destructor
// tells by joinable().
ScriptedSmtpServer::ScriptedSmtpServer(Options options) : options_(std::move(options))
{
    // try_emplace leaves a reply given by the test alone and only fills the gaps. serve() relies
    // on this when it looks up DOT with at().
    for (const auto &[verb, reply] : kDefaultReplies)
        options_.replies.try_emplace(verb, reply);
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    if (!options_.certFile.empty()) {
        tlsContext_ = SSL_CTX_new(TLS_server_method());
        if (!tlsContext_ || SSL_CTX_use_certificate_chain_file(tlsContext_, options_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
    }

    const int family = options_.ipv6 ? AF_INET6 : AF_INET;
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    // Large enough for both families. Zeroed, it asks for port 0, so the system picks a free port,
    // which getsockname reads back below.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (options_.ipv6) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                : reinterpret_cast<sockaddr_in &>(address).sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    if (thread_.joinable()) {
        const char byte = 0;
        // The byte is never read, so the pipe stays readable: it first ends a wait in
        // receiveMore(), and with it the connection, and then the wait in run().
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    // Only after the join, since the thread polls these descriptors and makes its connections from
    // the TLS context.
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
    SSL_CTX_free(tlsContext_);
}

std::vector<ScriptedSmtpServer::Session> ScriptedSmtpServer::sessions() const
{
    // Copied under the lock, so the caller's list stays valid while the server thread goes on
    // adding to its own.
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::vector<ScriptedSmtpServer::Delivery> ScriptedSmtpServer::deliveries() const
{
    std::lock_guard lock(mutex_);
    return deliveries_;
}

void ScriptedSmtpServer::run()
{
    // A client that hangs up while TLS writes must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll leaves nothing usable in revents, so the wait starts over.
        if (::poll(waits, 2, -1) < 0)
            continue;
        // Looked at before accepting, so that a waiting client cannot delay the destructor.
        if (waits[1].revents)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Runs the whole connection on this thread; further clients wait in the listener's queue
        // until it ends.
        if (client >= 0)
            serve(client);
    }
}

// Reads what has arrived into `in`; false when the client hung up or the
// server is being destroyed.
bool ScriptedSmtpServer::receiveMore(Connection &client, std::string &in)
{
    for (;;) {
        // OpenSSL may hold decrypted bytes that were read from the socket earlier. Poll knows
        // nothing of them and could wait for ever, so they are fetched first.
        if (!client.tls || SSL_pending(client.tls) == 0) {
            pollfd waits[2] = {{client.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0)
                continue;
            if (waits[1].revents)
                return false;
        }
        char chunk[8192];
        if (client.tls) {
            // Any failure counts as a hang-up here, be it a proper TLS close or an error.
            const int n = SSL_read(client.tls, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            in.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Answers `step` with `bytes` as the options say; false when the connection
// is to end now.
bool ScriptedSmtpServer::reply(Connection &client, const std::string &step, const std::string &bytes, bool *silent)
{
    // Once silent, the server stays so for the connection: nothing is sent, but returning true
    // keeps it open, and commands are still read and recorded.
    if (*silent)
        return true;
    if (step == options_.closeAt)
        return false;
    if (step == options_.silentAt) {
        *silent = true;
        return true;
    }
    bool sent = true;
    if (options_.splitReplies) {
        for (std::size_t i = 0; i < bytes.size() && sent; ++i) {
            // One byte per send with a pause after it, so that the client has to put a reply
            // together from many reads; "250 ok" with its line end takes eight.
            sent = sendAll(client.tls, client.fd, &bytes[i], 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        sent = sendAll(client.tls, client.fd, bytes.data(), bytes.size());
    }
    // closeAfter hangs up once the answer is out, while closeAt above does so in place of the
    // answer.
    return sent && step != options_.closeAfter;
}

bool ScriptedSmtpServer::shakeHands(Connection &client, std::string &in)
{
    // Takes in the client's handshake bytes without ever answering. The loop ends when the client
    // hangs up or the server is destroyed, and false then ends the connection.
    if (options_.silentAt == "HANDSHAKE") {
        while (receiveMore(client, in)) {
        }
        return false;
    }
    if (!tlsContext_)
        return false;
    // A client that stops half-way must not hold the server for ever.
    const timeval limit{10, 0};
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    client.tls = SSL_new(tlsContext_);
    // On failure client.tls may stay set; serve() frees it at its end.
    if (!client.tls || SSL_set_fd(client.tls, client.fd) != 1 || SSL_accept(client.tls) != 1) {
        // The error queue belongs to the thread, which goes on to serve other clients; a leftover
        // entry could be mistaken for an error of a later TLS call.
        ERR_clear_error();
        return false;
    }
    return true;
}

// Carries out the login and returns the final answer for serve() to send. When the connection ends
// half-way, `open` is set to false and the returned text is not to be sent.
std::string ScriptedSmtpServer::authenticate(Connection &client, const std::string &line, std::string &in,
                                             std::size_t session, bool *open)
{
    std::string words = line.size() > 5 ? line.substr(5) : std::string();
    const std::string mechanism = verbOf(words);
    std::string user;
    std::string password;
    if (mechanism == "PLAIN") {
        // The credentials are expected on the command line itself. A bare "AUTH PLAIN" is not
        // prompted for them; it leaves user and password empty.
        const std::size_t blank = words.find(' ');
        const std::string credentials = decodeBase64(blank == std::string::npos ? "" : words.substr(blank + 1));
        // The decoded form is identity NUL user NUL password. For "\0ann\0secret" the NULs are at
        // 0 and 4, giving "ann" and "secret"; the identity is ignored.
        const std::size_t first = credentials.find('\0');
        const std::size_t second = first == std::string::npos ? first : credentials.find('\0', first + 1);
        if (second != std::string::npos) {
            user = credentials.substr(first + 1, second - first - 1);
            password = credentials.substr(second + 1);
        }
    } else if (mechanism == "LOGIN") {
        for (const char *prompt : {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"}) {
            std::size_t crlf;
            bool silent = false;
            // The prompts have a step name of their own, so a test can hang up in the middle of a
            // login and not only at AUTH.
            if (!reply(client, "AUTH-LOGIN", prompt, &silent))
                return *open = false, std::string();
            // The answer may already be in the buffer if the client sent it along with an earlier
            // line, so reading comes second.
            while ((crlf = in.find("\r\n")) == std::string::npos)
                if (!receiveMore(client, in))
                    return *open = false, std::string();
            const std::string answer = in.substr(0, crlf);
            in.erase(0, crlf + 2);
            {
                std::lock_guard lock(mutex_);
                // The answers are listed among the commands as they were sent, still in base64.
                sessions_[session].commands.push_back(answer);
            }
            (prompt[4] == 'V' ? user : password) = decodeBase64(answer); // "Username:", then "Password:"
        }
    } else {
        return "504 unknown mechanism\r\n";
    }
    // A scripted AUTH reply wins over the check of the credentials, but only after the LOGIN
    // prompts have run. loggedIn is not set in that case, even if the reply is a 235.
    if (auto found = options_.replies.find("AUTH"); found != options_.replies.end())
        return found->second;
    if (!options_.authUser.empty() && user == options_.authUser && password == options_.authPassword) {
        std::lock_guard lock(mutex_);
        sessions_[session].loggedIn = user;
        return "235 2.7.0 accepted\r\n";
    }
    return "535 5.7.8 credentials invalid\r\n";
}

// Owns `fd` and closes it on each way out. `in` holds bytes received but not yet used, so commands
// sent in one go are taken from it one by one before more is read.
void ScriptedSmtpServer::serve(int fd)
{
    Connection client{fd, nullptr};
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        // Added before the greeting, so a client that connects and sends nothing still shows up as
        // a session.
        sessions_.emplace_back();
        index = sessions_.size() - 1;
    }
    const auto record = [&](auto change) {
        std::lock_guard lock(mutex_);
        change(sessions_[index]);
    };

    bool silent = false;
    std::string in;
    Delivery transaction;
    int rcptCount = 0;
    const auto startTls = [&] {
        if (!shakeHands(client, in))
            return false;
        // The number of commands so far is the index of the first one under TLS: 2 after EHLO and
        // STARTTLS, 0 with implicit TLS.
        record([](Session &s) { s.tlsFrom = static_cast<int>(s.commands.size()); });
        return true;
    };
    // With implicit TLS the handshake comes before the greeting, which then goes out encrypted.
    bool open = (!options_.implicitTls || startTls()) && reply(client, "GREETING", options_.greeting, &silent);
    while (open) {
        const std::size_t crlf = in.find("\r\n");
        if (crlf == std::string::npos) {
            open = receiveMore(client, in);
            continue;
        }
        const std::string line = in.substr(0, crlf);
        in.erase(0, crlf + 2);
        // Recorded before the answer is sent, so a client that has its reply can count on finding
        // the command in sessions().
        record([&](Session &s) { s.commands.push_back(line); });

        const std::string verb = verbOf(line);
        std::string answer = kUnknownReply;
        if (auto found = options_.replies.find(verb); found != options_.replies.end())
            answer = found->second;
        if (verb == "EHLO" && client.tls) {
            // Replaces the table's EHLO reply, so that a test can offer other extensions after the
            // handshake than before it.
            answer = options_.ehloUnderTls;
        } else if (verb == "STARTTLS" && !client.tls && (tlsContext_ || options_.plainAfterStartTls)) {
            const auto given = options_.replies.find("STARTTLS");
            open = reply(client, verb, given != options_.replies.end() ? given->second : "220 ready to start TLS\r\n",
                         &silent);
            if (!open || silent)
                continue;
            // Claims to start TLS and then goes on in plain text, for testing that a client does
            // not accept this.
            if (options_.plainAfterStartTls) {
                open = reply(client, "PLAIN", "220 still plain\r\n", &silent);
                continue;
            }
            in.clear(); // what came before the handshake is not taken
            open = startTls();
            continue;
        } else if (verb == "AUTH") {
            answer = authenticate(client, line, in, index, &open);
            if (!open)
                break;
        }
        if (verb == "MAIL") {
            // Starts a new envelope whatever the answer will be, dropping the recipients of the
            // one before.
            transaction = Delivery{bracketed(line), {}, {}};
        } else if (verb == "RCPT") {
            // Recipients are counted from 1 over the whole connection, not per message: with
            // refuseRcpt holding 2, the second RCPT is refused, and a later MAIL does not restart
            // the count.
            if (options_.refuseRcpt.count(++rcptCount))
                answer = options_.rcptRefusal;
            // Only recipients answered with a 2xx reply become part of the delivery.
            if (answer.compare(0, 1, "2") == 0)
                transaction.recipients.push_back(bracketed(line));
        }
        open = reply(client, verb, answer, &silent);
        if (!open || verb == "QUIT")
            break;
        // Data is read only after a 3xx answer that was really sent. After a refusal the next
        // lines are commands again.
        if (verb != "DATA" || silent || answer.compare(0, 1, "3") != 0)
            continue;
        // Hang up for sending before any data arrives, so that the client,
        // still sending, meets a closed pipe rather than a reset.
        if (options_.closeMidData)
            ::shutdown(client.fd, SHUT_WR);

        // The data, up to the line holding a single ".".
        std::size_t dataEnd = std::string::npos; // where the "." line begins
        for (;;) {
            // Empty data has no line end in front of the dot, so it needs this case. Otherwise the
            // search gives, for "Hi\r\n.\r\n", at = 2 and dataEnd = 4, which keeps the last line's
            // own CR LF.
            if (in.compare(0, 3, ".\r\n") == 0)
                dataEnd = 0;
            else if (const std::size_t at = in.find("\r\n.\r\n"); at != std::string::npos)
                dataEnd = at + 2;
            if (dataEnd != std::string::npos)
                break;
            if (options_.closeMidData && !in.empty()) {
                // Keeps the unfinished data for the test, then closes without a TLS goodbye.
                record([&](Session &s) { s.data = in; });
                SSL_free(client.tls);
                ::close(client.fd);
                return;
            }
            if (!receiveMore(client, in)) {
                // The client left before the final dot: the part received is kept in the session,
                // but there is no delivery.
                record([&](Session &s) { s.data = in; });
                open = false;
                break;
            }
        }
        if (!open)
            break;
        const std::string data = in.substr(0, dataEnd);
        // Skips the dot and its CR LF. What follows, such as a QUIT sent in the same go, stays for
        // the next pass.
        in.erase(0, dataEnd + 3);
        // Kept as sent, dots still doubled; a later message on the same connection replaces it.
        // The delivery gets the unstuffed text.
        record([&](Session &s) { s.data = data; });
        const std::string &dotAnswer = options_.replies.at("DOT");
        // A message counts as delivered only if the server goes on to send a 2xx answer for it, so
        // one that ends in silence or a hang-up is left out.
        if (dotAnswer.compare(0, 1, "2") == 0 && !silent && options_.silentAt != "DOT" &&
            options_.closeAt != "DOT") {
            transaction.data = unstuffed(data);
            std::lock_guard lock(mutex_);
            // Done before the answer goes out, so a client that has read the 250 finds the message
            // in deliveries().
            deliveries_.push_back(transaction);
        }
        open = reply(client, "DOT", dotAnswer, &silent);
    }
    if (client.tls)
        SSL_shutdown(client.tls);
    SSL_free(client.tls);
    ::close(client.fd);
}

} // namespace qm::test
