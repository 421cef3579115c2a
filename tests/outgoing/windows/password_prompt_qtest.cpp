// The SMTP password on the window side: the masked dialog, the run's store
// over a fake keyring, and the real keyring failing over to the dialog when
// no D-Bus session bus is there.
#include <QtTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "outgoing/keyring/system_keyring.h"
#include "outgoing/windows/password_prompt.h"
#include "support/temp_dir.h"

namespace {

// Mixes a quote, a blank, an apostrophe, Latin-1 letters and a euro sign outside Latin-1, so a
// wrong conversion or quoting on the way shows up in the comparisons.
const std::string kPassword = "Pä\"ss w'ö€";

// Keeps its state in plain members that a test sets beforehand and reads afterwards. write()
// records the password but does not fill stored, so a later read() still finds nothing. That way a
// second obtain() without a new question must have been served from the memory of SmtpPasswords.
class FakeKeyring : public qm::Keyring {
public:
    bool reachable = true;
    std::optional<std::string> stored;
    int reads = 0;
    std::vector<std::string> written;

    bool available() override { return reachable; }
    qm::KeyringStatus read(const std::string &, const std::string &, std::string *password) override
    {
        ++reads;
        // Unreachable comes before not found, so a stored value cannot be seen through a keyring
        // that is down.
        if (!reachable)
            return qm::KeyringStatus::Unavailable;
        if (!stored)
            return qm::KeyringStatus::NotFound;
        *password = *stored;
        return qm::KeyringStatus::Found;
    }
    bool write(const std::string &, const std::string &, const std::string &password) override
    {
        // Recorded even when the write then fails. An empty list therefore proves that no write
        // was tried, not just that none succeeded.
        written.push_back(password);
        return reachable;
    }
};

// A dialog stand-in that answers from a script and counts the questions.
struct ScriptedAsk {
    // Left without a password, it stands for a cancelled dialog.
    qm::SmtpPasswords::Answer answer;
    int asked = 0;
    bool offeredKeyring = false;

    qm::SmtpPasswords::Ask ask()
    {
        // The callback holds a pointer to this object, so the object must stay in place and
        // outlive the SmtpPasswords it is given to. The answer is returned as a copy, which lets a
        // second question get the same reply.
        return [this](const std::string &, const std::string &, bool keyringAvailable, QWidget *) {
            ++asked;
            offeredKeyring = keyringAvailable;
            return answer;
        };
    }
};

} // namespace

// The first two tests look at the dialog alone, the third at SmtpPasswords with both of its
// partners replaced, and the last at the real parts together. Qt Test runs the slots in the order
// declared here, so the last one can change the process environment without touching the others.
class PasswordPromptTest : public QObject {
    Q_OBJECT

private slots:
    void dialogMasksAndNeedsAPassword();
    void dialogHidesTheKeyringChoiceWithoutAKeyring();
    void storeTakesTheKeyringFirstAndAsksOncePerRun_data();
    void storeTakesTheKeyringFirstAndAsksOncePerRun();
    void realKeyringWithoutABusFallsBackToTheDialog();
};

void PasswordPromptTest::dialogMasksAndNeedsAPassword()
{
    qm::PasswordDialog dialog(QStringLiteral("mail.example.org"), QStringLiteral("ann"), true);
    QLineEdit *field = dialog.passwordField();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog.okButton()->isEnabled());
    field->insert(QString::fromStdString(kPassword)); // typed; QTest::keyClicks takes Latin-1 only
    QVERIFY(dialog.okButton()->isEnabled());
    QVERIFY(dialog.keepBox()->isChecked());
    // With a keyring at hand, keeping the password is the default.
    QVERIFY(dialog.keepInKeyring());
    // Taking the password gives it as UTF-8 and also empties the field, so it can be taken only
    // once. The empty field then switches the OK button off again.
    QCOMPARE(dialog.takePassword(), kPassword);
    QVERIFY(field->text().isEmpty());
    QVERIFY(!dialog.okButton()->isEnabled());
}

void PasswordPromptTest::dialogHidesTheKeyringChoiceWithoutAKeyring()
{
    qm::PasswordDialog dialog(QStringLiteral("mail.example.org"), QStringLiteral("ann"), false);
    QVERIFY(!dialog.keepBox()->isEnabled());
    // The choice itself must read as no, not only the box be greyed out, since callers go by this
    // value.
    QVERIFY(!dialog.keepInKeyring());
}

