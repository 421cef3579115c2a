/*
 * Starts sending on a worker thread and opens the windows for the queue and the error log.
 * sendQueued() does all its checks and asks for the password on the window thread, then stores a
 * SendRun in the window. When the worker finishes, it posts runEnded() back, which drops that run;
 * until then a set sendRun_ blocks any further send.
 */
#include "browser/send_commands.h"

#include "base/busy_flags.h"
#include "base/password_source.h"
#include "base/status.h"
#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/outbox.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/send_driver.h"
#include "outgoing/windows/error_log_window.h"
#include "outgoing/windows/password_prompt.h"
#include "outgoing/windows/queue_window.h"
#include "tools/settings.h"

namespace qm {

namespace {

// The run's reports go wherever reportStatus sends them at the time.
class ForwardingStatus final : public StatusSink {
public:
    void report(int level, std::string_view text) override { reportStatus(level, text); }
};

} // namespace

SendRun::SendRun(SettingsValues settings, std::string outboxFolder, std::function<void()> ended,
                 std::shared_ptr<PasswordSource> passwords)
{
    // The lambda owns everything the run needs. Its shared_ptr keeps the password source alive for
    // as long as options holds the raw pointer. stop_ is already initialised here, since members
    // are set up before the constructor's body runs.
    thread_ = std::thread([this, settings = std::move(settings), folder = std::move(outboxFolder),
                           ended = std::move(ended), passwords = std::move(passwords)] {
        ForwardingStatus status;
        SendRunOptions options;
        options.outboxFolder = folder;
        options.stop = &stop_;
        options.passwords = passwords.get();
        sendQueued(settings, status, options);
        ended();
    });
}

SendRun::~SendRun() { stop(); }

void SendRun::stop()
{
    // The flag must be set before the join, or the wait would last until the queue was done. The
    // joinable() test lets stop() be called again, as the destructor does after an explicit stop.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

bool SendCommands::owns(int id)
{
    return id == id::CmdSendQueued || id == id::CmdViewQueue || id == id::CmdViewErrorLog;
}

bool SendCommands::run(int id)
{
    switch (id) {
    case id::CmdSendQueued:
        sendQueued();
        return true;
    case id::CmdViewQueue:
        viewQueue();
        return true;
    case id::CmdViewErrorLog:
        viewErrorLog();
        return true;
    default:
        return false;
    }
}

void SendCommands::sendQueued()
{
    MainWindow &w = window_;
    // One run at a time: a second request while one is active (or from
    // another part of the program) does nothing.
    if (w.sendRun_ || sendInProgress())
        return;
    const SettingsValues settings = w.services_.settings->values();
    if (const QueueProblem problem = checkQueueSettings(settings); problem != QueueProblem::None) {
        w.questions_->inform(MainWindow::kTitle, queueProblemText(problem));
        return;
    }
    std::shared_ptr<PasswordSource> passwords;
    const bool login = settings.smtpButton && settings.smtpUseLogin && settings.smtpSecurity != SmtpSecurityNone;
    // The password is asked for only when a message is waiting, so an empty queue never brings up
    // the prompt.
    if (login && countQueued(w.services_.outboxFolder) > 0) {
        std::optional<std::string> password = smtpPasswords().obtain(settings.serverStr, settings.smtpUser, &w);
        if (!password) {
            reportStatus(1, "No SMTP password given: the queued messages were not sent");
            return;
        }
        passwords = std::make_shared<OnePassword>(settings.serverStr, settings.smtpUser, *password);
        // Wipes this function's own copy once the password source has been built from it.
        wipeSecret(*password);
    }
    // The ended callback runs on the worker, so it only posts. Dropping the run there would make
    // the thread join itself.
    w.sendRun_ = std::make_unique<SendRun>(
        settings, w.services_.outboxFolder, [&w] { w.postToWindow([&w] { SendCommands(w).runEnded(); }); },
        std::move(passwords));
}

void SendCommands::runEnded()
{
    MainWindow &w = window_;
    // A posted call can arrive after the run was dropped or while the window is leaving; both are
    // ignored.
    if (!w.sendRun_ || w.leaving_)
        return;
    w.sendRun_.reset();
    w.showQueueCount();
}

void SendCommands::viewQueue()
{
    auto *queue = new QueueWindow(window_, &window_);
    if (window_.questions_ != &window_)
        queue->setQuestions(window_.questions_);
    queue->show();
}

void SendCommands::viewErrorLog()
{
    auto *log = new ErrorLogWindow(window_, &window_);
    log->show();
}

} // namespace qm
