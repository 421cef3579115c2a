#include "outgoing/smtp_session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/descriptor.h"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kBlockSize = 1024;    // data is sent and reported in blocks of this many bytes
constexpr std::size_t kMaxReplyLine = 4096; // one reply line with its line end, at most
constexpr std::size_t kMaxReply = 65536;    // a whole reply, at most
constexpr milliseconds kQuitWait{2000};     // for QUIT's reply, whose outcome changes nothing
constexpr milliseconds kStopPoll{100};      // how often a wait looks at the stop flag
constexpr long long kMaxTimeoutSeconds = 100000000; // keeps deadlines far from overflow
constexpr int kDefaultPort = 25;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "ddd-" opens a line that another follows.
bool isContinuation(std::string_view line)
{
    return line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == '-';
}

// The code of a reply's last line: three digits, the first 2 to 5, then a
// blank or the line end. -1 when the line carries no such code.
int replyCode(std::string_view line)
{
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || !isDigit(line[1]) || !isDigit(line[2]))
        return -1;
    if (line.size() > 3 && line[3] != ' ')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Splits a whole reply into its lines, line ends dropped.
std::vector<std::string_view> replyLines(std::string_view reply)
{
    std::vector<std::string_view> lines;
    while (!reply.empty()) {
        std::size_t lf = reply.find('\n');
        std::string_view line = reply.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        reply.remove_prefix(lf == std::string_view::npos ? reply.size() : lf + 1);
    }
    return lines;
}

// A reply as one log line: its lines joined by one blank.
std::string shownReply(std::string_view reply)
{
    std::string out;
    for (std::string_view line : replyLines(reply)) {
        if (!out.empty())
            out += ' ';
        out += line;
    }
    return out;
}

std::string shownLimit(milliseconds limit)
{
    const long long ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// An envelope address as a log line: control bytes, DEL and bytes above 127
// as \xHH.
std::string shownAddress(std::string_view address)
{
    std::string out;
    for (unsigned char c : address) {
        if (c < 0x20 || c >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// What makes `address` unusable in "MAIL FROM:<...>" or "RCPT TO:<...>":
// nullptr when nothing does.
const char *addressProblem(std::string_view address)
{
    for (unsigned char c : address) {
        switch (c) {
        case '\r': return "a carriage return";
        case '\n': return "a line feed";
        case '\0': return "a NUL byte";
        case 0x7f: return "a DEL character";
        case '<': return "a \"<\"";
        case '>': return "a \">\"";
        default:
            if (c < 0x20)
                return "a control character";
            if (c > 0x7f)
                return "a byte above 127";
        }
    }
    return nullptr;
}

// The message with its lines made transparent and a last CR LF ensured;
// the closing "." line is not included.
std::string stuffedData(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32 + 2);
    std::size_t from = 0;
    while (from < message.size()) {
        const std::size_t crlf = message.find("\r\n", from);
        const std::size_t end = crlf == std::string_view::npos ? message.size() : crlf;
        const std::size_t next = crlf == std::string_view::npos ? message.size() : crlf + 2;
        const std::string_view line = message.substr(from, end - from);
        // ".." is a lone dot stuffed when the message was queued.
        if (!line.empty() && line.front() == '.' && line != "..")
            out += '.';
        out.append(message.substr(from, next - from));
        from = next;
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

// Blocks SIGPIPE on this thread while the TLS library writes to the socket
// (it writes without MSG_NOSIGNAL), and takes back a SIGPIPE raised meanwhile,
// so a server that hangs up cannot end the program.
class NoSigpipe {
public:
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
        const int saved = errno;
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

struct ContextFree {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct ConnectionFree {
    void operator()(SSL *connection) const { SSL_free(connection); }
};

// What the TLS library says went wrong, taken off its error queue.
std::string tlsReason(int sslError)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        if (const char *reason = ERR_reason_error_string(code))
            return reason;
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        return text;
    }
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && errno == 0))
        return "connection closed by the server";
    if (sslError == SSL_ERROR_SYSCALL)
        return "code: " + std::to_string(errno);
    return "error " + std::to_string(sslError);
}

std::string base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The words of an EHLO reply's lines after the code, upper-cased: one list
// per line.
std::vector<std::vector<std::string>> extensions(std::string_view reply)
{
    std::vector<std::vector<std::string>> out;
    for (std::string_view line : replyLines(reply)) {
        std::vector<std::string> words;
        std::string word;
        for (char c : line.size() > 4 ? line.substr(4) : std::string_view{}) {
            if (c == ' ' || c == '=') { // "AUTH=PLAIN" is an old form of "AUTH PLAIN"
                if (!word.empty())
                    words.push_back(std::move(word));
                word.clear();
            } else {
                word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
        }
        if (!word.empty())
            words.push_back(std::move(word));
        if (!words.empty())
            out.push_back(std::move(words));
    }
    return out;
}

bool offersExtension(const std::vector<std::vector<std::string>> &extensions, std::string_view keyword)
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::vector<std::string> &words) { return words.front() == keyword; });
}

bool offersAuth(const std::vector<std::vector<std::string>> &extensions, std::string_view mechanism)
{
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::vector<std::string> &words) {
        return words.front() == "AUTH" && std::find(words.begin() + 1, words.end(), mechanism) != words.end();
    });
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
        if (now >= deadline)
            return Wait::TimedOut;
        milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
        if (stop)
            left = std::min(left, kStopPoll);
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
        return !found.empty();
    };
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
    if (::getservbyname_r("smtp", "tcp", &entry, buffer, sizeof buffer, &result) == 0 && result)
        return ntohs(static_cast<uint16_t>(result->s_port));
    return kDefaultPort;
}

