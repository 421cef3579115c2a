/*
 * Builds a queued mail from what the user entered and reads its recipients back out of the result.
 * messageRecord writes the headers and body as one string, spoolFileFor puts that string beside
 * the envelope data, and typedRecipients later parses the To header of the same string. These
 * three must stay in step on the order of the recipients and on how the To header is folded. Text
 * from settings and fields goes through oneLine before it enters a header, so a value cannot begin
 * a header line of its own.
 */
#include "outgoing/outgoing_message.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "outgoing/encoded_words.h"
#include "outgoing/transfer_encoding.h"
#include "store/ascii_text.h"
#include "store/readable_text.h"

#ifndef QUILLMERE_VERSION
#define QUILLMERE_VERSION "1.05"
#endif

namespace qm {
namespace {

// The longest line a mail body may carry, without its CR LF.
constexpr std::size_t kMaxBodyLine = 998;

// English names as mail dates spell them.
constexpr std::array<const char *, 7> kDayAbbreviations = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// True when the body cannot travel as it is: a line over kMaxBodyLine bytes,
// a NUL, or a CR or LF that is not part of a CR LF.
bool needsQuotedPrintable(std::string_view body)
{
    // Counts bytes since the last CR LF; 998 pass and the 999th gives true, on a last line without
    // a line end as well.
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            lineLength = 0;
            ++i;
            continue;
        }
        if (c == '\0' || c == '\r' || c == '\n' || ++lineLength > kMaxBodyLine)
            return true;
    }
    return false;
}

// The display name of From and Reply-To: quoted, with quotes and
// backslashes escaped; encoded words (which must not be quoted) when it
// holds bytes above 0x7F.
std::string displayName(std::string_view name)
{
    const std::string single = oneLine(name);
    return hasEightBit(single) ? encodedWords(single) : quotedString(single);
}

// "<id>" from an identifier with or without brackets and blanks; empty when
// nothing is left.
std::string bracketedId(std::string_view id)
{
    const std::string single = oneLine(id);
    std::string_view rest = single;
    // Each pass trims blanks and takes at most one bracket from each end, until a pass changes
    // nothing: "< <a@b> >" becomes " <a@b> ", then "a@b". Each change shortens the view, so the
    // loop ends.
    for (;;) {
        const std::string_view before = rest;
        rest = ascii::trimBoth(rest);
        if (!rest.empty() && rest.front() == '<')
            rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == '>')
            rest.remove_suffix(1);
        if (rest == before)
            break;
    }
    if (rest.empty())
        return {};
    return "<" + std::string(rest) + ">";
}

// "Tue, 5 Dec 2026 09:05:07 +0100".
std::string internetDate(const std::tm &local)
{
    const long offset = local.tm_gmtoff;
    long minutes = (offset < 0 ? -offset : offset) / 60;
    // Hours and minutes get two digits each: an offset of -12600 seconds gives 210 minutes and
    // "-0330", and anything over 5999 minutes is held at 9959.
    if (minutes > 99 * 60 + 59)
        minutes = 99 * 60 + 59;
    char text[64];
    // The double remainder keeps the index inside the table for any tm_wday or tm_mon, negative
    // ones too: -1 % 7 is -1, and (-1 + 7) % 7 is 6.
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  kDayAbbreviations[static_cast<std::size_t>(((local.tm_wday % 7) + 7) % 7)], local.tm_mday,
                  kMonthAbbreviations[static_cast<std::size_t>(((local.tm_mon % 12) + 12) % 12)],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

// The host part of `address`, when it is a plain host name.
std::string hostOf(std::string_view address)
{
    // Works with or without a name in front: only a closing bracket is taken off, and the last "@"
    // starts the host.
    std::string_view rest = ascii::trimBoth(address);
    if (!rest.empty() && rest.back() == '>')
        rest.remove_suffix(1);
    const std::size_t at = rest.rfind('@');
    if (at == std::string_view::npos)
        return {};
    const std::string_view host = rest.substr(at + 1);
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
        return {};
    // The result goes into a Message-ID, so a bracketed address literal or a host with bytes above
    // 0x7F gives the empty string, and newMessageId falls back to "localhost".
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return {};
    return std::string(host);
}

std::uint64_t randomBits()
{
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No entropy source: the clock's finest count still differs per call.
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
               0x9E3779B97F4A7C15ULL;
    }
}

} // namespace

QueueProblem checkQueueSettings(const SettingsValues &settings)
{
    if (settings.smtpButton && (settings.serverStr.empty() || settings.portStr.empty()))
        return QueueProblem::NoSmtpServer;
    if (settings.externalProgButton && settings.externalProg.empty())
        return QueueProblem::NoExternalProgram;
    if (settings.fromName.empty() || settings.fromEmail.empty())
        return QueueProblem::NoIdentity;
    return QueueProblem::None;
}

std::string_view queueProblemText(QueueProblem problem)
{
    switch (problem) {
    case QueueProblem::None:
        return {};
    case QueueProblem::NoSmtpServer:
        return "You haven't specified an SMTP server yet.";
    case QueueProblem::NoExternalProgram:
        return "You haven't specified an external e-mail program yet.";
    case QueueProblem::NoIdentity:
        return "You haven't specified your identity yet.";
    }
    // Reached only by a value outside the enumeration; with no default label above, a compiler can
    // warn when a new problem lacks its text.
    return {};
}

bool tooManyAddresses(const std::vector<std::string> &listed)
{
    std::size_t sum = 0;
    // Nine addresses of 23 bytes make 9 * 26 = 234 and pass, ten make 260 and do not; a sum of
    // exactly 256 still passes.
    for (const std::string &address : listed)
        sum += address.size() + 3;
    return sum > 256;
}

