/*
 * Runs one SMTP session from the envelope check to QUIT and reduces it to a single result code.
 * sendMessage makes a Session for one message, and run() takes it through connection, TLS, EHLO,
 * login, envelope and data in a fixed order. Before QUIT, receive gets a command's whole reply and
 * judge compares its code; expect joins the two, and a result other than 0 ends the session. The
 * steps share extensions_, filled from the EHLO reply and consulted for STARTTLS, login and
 * eight-bit data, and the flags sendFailed_ and stopped_, which keep a later step from succeeding.
 */
#include "outgoing/smtp_session.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "outgoing/smtp_connection.h"
#include "outgoing/transfer_encoding.h"

namespace qm {
namespace smtp {
namespace {

// The code of a reply's last line: three digits, the first 2 to 5, then a
// blank or the line end. -1 when the line carries no such code.
int replyCode(std::string_view line)
{
    // "250 OK" and a bare "250" both give 250, while "150 x" and "650 x" give -1 because of their
    // first digit.
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || !isDigit(line[1]) || !isDigit(line[2]))
        return -1;
    // "250-" announces a further line, so it is no verdict and gives -1, as does "2500".
    if (line.size() > 3 && line[3] != ' ')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Splits a whole reply into its lines, line ends dropped.
std::vector<std::string_view> replyLines(std::string_view reply)
{
    // The views point into the bytes of `reply` and must not outlive them. An empty reply gives an
    // empty list, so a caller that takes back() needs a reply that is not empty.
    std::vector<std::string_view> lines;
    while (!reply.empty()) {
        std::size_t lf = reply.find('\n');
        // When no line feed is left, lf is npos: substr takes the whole rest, and the removal
        // below empties `reply` and ends the loop.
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

// An envelope address as a log line: control bytes, DEL and bytes above 127
// as \xHH.
std::string shownAddress(std::string_view address)
{
    std::string out;
    // Taken as unsigned so that byte 0xE9 prints as \xE9; a negative char would be widened to a
    // negative int.
    for (unsigned char c : address) {
        if (c < 0x20 || c >= 0x7f) {
            // Four characters, such as \x0D, and the closing NUL.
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
    // The first bad byte decides the text. A CR or LF would end the command line in the middle of
    // the address, and an angle bracket would upset the pair the address is placed in.
    for (unsigned char c : address) {
        switch (c) {
        case '\r': return "a carriage return";
        case '\n': return "a line feed";
        case '\0': return "a NUL byte";
        case 0x7f: return "a DEL character";
        case '<': return "a \"<\"";
        case '>': return "a \">\"";
        default:
            // Reached by the control characters without a case of their own, such as a tab.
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
    // Room for one added dot per 32 bytes and a last CR LF; with more dots the string simply
    // grows.
    out.reserve(message.size() + message.size() / 32 + 2);
    std::size_t from = 0;
    while (from < message.size()) {
        // Without a further CR LF the rest is the last line: `end` and `next` both become the
        // message's size, so the loop ends after it.
        const std::size_t crlf = message.find("\r\n", from);
        const std::size_t end = crlf == std::string_view::npos ? message.size() : crlf;
        const std::size_t next = crlf == std::string_view::npos ? message.size() : crlf + 2;
        // Held without its CR LF so that it can be compared as a whole: ".x" goes out as "..x" and
        // "." as "..", but a line of exactly ".." is left as it is.
        const std::string_view line = message.substr(from, end - from);
        // ".." is a lone dot stuffed when the message was queued.
        if (!line.empty() && line.front() == '.' && line != "..")
            out += '.';
        out.append(message.substr(from, next - from));
        from = next;
    }
    // "abc" becomes "abc\r\n" and an empty message a lone CR LF. Without this the closing dot
    // would join the last text line and not end the data.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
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
        // Skips the code and the blank or hyphen after it, so "250-auth=plain login" gives AUTH,
        // PLAIN, LOGIN. A line of four characters or fewer has no words.
        for (char c : line.size() > 4 ? line.substr(4) : std::string_view{}) {
            if (c == ' ' || c == '=') { // "AUTH=PLAIN" is an old form of "AUTH PLAIN"
                if (!word.empty())
                    words.push_back(std::move(word));
                // A moved-from string has no promised content, so it is emptied before the next
                // word.
                word.clear();
            } else {
                word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
        }
        if (!word.empty())
            words.push_back(std::move(word));
        // Leaving out empty lists is what lets offersExtension and offersAuth call front()
        // unchecked.
        if (!words.empty())
            out.push_back(std::move(words));
    }
    return out;
}

// `keyword` must be in upper case, as extensions() leaves the words. It has to equal the whole
// first word of a line.
bool offersExtension(const std::vector<std::vector<std::string>> &extensions, std::string_view keyword)
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::vector<std::string> &words) { return words.front() == keyword; });
}

// Looks through all AUTH lines, because a server may send both the "AUTH " and the "AUTH=" form.
// The search starts after the first word, which is the keyword itself.
bool offersAuth(const std::vector<std::vector<std::string>> &extensions, std::string_view mechanism)
{
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::vector<std::string> &words) {
        return words.front() == "AUTH" && std::find(words.begin() + 1, words.end(), mechanism) != words.end();
    });
}

// See smtpHelloName.
bool isHostName(std::string_view name)
{
    // 253 characters for a name and 63 for a label are the limits of DNS.
    if (name.empty() || name.size() > 253)
        return false;
    // Takes one label per turn. "a..b" and "a." both fail on an empty label; a single label
    // without a dot passes.
    for (;;) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-'))
                return false;
        if (dot == std::string_view::npos)
            return true;
        name.remove_prefix(dot + 1);
    }
}

} // namespace

// Returns kSmtpSent or the result of the first step that fails. An early return skips QUIT.
int Session::run()
{
    if (const int refused = checkEnvelope())
        return refused;
    if (extended())
        if (const int failed = prepare())
            return failed;
    // Must be set before greet(), since both EHLO and HELO send it.
    helloName_ = smtpHelloName(localCanonicalName(), message_.envelopeSender);
    if (const int failed = connect())
        return failed;
    // With this setting TLS starts before the server's greeting is read. With STARTTLS the
    // greeting comes in the clear and greet() does the handshake.
    if (message_.security == SmtpSecurityTls)
        if (const int failed = handshake())
            return failed;

    if (const int refused = expect(220, timeouts_.greeting))
        return refused;
    if (const int failed = greet())
        return failed;

    // Eight-bit data goes only to a server that said it takes it.
    const bool eightBit = hasEightBit(message_.data);
    // Stays false for pure seven-bit data, so BODY=8BITMIME is not sent then, even when the server
    // offers it.
    const bool announced = eightBit && offersExtension(extensions_, "8BITMIME");
    const std::string encoded = eightBit && !announced ? sevenBitBody(message_.data) : std::string();
    // Only a view, so `encoded` has to stay alive until stuffedData has copied the content.
    const std::string_view content = eightBit && !announced ? std::string_view(encoded) : message_.data;

    report(0, "send MAIL FROM");
    send("MAIL FROM:<" + message_.envelopeSender + (announced ? "> BODY=8BITMIME\r\n" : ">\r\n"),
         timeouts_.mailFrom);
    const std::string senderNote = refusalNote("sender", message_.envelopeSender);
    if (const int refused = expect(250, timeouts_.mailFrom, nullptr, " Invalid Reply: ", senderNote))
        return refused;

    // One refused recipient returns before DATA, so no content goes out for those accepted before
    // it.
    for (const std::string &recipient : message_.recipients) {
        report(0, "send RCPT TO");
        send("RCPT TO:<" + recipient + ">\r\n", timeouts_.rcptTo);
        if (const int refused =
                expect(250, timeouts_.rcptTo, nullptr, " Invalid Reply: ", refusalNote("recipient", recipient)))
            return refused;
    }

    report(0, "send DATA");
    send("DATA\r\n", timeouts_.dataInit);
    if (const int refused = expect(354, timeouts_.dataInit))
        return refused;

    const std::string data = stuffedData(content);
    // Counts full blocks only: 2500 bytes make 2 blocks of 1024, and the 452 bytes left go out
    // after the loop.
    const std::size_t blocks = data.size() / kBlockSize;
    const std::string number = std::to_string(message_.number);
    for (std::size_t i = 0; i < blocks && !sendFailed_; ++i) {
        send(std::string_view(data).substr(i * kBlockSize, kBlockSize), timeouts_.dataBlock);
        if (stopped_)
            return stopped();
        // `i` counts the blocks before this one, so 2 blocks report 0% and 50%. With less than one
        // block the loop never runs, which also rules out dividing by zero.
        if (!sendFailed_)
            report(0, "Msg # " + number + ", Sending, " + std::to_string(i * 100 / blocks) + "% completed");
    }
    if (!sendFailed_) {
        // When the size is an exact multiple of kBlockSize the rest is empty; substr allows a
        // start equal to the size.
        send(std::string_view(data).substr(blocks * kBlockSize), timeouts_.dataBlock);
        if (stopped_)
            return stopped();
        if (!sendFailed_)
            report(0, "Msg # " + number + ", completed.");
    }
    // Also reached after a failed block. send() then writes nothing, so the server cannot take a
    // cut-off message as complete, and the reply read next may still tell why it gave up.
    send(".\r\n", timeouts_.dataEnd);
    if (const int refused = expect(250, timeouts_.dataEnd))
        return refused;

    report(0, "send QUIT");
    int ignored = 0;
    // transmit and readReply are called directly because send and receive would report an error
    // for a message the server has already accepted.
    if (transmit("QUIT\r\n", kQuitWait, &ignored)) {
        std::string reply;
        readReply(kQuitWait, &reply, &ignored);
    }
    // TLS has to end while the socket beneath it is still there.
    closeTls();
    socket_.reset();

    // back() relies on checkEnvelope() having refused an empty list.
    report(0, " Quillmere - To: " + message_.recipients.back() + ", Subject: " + message_.subject);
    report(0, "Mail sent OK");
    return kSmtpSent;
}

// Runs before anything is connected and covers each recipient. The bad address is logged through
// shownAddress, so its control bytes cannot break the log line.
int Session::checkEnvelope()
{
    if (const char *problem = addressProblem(message_.envelopeSender)) {
        report(2, " Invalid envelope sender \"" + shownAddress(message_.envelopeSender) + "\": it holds " + problem +
                      queuedAs());
        return kSmtpBadEnvelope;
    }
    if (message_.recipients.empty()) {
        report(2, " Invalid envelope: no recipients" + queuedAs());
        return kSmtpBadEnvelope;
    }
    for (const std::string &recipient : message_.recipients) {
        if (const char *problem = addressProblem(recipient)) {
            report(2, " Invalid recipient \"" + shownAddress(recipient) + "\": it holds " + problem + queuedAs());
            return kSmtpBadEnvelope;
        }
    }
    return 0;
}

// Leaves extensions_ as the server gave them on the channel finally used: after STARTTLS the
// second ehlo() replaces the list read in the clear. login() and run() depend on that.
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

// Calls receive and judge separately rather than expect, because 500 and 502 must be looked at
// before they are reported as a refusal.
int Session::ehlo()
{
    report(0, "send EHLO");
    send("EHLO " + helloName_ + "\r\n", timeouts_.mailFrom);
    std::string reply;
    if (const int failed = receive(timeouts_.mailFrom, reply))
        return failed;
    // Emptied before the outcome is known, so nothing is left over after HELO or a refusal. run()
    // then finds no 8BITMIME and encodes eight-bit data.
    extensions_.clear();
    const std::vector<std::string_view> lines = replyLines(reply);
    const int code = replyCode(lines.back());
    // 500 and 502 say EHLO is unknown, so the server speaks the older
    // dialogue; any other refusal means it will not talk to us at all.
    if ((code == 500 || code == 502) && !extended() && !sendFailed_) {
        report(0, "send HELO");
        send("HELO " + helloName_ + "\r\n", timeouts_.mailFrom);
        return expect(250, timeouts_.mailFrom);
    }
    if (const int refused = judge(250, reply))
        return refused;
    extensions_ = extensions(reply);
    return 0;
}

// Needs the extensions_ of the latest EHLO. The TLS check comes before the password is fetched, so
// an unencrypted session never asks for it. PLAIN is taken when both mechanisms are offered.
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
            // `given` is an ordinary string, so its copy of the password is wiped by hand once
            // SecretText holds one.
            wipeSecret(*given);
        }
    }
    // Covers a missing password source, a source with no entry and an empty password alike.
    if (password.text().empty()) {
        report(2, " Login: no password for " + message_.user + " at " + message_.server);
        return kSmtpNoLogin;
    }

    report(0, "send AUTH");
    SecretText command;
    if (plain) {
        SecretText credentials;
        // The exact size, user name, password and two NULs: 3 + 6 + 2 = 11 bytes for "ann" and
        // "secret". Growing while appending could leave pieces of the password in freed memory.
        credentials.edit().reserve(message_.user.size() + password.text().size() + 2);
        // PLAIN wants three parts divided by NULs. The first, the identity to act as, is left
        // empty, so the server derives it from the user name.
        credentials.edit() += '\0';
        credentials.edit() += message_.user;
        credentials.edit() += '\0';
        credentials.edit() += password.text();
        // Base64 makes 4 characters of each 3 bytes begun. 11 bytes give 16, so the command needs
        // 11 + 16 + 2 = 29, and 12 + 17 + 4 = 33 are reserved.
        command.edit().reserve(12 + 4 * (credentials.text().size() + 2) / 3 + 4);
        command.edit() = "AUTH PLAIN ";
        SecretText encoded(base64(credentials.text()));
        command.edit() += encoded.text();
        command.edit() += "\r\n";
    } else {
        // LOGIN goes in turns: a 334 asks for the user name, and the next 334 for the password.
        // Only the code is checked, not the wording of the prompt.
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
    // Both mechanisms meet here, with the password in this one line.
    send(command.text(), timeouts_.mailFrom);
    return expect(235, timeouts_.mailFrom, nullptr, " Login refused: ");
}

