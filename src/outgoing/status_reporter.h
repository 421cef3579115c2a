// The one channel through which progress texts and errors reach the user.
//
// Levels: below 0 resets the error indicator; 0 is progress, shown in the
// status message field only; 1 is an error and 2 or more a severe error,
// both appended to the error log "error.lst" in the outbox folder and shown
// by the error indicator. Callable from any thread; it takes no lock: each
// log line is one open, one formatted write and one close.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/status_display.h"

namespace qm {

inline constexpr const char *kOutboxFolderName = "qoutbox.fld";
inline constexpr const char *kErrorLogName = "error.lst";
inline constexpr const char *kCheckErrorLogText = "ERROR:  Check error log";

class StatusReporter final : public StatusSink {
public:
    using Clock = std::function<std::time_t()>;

    // outboxFolder: the outbox folder, with or without a trailing "/";
    // created by the first error report when missing.
    explicit StatusReporter(std::string outboxFolder, StatusDisplay *display = nullptr,
                            Clock clock = {});

    void report(int level, std::string_view text) override;

    // The display may be attached once the main window exists; until then
    // texts reach only the log.
    void setDisplay(StatusDisplay *display) { display_.store(display); }

    // The highest level shown since the last reset.
    int highestLevel() const { return highest_.load(); }
    const std::string &errorLogPath() const { return logPath_; }

    // "MM/DD/YY  HH:MM:SS : text" for the local time `when`.
    static std::string logEntry(std::time_t when, std::string_view text);

private:
    std::string folder_;
    std::string logPath_;
    std::atomic<StatusDisplay *> display_;
    Clock clock_;
    std::atomic<int> highest_{0};
};

} // namespace qm