std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

std::vector<std::string> collectRecipients(std::string_view addressField, const std::vector<std::string> &listed)
{
    std::vector<std::string> recipients;
    const std::string_view typed = ascii::trimBoth(addressField);
    if (!typed.empty())
        recipients.emplace_back(typed);
    recipients.insert(recipients.end(), listed.begin(), listed.end());
    return recipients;
}

std::string newMessageId(std::time_t now, std::string_view fromEmail)
{
    // Shared by the whole process and atomic, so ids made in the same second on different threads
    // still differ; the random part sets separate runs apart.
    static std::atomic<unsigned> sequence{0};
    std::string host = hostOf(oneLine(fromEmail));
    if (host.empty())
        host = "localhost";
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(randomBits()));
    return "<" + std::to_string(static_cast<long long>(now)) + "." + std::to_string(++sequence) + "." + random +
           "@" + host + ">";
}

std::string messageRecord(const OutgoingMessage &message, const SettingsValues &settings, const std::tm &local,
                          std::string_view messageId)
{
    const std::string subject = oneLine(message.subject);
    // Sender and reply-to names are not looked at: displayName turns their 8-bit bytes into
    // encoded words, so they do not decide the charset.
    const bool eightBit = hasEightBit(subject) || hasEightBit(message.body);
    const bool quoted = needsQuotedPrintable(message.body);

    std::string out;
    out += "From: " + displayName(settings.fromName) + " <" + oneLine(settings.fromEmail) + ">\r\n";
    out += "To: ";
    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
        // The CR LF and tab fold the header, so the whole list stays one To value; typedRecipients
        // undoes this fold.
        if (i > 0)
            out += ",\r\n\t";
        const MailAddress &recipient = message.recipients[i];
        out += headerForm({oneLine(recipient.name), oneLine(recipient.address)});
    }
    out += message.recipients.empty() ? "<\r\n" : "\r\n";
    out += "Date: " + internetDate(local) + "\r\n";
    // Without a reply-to address the header is left out: an empty one would
    // send answers nowhere.
    if (const std::string_view replyTo = ascii::trimBoth(settings.replyToEmail); !replyTo.empty())
        out += "Reply-To: " + displayName(settings.replyToName) + " <" + oneLine(replyTo) + ">\r\n";
    out += "Priority: Normal\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += eightBit ? "Content-Type: text/plain; charset=UTF-8\r\n" : "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n";
    if (quoted)
        out += "Content-Transfer-Encoding: quoted-printable\r\n";
    else if (eightBit)
        out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "X-Mailer: Quillmere " QUILLMERE_VERSION "\r\n";
    if (const std::string id = bracketedId(messageId); !id.empty())
        out += "Message-ID: " + id + "\r\n";
    if (const std::string answered = bracketedId(message.answeredMessageId); !answered.empty()) {
        out += "In-Reply-To: " + answered + "\r\n";
        out += "References: " + answered + "\r\n";
    }
    // Stays the last header, since its second CR LF makes the empty line that ends the block;
    // typedRecipients cuts the header there.
    out += "Subject: " + (hasEightBit(subject) ? encodedWords(subject) : subject) + "\r\n\r\n";
    out += quoted ? quotedPrintable(message.body) : message.body;
    return out;
}

SpoolFile spoolFileFor(const OutgoingMessage &message, const SettingsValues &settings, std::string record)
{
    SpoolFile spool;
    spool.server = oneLine(settings.serverStr);
    // Same order as the To header written by messageRecord, which typedRecipients compares entry
    // by entry.
    for (const MailAddress &recipient : message.recipients)
        spool.recipients.push_back(oneLine(recipient.address));
    spool.envelopeSender = oneLine(settings.fromEmail);
    spool.subject = oneLine(message.subject);
    spool.message = std::move(record);
    return spool;
}

std::vector<std::string> typedRecipients(const SpoolFile &spool)
{
    const std::string_view message = spool.message;
    const std::string_view header = message.substr(0, message.find("\r\n\r\n"));
    // The CR LF in front keeps "Reply-To: " from matching; a To header on the very first line has
    // none and is tested apart.
    std::size_t start = header.rfind("To: ", 0) == 0 ? 0 : header.find("\r\nTo: ");
    if (start == std::string_view::npos)
        return spool.recipients;
    start += start == 0 ? 4 : 6;
    // The value with its folds undone: a line end before a blank or a tab.
    std::string value;
    for (std::size_t p = start;;) {
        // The last header line lost its CR LF to the cut above, so the end of the header closes
        // it.
        const std::size_t end = std::min(header.find("\r\n", p), header.size());
        value += header.substr(p, end - p);
        if (end + 2 >= header.size() || (header[end + 2] != ' ' && header[end + 2] != '\t'))
            break;
        p = end + 2;
    }
    const AddressList parsed = parseAddressList(value);
    // From here on it is all or nothing: one failed check gives the envelope's list, never a mix
    // of both.
    if (parsed.fault != AddressFault::None || parsed.addresses.size() != spool.recipients.size())
        return spool.recipients;
    std::vector<std::string> typed;
    for (std::size_t i = 0; i < parsed.addresses.size(); ++i) {
        MailAddress address = parsed.addresses[i];
        if (address.address != spool.recipients[i])
            return spool.recipients;
        // Decoded after parsing, so a comma or quote inside an encoded name cannot split the list.
        if (address.name.find("=?") != std::string::npos)
            address.name = readableHeader(address.name);
        typed.push_back(typedForm(address));
    }
    return typed;
}

} // namespace qm