// Reports each failure itself, so callers only pass the result on. A stop noticed while sending
// returns at once, without waiting for a reply.
int Session::receive(milliseconds limit, std::string &reply)
{
    if (stopped_)
        return stopped();
    int error = 0;
    switch (readReply(limit, &reply, &error)) {
    case Read::Complete:
        return 0;
    case Read::Stopped:
        return stopped();
    case Read::TimedOut:
        report(2, " Recv error, no reply within " + shownLimit(limit));
        return kSmtpNoReply;
    case Read::Closed:
        report(2, " Recv error, connection closed by the server");
        return kSmtpNoReply;
    case Read::Failed:
        report(2, " Recv error, " + failure(error));
        return kSmtpNoReply;
    case Read::TooLong:
        report(2, " Recv error, reply too long");
        return kSmtpNoReply;
    case Read::TlsFailed:
        report(2, " Recv error, TLS: " + tlsError_);
        return kSmtpNoReply;
    }
    // Each enumerator returns above; this gives the function a result for the path after the
    // switch.
    return kSmtpNoReply;
}

// A refusal returns the server's own code, such as 550; a reply without a usable code gives
// kSmtpNoReply. `reply` must hold at least one line.
int Session::judge(int expected, std::string_view reply, std::string_view refused, std::string_view note)
{
    const std::vector<std::string_view> lines = replyLines(reply);
    const int code = replyCode(lines.back());
    if (code != expected) {
        report(2, std::string(refused) + shownReply(reply) + std::string(note));
        return code < 0 ? kSmtpNoReply : code;
    }
    // A positive reply to something not sent whole accepts nothing.
    return sendFailed_ ? kSmtpNoReply : 0;
}

