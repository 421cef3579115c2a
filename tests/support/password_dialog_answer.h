// Answers the SMTP password dialog for a window test: while the object
// lives, every visible password dialog gets the password typed and Ok
// pressed. The dialog is modal, so it is answered from the event loop the
// dialog runs, by a timer.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

#include "outgoing/windows/password_prompt.h"

namespace qm::test {

class PasswordDialogAnswer {
public:
    explicit PasswordDialogAnswer(const std::string &password) : password_(QString::fromStdString(password))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<qm::PasswordDialog *>(top);
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                ++asked_;
                dialog->passwordField()->setText(password_);
                dialog->okButton()->click();
            }
        });
        timer_.start(20);
    }
    PasswordDialogAnswer(const PasswordDialogAnswer &) = delete;
    PasswordDialogAnswer &operator=(const PasswordDialogAnswer &) = delete;

    // No dialog is answered after this.
    void stop() { timer_.stop(); }
    // How many dialogs were answered.
    int asked() const { return asked_; }

private:
    QString password_;
    QTimer timer_;
    int asked_ = 0;
};

} // namespace qm::test