class Session {
public:
    Session(const SmtpMessage &message, StatusSink &status, const SmtpTimeouts &timeouts,
            const std::atomic<bool> *stop)
        : message_(message), status_(status), timeouts_(timeouts), stop_(stop)
    {
    }

    int run();

private:
    enum class Read { Complete, TimedOut, Stopped, Closed, Failed, TooLong, TlsFailed };

    int checkEnvelope();
    // Encryption or login asked for: ESMTP instead of the plain dialogue.
    bool extended() const { return message_.security != SmtpSecurityNone || message_.useLogin; }
    // Checks the login settings and makes the TLS context, before connecting.
    int prepare();
    int connect();
    // The TLS handshake on the connected socket.
    int handshake();
    // EHLO, STARTTLS with its second EHLO, and the login.
    int greet();
    int ehlo();
    int login();
    void closeTls();
    // Sends all of `bytes` within `limit`, without reporting; false with
    // *error set (ETIMEDOUT after the limit) or stopped_ set.
    bool transmit(std::string_view bytes, milliseconds limit, int *error);
    // transmit, reporting a failure. After a failure nothing more is sent and
    // the reply that follows decides the step; it cannot accept it.
    void send(std::string_view bytes, milliseconds limit);
    // Reads one whole reply within `limit` into *reply.
    Read readReply(milliseconds limit, std::string *reply, int *error);
    // Reads a reply and judges it: 0 when its code is `expected`, otherwise
    // the session's result, reported as `refused` and the reply. The reply
    // is left in *reply when given.
    int expect(int expected, milliseconds limit, std::string *reply = nullptr,
               std::string_view refused = " Invalid Reply: ");
    int stopped();
    void report(int level, std::string_view text) { status_.report(level, text); }

    const SmtpMessage &message_;
    StatusSink &status_;
    const SmtpTimeouts &timeouts_;
    const std::atomic<bool> *stop_;
    std::optional<Descriptor> socket_; // the connection, from connect() on
    int fd_ = -1;                      // socket_'s descriptor once connected
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    std::unique_ptr<SSL, ConnectionFree> tls_; // after the handshake; goes before socket_
    std::vector<std::vector<std::string>> extensions_; // of the last EHLO reply
    std::string tlsError_;   // the reason of the last Read::TlsFailed
    std::string received_;   // bytes received and not yet taken as a reply
    bool sendFailed_ = false;
    bool stopped_ = false;
};

