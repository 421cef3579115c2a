#include "outgoing/smtp_session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    enum class Read { Complete, TimedOut, Stopped, Closed, Failed, TooLong };

    int checkEnvelope();
    int connect();
    // Sends all of `bytes` within `limit`, without reporting; false with
    // *error set (ETIMEDOUT after the limit) or stopped_ set.
    bool transmit(std::string_view bytes, milliseconds limit, int *error);
    // transmit, reporting a failure. After a failure nothing more is sent and
    // the reply that follows decides the step; it cannot accept it.
    void send(std::string_view bytes, milliseconds limit);
    // Reads one whole reply within `limit` into *reply.
    Read readReply(milliseconds limit, std::string *reply, int *error);
    // Reads a reply and judges it: 0 when its code is `expected`, otherwise
    // the session's result, reported.
    int expect(int expected, milliseconds limit);
    int stopped();
    void report(int level, std::string_view text) { status_.report(level, text); }

    const SmtpMessage &message_;
    StatusSink &status_;
    const SmtpTimeouts &timeouts_;
    const std::atomic<bool> *stop_;
    std::optional<Descriptor> socket_; // the connection, from connect() on
    int fd_ = -1;                      // socket_'s descriptor once connected
    std::string received_;   // bytes received and not yet taken as a reply
    bool sendFailed_ = false;
    bool stopped_ = false;
};

int Session::run()
{
    if (const int refused = checkEnvelope())
        return refused;
    if (const int failed = connect())
        return failed;

    if (const int refused = expect(220, timeouts_.greeting))
        return refused;

    report(0, "send HELO");
    send("HELO localhost\r\n", timeouts_.mailFrom);
    if (const int refused = expect(250, timeouts_.mailFrom))
        return refused;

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

        switch (waitFor(fd_, POLLIN, deadline, stop_)) {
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

int Session::expect(int expected, milliseconds limit)
{
    if (stopped_)
        return stopped();
    std::string reply;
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
    }
    const std::vector<std::string_view> lines = replyLines(reply);
    const int code = replyCode(lines.back());
    if (code != expected) {
        report(2, " Invalid Reply: " + shownReply(reply));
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
    const milliseconds limit(std::min(seconds, kMaxTimeoutSeconds) * 1000);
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
