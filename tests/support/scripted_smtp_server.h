// A mail server for tests: a real peer on the loopback interface that
// answers each command from a script and records what it received.
//
// It listens on 127.0.0.1 (or ::1) at an ephemeral port and serves one
// connection after another on its own thread until it is destroyed. Each
// command is recorded before it is answered, so once a client has its
// reply (or has timed out waiting), the server's record holds the command.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace qm::test {

class ScriptedSmtpServer {
public:
    // Steps are named by command verb: "EHLO", "HELO", "MAIL", "RCPT", "DATA",
    // "QUIT", any other verb the client sends, "DOT" for the end of the data
    // and "GREETING" for the server's opening line.
    struct Options {
        std::string greeting = "220 test ESMTP\r\n";
        // Raw reply bytes by verb, replacing the defaults (EHLO 250 without
        // extensions; HELO, MAIL, RCPT, DOT 250; DATA 354; QUIT 221, after
        // which the server hangs up; anything else 500). May hold several
        // lines or no line end at all.
        std::map<std::string, std::string> replies;
        // 1-based RCPT commands of a session answered with rcptRefusal.
        std::set<int> refuseRcpt;
        std::string rcptRefusal = "550 no such user\r\n";
        // The step never answered; the server keeps reading and recording
        // until the client hangs up.
        std::string silentAt;
        // The step answered by hanging up instead of replying.
        std::string closeAt;
        // The step whose reply is sent, after which the server hangs up.
        std::string closeAfter;
        // Every reply sent one byte at a time with short pauses.
        bool splitReplies = false;
        // After the 354 the server shuts its sending side at once and closes
        // the connection when the first data bytes arrive.
        bool closeMidData = false;
        // Listen on ::1 instead of 127.0.0.1.
        bool ipv6 = false;

        // TLS: the server's certificate and key (PEM files). With them,
        // STARTTLS is answered "220" (or its entry in `replies`, bytes
        // after the first line included) and a handshake; without, "500".
        std::string certFile;
        std::string keyFile;
        // TLS from the first byte, before the greeting.
        bool implicitTls = false;
        // The EHLO reply once TLS is on (the "EHLO" entry of `replies`
        // answers before).
        std::string ehloUnderTls = "250-test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
        // After its 220 to STARTTLS the server goes on in plain text,
        // saying "220 still plain" instead of shaking hands.
        bool plainAfterStartTls = false;
        // "HANDSHAKE" in silentAt: the handshake never happens; the server
        // reads until the client hangs up.

        // The login AUTH PLAIN and AUTH LOGIN accept (235); anything else is
        // answered "535". A "AUTH" entry in `replies` answers every AUTH
        // instead (after the exchange of AUTH LOGIN).
        std::string authUser;
        std::string authPassword;
    };

    struct Session {
        std::vector<std::string> commands; // each command line without its CR LF, in order
        // The bytes between the 354 and the final "." line, raw (still
        // dot-stuffed), up to and including the CR LF in front of the "."
        // line; or, when the data was cut short, what had arrived.
        std::string data;
        // Commands from this index on came under TLS; -1: none did.
        int tlsFrom = -1;
        // The login name AUTH accepted; empty when none was.
        std::string loggedIn;
    };

    // A message the server accepted (its end-of-data reply began with "2").
    struct Delivery {
        std::string sender;                  // between the brackets of MAIL FROM
        std::vector<std::string> recipients; // those whose RCPT got a reply beginning with "2"
        std::string data;                    // as stored: one leading "." taken off each line that has one
    };

    ScriptedSmtpServer();
    explicit ScriptedSmtpServer(Options options);
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer &) = delete;
    ScriptedSmtpServer &operator=(const ScriptedSmtpServer &) = delete;

    // False when the address could not be bound (for instance ::1 on a
    // machine without IPv6); the server then serves nothing.
    bool listening() const { return port_ != 0; }
    int port() const { return port_; }

    std::vector<Session> sessions() const;     // one per connection accepted, in order
    std::vector<Delivery> deliveries() const;  // in order

private:
    void run();
    void serve(int client);
    struct Connection {
        int fd = -1;
        ssl_st *tls = nullptr;
    };
    bool reply(Connection &client, const std::string &step, const std::string &bytes, bool *silent);
    bool receiveMore(Connection &client, std::string &in);
    // The handshake on client.fd; false when it failed or was not to be.
    bool shakeHands(Connection &client, std::string &in);
    // The reply to an AUTH command, reading what AUTH LOGIN sends after it.
    std::string authenticate(Connection &client, const std::string &line, std::string &in, std::size_t session,
                             bool *open);

    Options options_;
    ssl_ctx_st *tlsContext_ = nullptr;
    int listener_ = -1;
    int wake_[2] = {-1, -1}; // a byte written to wake_[1] ends the thread
    int port_ = 0;
    mutable std::mutex mutex_; // guards sessions_ and deliveries_
    std::vector<Session> sessions_;
    std::vector<Delivery> deliveries_;
    std::thread thread_;
};

} // namespace qm::test