int Session::expect(int expected, milliseconds limit, std::string *replyOut, std::string_view refused,
                    std::string_view note)
{
    std::string local;
    // Without replyOut the reply lives in `local`, just long enough to be judged.
    std::string &reply = replyOut ? *replyOut : local;
    if (const int failed = receive(limit, reply))
        return failed;
    return judge(expected, reply, refused, note);
}

std::string Session::queuedAs() const
{
    return message_.spoolName.empty() ? std::string() : " (queued as " + message_.spoolName + ")";
}

std::string Session::refusalNote(std::string_view role, std::string_view address) const
{
    std::string note = " (" + std::string(role) + " <" + std::string(address) + ">";
    if (!message_.spoolName.empty())
        note += ", queued as " + message_.spoolName;
    return note + ")";
}

// Gives the same result as a lost reply, but is reported at level 0, where the failures use 2.
int Session::stopped()
{
    report(0, "Send stopped");
    return kSmtpNoReply;
}

} // namespace smtp

using std::chrono::milliseconds;

// "30" sets each limit to 30 seconds. Anything not wholly a positive number that fits, such as
// "30s", " 30", "0" or "-5", keeps the defaults.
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
    // Capped before multiplying, as a huge number of seconds would overflow when turned into
    // milliseconds.
    return uniform(milliseconds(std::min(seconds, smtp::kMaxTimeoutSeconds) * 1000));
}

