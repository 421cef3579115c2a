/*
 * Works through the outbox once: each queued spool file is read, copied where the settings ask for
 * it, offered to SMTP and to an external command, and deleted once either route has delivered it.
 * The shared in-progress flag is claimed before anything else and released by a destructor, so a
 * second caller gets an empty result and no parallel run. Trouble is reported through the status
 * sink and the loop goes on with the next file; a stop request or a temporary file that cannot be
 * made ends it early.
 */
#include "outgoing/send_driver.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "base/busy_flags.h"
#include "outgoing/addresses.h"
#include "outgoing/external_program.h"
#include "outgoing/outbox.h"
#include "outgoing/spool_file.h"
#include "store/saved_mail.h"

namespace qm {

namespace {

// Clears the sending flag when the run ends, whichever way.
struct SendingFlag {
    // Must only exist in the run that won the flag; in a caller that was turned away it would
    // clear the flag of the run still going.
    ~SendingFlag() { sendInProgress().store(false); }
};

bool stopped(const SendRunOptions &options)
{
    return options.stop != nullptr && options.stop->load();
}

std::string withSlash(std::string folder)
{
    // The empty test comes first because back() on an empty string is undefined. "/q" becomes
    // "/q/" and "/q/" is kept, so a spool name can be appended directly.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// errno after a failed call of saved_mail.h, with a stand-in when the call
// refused without one (a folder given as the file: EISDIR).
int failureNumber(int saved, FileWrite result)
{
    // Both callers set errno to 0 before the file call, so a nonzero value here dates from that
    // call.
    if (saved != 0)
        return saved;
    return result == FileWrite::CannotOpen ? EISDIR : EIO;
}

// <folder>[/]<NAME>.msg for the spool file `name` ("NAME.spl").
std::string savedCopyPath(const std::string &folder, const std::string &name)
{
    std::string path = folder;
    if (!path.ends_with('/') && !path.ends_with('\\'))
        path += '/';
    // Cuts the last four characters: "A1.spl" gives "A1" and then "A1.msg". The name must be at
    // least four characters long.
    path += std::string_view(name).substr(0, name.size() - 4);
    path += ".msg";
    return path;
}

// A failure is reported but not returned, so a copy that cannot be written does not hold up
// delivery.
void saveCopy(const std::string &path, const std::string &message, StatusSink &status)
{
    // Cleared so that an error left by earlier work is not reported as this call's.
    errno = 0;
    const FileWrite result = replaceFile(path, message);
    if (result == FileWrite::Written)
        return;
    const int error = failureNumber(errno, result);
    status.report(1, "Unable to save file in " + path + ".  Error # " + std::to_string(error));
}

void appendCopy(const std::string &file, const std::string &message, StatusSink &status)
{
    // One write of separator and message, so that a failed append is cut
    // back whole.
    std::string bytes = "\r\n\r\n";
    bytes += message;
    errno = 0;
    const FileWrite result = appendFile(file, bytes, false);
    if (result == FileWrite::Written)
        return;
    const int error = failureNumber(errno, result);
    status.report(1, "Unable to append file to " + file + ".  Error # " + std::to_string(error));
}

enum class External {
    Delivered,   // a call for every recipient, each returned 0
    NotDelivered,
    NoTempFile,  // reported; the run ends
};

// All recipients share one temporary file. A call that fails does not end the loop, so later
// recipients still get theirs, but the external program then no longer counts as having delivered
// the message.
External deliverExternally(const SettingsValues &settings, const SpoolFile &spool, const SendRunOptions &options,
                           StatusSink &status)
{
    // Has to stay alive until the loop is over, as each command line names its path.
    const TemporaryMessageFile file(options.tempFolder, spool.message);
    if (!file.made()) {
        status.report(1, "Unable to create temp file.  Error # " + std::to_string(file.error()));
        return External::NoTempFile;
    }
    std::size_t calls = 0;
    bool failed = false;
    for (const std::string &recipient : spool.recipients) {
        if (stopped(options))
            break;
        ++calls;
        status.report(0, "Sending file #" + std::to_string(calls));
        const int result =
            runShellCommand(externalCommandLine(settings.externalProg, file.path(), recipient, spool.subject));
        if (result != 0) {
            failed = true;
            status.report(2, "Error calling external program, err # " + std::to_string(result));
        }
    }
    // With three recipients and a stop after two good calls, 2 == 3 is false and the result is
    // NotDelivered. The calls > 0 test keeps an empty recipient list from passing as 0 == 0.
    const bool all = calls > 0 && calls == spool.recipients.size() && !failed;
    return all ? External::Delivered : External::NotDelivered;
}

} // namespace

SendRunResult sendQueued(const SettingsValues &settings, StatusSink &status, const SendRunOptions &options)
{
    return sendQueued(settings, status, options,
                      [](const SmtpMessage &message, StatusSink &sink, const SmtpTimeouts &timeouts,
                         const std::atomic<bool> *stop) { return sendMessage(message, sink, timeouts, stop); });
}

SendRunResult sendQueued(const SettingsValues &settings, StatusSink &status, const SendRunOptions &options,
                         const SmtpDelivery &smtp)
{
    bool idle = false;
    // Test and set are one step, so of two threads arriving together only one goes on.
    if (!sendInProgress().compare_exchange_strong(idle, true))
        return {};
    const SendingFlag clearAtEnd;

    SendRunResult result;
    result.ran = true;
    const std::string outbox = withSlash(options.outboxFolder);
    int smtpNumber = 0;
    // The copy addresses are read as typed ones are; when one is not valid,
    // no copy is sent and the first message says why.
    AddressList copyTo;
    if (settings.sendCopyButton && !settings.sendCopyToEF.empty())
        copyTo = parseAddressList(settings.sendCopyToEF);
    // A list with one fault is dropped whole, its valid addresses included; the fault itself is
    // kept for the report in the loop.
    if (copyTo.fault != AddressFault::None)
        copyTo.addresses.clear();
    bool copyFaultReported = false;
    for (const std::string &name : queuedSpoolNames(outbox)) {
        if (stopped(options))
            break;
        SpoolFile spool;
        if (readSpoolFile(outbox, name, spool) != SpoolRead::Read) {
            status.report(1, "Error reading message file: " + outbox + name);
            continue;
        }
        // Changes only the record in memory, not the file. Both routes see the added recipients,
        // so the external program's calls for them must succeed too before it counts as having
        // delivered.
        for (const MailAddress &copy : copyTo.addresses)
            spool.recipients.push_back(copy.address);
        // The exchange runs only when there is a fault and yields false the first time, so the
        // report comes once per run, with the first spool file that could be read.
        if (copyTo.fault != AddressFault::None && !std::exchange(copyFaultReported, true))
            status.report(1, "The copy address \"" + copyTo.faulty + "\" is not valid: " +
                                 std::string(addressFaultReason(copyTo.fault)) + ".  No copy is sent.");
        if (settings.saveCopyButton && !settings.saveCopyInEF.empty())
            saveCopy(savedCopyPath(settings.saveCopyInEF, name), spool.message, status);
        if (settings.appendCopyButton)
            appendCopy(settings.appendCopyInEF, spool.message, status);

        bool delivered = false;
        if (settings.smtpButton) {
            SmtpMessage message;
            message.number = ++smtpNumber;
            message.server = spool.server;
            message.port = settings.portStr;
            message.recipients = spool.recipients;
            message.envelopeSender = spool.envelopeSender;
            message.subject = spool.subject;
            message.data = std::move(spool.message);
            message.spoolName = name;
            message.security = settings.smtpSecurity;
            message.useLogin = settings.smtpUseLogin;
            message.user = settings.smtpUser;
            message.caFile = settings.smtpCaFile;
            message.passwords = options.passwords;
            const int sent = smtp(message, status, options.timeouts, options.stop);
            if (sent == kSmtpSent)
                delivered = true;
            else if (sent == kSmtpNoStack)
                status.report(1, "TCP/IP is not installed.");
            // The text was moved into the SMTP message to spare a copy; it has to come back
            // because the external program's temporary file is written from spool.message.
            spool.message = std::move(message.data);
        }
        bool endRun = false;
        // Not an alternative to SMTP: with both buttons on, both routes run, and success of either
        // is enough to remove the spool file.
        if (settings.externalProgButton) {
            const External outcome = deliverExternally(settings, spool, options, status);
            endRun = outcome == External::NoTempFile;
            delivered = delivered || outcome == External::Delivered;
        }
        if (delivered) {
            ++result.delivered;
            // Comes before the endRun test, so a message that SMTP delivered is removed even when
            // the missing temporary file ends the run; otherwise the next run would send it again.
            if (::unlink((outbox + name).c_str()) != 0)
                status.report(1, "Error deleting file");
        }
        if (endRun)
            break;
    }
    result.kept = countQueued(outbox);
    return result;
}

} // namespace qm
