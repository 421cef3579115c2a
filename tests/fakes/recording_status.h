// A status sink that records every report, installed for its lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"

namespace qm::test {

class RecordingStatus : public StatusSink {
public:
    struct Report {
        int level;
        std::string text;
        bool operator==(const Report &) const = default;
    };

    RecordingStatus() : previous_(installedStatusSink()) { installStatusSink(this); }
    ~RecordingStatus() override { installStatusSink(previous_); }

    void report(int level, std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        reports_.push_back({level, std::string(text)});
    }
    std::vector<Report> reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // The reports of level 1 and above, in order.
    std::vector<Report> errors() const
    {
        std::vector<Report> out;
        for (const Report &r : reports())
            if (r.level > 0)
                out.push_back(r);
        return out;
    }

private:
    StatusSink *previous_;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

} // namespace qm::test