SmtpTimeouts SmtpTimeouts::uniform(milliseconds limit)
{
    SmtpTimeouts timeouts;
    timeouts.connect = timeouts.greeting = timeouts.mailFrom = timeouts.rcptTo = limit;
    timeouts.dataInit = timeouts.dataBlock = timeouts.dataEnd = limit;
    return timeouts;
}

// Returns when the session is over. The Session only refers to its arguments, so they must stay
// alive and unchanged during the call.
int sendMessage(const SmtpMessage &message, StatusSink &status, const SmtpTimeouts &timeouts,
                const std::atomic<bool> *stop)
{
    smtp::Session session(message, status, timeouts, stop);
    return session.run();
}

// Builds the data as run() sends it after the 354 reply when no seven-bit encoding is needed: "Hi"
// gives "Hi\r\n.\r\n".
std::string smtpDataBytes(std::string_view message)
{
    std::string out = smtp::stuffedData(message);
    out += ".\r\n";
    return out;
}

// Tries the machine's own name, then the sender's domain. The first must contain a dot, so a bare
// "myhost" is passed over. The last "@" counts, since a quoted local part may hold one too.
std::string smtpHelloName(std::string_view canonicalName, std::string_view envelopeSender)
{
    if (canonicalName.find('.') != std::string_view::npos && smtp::isHostName(canonicalName))
        return std::string(canonicalName);
    const std::size_t at = envelopeSender.rfind('@');
    if (at != std::string_view::npos && smtp::isHostName(envelopeSender.substr(at + 1)))
        return std::string(envelopeSender.substr(at + 1));
    return "localhost";
}

// " 587 " gives 587; a blank setting, "+25", "25a", "0" and "65536" give nullopt.
std::optional<int> smtpPortSetting(std::string_view setting)
{
    while (!setting.empty() && (setting.front() == ' ' || setting.front() == '\t'))
        setting.remove_prefix(1);
    while (!setting.empty() && (setting.back() == ' ' || setting.back() == '\t'))
        setting.remove_suffix(1);
    if (setting.empty() || !std::all_of(setting.begin(), setting.end(), smtp::isDigit))
        return std::nullopt;
    int port = 0;
    const auto [end, ec] = std::from_chars(setting.data(), setting.data() + setting.size(), port);
    // Only digits are left by now, so an error here means a number too large for int.
    if (ec != std::errc() || end != setting.data() + setting.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace qm
