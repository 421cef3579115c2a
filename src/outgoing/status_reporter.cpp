/*
 * Sorts each report by its level: a negative one resets the indicator, zero goes to the display
 * only, and a positive one may raise the indicator and is appended to the log. The display pointer
 * and the highest level are atomics, which lets reports from several threads meet without a lock.
 */
#include "outgoing/status_reporter.h"

#include <cstdio>
#include <filesystem>

#include "ids.h"
#include "store/dates.h"

namespace qm {

StatusReporter::StatusReporter(std::string outboxFolder, StatusDisplay *display, Clock clock)
    : folder_(std::move(outboxFolder)), display_(display), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::time(nullptr); };
    logPath_ = folder_;
    if (logPath_.empty() || logPath_.back() != '/')
        logPath_ += '/';
    logPath_ += kErrorLogName;
}

std::string StatusReporter::logEntry(std::time_t when, std::string_view text)
{
    std::tm local {};
    localtime_r(&when, &local);
    const int32_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    std::string entry = formatDate(dateOf(when), 2313);
    entry += "  ";
    entry += formatTime(seconds, 3);
    entry += " : ";
    entry += text;
    return entry;
}

void StatusReporter::report(int level, std::string_view text)
{
    // Loaded once, so the whole report uses the same display even if another one is attached
    // meanwhile.
    StatusDisplay *display = display_.load();

    if (level < 0) {
        // Repeating the same reset level does not draw the indicator again.
        if (highest_.exchange(level) != level && display)
            display->showErrorIndicator(id::BitmapNoError);
        return;
    }

    if (level == 0) {
        if (display)
            display->showStatusText(text);
        return;
    }

    int shown = highest_.load();
    // A failed exchange reloads `shown`; a successful one leaves the old value there. So `shown <
    // level` afterwards means that this call raised the level. With 2 stored, a report of 1 leaves
    // the severe indicator alone but is still logged.
    while (shown < level && !highest_.compare_exchange_weak(shown, level)) {
    }
    if (shown < level && display)
        display->showErrorIndicator(level == 1 ? id::BitmapError : id::BitmapSevereError);

    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string entry = logEntry(clock_(), text);
    // "%d : %s\n", written whole so that a text holding a NUL loses nothing.
    std::string line = std::to_string(level);
    line += " : ";
    line += entry;
    line += '\n';
    if (std::FILE *log = std::fopen(logPath_.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }

    if (display)
        display->showStatusText(kCheckErrorLogText);
}

} // namespace qm
