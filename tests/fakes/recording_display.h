// A status display that records what it was asked to show.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/status_display.h"

namespace qm::test {

class RecordingDisplay : public StatusDisplay {
public:
    void showStatusText(std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        texts.emplace_back(text);
    }
    void showErrorIndicator(int bitmapId) override
    {
        std::lock_guard lock(mutex_);
        indicators.push_back(bitmapId);
    }

    std::vector<std::string> texts;
    std::vector<int> indicators;

private:
    std::mutex mutex_;
};

} // namespace qm::test
