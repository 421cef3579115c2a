/*
 * Carries an SMTP session's bytes over a non-blocking socket, in clear or through OpenSSL, and
 * cuts what arrives into whole replies. The TLS context built by prepare() is what handshake()
 * needs, and connect() must have set fd_ before a handshake, a send or a read. Once tls_ is set,
 * sending and reading go through it; closeTls() takes it away again. Waits on the socket go
 * through waitFor(), which obeys a deadline and watches the stop flag, while name lookups run to
 * their own end. Problems come back as result codes or Read values, and many are reported on the
 * spot.
 */
#include "outgoing/smtp_connection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace qm::smtp {
namespace {

// Blocks SIGPIPE on this thread while the TLS library writes to the socket
// (it writes without MSG_NOSIGNAL), and takes back a SIGPIPE raised meanwhile,
// so a server that hangs up cannot end the program.
class NoSigpipe {
public:
    // Notes whether a SIGPIPE was already pending before blocking the signal, so the destructor
    // can tell an older one from one raised inside the guarded scope.
    NoSigpipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~NoSigpipe()
    {
        // The callers look at errno after the guard's scope has closed, so the calls made here
        // must not change it.
        const int saved = errno;
        // A SIGPIPE that was pending before the guard belongs to other code and is left in place.
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // The zero timeout makes this a poll: it removes the pending signal or returns at
                // once, and only an interrupted call is repeated.
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        // Has to follow the removal above: unblocking with a SIGPIPE still pending would deliver
        // it, and its default action ends the process.
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    // A copy would restore the signal mask a second time, possibly after other code had changed
    // it.
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

// What the TLS library says went wrong, taken off its error queue.
std::string tlsReason(int sslError)
{
    // Takes the oldest entry of the queue; the rest is dropped so that it cannot be mistaken for
    // the reason of a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        // Null for a code without a registered text; the numeric form below is used then.
        if (const char *reason = ERR_reason_error_string(code))
            return reason;
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        return text;
    }
    // An empty queue with SSL_ERROR_SYSCALL and errno 0 means the stream simply ended. The test
    // works only if errno was set to 0 before the TLS call, as the callers that pass such an error
    // do.
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && errno == 0))
        return "connection closed by the server";
    if (sslError == SSL_ERROR_SYSCALL)
        return "code: " + std::to_string(errno);
    return "error " + std::to_string(sslError);
}

enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` is ready for `events`, `deadline` passes or *stop turns
// true (looked at before anything else). On Failed, errno says why.
Wait waitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool> *stop)
{
    for (;;) {
        if (stop && stop->load())
            return Wait::Stopped;
        const Clock::time_point now = Clock::now();
        // A deadline already passed gives TimedOut without a poll, even if the descriptor happens
        // to be ready.
        if (now >= deadline)
            return Wait::TimedOut;
        // Rounded up: with 0.4 ms left, rounding down would give poll a timeout of 0 and keep the
        // loop spinning until the deadline.
        milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
        // poll does not see the stop flag, so the wait is cut into slices of at most kStopPoll. A
        // slice that runs out gives n == 0, and the loop looks at the flag and the deadline again.
        if (stop)
            left = std::min(left, kStopPoll);
        // poll takes its timeout as an int; a longer wait is capped here and continued by the next
        // pass.
        left = std::min(left, milliseconds(INT_MAX));
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR)
            return Wait::Failed;
        // Errors and hang-ups count as ready: the following call reports them.
        if (n > 0)
            return Wait::Ready;
    }
}

// One resolved address, with storage large enough for IPv4 and IPv6. The port is filled in later
// by setPort, and text stays empty when no numeric form could be made.
struct Address {
    sockaddr_storage socket{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
    std::string text; // numeric form
};

// Every address of `server`, in the resolver's order. A name beginning with
// a digit is first read as a numeric address; "[...]" around an IPv6
// address is allowed.
std::vector<Address> lookUp(std::string server)
{
    // "[::1]" becomes "::1", the form the resolver reads; "[]" becomes empty and yields no
    // address.
    if (server.size() >= 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    std::vector<Address> found;
    if (server.empty())
        return found;
    const auto resolve = [&](int flags) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = flags;
        addrinfo *list = nullptr;
        if (::getaddrinfo(server.c_str(), nullptr, &hints, &list) != 0)
            return false;
        for (const addrinfo *a = list; a; a = a->ai_next) {
            // The length test keeps the memcpy below within the storage; the family test lets
            // setPort tell IPv4 from IPv6 with a single comparison.
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            Address address;
            std::memcpy(&address.socket, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            address.family = a->ai_family;
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
                address.text = text;
            found.push_back(std::move(address));
        }
        ::freeaddrinfo(list);
        // A lookup that succeeds but holds no usable entry counts as failed, so the numeric
        // attempt can still be followed by the ordinary one.
        return !found.empty();
    };
    // AI_NUMERICHOST keeps a numeric address away from the name service. A host name such as
    // "9relay" fails here with found still empty and goes on to the full lookup.
    if (isDigit(server.front()) && resolve(AI_NUMERICHOST))
        return found;
    resolve(0);
    return found;
}

void setPort(Address &address, int port)
{
    if (address.family == AF_INET)
        reinterpret_cast<sockaddr_in &>(address.socket).sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6 &>(address.socket).sin6_port = htons(static_cast<uint16_t>(port));
}

int servicePort()
{
    servent entry{};
    servent *result = nullptr;
    char buffer[1024];
    // s_port is in network byte order, hence the ntohs. A missing entry and a failed lookup both
    // lead to kDefaultPort.
    if (::getservbyname_r("smtp", "tcp", &entry, buffer, sizeof buffer, &result) == 0 && result)
        return ntohs(static_cast<uint16_t>(result->s_port));
    return kDefaultPort;
}

} // namespace

// "ddd-" opens a line that another follows.
bool isContinuation(std::string_view line)
{
    // "250-SIZE" is a continuation; "250 OK", a bare "250" and a malformed line are not, so
    // readReply ends the reply at any of them. The size test has to come first, as line[3] is
    // read.
    return line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == '-';
}

// Gives, for example, "code: 111 (Connection refused), mail (::1) port 25". The numeric address is
// left out when none is known yet or when it is what the user typed as the server.
std::string Session::failure(int error) const
{
    std::string text = "code: " + std::to_string(error) + " (" + std::strerror(error) + "), " + message_.server;
    if (!peer_.empty() && peer_ != message_.server)
        text += " (" + peer_ + ")";
    return text + " port " + std::to_string(port_);
}

std::string shownLimit(milliseconds limit)
{
    const long long ms = limit.count();
    // 30000 ms is shown as "30 s", 1500 ms as "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Checks the login settings and builds the TLS context without touching the network. It returns 0
// when the session may go on, otherwise a result already reported; without TLS, context_ stays
// null.
int Session::prepare()
{
    if (message_.useLogin && message_.security == SmtpSecurityNone) {
        report(2, " Login refused: the connection is not encrypted (choose STARTTLS or TLS)");
        return kSmtpNoLogin;
    }
    if (message_.useLogin && message_.user.empty()) {
        report(2, " Login: no login name is set");
        return kSmtpNoLogin;
    }
    if (message_.security == SmtpSecurityNone)
        return 0;
    ERR_clear_error();
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) {
        report(2, " TLS handshake failed: " + tlsReason(SSL_ERROR_SSL));
        return kSmtpNoTls;
    }
    SSL_CTX *context = context_.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A server that hangs up without close_notify reads as a closed connection.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Without this mode, a write repeated after WANT_READ or WANT_WRITE must come from the same
    // buffer address.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Makes SSL_connect itself fail when the certificate does not verify, so handshake() needs no
    // check of its own after success.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    // The file adds to the system's default certificates loaded above and does not replace them.
    if (!message_.caFile.empty() && SSL_CTX_load_verify_locations(context, message_.caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        report(2, " TLS error, cannot read the certificate file " + message_.caFile);
        return kSmtpNoTls;
    }
    // Loading the default paths may leave entries on the error queue; a later tlsReason would name
    // them as its cause.
    ERR_clear_error();
    return 0;
}

int Session::handshake()
{
    std::string host = message_.server;
    // The brackets are only notation around an IPv6 address; inet_pton and the certificate check
    // need the bare form.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    ERR_clear_error();
    tls_.reset(SSL_new(context_.get()));
    SSL *tls = tls_.get();
    unsigned char numeric[sizeof(in6_addr)];
    // Only the success of the parse counts; the parsed bytes are not used. The buffer has the size
    // of the larger, IPv6 form.
    const bool isAddress =
        ::inet_pton(AF_INET, host.c_str(), numeric) == 1 || ::inet_pton(AF_INET6, host.c_str(), numeric) == 1;
    // A name is checked against the certificate's names and sent for SNI; an
    // address against its IP addresses.
    const bool named = tls && SSL_set_fd(tls, fd_) == 1 &&
                       (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host.c_str()) == 1
                                  : SSL_set_tlsext_host_name(tls, host.c_str()) == 1 &&
                                        SSL_set1_host(tls, host.c_str()) == 1);
    if (!named) {
        report(2, " TLS handshake failed: " + tlsReason(SSL_ERROR_SSL));
        tls_.reset();
        return kSmtpNoTls;
    }

    // One deadline for the whole handshake, however many waits it takes.
    const Clock::time_point deadline = Clock::now() + timeouts_.connect;
    for (;;) {
        // SSL_get_error looks at the error queue as well as the result, so leftovers from earlier
        // calls would falsify its answer.
        ERR_clear_error();
        errno = 0;
        int result = 0;
        {
            const NoSigpipe guard;
            result = SSL_connect(tls);
        }
        if (result == 1)
            break;
        const int error = SSL_get_error(tls, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // The handshake both reads and writes, so the library says which event it needs. The
            // Ready case continues the outer loop and the other cases return, so the failure code
            // below sees only real errors.
            switch (waitFor(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stop_)) {
            case Wait::Ready:
                continue;
            case Wait::Stopped:
                return stopped();
            case Wait::TimedOut:
                report(2, " TLS error, no handshake within " + shownLimit(timeouts_.connect));
                return kSmtpNoTls;
            case Wait::Failed:
                report(2, " TLS error, code: " + std::to_string(errno));
                return kSmtpNoTls;
            }
        }
        // Asked first so that a refused certificate is reported as such and not as a general
        // handshake failure.
        const long verified = SSL_get_verify_result(tls);
        if (verified != X509_V_OK) {
            ERR_clear_error();
            report(2, " Certificate of " + host + " refused: " + X509_verify_cert_error_string(verified));
        } else {
            report(2, " TLS handshake failed: " + tlsReason(error));
        }
        return kSmtpNoTls;
    }
    report(0, std::string("TLS: ") + SSL_get_version(tls) + ", " + SSL_get_cipher_name(tls));
    return 0;
}

// Does nothing without TLS. The socket must still be open, as the closing notice is written to it;
// afterwards transmit() and readReply() use the plain descriptor.
void Session::closeTls()
{
    if (!tls_)
        return;
    {
        const NoSigpipe guard;
        SSL_shutdown(tls_.get()); // close_notify, not awaited
    }
    ERR_clear_error();
    tls_.reset();
}

// Leaves the connected socket in fd_ and yields 0, or yields the result.
int Session::connect()
{
    report(0, "Lookup host: " + message_.server);
    std::vector<Address> addresses = lookUp(message_.server);
    if (addresses.empty()) {
        report(2, "Could not get the IP address!");
        return kSmtpNoAddress;
    }
    report(0, "Host - " + message_.server + " (" + addresses.front().text + ")");

    if (const std::optional<int> setting = smtpPortSetting(message_.port)) {
        port_ = *setting;
    } else {
        report(0, "GetServByName");
        port_ = servicePort();
    }

    // Each address is tried in turn; a failure before the last is progress,
    // the last one's is the session's error.
    bool connectTried = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Address &address = addresses[i];
        // With three addresses, failures of the first two are reported at level 0 and only the
        // third at level 2.
        const int failureLevel = i + 1 == addresses.size() ? 2 : 0;
        if (i > 0)
            report(0, "Host - " + message_.server + " (" + address.text + ")");
        setPort(address, port_);
        peer_ = address.text;

        socket_.reset();
        // SOCK_NONBLOCK lets connect return at once, so that the waiting is done in waitFor;
        // SOCK_CLOEXEC keeps the socket out of programs started with exec.
        const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            report(failureLevel, " Error creating socket, " + failure(error));
            continue;
        }
        const Descriptor &socket = socket_.emplace(fd);
        connectTried = true;
        int error = 0;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address.socket), address.length) != 0) {
            error = errno;
            // An interrupted connect carries on in the background just like EINPROGRESS, so both
            // are waited for and connect is not called again.
            if (error == EINPROGRESS || error == EINTR) {
                // The deadline is new for each address: with a limit of 30 s, two silent addresses
                // can take 60 s.
                switch (waitFor(socket.get(), POLLOUT, Clock::now() + timeouts_.connect, stop_)) {
                case Wait::Stopped:
                    return stopped();
                case Wait::TimedOut:
                    error = ETIMEDOUT;
                    break;
                case Wait::Failed:
                    error = errno;
                    break;
                case Wait::Ready: {
                    // Writable only means the attempt is over. SO_ERROR holds its outcome, and 0
                    // there means connected.
                    socklen_t length = sizeof error;
                    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                    break;
                }
                }
            }
        }
        if (error != 0) {
            report(failureLevel, " Error connecting socket, " + failure(error));
            continue;
        }
        // socket_ keeps the descriptor; fd_ is a plain copy of its number, set here only after a
        // successful connection.
        fd_ = socket.get();
        return 0;
    }
    socket_.reset();
    // One socket created for any address is enough for kSmtpNoConnection, even if creating the
    // last one failed.
    return connectTried ? kSmtpNoConnection : kSmtpNoSocket;
}

// Sends all of the bytes or returns false, possibly after part of them has gone out; *error is
// written only on failure. The limit covers the whole call, not each write.
bool Session::transmit(std::string_view bytes, milliseconds limit, int *error)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // With TLS this loop ends with nothing left, so the plain loop below is skipped; without TLS
    // it does not start.
    while (!bytes.empty() && tls_) {
        ERR_clear_error();
        errno = 0;
        int n = 0;
        {
            const NoSigpipe guard;
            n = SSL_write(tls_.get(), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
        }
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int failure = SSL_get_error(tls_.get(), n);
        if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
            // A TLS write may have to read first, so the wait follows the library's request.
            // Nothing was removed from bytes, so the retry passes the same data, as SSL_write
            // requires.
            const Wait wait = waitFor(fd_, failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stop_);
            if (wait == Wait::Ready)
                continue;
            // Tells send() that the failure was a stop, which it does not report as an error.
            if (wait == Wait::Stopped)
                stopped_ = true;
            *error = wait == Wait::TimedOut ? ETIMEDOUT : errno;
            return false;
        }
        *error = failure == SSL_ERROR_SYSCALL && errno != 0 ? errno : EPIPE;
        ERR_clear_error();
        return false;
    }
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a server that hangs up yields EPIPE, never SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = waitFor(fd_, POLLOUT, deadline, stop_);
            if (wait == Wait::Ready)
                continue;
            if (wait == Wait::Stopped)
                stopped_ = true;
            *error = wait == Wait::TimedOut ? ETIMEDOUT : errno;
            return false;
        }
        *error = n < 0 ? errno : EIO;
        return false;
    }
    return true;
}

void Session::send(std::string_view bytes, milliseconds limit)
{
    // Failure is sticky: after the first error or a stop, further sends do nothing, so one broken
    // connection gives one report.
    if (sendFailed_ || stopped_)
        return;
    int error = 0;
    if (transmit(bytes, limit, &error) || stopped_)
        return;
    sendFailed_ = true;
    report(2, " Send error, " + failure(error));
}

// Gathers bytes until a line that is not a continuation. From "250-A\r\n250 B\r\n220" it returns
// the first 14 bytes and leaves "220" in received_ for the next call.
Session::Read Session::readReply(milliseconds limit, std::string *reply, int *error)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Stays valid across receives because received_ only grows at its end until a reply is
    // complete.
    std::size_t lineStart = 0; // first byte of received_ not yet taken as a whole line
    short events = POLLIN;     // what the next receive waits for
    for (;;) {
        for (std::size_t lf; (lf = received_.find('\n', lineStart)) != std::string::npos;) {
            if (lf + 1 - lineStart > kMaxReplyLine || lf + 1 > kMaxReply)
                return Read::TooLong;
            std::string_view line(received_.data() + lineStart, lf - lineStart);
            // A line may end in CR LF or in LF alone.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lineStart = lf + 1;
            if (!isContinuation(line)) {
                reply->assign(received_, 0, lineStart);
                received_.erase(0, lineStart);
                return Read::Complete;
            }
        }
        // An unfinished line already at the limit would exceed it with its LF, so there is no
        // point in reading on. This also bounds the memory a server can make the session use.
        if (received_.size() - lineStart >= kMaxReplyLine || received_.size() >= kMaxReply)
            return Read::TooLong;

        // Bytes the TLS library holds already need no wait.
        const bool held = tls_ && SSL_pending(tls_.get()) > 0;
        // Held bytes bypass waitFor, so the stop flag has to be looked at here.
        if (held && stop_ && stop_->load())
            return Read::Stopped;
        switch (held ? Wait::Ready : waitFor(fd_, events, deadline, stop_)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            return Read::TimedOut;
        case Wait::Stopped:
            return Read::Stopped;
        case Wait::Failed:
            *error = errno;
            return Read::Failed;
        }
        char chunk[4096];
        // Back to the normal case; only a WANT_WRITE below asks for POLLOUT, and just for the next
        // wait.
        events = POLLIN;
        if (tls_) {
            ERR_clear_error();
            errno = 0;
            int n = 0;
            {
                const NoSigpipe guard;
                n = SSL_read(tls_.get(), chunk, sizeof chunk);
            }
            if (n > 0) {
                received_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            const int failure = SSL_get_error(tls_.get(), n);
            // Common with TLS: the socket was readable, but no complete record with application
            // data had arrived.
            if (failure == SSL_ERROR_WANT_READ)
                continue;
            if (failure == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
                continue;
            }
            if (failure == SSL_ERROR_ZERO_RETURN || (failure == SSL_ERROR_SYSCALL && errno == 0)) {
                ERR_clear_error();
                return Read::Closed;
            }
            // Kept as text because the int behind error cannot carry a TLS reason.
            tlsError_ = tlsReason(failure);
            return Read::TlsFailed;
        }
        // 0 means the server closed its side. EINTR and EAGAIN lead to another pass, where waitFor
        // checks the deadline and the stop flag again.
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0)
            received_.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0)
            return Read::Closed;
        else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return Read::Failed;
        }
    }
}

} // namespace qm::smtp

namespace qm {

// Asks the resolver for the canonical name of this machine's host name; the result is empty when
// either step fails, so callers need a fallback.
std::string localCanonicalName()
{
    char host[256] = {};
    // One byte less than the zeroed buffer, so the name stays terminated even if it is cut off.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0)
        return {};
    // The canonical name is in the first entry only, and is copied before the list that owns it is
    // freed.
    std::string name = list && list->ai_canonname ? list->ai_canonname : "";
    ::freeaddrinfo(list);
    return name;
}

} // namespace qm
