// Questions that record each box and answer confirmations with a set reply.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/questions.h"

namespace qm::test {

// Stands in for the user: each question is stored as a box and answered at once from values the
// test has set. confirm() gives the same reply every time, while ask() uses up its queue from the
// front.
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

    // Answers in turn; Cancel once they run out.
    Answer ask(std::string_view title, std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back({std::string(title), std::string(text)});
        if (answers.empty())
            return Answer::Cancel;
        const Answer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<Box> boxes() const
    {
        // The lock covers the copying, so a test can look at the boxes while another thread is
        // still asking.
        std::lock_guard lock(mutex_);
        return boxes_;
    }

    bool reply = true;
    // Fill this before questions can arrive, as direct access does not take the lock.
    std::vector<Answer> answers;

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};

} // namespace qm::test
