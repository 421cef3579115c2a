// A load host that records each call in order, as one word per call
// ("starting", "clearPanes", "forget", "status", "fill", "warning",
// "finished"); the warnings' texts and the fill levels are kept too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/load_host.h"

namespace qm::test {

class RecordingLoadHost : public LoadHost {
public:
    void loadStarting() override { record("starting"); }
    void clearPanes() override { record("clearPanes"); }
    void forgetCurrentMessage() override { record("forget"); }
    void refreshStatusTexts() override { record("status"); }
    void fillTree(TreeOpenLevel level) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("fill");
        levels_.push_back(level);
    }
    void showWarning(std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("warning");
        warnings_.emplace_back(text);
    }
    void loadFinished() override { record("finished"); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> warnings() const
    {
        std::lock_guard lock(mutex_);
        return warnings_;
    }
    std::vector<TreeOpenLevel> levels() const
    {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    void record(const char *call)
    {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> warnings_;
    std::vector<TreeOpenLevel> levels_;
};

} // namespace qm::test