void PasswordPromptTest::storeTakesTheKeyringFirstAndAsksOncePerRun_data()
{
    // The first four columns set up the keyring and the dialog's answer, and the last three are
    // the totals expected after two calls.
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("asked");       // after two calls
    QTest::addColumn<bool>("obtained");
    QTest::addColumn<int>("keyringWrites");

    QTest::newRow("found in the keyring") << true << true << true << true << 0 << true << 0;
    // One question for two calls: the second call is answered from memory, as the fake keyring
    // still reports not found.
    QTest::newRow("not found: asked once, kept") << true << false << true << true << 1 << true << 1;
    QTest::newRow("not found: asked once, not kept") << true << false << true << false << 1 << true << 0;
    // keep is true here, yet no write may be tried, because the keyring is not reachable.
    QTest::newRow("no keyring: asked once, memory only") << false << false << true << true << 1 << true << 0;
    // A cancelled dialog leaves nothing to remember, so the second call asks again and the count
    // is 2.
    QTest::newRow("cancelled: asked again next time") << false << false << false << false << 2 << false << 0;
}

void PasswordPromptTest::storeTakesTheKeyringFirstAndAsksOncePerRun()
{
    QFETCH(bool, reachable);
    QFETCH(bool, stored);
    QFETCH(bool, answered);
    QFETCH(bool, keep);
    QFETCH(int, asked);
    QFETCH(bool, obtained);
    QFETCH(int, keyringWrites);

    FakeKeyring keyring;
    keyring.reachable = reachable;
    if (stored)
        keyring.stored = kPassword;
    // Declared before passwords and so destroyed after it, which the pointer inside ask()
    // requires.
    ScriptedAsk dialog;
    if (answered)
        dialog.answer.password = kPassword;
    dialog.answer.keep = keep;
    qm::SmtpPasswords passwords(keyring, dialog.ask());

    for (int call = 0; call < 2; ++call) {
        const std::optional<std::string> password = passwords.obtain("mail.example.org", "ann", nullptr);
        QCOMPARE(password.has_value(), obtained);
        if (obtained)
            QCOMPARE(*password, kPassword);
    }
    QCOMPARE(dialog.asked, asked);
    // The flag is set only when the dialog is asked. In the first row the keyring is reachable but
    // asked is 0, so it must still be false.
    QCOMPARE(dialog.offeredKeyring, reachable && asked > 0);
    QCOMPARE(static_cast<int>(keyring.written.size()), keyringWrites);
}

// No session bus: QtKeychain is not even asked, and the dialog answers.
void PasswordPromptTest::realKeyringWithoutABusFallsBackToTheDialog()
{
    qm::test::TempDir runtime;
    // Both variables must be set before the keyring is created. The bus socket is usually looked
    // for in the runtime directory as well, so that is pointed at a temporary directory instead of
    // the user's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    qm::SystemKeyring keyring;
    QVERIFY(!keyring.available());
    std::string password;
    QCOMPARE(keyring.read("mail.example.org", "ann", &password), qm::KeyringStatus::Unavailable);
    QVERIFY(!keyring.write("mail.example.org", "ann", kPassword));

    // The real dialog, answered as a user would.
    qm::SmtpPasswords passwords(keyring);
    // Has to be queued before obtain(), which does not return until the dialog is closed. The
    // timer fires in the event loop that runs while the dialog is open.
    QTimer::singleShot(0, [] {
        // obtain() creates the dialog itself and hands out no pointer, so it is looked up by type
        // among the open windows.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<qm::PasswordDialog *>(top)) {
                QVERIFY(!dialog->keepBox()->isEnabled());
                dialog->passwordField()->insert(QString::fromStdString(kPassword));
                dialog->okButton()->click();
            }
        }
    });
    const std::optional<std::string> obtained = passwords.obtain("mail.example.org", "ann", nullptr);
    QVERIFY(obtained.has_value());
    QCOMPARE(*obtained, kPassword);
}

QTEST_MAIN(PasswordPromptTest)
#include "password_prompt_qtest.moc"
