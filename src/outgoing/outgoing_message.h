// The outgoing message as queued by a compose window's Send: the settings
// checks, the recipients, and the message record's exact bytes.
//
// The header block, every line ending in CR LF:
//
//   From: "fromName" <fromEmail>
//   To: <first>,            each recipient in its display form (see
//   \tAnn Lee <second>      headerForm), further ones each on a line of
//                           their own after a tab; with none "To: <"
//   Date: Tue, 15 Dec 2026 09:05:07 +0100
//   Reply-To: "replyToName" <replyToEmail>     (only with a reply-to address)
//   Priority: Normal
//   MIME-Version: 1.0
//   Content-Type: TEXT/PLAIN; charset=US-ASCII       (ASCII subject and body)
//   Content-Type: text/plain; charset=UTF-8          (otherwise)
//   Content-Transfer-Encoding: 8bit | quoted-printable   (see messageRecord)
//   X-Mailer: Quillmere <version>
//   Message-ID: <...>
//   In-Reply-To: <...>      only for an answer whose Message-ID is known
//   References: <...>       likewise
//   Subject: ...
//   (empty line, then the body)
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_values.h"
#include "outgoing/addresses.h"
#include "outgoing/spool_file.h"

namespace qm {

enum class QueueProblem { None, NoSmtpServer, NoExternalProgram, NoIdentity };

// The first of these that holds, in this order: SMTP chosen and no server;
// SMTP chosen and no port; the external program chosen and none named; no
// sender name or no sender address.
QueueProblem checkQueueSettings(const SettingsValues &settings);

// The message box text for `problem`; empty for None.
std::string_view queueProblemText(QueueProblem problem);

inline constexpr std::string_view kTooManyAddresses =
    "There are too many addresses.  Some of them may be lost due to limitations in Internet Mail "
    "Protocols.  Do you wish to continue?";

// True when the listed addresses (not the one still in the entry field) add
// up to more than 256, counting each as its length plus 3.
bool tooManyAddresses(const std::vector<std::string> &listed);

// `text` with every CR, LF and NUL turned into a blank, for a field that
// must stay on one header line.
std::string oneLine(std::string_view text);

// The recipient entries in order: the address entry field's text, stripped
// of surrounding white space, unless it is blank; then every listed entry.
// An entry may hold several addresses (parseAddressEntries).
std::vector<std::string> collectRecipients(std::string_view addressField, const std::vector<std::string> &listed);

struct OutgoingMessage {
    std::vector<MailAddress> recipients; // the To header's display forms, the envelope's bare addresses
    std::string subject;           // as typed
    std::string body;              // lines ending in CR LF, already dot-stuffed and reflowed
    std::string answeredMessageId; // empty when not an answer; brackets and blanks optional
};

// A fresh "<seconds.sequence.random@domain>" for a message queued at `now`.
// The domain is that of `fromEmail`, or "localhost" when it has none that
// is a plain host name.
std::string newMessageId(std::time_t now, std::string_view fromEmail);

// The message record: the header block above, then the body. `local` is the
// queuing time as localtime_r gives it (tm_wday and tm_gmtoff are used).
// `messageId` is written as "<...>" whether or not it carries brackets; an
// empty one leaves the Message-ID line out.
//
// When the subject or the body holds a byte above 0x7F, the charset is
// UTF-8 and the Subject is written as encoded words. The body is sent
// "8bit", or "quoted-printable" when a line is longer than 998 bytes or it
// holds a NUL or a lone CR or LF; an ASCII body that needs quoted-printable
// keeps charset US-ASCII. A sender or reply-to name with such bytes is
// written as encoded words too, without its quotes.
std::string messageRecord(const OutgoingMessage &message, const SettingsValues &settings, const std::tm &local,
                          std::string_view messageId);

// The spool file for `record`: the server, the recipients' bare addresses
// and the envelope sender made single-line; the subject as typed, made
// single-line and not encoded.
SpoolFile spoolFileFor(const OutgoingMessage &message, const SettingsValues &settings, std::string record);

// The recipients of a queued message as the user typed them (typedForm,
// names decoded): from the To header of its message when that header parses
// and names the envelope's addresses in the envelope's order; else the
// envelope's list as it stands (spool files of earlier versions kept the
// typed text there).
std::vector<std::string> typedRecipients(const SpoolFile &spool);

} // namespace qm
