// Questions that record each box and answer confirmations with a set reply.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/questions.h"

namespace qm::test {

class RecordingQuestions : public Questions {
public:
    struct Box {
        std::string title;
        std::string text;
    };

    void inform(std::string_view title, std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back({std::string(title), std::string(text)});
    }
    bool confirm(std::string_view title, std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back({std::string(title), std::string(text)});
        return reply;
    }

    std::vector<Box> boxes() const
    {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

    bool reply = true;

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};

} // namespace qm::test