int Session::run()
{
    if (const int refused = checkEnvelope())
        return refused;
    if (extended())
        if (const int failed = prepare())
            return failed;
    if (const int failed = connect())
        return failed;
    if (message_.security == SmtpSecurityTls)
        if (const int failed = handshake())
            return failed;

    if (const int refused = expect(220, timeouts_.greeting))
        return refused;

    if (extended()) {
        if (const int failed = greet())
            return failed;
    } else {
        report(0, "send HELO");
        send("HELO localhost\r\n", timeouts_.mailFrom);
        if (const int refused = expect(250, timeouts_.mailFrom))
            return refused;
    }

    report(0, "send MAIL FROM");
    send("MAIL FROM:<" + message_.envelopeSender + ">\r\n", timeouts_.mailFrom);
    if (const int refused = expect(250, timeouts_.mailFrom))
        return refused;

    for (const std::string &recipient : message_.recipients) {
        report(0, "send RCPT TO");
        send("RCPT TO:<" + recipient + ">\r\n", timeouts_.rcptTo);
        if (const int refused = expect(250, timeouts_.rcptTo))
            return refused;
    }

    report(0, "send DATA");
    send("DATA\r\n", timeouts_.dataInit);
    if (const int refused = expect(354, timeouts_.dataInit))
        return refused;

    const std::string data = stuffedData(message_.data);
    const std::size_t blocks = data.size() / kBlockSize;
    const std::string number = std::to_string(message_.number);
    for (std::size_t i = 0; i < blocks && !sendFailed_; ++i) {
        send(std::string_view(data).substr(i * kBlockSize, kBlockSize), timeouts_.dataBlock);
        if (stopped_)
            return stopped();
        if (!sendFailed_)
            report(0, "Msg # " + number + ", Sending, " + std::to_string(i * 100 / blocks) + "% completed");
    }
    if (!sendFailed_) {
        send(std::string_view(data).substr(blocks * kBlockSize), timeouts_.dataBlock);
        if (stopped_)
            return stopped();
        if (!sendFailed_)
            report(0, "Msg # " + number + ", completed.");
    }
    send(".\r\n", timeouts_.dataEnd);
    if (const int refused = expect(250, timeouts_.dataEnd))
        return refused;

    report(0, "send QUIT");
    int ignored = 0;
    if (transmit("QUIT\r\n", kQuitWait, &ignored)) {
        std::string reply;
        readReply(kQuitWait, &reply, &ignored);
    }
    closeTls();
    socket_.reset();

    report(0, " Posthorn - To: " + message_.recipients.back() + ", Subject: " + message_.subject);
    report(0, "Mail sent OK");
    return kSmtpSent;
}

int Session::checkEnvelope()
{
    if (const char *problem = addressProblem(message_.envelopeSender)) {
        report(2, " Invalid envelope sender \"" + shownAddress(message_.envelopeSender) + "\": it holds " + problem);
        return kSmtpBadEnvelope;
    }
    if (message_.recipients.empty()) {
        report(2, " Invalid envelope: no recipients");
        return kSmtpBadEnvelope;
    }
    for (const std::string &recipient : message_.recipients) {
        if (const char *problem = addressProblem(recipient)) {
            report(2, " Invalid recipient \"" + shownAddress(recipient) + "\": it holds " + problem);
            return kSmtpBadEnvelope;
        }
    }
    return 0;
}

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
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    if (!message_.caFile.empty() && SSL_CTX_load_verify_locations(context, message_.caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        report(2, " TLS error, cannot read the certificate file " + message_.caFile);
        return kSmtpNoTls;
    }
    ERR_clear_error();
    return 0;
}

