// The main window's outgoing-mail commands: "Send queued messages" (a send
// run over the outbox on a worker thread of its own), "View queued
// messages" (the queue window) and "View error log" (the error log window,
// also the error button of the status area).
//
// None of them touches the store, so they work while a load, sort or
// clearing runs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/settings_values.h"

namespace qm {

class MainWindow;
class PasswordSource;
struct SendRunResult;

// One send run of the outbox on its own thread. The thread reads only what
// it was given (the settings are a copy) and reports through reportStatus;
// it never touches a widget. `ended` is called on the run's thread once the
// run is over. `passwords` (may be null) gives the SMTP login's password,
// obtained on the window thread before the run.
//
// Owned and used by the window thread; the stop flag is the only state the
// two threads share.
class SendRun {
public:
    SendRun(SettingsValues settings, std::string outboxFolder, std::function<void()> ended,
            std::shared_ptr<PasswordSource> passwords = nullptr);
    // Stops and waits for the thread (see stop).
    ~SendRun();
    SendRun(const SendRun &) = delete;
    SendRun &operator=(const SendRun &) = delete;

    // Asks the run to end and waits for its thread: no further message is
    // started, and a network wait ends at its next check, so this returns
    // within the current step's time-out.
    void stop();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SendCommands {
public:
    explicit SendCommands(MainWindow &window) : window_(window) {}

    // Whether `id` is one of the family's.
    static bool owns(int id);
    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    // Checks the settings (a box names what is missing), then starts a run
    // unless one is active. With the SMTP login on and messages queued, the
    // password is obtained first (password_prompt.h); without one nothing
    // is sent.
    void sendQueued();
    // On the window thread once a run's thread has ended: drops the run and
    // counts the queue again.
    void runEnded();
    void viewQueue();
    void viewErrorLog();

    MainWindow &window_;
};

} // namespace qm
