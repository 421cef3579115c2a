// One SMTP session: delivers one queued message to one mail server over TCP.
//
// It speaks ESMTP: EHLO first, and HELO only when the server refuses EHLO
// as a command it does not know. With security "STARTTLS" or "TLS", or the
// login on, it is encrypted and logs in when asked: see "Encryption and
// login" further down.
//
// Dialogue, each step announced on `status` at level 0:
//   connect            "Lookup host: NAME", "Host - NAME (ADDRESS)" for each
//                      address tried, "GetServByName" when the port setting
//                      is not a usable number and the service table is asked
//   greeting           expects 220
//   EHLO HOST          "send EHLO", expects 250; its reply lists the
//                      extensions. HOST is smtpHelloName (below).
//   HELO HOST          "send HELO", expects 250; only after EHLO was refused
//                      with 500 or 502, and only with security "None" and no
//                      login (encryption and login need the extensions)
//   MAIL FROM:<s>      "send MAIL FROM", expects 250; " BODY=8BITMIME" is
//                      added when the data holds a byte above 0x7F and the
//                      EHLO reply offers 8BITMIME
//   RCPT TO:<r>        "send RCPT TO" for each recipient, expects 250
//   DATA               "send DATA", expects 354
//   the data           in 1024-byte blocks, "Msg # N, Sending, P% completed"
//                      after each full block, then "Msg # N, completed."
//   "." CR LF          expects 250
//   QUIT               "send QUIT"; the reply is awaited briefly and ignored
//   done               " Quillmere - To: LAST RECIPIENT, Subject: SUBJECT",
//                      "Mail sent OK"
//
// Eight-bit data never goes to a server that did not offer 8BITMIME: a body
// holding a byte above 0x7F is then sent quoted-printable (sevenBitBody in
// transfer_encoding.h); the header block is sent as it is. Seven-bit data
// is sent exactly as queued.
//
// Failures are reported at level 2 and end the session at once; after a
// rejected reply no QUIT is sent. Texts, where WHERE is "SERVER port PORT"
// ("SERVER (ADDRESS) port PORT" when the server is not named by the address
// tried, as "localhost (127.0.0.1) port 25") and REASON is the system's
// text for ERRNO ("Connection refused"):
//   "Could not get the IP address!"
//   " Error creating socket, code: ERRNO (REASON), WHERE"
//   " Error connecting socket, code: ERRNO (REASON), WHERE"  (ETIMEDOUT after the limit)
//   " Send error, code: ERRNO (REASON), WHERE"               (ETIMEDOUT after the limit)
//   " Recv error, code: ERRNO (REASON), WHERE"
//   " Recv error, connection closed by the server"
//   " Recv error, no reply within T"             (T as "300 s" or "300 ms")
//   " Recv error, reply too long"
//   " Invalid Reply: REPLY"   an unexpected or malformed reply, its lines
//                             joined by one blank, line ends dropped; a
//                             refused MAIL FROM or RCPT TO adds
//                             " (sender <S>, queued as NAME)" or
//                             " (recipient <R>, queued as NAME)"
//   " Invalid envelope sender \"S\": it holds PROBLEM (queued as NAME)"
//   " Invalid recipient \"R\": it holds PROBLEM (queued as NAME)"
//                             (control bytes shown as \xHH)
//   " Invalid envelope: no recipients (queued as NAME)"
// NAME is the spool file's name; ", queued as NAME" and " (queued as NAME)"
// are left out when the message names none. Encryption and login add these
// (all ending the session, nothing more sent):
//   " TLS error, cannot read the certificate file PATH"
//   " TLS error, no handshake within T"
//   " TLS error, code: ERRNO"                     (the wait itself failed)
//   " TLS handshake failed: REASON"              (from the TLS library)
//   " Certificate of NAME refused: WHY"          ("certificate has expired",
//                                                 "hostname mismatch",
//                                                 "self-signed certificate", ...)
//   " Recv error, TLS: REASON"
//   " STARTTLS is not offered by the server: the message is not sent unencrypted"
//   " Login refused: the connection is not encrypted (choose STARTTLS or TLS)"
//   " Login: no login name is set"
//   " Login: the server offers neither AUTH PLAIN nor AUTH LOGIN"
//   " Login: no password for USER at SERVER"     (none given, or empty)
//   " Login refused: REPLY"                      the server's reply to AUTH
//
// A reply is read whole: lines up to the one whose code is not followed by
// "-", across as many receives as it takes; its last line's code judges it.
// A code is three digits, the first 2 to 5, followed by a blank or the line
// end; anything else is not a reply. Lines end with CR LF (a bare LF is
// accepted too).
//
// Encryption and login (security "STARTTLS" or "TLS", or the login on):
//   "TLS" shakes hands (TLS 1.2 at least) right after connecting, before the
//   greeting. Then "send EHLO" as above; a refused EHLO ends the session.
//   "STARTTLS": the EHLO reply must offer STARTTLS, or the session ends (no
//   silent downgrade); "send STARTTLS" expects 220, anything received before
//   the handshake is discarded, the handshake follows, and EHLO is sent
//   again; its reply's extensions are the ones that count. The server's
//   certificate must chain to the system's trusted certificates or those of
//   the certificate file, and name the server (host name, or IP address
//   when the server is given as one); the name is also sent for SNI. The
//   handshake has the connect time-out. The login ("send AUTH") needs
//   encryption, a login name and a non-empty password from the
//   PasswordSource; it uses AUTH PLAIN when the server offers it, else AUTH
//   LOGIN, and expects 235. The password is never reported, and its copies
//   are wiped once sent.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/password_source.h"
#include "base/settings_values.h"
#include "base/status.h"