int Session::handshake()
{
    std::string host = message_.server;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    ERR_clear_error();
    tls_.reset(SSL_new(context_.get()));
    SSL *tls = tls_.get();
    unsigned char numeric[sizeof(in6_addr)];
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

    const Clock::time_point deadline = Clock::now() + timeouts_.connect;
    for (;;) {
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

int Session::greet()
{
    if (const int refused = ehlo())
        return refused;
    if (message_.security == SmtpSecurityStartTls) {
        if (!offersExtension(extensions_, "STARTTLS")) {
            report(2, " STARTTLS is not offered by the server: the message is not sent unencrypted");
            return kSmtpNoTls;
        }
        report(0, "send STARTTLS");
        send("STARTTLS\r\n", timeouts_.mailFrom);
        if (const int refused = expect(220, timeouts_.mailFrom))
            return refused;
        // Nothing received in the clear may be taken as said under TLS.
        received_.clear();
        if (const int failed = handshake())
            return failed;
        if (const int refused = ehlo())
            return refused;
    }
    return message_.useLogin ? login() : 0;
}

int Session::ehlo()
{
    report(0, "send EHLO");
    send("EHLO localhost\r\n", timeouts_.mailFrom);
    std::string reply;
    if (const int refused = expect(250, timeouts_.mailFrom, &reply))
        return refused;
    extensions_ = extensions(reply);
    return 0;
}

int Session::login()
{
    const bool plain = offersAuth(extensions_, "PLAIN");
    if (!tls_ || (!plain && !offersAuth(extensions_, "LOGIN"))) {
        report(2, tls_ ? " Login: the server offers neither AUTH PLAIN nor AUTH LOGIN"
                       : " Login refused: the connection is not encrypted (choose STARTTLS or TLS)");
        return kSmtpNoLogin;
    }
    SecretText password;
    if (message_.passwords) {
        if (std::optional<std::string> given = message_.passwords->password(message_.server, message_.user)) {
            password.edit() = *given;
            wipeSecret(*given);
        }
    }
    if (password.text().empty()) {
        report(2, " Login: no password for " + message_.user + " at " + message_.server);
        return kSmtpNoLogin;
    }

    report(0, "send AUTH");
    SecretText command;
    if (plain) {
        SecretText credentials;
        credentials.edit().reserve(message_.user.size() + password.text().size() + 2);
        credentials.edit() += '\0';
        credentials.edit() += message_.user;
        credentials.edit() += '\0';
        credentials.edit() += password.text();
        command.edit().reserve(12 + 4 * (credentials.text().size() + 2) / 3 + 4);
        command.edit() = "AUTH PLAIN ";
        SecretText encoded(base64(credentials.text()));
        command.edit() += encoded.text();
        command.edit() += "\r\n";
    } else {
        send("AUTH LOGIN\r\n", timeouts_.mailFrom);
        if (const int refused = expect(334, timeouts_.mailFrom, nullptr, " Login refused: "))
            return refused;
        send(base64(message_.user) + "\r\n", timeouts_.mailFrom);
        if (const int refused = expect(334, timeouts_.mailFrom, nullptr, " Login refused: "))
            return refused;
        SecretText encoded(base64(password.text()));
        command.edit().reserve(encoded.text().size() + 2);
        command.edit() = encoded.text();
        command.edit() += "\r\n";
    }
    send(command.text(), timeouts_.mailFrom);
    return expect(235, timeouts_.mailFrom, nullptr, " Login refused: ");
}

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

    int port = 0;
    if (const std::optional<int> setting = smtpPortSetting(message_.port)) {
        port = *setting;
    } else {
        report(0, "GetServByName");
        port = servicePort();
    }

    // Each address is tried in turn; a failure before the last is progress,
    // the last one's is the session's error.
    bool connectTried = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Address &address = addresses[i];
        const int failureLevel = i + 1 == addresses.size() ? 2 : 0;
        if (i > 0)
            report(0, "Host - " + message_.server + " (" + address.text + ")");
        setPort(address, port);

        socket_.reset();
        const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            report(failureLevel, " Error creating socket, code: " + std::to_string(errno));
            continue;
        }
        const Descriptor &socket = socket_.emplace(fd);
        connectTried = true;
        int error = 0;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address.socket), address.length) != 0) {
            error = errno;
            if (error == EINPROGRESS || error == EINTR) {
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
                    socklen_t length = sizeof error;
                    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                    break;
                }
                }
            }
        }
        if (error != 0) {
            report(failureLevel, " Error connecting socket, code: " + std::to_string(error));
            continue;
        }
        fd_ = socket.get();
        return 0;
    }
    socket_.reset();
    return connectTried ? kSmtpNoConnection : kSmtpNoSocket;
}

bool Session::transmit(std::string_view bytes, milliseconds limit, int *error)
{
    const Clock::time_point deadline = Clock::now() + limit;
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
            const Wait wait = waitFor(fd_, failure == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stop_);
            if (wait == Wait::Ready)
                continue;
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
    if (sendFailed_ || stopped_)
        return;
    int error = 0;
    if (transmit(bytes, limit, &error) || stopped_)
        return;
    sendFailed_ = true;
    report(2, " Send error, code: " + std::to_string(error));
}

