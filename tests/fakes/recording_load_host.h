// A load host that records each call in order, as one word per call
// ("starting", "clearPanes", "forget", "status", "fill", "warning",
// "finished"); the warnings' texts and the fill levels are kept too. The
// progress reports are kept apart from the calls, and `onProgress`, when
// set, runs within each of them (on the loading thread).
#pragma once

#include <cstddef>
#include <functional>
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
    void loadProgress(std::size_t done, std::size_t found, std::string_view path) override
    {
        {
            std::lock_guard lock(mutex_);
            progress_.push_back({done, found, std::string(path)});
        }
        if (onProgress)
            onProgress(done);
    }
    void loadFinished() override { record("finished"); }

    struct Progress {
        std::size_t done;
        std::size_t found;
        std::string path;
        bool operator==(const Progress &) const = default;
    };
    std::vector<Progress> progress() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::function<void(std::size_t done)> onProgress;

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
    std::vector<Progress> progress_;
};

} // namespace qm::test
