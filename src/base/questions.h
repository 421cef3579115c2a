// Message boxes the logic asks the windows to show.
#pragma once

#include <string_view>

namespace qm {

// The answer to a Yes/No/Cancel box.
enum class Answer { Yes, No, Cancel };

class Questions {
public:
    virtual ~Questions() = default;

    // A box with one OK button. Callers on a worker thread must not hold a
    // lock that the window thread may wait for: an implementation may
    // return before the box is answered.
    virtual void inform(std::string_view title, std::string_view text) = 0;
    // A Yes/No box; true for Yes. Window thread only.
    virtual bool confirm(std::string_view title, std::string_view text) = 0;
    // A Yes/No/Cancel box; Escape and the close box answer Cancel. Window
    // thread only.
    virtual Answer ask(std::string_view title, std::string_view text) = 0;
};

} // namespace qm
