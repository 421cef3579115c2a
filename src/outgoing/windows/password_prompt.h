// The window side of the SMTP password: the password dialog and the run's
// store of passwords, over the system keyring.
//
// smtpPasswords().obtain() gives the password of a login in this order:
// the one already given in this run (kept in memory only); the keyring's;
// else it asks once in the password dialog (the text masked) and keeps the
// answer in memory for the run, and in the keyring too when the keyring is
// available and "Keep in the system keyring" stays ticked. The password is
// never written to the profile, a log or a status text.
//
// Window thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/password_source.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qm {

class Keyring;

// "Password for USER at SERVER": a masked field, "Keep in the system
// keyring" (shown only when there is one), Ok (only with a password typed)
// and Cancel.
class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    PasswordDialog(const QString &server, const QString &user, bool keyringAvailable, QWidget *parent = nullptr);
    ~PasswordDialog() override;

    QLineEdit *passwordField() const { return field_; }
    QCheckBox *keepBox() const { return keep_; }
    QPushButton *okButton() const { return ok_; }

    // The typed password as UTF-8; the field is emptied.
    std::string takePassword();
    bool keepInKeyring() const;

private:
    QLineEdit *field_ = nullptr;
    QCheckBox *keep_ = nullptr;
    QPushButton *ok_ = nullptr;
};

class SmtpPasswords {
public:
    // What the dialog answered: the password (nullopt when cancelled) and
    // whether to keep it in the keyring.
    struct Answer {
        std::optional<std::string> password;
        bool keep = false;
    };
    using Ask = std::function<Answer(const std::string &server, const std::string &user, bool keyringAvailable,
                                     QWidget *parent)>;

    // `ask` empty: the PasswordDialog, modal.
    explicit SmtpPasswords(Keyring &keyring, Ask ask = {});
    ~SmtpPasswords();

    // The password of `user` at `server`; nullopt when the dialog was
    // cancelled or left empty.
    std::optional<std::string> obtain(const std::string &server, const std::string &user, QWidget *parent);

private:
    Keyring &keyring_;
    Ask ask_;
    std::map<std::string, std::unique_ptr<SecretText>> given_; // by "USER@SERVER"
};

// The program's store, over the system keyring.
SmtpPasswords &smtpPasswords();

} // namespace qm
