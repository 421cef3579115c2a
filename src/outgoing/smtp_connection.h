// The inside of an SMTP session, shared by its two halves: the dialogue
// (smtp_session.cpp: the commands, the replies and the login) and the
// connection (smtp_connection.cpp: the address look-up, the socket, TLS,
// and sending and receiving bytes within the time limits).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>

#include "base/descriptor.h"
#include "outgoing/smtp_session.h"

namespace qm::smtp {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kBlockSize = 1024;    // data is sent and reported in blocks of this many bytes
constexpr std::size_t kMaxReplyLine = 4096; // one reply line with its line end, at most
constexpr std::size_t kMaxReply = 65536;    // a whole reply, at most
constexpr milliseconds kQuitWait{2000};     // for QUIT's reply, whose outcome changes nothing
constexpr milliseconds kStopPoll{100};      // how often a wait looks at the stop flag
constexpr long long kMaxTimeoutSeconds = 100000000; // keeps deadlines far from overflow
constexpr int kDefaultPort = 25;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "ddd-" opens a line that another follows.
bool isContinuation(std::string_view line);

// A time limit as a log text: "300 s" or "300 ms".
std::string shownLimit(milliseconds limit);

struct ContextFree {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
struct ConnectionFree {
    void operator()(SSL *connection) const { SSL_free(connection); }
};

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
    // Encryption or login asked for: EHLO must be accepted.
    bool extended() const { return message_.security != SmtpSecurityNone || message_.useLogin; }
    // Checks the login settings and makes the TLS context, before connecting.
    int prepare();
    int connect();
    // The TLS handshake on the connected socket.
    int handshake();
    // EHLO (or HELO), STARTTLS with its second EHLO, and the login.
    int greet();
    // EHLO, falling back to HELO when EHLO is refused as unknown and the
    // session is not extended; sets extensions_.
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
    // Reads one whole reply within `limit` into `reply`: 0, or the session's
    // result once the failure is reported.
    int receive(milliseconds limit, std::string &reply);
    // Judges a whole reply: 0 when its code is `expected`, otherwise the
    // session's result, reported as `refused`, the reply and `note`.
    int judge(int expected, std::string_view reply, std::string_view refused = " Invalid Reply: ",
              std::string_view note = {});
    // receive, then judge. The reply is left in *reply when given.
    int expect(int expected, milliseconds limit, std::string *reply = nullptr,
               std::string_view refused = " Invalid Reply: ", std::string_view note = {});
    // "code: ERRNO (REASON), WHERE" for a failed call on the connection; see
    // the failure texts in smtp_session.h.
    std::string failure(int error) const;
    // " (queued as NAME)", or empty when the message names no spool file.
    std::string queuedAs() const;
    // " (ROLE <ADDRESS>, queued as NAME)" for a refusal of `address`.
    std::string refusalNote(std::string_view role, std::string_view address) const;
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
    std::vector<std::vector<std::string>> extensions_; // of the last EHLO reply; none after HELO
    std::string helloName_;  // what EHLO and HELO say, from smtpHelloName
    std::string peer_;       // the numeric address being connected to or connected
    int port_ = 0;           // the port being connected to or connected
    std::string tlsError_;   // the reason of the last Read::TlsFailed
    std::string received_;   // bytes received and not yet taken as a reply
    bool sendFailed_ = false;
    bool stopped_ = false;
};

} // namespace qm::smtp
