/*
 * Supplies SMTP passwords, asking the user only when neither this run's map nor the keyring has
 * one. A lookup goes through the map, the keyring and then the ask_ callback, which by default
 * runs the modal dialog; a password found at a later stage is put into the map, so the next lookup
 * ends there. The dialog hands its password over once, emptying its field as it does.
 */
#include "outgoing/windows/password_prompt.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "outgoing/keyring/system_keyring.h"

namespace qm {

PasswordDialog::PasswordDialog(const QString &server, const QString &user, bool keyringAvailable, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SMTP Password"));
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("smtpPassword"));
    field_->setEchoMode(QLineEdit::Password);
    // No completion, no history, no copying out of the field.
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    keep_ = new QCheckBox(QStringLiteral("Keep in the system keyring"));
    keep_->setObjectName(QStringLiteral("keepInKeyring"));
    keep_->setChecked(keyringAvailable);
    // Without a keyring the box is hidden, unticked and disabled, and keepInKeyring then answers
    // false.
    keep_->setVisible(keyringAvailable);
    keep_->setEnabled(keyringAvailable);
    ok_ = new QPushButton(QStringLiteral("&Ok"));
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    // textChanged fires only on a change, so the empty field's state has to be set here.
    ok_->setEnabled(false);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) { ok_->setEnabled(!text.isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    // Passing both values in one arg call substitutes them in a single pass, so a "%2" inside the
    // user name stays literal.
    form->addRow(new QLabel(QStringLiteral("Password for %1 at %2:").arg(user, server)));
    form->addRow(field_);
    form->addRow(keep_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    // Installing the layout on the dialog makes it the parent, and so the owner, of the widgets
    // created above without one.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

PasswordDialog::~PasswordDialog()
{
    // The field still exists here: child widgets are deleted later, by the base class destructor.
    field_->clear();
}

std::string PasswordDialog::takePassword()
{
    QByteArray bytes = field_->text().toUtf8();
    // The copy must be made before fill overwrites the UTF-8 buffer. A second call returns an
    // empty string, as the field is cleared below.
    std::string password(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    field_->clear();
    return password;
}

bool PasswordDialog::keepInKeyring() const
{
    return keep_->isEnabled() && keep_->isChecked();
}

SmtpPasswords::SmtpPasswords(Keyring &keyring, Ask ask) : keyring_(keyring), ask_(std::move(ask))
{
    if (!ask_) {
        ask_ = [](const std::string &server, const std::string &user, bool keyringAvailable, QWidget *parent) {
            PasswordDialog dialog(QString::fromStdString(server), QString::fromStdString(user), keyringAvailable,
                                  parent);
            Answer answer;
            // On Cancel the answer keeps its defaults, no password and keep false, which obtain
            // turns into nullopt.
            if (dialog.exec() == QDialog::Accepted) {
                answer.keep = dialog.keepInKeyring();
                answer.password = dialog.takePassword();
            }
            return answer;
        };
    }
}

SmtpPasswords::~SmtpPasswords() = default;

std::optional<std::string> SmtpPasswords::obtain(const std::string &server, const std::string &user,
                                                 QWidget *parent)
{
    const std::string key = user + "@" + server;
    if (const auto found = given_.find(key); found != given_.end())
        return found->second->text();

    auto kept = std::make_unique<SecretText>();
    // An empty password in the keyring counts as none, so the user is asked.
    if (keyring_.read(server, user, &kept->edit()) == KeyringStatus::Found && !kept->text().empty()) {
        // Copied out first, because kept is null once it has moved into the map.
        std::optional<std::string> password = kept->text();
        given_[key] = std::move(kept);
        return password;
    }
    // Clears whatever an unsuccessful read may have left in the buffer before the dialog opens.
    wipeSecret(kept->edit());

    const bool keyringAvailable = keyring_.available();
    Answer answer = ask_(server, user, keyringAvailable, parent);
    // Nothing is stored on this path, so the next call for the same login asks again.
    if (!answer.password || answer.password->empty())
        return std::nullopt;
    if (answer.keep && keyringAvailable)
        keyring_.write(server, user, *answer.password);
    given_[key] = std::make_unique<SecretText>(*answer.password);
    return answer.password;
}

SmtpPasswords &smtpPasswords()
{
    // Declared before passwords, which holds a reference to it; statics are destroyed in reverse
    // order, so the keyring outlives its user.
    static SystemKeyring keyring;
    static SmtpPasswords passwords(keyring);
    return passwords;
}

} // namespace qm
