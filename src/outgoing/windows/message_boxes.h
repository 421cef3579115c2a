// Questions shown as message boxes owned by a window, every box titled as
// the caller says.
#pragma once

#include "base/questions.h"

class QWidget;

namespace qm {

class MessageBoxes : public Questions {
public:
    explicit MessageBoxes(QWidget *owner) : owner_(owner) {}

    void inform(std::string_view title, std::string_view text) override;
    bool confirm(std::string_view title, std::string_view text) override;
    Answer ask(std::string_view title, std::string_view text) override;

private:
    QWidget *owner_;
};

} // namespace qm