namespace qm {

// How long each wait may last. The defaults are the usual server-side
// limits for each step; EHLO, HELO, STARTTLS and AUTH share the MAIL limit.
struct SmtpTimeouts {
    std::chrono::milliseconds connect{120000};
    std::chrono::milliseconds greeting{300000};
    std::chrono::milliseconds mailFrom{300000};
    std::chrono::milliseconds rcptTo{300000};
    std::chrono::milliseconds dataInit{120000};
    std::chrono::milliseconds dataBlock{180000}; // each 1024-byte block's send
    std::chrono::milliseconds dataEnd{600000};   // the final "." and its reply

    // The defaults, or every limit set to QUILLMERE_SMTP_TIMEOUT seconds when
    // that variable holds a positive decimal integer (nothing else).
    static SmtpTimeouts fromEnvironment();
    // Every limit the same.
    static SmtpTimeouts uniform(std::chrono::milliseconds limit);
};

struct SmtpMessage {
    int number = 1;                      // 1-based within the send run, for progress texts
    std::string server;                  // host name, IPv4 or IPv6 address ("[::1]" too)
    std::string port;                    // the port setting as typed, see smtpPortSetting
    std::vector<std::string> recipients; // envelope recipients, in order; at least one
    std::string envelopeSender;          // may be empty (the null sender)
    std::string subject;                 // for the completion text only
    std::string data;                    // header block and body, CR LF line ends
    std::string spoolName;               // the queued file ("BAA0.spl") for refusal texts; may be empty

    // Encryption and login, from the settings of the same names.
    int security = SmtpSecurityNone;     // an SmtpSecurity code
    bool useLogin = false;
    std::string user;                    // the login name
    std::string caFile;                  // PEM file of further trusted certificates; may be empty
    PasswordSource *passwords = nullptr; // asked for the password when the login is reached
};

// Results of sendMessage. Any other result is the three-digit code of the
// reply that was refused (e.g. 421, 550); such codes are 200 or more, so
// they never collide with these.
inline constexpr int kSmtpSent = 0;         // accepted; the session ended with QUIT
inline constexpr int kSmtpNoStack = 1;      // kept for the driver's table; POSIX never yields it
inline constexpr int kSmtpNoAddress = 2;    // the server name has no address
inline constexpr int kSmtpNoSocket = 3;     // no socket could be made for any address
inline constexpr int kSmtpNoConnection = 4; // no address accepted the connection
inline constexpr int kSmtpNoReply = 5;      // receive failed, timed out, closed, cut off, not a reply, stopped
inline constexpr int kSmtpBadEnvelope = 6;  // sender or a recipient unusable; nothing was sent
inline constexpr int kSmtpNoTls = 7;        // encryption could not be had: not offered, handshake or certificate failed
inline constexpr int kSmtpNoLogin = 8;      // the login could not be tried: no password, no method, not encrypted

// Runs one session; see the top of this file. Blocks until it ends; every
// wait is bounded by `timeouts`. When `stop` is given and becomes true, the
// session ends at its next wait with kSmtpNoReply, reporting only
// "Send stopped" (level 0). The envelope is checked before anything is
// looked up or connected. Callable from any thread; sessions share nothing.
int sendMessage(const SmtpMessage &message, StatusSink &status,
                const SmtpTimeouts &timeouts = SmtpTimeouts::fromEnvironment(),
                const std::atomic<bool> *stop = nullptr);

// The data as it goes on the wire between DATA's 354 and the final reply:
// every line beginning with "." gets another "." in front, except a line
// that is exactly ".." (a lone dot stuffed when the message was queued); a
// missing last CR LF is added; then "." CR LF. Lines are CR LF separated.
// So the result always ends with "\r\n.\r\n" (an empty message gives just
// that).
std::string smtpDataBytes(std::string_view message);

// The name this host gives in EHLO and HELO: `canonicalName` when it is a
// fully qualified host name (a valid host name holding a dot); else the
// domain of `envelopeSender` (after its last "@") when that is a valid host
// name; else "localhost". A valid host name is at most 253 characters of
// labels of 1 to 63 letters, digits and "-", joined by ".", no label
// beginning or ending with "-"; nothing else is ever sent.
std::string smtpHelloName(std::string_view canonicalName, std::string_view envelopeSender);

// This host's name as the resolver knows it: gethostname, then getaddrinfo
// with AI_CANONNAME. Empty when either fails. Blocks while the resolver
// works (a file look-up on most systems).
std::string localCanonicalName();

// The port the port setting names: a decimal number 1-65535, blanks around
// it allowed; nullopt for anything else (the session then asks the service
// table for "smtp", falling back to 25).
std::optional<int> smtpPortSetting(std::string_view setting);

} // namespace qm