Session::Read Session::readReply(milliseconds limit, std::string *reply, int *error)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t lineStart = 0; // first byte of received_ not yet taken as a whole line
    short events = POLLIN;     // what the next receive waits for
    for (;;) {
        for (std::size_t lf; (lf = received_.find('\n', lineStart)) != std::string::npos;) {
            if (lf + 1 - lineStart > kMaxReplyLine || lf + 1 > kMaxReply)
                return Read::TooLong;
            std::string_view line(received_.data() + lineStart, lf - lineStart);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lineStart = lf + 1;
            if (!isContinuation(line)) {
                reply->assign(received_, 0, lineStart);
                received_.erase(0, lineStart);
                return Read::Complete;
            }
        }
        if (received_.size() - lineStart >= kMaxReplyLine || received_.size() >= kMaxReply)
            return Read::TooLong;

        // Bytes the TLS library holds already need no wait.
        const bool held = tls_ && SSL_pending(tls_.get()) > 0;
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
            tlsError_ = tlsReason(failure);
            return Read::TlsFailed;
        }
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

int Session::expect(int expected, milliseconds limit, std::string *replyOut, std::string_view refused)
{
    if (stopped_)
        return stopped();
    std::string local;
    std::string &reply = replyOut ? *replyOut : local;
    int error = 0;
    switch (readReply(limit, &reply, &error)) {
    case Read::Complete:
        break;
    case Read::Stopped:
        return stopped();
    case Read::TimedOut:
        report(2, " Recv error, no reply within " + shownLimit(limit));
        return kSmtpNoReply;
    case Read::Closed:
        report(2, " Recv error, connection closed by the server");
        return kSmtpNoReply;
    case Read::Failed:
        report(2, " Recv error, code: " + std::to_string(error));
        return kSmtpNoReply;
    case Read::TooLong:
        report(2, " Recv error, reply too long");
        return kSmtpNoReply;
    case Read::TlsFailed:
        report(2, " Recv error, TLS: " + tlsError_);
        return kSmtpNoReply;
    }
    const std::vector<std::string_view> lines = replyLines(reply);
    const int code = replyCode(lines.back());
    if (code != expected) {
        report(2, std::string(refused) + shownReply(reply));
        return code < 0 ? kSmtpNoReply : code;
    }
    // A positive reply to something not sent whole accepts nothing.
    return sendFailed_ ? kSmtpNoReply : 0;
}

int Session::stopped()
{
    report(0, "Send stopped");
    return kSmtpNoReply;
}

} // namespace

SmtpTimeouts SmtpTimeouts::fromEnvironment()
{
    SmtpTimeouts timeouts;
    const char *value = std::getenv("QUILLMERE_SMTP_TIMEOUT");
    if (!value || !*value)
        return timeouts;
    const std::string_view text(value);
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0)
        return timeouts;
    return uniform(milliseconds(std::min(seconds, kMaxTimeoutSeconds) * 1000));
}

SmtpTimeouts SmtpTimeouts::uniform(milliseconds limit)
{
    SmtpTimeouts timeouts;
    timeouts.connect = timeouts.greeting = timeouts.mailFrom = timeouts.rcptTo = limit;
    timeouts.dataInit = timeouts.dataBlock = timeouts.dataEnd = limit;
    return timeouts;
}

int sendMessage(const SmtpMessage &message, StatusSink &status, const SmtpTimeouts &timeouts,
                const std::atomic<bool> *stop)
{
    Session session(message, status, timeouts, stop);
    return session.run();
}

std::string smtpDataBytes(std::string_view message)
{
    std::string out = stuffedData(message);
    out += ".\r\n";
    return out;
}

std::optional<int> smtpPortSetting(std::string_view setting)
{
    while (!setting.empty() && (setting.front() == ' ' || setting.front() == '\t'))
        setting.remove_prefix(1);
    while (!setting.empty() && (setting.back() == ' ' || setting.back() == '\t'))
        setting.remove_suffix(1);
    if (setting.empty() || !std::all_of(setting.begin(), setting.end(), isDigit))
        return std::nullopt;
    int port = 0;
    const auto [end, ec] = std::from_chars(setting.data(), setting.data() + setting.size(), port);
    if (ec != std::errc() || end != setting.data() + setting.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace qm
