// reportStatus: the one channel for progress texts and errors, callable from
// every layer and every thread. Levels: below 0 resets the error indicator,
// 0 is progress, 1 an error, 2 or more a severe error. Start-up installs the
// reporter that shows and logs them.
#pragma once

#include <atomic>
#include <cstdio>
#include <string_view>

namespace qm {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void report(int level, std::string_view text) = 0;
};

namespace detail {
inline std::atomic<StatusSink *> g_statusSink{nullptr};
}

inline void installStatusSink(StatusSink *sink) { detail::g_statusSink.store(sink); }
inline StatusSink *installedStatusSink() { return detail::g_statusSink.load(); }

// Reports through the installed sink. Before one is installed, errors go to
// standard error so that they are not lost, and progress is dropped.
inline void reportStatus(int level, std::string_view text)
{
    if (StatusSink *sink = detail::g_statusSink.load()) {
        sink->report(level, text);
        return;
    }
    if (level > 0)
        std::fprintf(stderr, "%d : %.*s\n", level, static_cast<int>(text.size()), text.data());
}

} // namespace qm
