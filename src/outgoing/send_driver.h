// The send driver: one send run over the outbox.
//
// A run takes the spool files of the outbox one at a time, in the order of
// their names' bytes (queuedSpoolNames), so two runs over the same folder
// go the same way on every system; only one spool file is in memory at a
// time. For each file that can be read:
//
//   1. the copy address ("sendCopyButton" on and "sendCopyToEF" not empty)
//      is added to the recipients; the message text does not name it;
//   2. save copy ("saveCopyButton" on, "saveCopyInEF" not empty): the
//      message bytes replace <saveCopyInEF>[/]<NAME>.msg;
//   3. append copy ("appendCopyButton" on): CR LF CR LF and the message
//      bytes are appended to "appendCopyInEF";
//   4. SMTP ("SMTPButton" on): one session with the spool file's server,
//      the "portStr" setting as port, the recipients, envelope sender,
//      subject and message, the spool file's name (which the session's
//      refusals of the envelope name), and the "smtpSecurity",
//      "smtpUseLogin", "smtpUser" and "smtpCaFile" settings with the
//      options' passwords;
//   5. external program ("externalProgButton" on): the message in a
//      temporary file, the command line (external_program.h) run once per
//      recipient, the temporary file removed;
//   6. the spool file is removed when a delivery succeeded: the SMTP
//      session returned kSmtpSent, or the external program was called for
//      every recipient (at least one) and every call returned 0. Anything
//      else stays queued for the next run. The copies are made again then.
//
// Reports, through the given sink, exactly these texts (level):
//   "Error reading message file: <outbox>/<NAME>" (1)   the file stays, the run goes on
//   "Unable to save file in <path>.  Error # <errno>" (1)
//   "Unable to append file to <file>.  Error # <errno>" (1)
//   "TCP/IP is not installed." (1)                     SMTP result kSmtpNoStack, which
//                                                       the session does not report
//   "Error deleting file" (1)                          a delivered spool file could not be removed
//   "Unable to create temp file.  Error # <errno>" (1) the run ends here
//   "Sending file #<n>" (0)                            before the nth call for one spool file
//   "Error calling external program, err # <status>" (2)
// and whatever the SMTP session reports (smtp_session.h), its refused
// envelope senders and recipients with "queued as NAME.spl". An empty
// outbox reports nothing.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "base/password_source.h"
#include "base/settings_values.h"
#include "base/status.h"
#include "outgoing/smtp_session.h"

namespace qm {

struct SendRunOptions {
    std::string outboxFolder; // with or without a trailing "/"
    SmtpTimeouts timeouts = SmtpTimeouts::fromEnvironment();
    // When set (from any thread): no further spool file and no further
    // external-program call is started, and an SMTP session ends at its next
    // wait. A running external program is waited for, not cut off halfway
    // through a delivery.
    const std::atomic<bool> *stop = nullptr;
    // Where the external program's temporary files are made; empty: $TMPDIR,
    // else /tmp when that is unset or empty.
    std::string tempFolder;
    // Asked for the SMTP password when a session reaches its login
    // ("smtpUseLogin" on); none: the login fails and the message stays.
    PasswordSource *passwords = nullptr;
};

struct SendRunResult {
    bool ran = false;  // false: another run was in progress, nothing was done
    int delivered = 0; // spool files delivered in this run
    int kept = 0;      // spool files still queued after the run (countQueued)
};

// Delivers one message by SMTP; sendMessage in the program.
using SmtpDelivery =
    std::function<int(const SmtpMessage &, StatusSink &, const SmtpTimeouts &, const std::atomic<bool> *)>;

// One send run. The settings must have passed checkQueueSettings (the caller
// shows its message box first). Sets sendInProgress() for the run
// (compare-exchange: returns {ran = false} at once when it is already set)
// and clears it at the end. Runs on the calling thread; `status` is called
// from it only.
SendRunResult sendQueued(const SettingsValues &settings, StatusSink &status, const SendRunOptions &options);

// The same with another SMTP delivery in place of sendMessage.
SendRunResult sendQueued(const SettingsValues &settings, StatusSink &status, const SendRunOptions &options,
                         const SmtpDelivery &smtp);

} // namespace qm
