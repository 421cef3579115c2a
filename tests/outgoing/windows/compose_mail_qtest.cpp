// The compose window's mail: listing and removing recipients, Send into the
// outbox with its checks and questions, saving and appending the text, Paste
// as Quoted, Reflow text, the editor's size limit and the question before an
// unsent message is dropped.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fixed_settings.h"
#include "fakes/recording_questions.h"
#include "ids.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/answers.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/message_text_view.h"
#include "support/temp_dir.h"
#include "tools/save_flow.h"

using qm::ComposeWindow;
namespace id = qm::id;

namespace {

// The main window as a compose window sees it: an outbox folder, recorded
// commands and queue counts, and save dialogs that answer with set paths.
class FakeHost : public qm::ComposeWindowHost {
public:
    // settings() hands out this very object, so a test can change v after the window is built and
    // the window meets the new value at its next read.
    qm::test::FixedSettings settingsValues;
    std::vector<int> commands;
    // Windows that have registered and not yet unregistered. The pointers are only compared, never
    // followed, so one that outlives its window does no harm.
    std::vector<QWidget *> registered;
    std::string outbox;
    int queueChanges = 0;
    std::vector<bool> saveDialogs;           // append, for each dialog shown
    std::vector<std::string> savePaths;      // answers in turn; cancelled once they run out

    const qm::SettingsAccess &settings() const override { return settingsValues; }
    // Commands are noted and not carried out, so a send started from the window ends here as a
    // number in the list.
    bool runMainCommand(int command) override
    {
        commands.push_back(command);
        return false;
    }
    // No tree stands behind this host: nothing is selected, shown or contained in anything else.
    qm::TreeEntry *selectedTreeEntry() override { return nullptr; }
    qm::ShownEntry shownEntry(const qm::TreeEntry *) const override { return {}; }
    bool entryWithin(const qm::TreeEntry *, const qm::TreeEntry *) const override { return false; }
    void markRead(qm::TreeEntry *) override {}
    void registerChildWindow(QWidget *window) override { registered.push_back(window); }
    // std::erase removes every equal pointer and does nothing when there is none, so unregistering
    // twice is harmless.
    void unregisterChildWindow(QWidget *window) override { std::erase(registered, window); }
    void showAbout() override {}
    void showHelpPanel(int) override {}
    // Goes into the same list as the main commands, so a test that expects commands to be empty
    // rules out answers as well.
    void answerFrom(int command, ComposeWindow &) override { commands.push_back(command); }
    std::string outboxFolder() const override { return outbox; }
    void queueChanged() override { ++queueChanges; }
    std::optional<std::string> chooseSaveFile(bool append) override
    {
        // Noted before the answer is looked up, so a cancelled dialog counts as shown too.
        saveDialogs.push_back(append);
        if (savePaths.empty())
            return std::nullopt;
        std::string path = savePaths.front();
        savePaths.erase(savePaths.begin());
        return path;
    }
};

// Settings with which Send goes through: SMTP with a server and a port, and
// an identity. Lines are sent as typed unless a test says otherwise.
qm::SettingsValues sendableSettings()
{
    qm::SettingsValues v = qm::firstStartValues();
    v.serverStr = "smtp.example.org";
    v.portStr = "25";
    v.fromName = "Ann Angler";
    v.fromEmail = "ann@example.org";
    // Turns off the wrapping at send that the first-start values would bring, so that bodies can
    // be compared with the typed text.
    v.wysiwigButton = false;
    return v;
}

// A compose window over a fake host with an outbox in a temporary folder;
// its questions are recorded and answered.
struct Compose {
    // The settings and the outbox are set before the window is built, and the folder is created so
    // that a message can be written into it. The window gets the recorder at once, so its
    // questions are answered by the test and never wait for a user.
    Compose()
    {
        host.settingsValues.v = sendableSettings();
        host.outbox = dir.file("outbox");
        std::filesystem::create_directories(host.outbox);
        window = new ComposeWindow(host, true, true);
        window->setQuestions(&questions);
    }
    // A window that was sent or closed deletes itself; the QPointer is then null, and deleting
    // null does nothing. This body runs before the members are destroyed, so a window still open
    // can call the host while it goes.
    ~Compose() { delete window.data(); }

    void showWindow()
    {
        window->show();
        // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
        // caller carries on.
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    }

    // The names in the outbox folder.
    std::vector<std::string> outboxFiles() const
    {
        std::vector<std::string> names;
        // With an error code, a folder that cannot be opened gives an empty list and no exception.
        // The order of the names is whatever the file system returns.
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(host.outbox, ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The one spool file of the outbox, read back.
    qm::SpoolFile onlySpoolFile() const
    {
        const std::vector<std::string> names = outboxFiles();
        // QVERIFY and QCOMPARE need a function that returns nothing, so trouble is reported as a
        // warning here. With no file, or more than one, the caller gets an empty SpoolFile, and
        // its own comparisons then fail.
        qm::SpoolFile spool;
        if (names.size() != 1)
            qWarning("expected one spool file, found %d", static_cast<int>(names.size()));
        else if (qm::readSpoolFile(host.outbox, names.front(), spool) != qm::SpoolRead::Read)
            qWarning("the spool file does not read back");
        return spool;
    }

    // A box with an unexpected title adds an extra entry, so comparing the texts checks the titles
    // at the same time.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto &box : questions.boxes()) {
            if (box.title != "Quillmere")
                texts << QStringLiteral("(title %1)").arg(QString::fromStdString(box.title));
            texts << QString::fromStdString(box.text);
        }
        return texts;
    }

    // Text typed at the end of the editor.
    void type(const QString &text)
    {
        // insertPlainText() writes at the cursor and would replace a selection, so the cursor goes
        // to the end first. No key events are involved.
        window->editor()->moveCursor(QTextCursor::End);
        window->editor()->insertPlainText(text);
    }

    // Declared first and so destroyed last: the folder stays until host and questions are gone.
    qm::test::TempDir dir;
    FakeHost host;
    qm::test::RecordingQuestions questions;
    QPointer<ComposeWindow> window;
};

// What the message record carries after its header block.
std::string bodyOf(const qm::SpoolFile &spool)
{
    // The first empty line ends the header, and the four characters of the match are skipped. The
    // text in brackets stands for a message without one, so that a comparison shows the cause.
    const std::size_t end = spool.message.find("\r\n\r\n");
    return end == std::string::npos ? std::string("(no header end)") : spool.message.substr(end + 4);
}

QString fromStd(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// A slot named with _data fills the rows for the slot of the same name, which then runs once for
// each row. Each run builds its own Compose, so no window, setting or outbox carries over. The
// clipboard is shared by the whole program, so the tests that read it set or clear it first.
class ComposeMailTest : public QObject {
    Q_OBJECT

private slots:
    void tabListsTheAddressOfAFilledField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("left");
        QTest::newRow("Tab") << QStringLiteral("bob@example.org") << int(Qt::Key_Tab)
                             << QStringList{"ann@example.org", "bob@example.org"} << QString();
        QTest::newRow("Back-Tab, blanks around") << QStringLiteral("  bob@example.org ") << int(Qt::Key_Backtab)
                                                 << QStringList{"ann@example.org", "bob@example.org"} << QString();
        QTest::newRow("empty field") << QString() << int(Qt::Key_Tab) << QStringList{"ann@example.org"}
                                     << QString();
        // Blanks alone are no address: nothing is listed, but the field is not cleared either.
        QTest::newRow("blanks only") << QStringLiteral("   ") << int(Qt::Key_Tab)
                                     << QStringList{"ann@example.org"} << QStringLiteral("   ");
    }
    void tabListsTheAddressOfAFilledField()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QStringList, listed);
        QFETCH(QString, left);
        Compose c;
        c.showWindow();
        // One address is listed beforehand, so the rows also show that a new one goes to the end
        // and replaces nothing.
        c.window->addRecipient(QStringLiteral("ann@example.org"));
        c.window->addressEntry()->setFocus();
        QTest::keyClicks(c.window->addressEntry(), typed);
        // Back-Tab is sent together with Shift, as a keyboard produces it.
        QTest::keyClick(c.window->addressEntry(), static_cast<Qt::Key>(key),
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(c.window->listedRecipients(), listed);
        QCOMPARE(c.window->addressEntry()->text(), left);
    }

    void delRemovesOnlyASelectedAddress_data()
    {
        // The current row and the selection are two separate states of a list, and only the
        // selection decides what is removed. The second row has a current address and no
        // selection, so all three must stay.
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("button"); // the Del button, else the command
        QTest::addColumn<QStringList>("left");
        const QStringList all{"ann@example.org", "bob@example.org", "cy@example.org"};
        QTest::newRow("nothing selected") << -1 << false << true << all;
        QTest::newRow("current but not selected") << 1 << false << false << all;
        QTest::newRow("the second selected") << 1 << true << false
                                             << QStringList{"ann@example.org", "cy@example.org"};
        QTest::newRow("the last selected, Del button")
            << 2 << true << true << QStringList{"ann@example.org", "bob@example.org"};
    }
    void delRemovesOnlyASelectedAddress()
    {
        QFETCH(int, current);
        QFETCH(bool, selected);
        QFETCH(bool, button);
        QFETCH(QStringList, left);
        Compose c;
        for (const char *address : {"ann@example.org", "bob@example.org", "cy@example.org"})
            c.window->addRecipient(QString::fromLatin1(address));
        QListWidget *list = c.window->addressList();
        if (current >= 0) {
            list->setCurrentRow(current);
            // Setting the current row also selects it; clearing the selection afterwards leaves it
            // current, which is the state this row needs.
            if (!selected)
                list->clearSelection();
        }
        if (button) {
            // Looked up by its object name; the check for null has to come before the two uses
            // below.
            auto *del = c.window->findChild<QPushButton *>(QStringLiteral("deleteAddress"));
            QVERIFY(del != nullptr);
            QCOMPARE(del->text(), QStringLiteral("Del"));
            del->click();
        } else {
            // The command must do the same as the button, so the rows use either way and share one
            // expectation.
            c.window->dispatchCommand(id::ButtonDeleteAddress);
        }
        QCOMPARE(c.window->listedRecipients(), left);
    }

    void sendRefusesWithoutTheSettings_data()
    {
        // The number picks a case in the switch of the test. A missing server and a missing port
        // share one text, and so do a missing address and a missing name.
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("text");
        QTest::newRow("SMTP without a server") << 0 << QStringLiteral("You haven't specified an SMTP server yet.");
        QTest::newRow("SMTP without a port") << 1 << QStringLiteral("You haven't specified an SMTP server yet.");
        QTest::newRow("external program unnamed")
            << 2 << QStringLiteral("You haven't specified an external e-mail program yet.");
        QTest::newRow("no sender address") << 3 << QStringLiteral("You haven't specified your identity yet.");
        QTest::newRow("no sender name") << 4 << QStringLiteral("You haven't specified your identity yet.");
    }
    void sendRefusesWithoutTheSettings()
    {
        QFETCH(int, problem);
        QFETCH(QString, text);
        Compose c;
        qm::SettingsValues &v = c.host.settingsValues.v;
        switch (problem) {
        case 0: v.serverStr.clear(); break;
        case 1: v.portStr.clear(); break;
        // The sending method has to be switched first, because the program's name matters only
        // when the external program is chosen.
        case 2:
            v.smtpButton = false;
            v.externalProgButton = true;
            v.externalProg.clear();
            break;
        case 3: v.fromEmail.clear(); break;
        default: v.fromName.clear(); break;
        }
        // The window is shown even though no key is pressed, because isVisible() at the end would
        // otherwise be false from the start.
        c.showWindow();
        c.window->addRecipient(QStringLiteral("bob@example.org"));
        c.type(QStringLiteral("Hello\n"));
        c.window->dispatchCommand(id::MsgButtonSend);
        // One box and no more: the first problem found ends the send, before anything is written
        // or counted.
        QCOMPARE(c.boxTexts(), QStringList{text});
        QVERIFY(c.outboxFiles().empty());
        QCOMPARE(c.host.queueChanges, 0);
        QVERIFY(!c.window.isNull() && c.window->isVisible());
        QCOMPARE(c.window->editor()->toPlainText(), QStringLiteral("Hello\n"));
    }

    void sendQueuesTheMessageAndCloses_data()
    {
        // The message is queued in both rows; the setting only decides whether the main window is
        // also told to send the queue.
        QTest::addColumn<bool>("sendImmediately");
        QTest::addColumn<std::vector<int>>("mainCommands");
        QTest::newRow("queue only") << false << std::vector<int>{};
        QTest::newRow("send immediately") << true << std::vector<int>{id::CmdSendQueued};
    }
    void sendQueuesTheMessageAndCloses()
    {
        QFETCH(bool, sendImmediately);
        QFETCH(std::vector<int>, mainCommands);
        Compose c;
        c.host.settingsValues.v.sendImmediately = sendImmediately;
        c.showWindow();
        c.window->addressEntry()->setFocus();
        QTest::keyClicks(c.window->addressEntry(), QStringLiteral("ann@example.org"));
        QTest::keyClick(c.window->addressEntry(), Qt::Key_Tab);
        QTest::keyClicks(c.window->addressEntry(), QStringLiteral("bob@example.org"));
        QTest::keyClick(c.window->addressEntry(), Qt::Key_Tab);
        // Typed and not listed: it goes first.
        QTest::keyClicks(c.window->addressEntry(), QStringLiteral(" cy@example.org "));
        QTest::keyClicks(c.window->subjectField(), QStringLiteral("Tomatoes in cold frames"));
        c.type(QStringLiteral("Line one\n.\nLine three\n."));
        c.window->dispatchCommand(id::CmdSend);

        // Complete settings and a short list of valid addresses raise no question at all.
        QVERIFY(c.questions.boxes().empty());
        const qm::SpoolFile spool = c.onlySpoolFile();
        QCOMPARE(spool.recipients,
                 (std::vector<std::string>{"cy@example.org", "ann@example.org", "bob@example.org"}));
        QCOMPARE(spool.subject, std::string("Tomatoes in cold frames"));
        QCOMPARE(spool.server, std::string("smtp.example.org"));
        QVERIFY(spool.message.find("\r\nSubject: Tomatoes in cold frames\r\n") != std::string::npos);
        // A message that answers nothing carries no reference to another one.
        QVERIFY(spool.message.find("In-Reply-To:") == std::string::npos);
        // CR LF line ends; a line of one dot, the last one too, is stuffed.
        QCOMPARE(bodyOf(spool), std::string("Line one\r\n..\r\nLine three\r\n.."));
        // The host hears of the new message once, and after that of the send command if the
        // setting asks for it.
        QCOMPARE(c.host.queueChanges, 1);
        QCOMPARE(c.host.commands, mainCommands);
        // The window leaves the host's list as soon as it closes, but its deletion may have to
        // wait for the event loop, so the next check is repeated until the pointer is null.
        QVERIFY(c.host.registered.empty());
        QTRY_VERIFY(c.window.isNull());
    }

    // An address that is still not valid stops Send with a box naming it;
    // nothing is queued and the window stays as it was.
    void sendRefusesAnInvalidAddress_data()
    {
        // The rows cover an address from the field, one from the list, one part of an entry with a
        // comma, and a line break. The box names the single bad address, "bob@", and not the whole
        // entry it came from. In the last row CR and LF are each shown as a blank, which gives the
        // two blanks before "Bcc:".
        QTest::addColumn<QString>("typed");  // left in the address field
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("box");
        QTest::newRow("typed, an unclosed bracket")
            << QStringLiteral("Ann <ann@example.org") << QStringList{"bob@example.org"}
            << QStringLiteral("The address \"Ann <ann@example.org\" is not valid: its \"<\" and \">\" do not pair up.");
        QTest::newRow("listed, no @") << QString() << QStringList{"bob@example.org", "cy.example.org"}
                                      << QStringLiteral("The address \"cy.example.org\" is not valid: it has no \"@\".");
        QTest::newRow("the second of one entry") << QString() << QStringList{"ann@example.org, bob@"}
                                                 << QStringLiteral("The address \"bob@\" is not valid: nothing comes "
                                                                   "after the \"@\".");
        QTest::newRow("a line break pasted in") << QStringLiteral("ann@example.org\r\nBcc: eve@example.org")
                                                << QStringList{}
                                                << QStringLiteral("The address \"ann@example.org  Bcc: eve@example.org\" "
                                                                  "is not valid: it holds a line break.");
    }
    void sendRefusesAnInvalidAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, listed);
        QFETCH(QString, box);
        Compose c;
        c.showWindow();
        for (const QString &address : listed)
            c.window->addRecipient(address);
        // setText() puts the whole string in at once, line break included, which single key clicks
        // would not do in the same way.
        c.window->addressEntry()->setText(typed);
        c.window->subjectField()->setText(QStringLiteral("Tomatoes"));
        c.type(QStringLiteral("Hello\n"));
        c.window->dispatchCommand(id::CmdSend);
        QCOMPARE(c.boxTexts(), QStringList{box});
        QVERIFY(c.outboxFiles().empty());
        QCOMPARE(c.host.queueChanges, 0);
        QCOMPARE(c.host.commands, std::vector<int>{});
        // Pending events get their turn first, so that a close already under way would show in the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(!c.window.isNull() && c.window->isVisible());
        QCOMPARE(c.window->listedRecipients(), listed);
        QCOMPARE(c.window->addressEntry()->text(), typed);
        QCOMPARE(c.window->editor()->toPlainText(), QStringLiteral("Hello\n"));
    }

    // Addresses as people write them: the header shows each as written, the
    // envelope gets the bare addresses, and the queued message opens again
    // with them as typed.
    void sendWritesDisplayFormsAndReopensAsTyped()
    {
        Compose c;
        c.showWindow();
        // One entry with two addresses. The comma inside the quotes belongs to the name and does
        // not split it, and the name in round brackets moves in front of its address in the
        // header.
        c.window->addRecipient(QStringLiteral("\"Lee, Ann\" <ann@example.org>, bo@example.org (Bo Ek)"));
        // A name outside ASCII is written to the header as a base64 encoded word and has to come
        // back readable when the message is opened again.
        c.window->addRecipient(QStringLiteral("J\u00fcrgen <jm@example.de>"));
        c.window->addressEntry()->setText(QStringLiteral("<cy@example.org>"));
        c.window->subjectField()->setText(QStringLiteral("Tomatoes"));
        c.type(QStringLiteral("Hello\n"));
        c.window->dispatchCommand(id::CmdSend);
        QVERIFY(c.questions.boxes().empty());
        const std::vector<std::string> names = c.outboxFiles();
        // This also guards names.front() further down, which needs at least one name.
        QCOMPARE(names.size(), std::size_t{1});
        const qm::SpoolFile spool = c.onlySpoolFile();
        // The address left in the field comes first, then the list in its order. The first list
        // entry counts as two, so three inputs give four recipients.
        QCOMPARE(spool.recipients, (std::vector<std::string>{"cy@example.org", "ann@example.org", "bo@example.org",
                                                             "jm@example.de"}));
        // Each address has its own line, and the tab at the start of a line makes it a
        // continuation of the To field. The address typed without a name keeps its angle brackets
        // here.
        QVERIFY2(spool.message.find("\r\nTo: <cy@example.org>,\r\n"
                                    "\t\"Lee, Ann\" <ann@example.org>,\r\n"
                                    "\tBo Ek <bo@example.org>,\r\n"
                                    "\t=?UTF-8?B?SsO8cmdlbg==?= <jm@example.de>\r\n")
                     != std::string::npos,
                 spool.message.c_str());
        QTRY_VERIFY(c.window.isNull());

        // The new window lists all four addresses one by one, also the one that stood in the field
        // and the two that shared an entry. The brackets around the nameless address are gone.
        QPointer<ComposeWindow> again = qm::reopenQueued(c.host, nullptr, spool, names.front());
        QCOMPARE(again->listedRecipients(), (QStringList{"cy@example.org", "\"Lee, Ann\" <ann@example.org>",
                                                          "Bo Ek <bo@example.org>", "J\u00fcrgen <jm@example.de>"}));
        // This window was never closed, so the test deletes it, while the host it may still call
        // exists.
        delete again.data();
    }

    // With the first-start settings a reply to a long quoted line goes out
    // with the quote mark on every line it was broken into.
    void aLongQuotedLineKeepsItsQuoteMarks()
    {
        Compose c;
        // sendableSettings() turned this off, and the test is about what a user gets with the
        // first-start value.
        c.host.settingsValues.v.wysiwigButton = qm::firstStartValues().wysiwigButton;
        const std::string longLine = "Hooks are cheap this year, and I bought three hundred of them at the show in "
                                     "the spring, so now I need a better vise and a lot more thread.";
        // The second line is quoted already, so quoting the reply turns its "> " into ">> ". The
        // text thus holds the same long sentence on two levels, with an empty line and a short one
        // after it.
        const std::string quote = longLine + "\r\n> " + longLine + "\r\n\r\nWhich thread?\r\n";
        const qm::QuotedMessage quoted{"\"Dan Berg\" <dan@example.org>", "Tue, 4 May 1999 19:22:31 -0500", "Fly tying",
                                       ""};
        // The reply is a second window on the same host; the one that Compose built stays open and
        // untouched, so the outbox holds only this reply.
        QPointer<ComposeWindow> reply =
            qm::startReply(c.host, nullptr, "bob@example.org", QStringLiteral("Re: Fly tying"), quote, quoted);
        reply->setQuestions(&c.questions);
        reply->dispatchCommand(id::CmdSend);
        QVERIFY(c.questions.boxes().empty());
        const std::string body = bodyOf(c.onlySpoolFile());
        QStringList sent = fromStd(body).split(QStringLiteral("\r\n"));
        // The attribution uses the name alone, without its quotes and its address.
        QCOMPARE(sent.takeFirst(), QStringLiteral("On Tue, 4 May 1999 19:22:31 -0500, Dan Berg wrote:"));
        // The body ends in a line end, so splitting leaves an empty last piece. It is taken off
        // first, then the short line and the empty quoted line, until only the two long sentences
        // remain.
        QCOMPARE(sent.takeLast(), QString());
        QCOMPARE(sent.takeLast(), QStringLiteral("> Which thread?"));
        QCOMPARE(sent.takeLast(), QStringLiteral(">"));
        QString first, second;
        for (const QString &line : sent) {
            QVERIFY2(line.size() <= 72, qPrintable(line));
            QVERIFY2(line.startsWith(u'>'), qPrintable(line));
            QVERIFY2(!line.endsWith(u' '), qPrintable(line));
            // Pieces of the two levels are told apart by their marks and collected separately, so
            // a piece with the wrong depth would spoil one of the sentences.
            if (line.startsWith(QStringLiteral(">> "))) {
                // The three characters of the mark go, and one blank replaces the one dropped at
                // the break.
                second += line.mid(3) + u' ';
                continue;
            }
            QVERIFY2(line.startsWith(QStringLiteral("> ")), qPrintable(line));
            first += line.mid(2) + u' ';
        }
        // Each sentence must come back whole; trimmed() takes off the extra blank added after its
        // last piece.
        QCOMPARE(first.trimmed(), fromStd(longLine));
        QCOMPARE(second.trimmed(), fromStd(longLine));
        QTRY_VERIFY(reply.isNull());
    }

    void tooManyAddressesAsks_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::newRow("No keeps the window") << false;
        QTest::newRow("Yes sends") << true;
    }
    void tooManyAddressesAsks()
    {
        QFETCH(bool, reply);
        // The numbers are padded to two digits below, as in "u07@ab", because the sum works out
        // only if every address has six characters.
        Compose c;
        c.showWindow();
        // 30 addresses of six characters count 30 * 9 = 270, over 256.
        for (int i = 0; i < 30; ++i)
            c.window->addRecipient(QStringLiteral("u%1@ab").arg(i, 2, 10, QLatin1Char('0')));
        c.type(QStringLiteral("Hello all\n"));
        // The answer the recorder gives to the question whether to go on.
        c.questions.reply = reply;
        c.window->dispatchCommand(id::CmdSend);
        // The subject is empty as well, but the number of addresses is the only thing asked about.
        QCOMPARE(c.boxTexts(), QStringList{fromStd(std::string(qm::kTooManyAddresses))});
        if (reply) {
            QCOMPARE(c.onlySpoolFile().recipients.size(), std::size_t{30});
            QTRY_VERIFY(c.window.isNull());
        } else {
            QVERIFY(c.outboxFiles().empty());
            QCOMPARE(c.host.queueChanges, 0);
            QVERIFY(!c.window.isNull() && c.window->isVisible());
            QCOMPARE(c.window->listedRecipients().size(), 30);
        }
    }

    // A queued message opened again is sent over its own spool file.
    void aReopenedMessageRewritesItsSpoolFile()
    {
        Compose c;
        // The old contents are no readable spool file, which does not matter: the file is written
        // anew, not changed in place.
        qm::test::writeFile(c.host.outbox + "/AAA100.spl", "old contents");
        c.window->setSpoolName("AAA100.spl");
        c.window->addRecipient(QStringLiteral("bob@example.org"));
        c.window->subjectField()->setText(QStringLiteral("Second try"));
        c.type(QStringLiteral("Better now\n"));
        c.window->dispatchCommand(id::CmdSend);
        // The same name and no second file: had the send picked a fresh name, the old message
        // would still be queued beside the new one.
        QCOMPARE(c.outboxFiles(), std::vector<std::string>{"AAA100.spl"});
        const qm::SpoolFile spool = c.onlySpoolFile();
        QCOMPARE(spool.subject, std::string("Second try"));
        QCOMPARE(spool.recipients, std::vector<std::string>{"bob@example.org"});
        QCOMPARE(bodyOf(spool), std::string("Better now\r\n"));
    }

    void anUnwritableOutboxKeepsTheWindow()
    {
        Compose c;
        // A plain file stands where the folder should be, so writing into it fails whatever rights
        // the user running the test has.
        c.host.outbox = c.dir.file("not-a-folder");
        qm::test::writeFile(c.host.outbox, "a file");
        c.showWindow();
        c.window->addRecipient(QStringLiteral("bob@example.org"));
        c.window->subjectField()->setText(QStringLiteral("Kept"));
        c.type(QStringLiteral("Still here\n"));
        c.window->dispatchCommand(id::CmdSend);
        QCOMPARE(c.boxTexts(), QStringList{"I am unable to write the message to the outbox."});
        // The failed attempt must neither replace nor change what stands at that path.
        QCOMPARE(qm::test::readFile(c.host.outbox), std::string("a file"));
        QCOMPARE(c.host.queueChanges, 0);
        QVERIFY(!c.window.isNull() && c.window->isVisible());
        QCOMPARE(c.window->editor()->toPlainText(), QStringLiteral("Still here\n"));
        QCOMPARE(c.window->subjectField()->text(), QStringLiteral("Kept"));
        // Still registered with the host: the window has not begun to close, so the text can be
        // sent again.
        QCOMPARE(c.host.registered, std::vector<QWidget *>{c.window.data()});
    }

    // "WYSIWYG wrapping" and "At send, reflow" break long lines at the
    // reflow width, at most 78, whatever the window's width; with neither a
    // line goes as typed.
    void sendWrapsAtTheReflowWidth_data()
    {
        // Either option is enough to wrap. The setting of 120 is cut to 78, and in the last row 72
        // has no effect because both options are off.
        QTest::addColumn<bool>("wysiwyg");
        QTest::addColumn<bool>("reflow");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("width"); // 0: not wrapped
        QTest::newRow("WYSIWYG, first-start width") << true << false << 72 << 72;
        QTest::newRow("reflow at 60") << false << true << 60 << 60;
        QTest::newRow("reflow at 120 sends 78") << false << true << 120 << 78;
        QTest::newRow("neither") << false << false << 72 << 0;
    }
    void sendWrapsAtTheReflowWidth()
    {
        QFETCH(bool, wysiwyg);
        QFETCH(bool, reflow);
        QFETCH(int, setting);
        QFETCH(int, width);
        Compose c;
        c.host.settingsValues.v.wysiwigButton = wysiwyg;
        c.host.settingsValues.v.reflowAtSendButton = reflow;
        c.host.settingsValues.v.countButton = setting;
        c.showWindow();
        // A narrow window makes the editor wrap earlier on screen; those breaks must not get into
        // the message.
        c.window->resize(320, 400);
        c.window->addRecipient(QStringLiteral("bob@example.org"));
        QString line;
        // "word0" to "word29" have five or six characters, which makes a line of 199 once the last
        // blank is trimmed, enough to need more than one break at each width tested.
        for (int i = 0; i < 30; ++i)
            line += QStringLiteral("word%1 ").arg(i);
        line = line.trimmed();
        c.type(line + QStringLiteral("\nshort\n"));
        c.window->dispatchCommand(id::CmdSend);
        const std::string body = bodyOf(c.onlySpoolFile());
        QStringList sent = fromStd(body).split(QStringLiteral("\r\n"));
        QCOMPARE(sent.takeLast(), QString()); // the final line end
        QCOMPARE(sent.takeLast(), QStringLiteral("short"));
        // Without wrapping, the typed line has to arrive as a single piece.
        if (width == 0) {
            QCOMPARE(sent, QStringList{line});
            return;
        }
        // Guards the test itself: were nothing broken, the loop would have a single piece to look
        // at.
        QVERIFY2(sent.size() > 1, body.c_str());
        for (const QString &piece : sent) {
            QVERIFY2(piece.size() <= width, qPrintable(piece));
            QVERIFY2(!piece.endsWith(u' '), qPrintable(piece));
        }
        // The next word has at most six characters and needs a blank before it. If it did not fit,
        // the first line is longer than width - 7, so a shorter one would mean a break made too
        // early.
        QVERIFY2(sent.first().size() > width - 8, "broken at the last blank within the width");
        QCOMPARE(sent.join(u' '), line); // broken at blanks, nothing else lost
    }

    void pasteAsQuoted_data()
    {
        // The paste goes between "Hi" and "Bye". A final line end gets no mark after it, so "Bye"
        // begins its own line unquoted; without one, "Bye" is joined to the quoted text.
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("result");
        QTest::newRow("two lines") << QStringLiteral("one\ntwo\n") << QStringLiteral("Hi\n> one\n> two\nBye");
        QTest::newRow("no line end") << QStringLiteral("one") << QStringLiteral("Hi\n> oneBye");
        QTest::newRow("quoted and empty lines") << QStringLiteral("> one\n\ntwo\n")
                                                << QStringLiteral("Hi\n>> one\n>\n> two\nBye");
        QTest::newRow("empty clipboard") << QString() << QStringLiteral("Hi\nBye");
    }
    void pasteAsQuoted()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, result);
        Compose c;
        c.type(QStringLiteral("Hi\nBye"));
        QTextCursor cursor = c.window->editor()->textCursor();
        // Position 3 comes after "Hi" and its line break, at the start of "Bye".
        cursor.setPosition(3);
        c.window->editor()->setTextCursor(cursor);
        // An empty clipboard must insert nothing at all, although quoting an empty text gives a
        // lone ">".
        if (clipboard.isEmpty())
            QApplication::clipboard()->clear();
        else
            QApplication::clipboard()->setText(clipboard);
        c.window->dispatchCommand(id::CmdPasteQuoted);
        QCOMPARE(c.window->editor()->toPlainText(), result);
    }

    void reflowText_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selectLongLine");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("clipboard");
        // Ten words of four letters and nine blanks, 49 characters. At width 40 the blank after
        // the eighth word is character 40 and stays at the end of the upper line; at 72 nothing
        // has to break.
        const QString head = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj");
        QTest::newRow("whole text, width 40")
            << 40 << false
            << QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh \niiii jjjj\n"
                              "kkkk llll mmmm nnnn oooo pppp qqqq rrrr \nssss tttt")
            << QStringLiteral("before");
        QTest::newRow("whole text, width 72 keeps it")
            << 72 << false
            << head + QStringLiteral("\nkkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt") << QStringLiteral("before");
        // With a selection the first line stays long, and the clipboard afterwards holds the
        // selected text as it was before the reflow. Without one the clipboard keeps what it had.
        QTest::newRow("the selection only")
            << 40 << true
            << head + QStringLiteral("\nkkkk llll mmmm nnnn oooo pppp qqqq rrrr \nssss tttt")
            << QStringLiteral("kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt");
    }
    void reflowText()
    {
        QFETCH(int, width);
        QFETCH(bool, selectLongLine);
        QFETCH(QString, result);
        QFETCH(QString, clipboard);
        Compose c;
        c.host.settingsValues.v.countButton = width;
        const QString second = QStringLiteral("kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt");
        c.type(QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\n") + second);
        // A known text, so that a change of the clipboard can be seen.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        if (selectLongLine) {
            QTextCursor cursor = c.window->editor()->textCursor();
            // The first line takes 49 characters and its line break one, so the second begins at
            // 50.
            cursor.setPosition(50); // the second line
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.window->editor()->setTextCursor(cursor);
        }
        c.window->dispatchCommand(id::CmdReflowText);
        QCOMPARE(c.window->editor()->toPlainText(), result);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    }

    // An edit that would pass 65536 characters is taken back whole.
    void theEditorHoldsAtMost65536Characters_data()
    {
        // The editor starts with 65530 characters, so six more just fit and the seventh is one too
        // many. Then all seven go, not only the last.
        QTest::addColumn<int>("pasted");
        QTest::addColumn<int>("length");
        QTest::newRow("up to the limit") << 6 << 65536;
        QTest::newRow("one past the limit") << 7 << 65530;
    }
    void theEditorHoldsAtMost65536Characters()
    {
        QFETCH(int, pasted);
        QFETCH(int, length);
        Compose c;
        c.window->editor()->setPlainText(QString(65530, u'x'));
        // Whatever the first filling has set off is finished here, so that it cannot mix with the
        // check of the paste.
        QCoreApplication::processEvents();
        c.window->editor()->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(pasted, u'y'));
        c.window->dispatchCommand(id::MsgButtonPaste);
        QTextDocument *document = c.window->editor()->document();
        // characterCount() includes the separator at the end of the document, hence the - 1. In
        // the second row the text is really 65537 long at this moment.
        QCOMPARE(document->characterCount() - 1, 65530 + pasted); // the check comes after the edit
        QTRY_COMPARE(document->characterCount() - 1, length);
        // One more round of events shows that taking the edit back starts no further change.
        QCoreApplication::processEvents();
        QCOMPARE(document->characterCount() - 1, length);
        // Either all the pasted characters are there or none, 6 or 0.
        QCOMPARE(c.window->editor()->toPlainText().count(u'y'), length - 65530);
    }

    // Save and Append of a compose window write what was typed, between two
    // line ends, with the questions of the save flow.
    void saveAndAppendTheText_data()
    {
        // The columns give the command, the state of the file beforehand, the answers on hand, and
        // what must come of it: dialogs, boxes and file contents. An empty "file" means that the
        // file must not exist afterwards.
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QList<int>>("answers"); // qm::Answer values for ask()
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("stored"); // the text put in as stored Latin-1 bytes, not typed
        // The typed text has no line end before or after it; both are added on saving. The
        // accented letter is written as its two UTF-8 bytes.
        const QByteArray text("\nDear all,\ncaf\xc3\xa9 at nine\n");
        const QString exists = fromStd(std::string(qm::kAlreadyExists));
        const QString missing = fromStd(std::string(qm::kMissingQuestion));
        const int yes = int(qm::Answer::Yes), no = int(qm::Answer::No), cancel = int(qm::Answer::Cancel);
        QTest::newRow("Save, new file") << int(id::CmdSaveComposed) << false << QList<int>{} << 1 << QStringList{}
                                        << text << false;
        // Save does not replace a file: the box says that it exists, and the old contents stay.
        QTest::newRow("Save button, file exists")
            << int(id::MsgButtonSave) << true << QList<int>{} << 1 << QStringList{exists} << QByteArray("old\n")
            << false;
        // Append puts a separator line between the old contents and the new text, and asks nothing
        // when the file is there.
        QTest::newRow("Append, file exists")
            << int(id::CmdAppendToFile) << true << QList<int>{} << 1 << QStringList{} << "old\n\n---\n\n" + text
            << false;
        QTest::newRow("Append, missing file, Yes")
            << int(id::CmdAppendToFile) << false << QList<int>{yes} << 1 << QStringList{missing} << text << false;
        // No leads back to a second dialog, which counts as cancelled because the test has just
        // one path to give. Cancel, in the next row, ends it after the first.
        QTest::newRow("Append, missing file, No then cancelled")
            << int(id::CmdAppendToFile) << false << QList<int>{no} << 2 << QStringList{missing} << QByteArray()
            << false;
        QTest::newRow("Append, missing file, Cancel")
            << int(id::CmdAppendToFile) << false << QList<int>{cancel} << 1 << QStringList{missing} << QByteArray()
            << false;
        QTest::newRow("Save, stored Latin-1 text goes out in UTF-8")
            << int(id::CmdSaveComposed) << false << QList<int>{} << 1 << QStringList{} << text << true;
    }
    void saveAndAppendTheText()
    {
        QFETCH(int, command);
        QFETCH(bool, exists);
        QFETCH(QList<int>, answers);
        QFETCH(int, dialogs);
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, file);
        QFETCH(bool, stored);
        Compose c;
        const std::string path = c.dir.file("saved.txt");
        if (exists)
            qm::test::writeFile(path, "old\n");
        // A single path, so only the first dialog is answered; a second one finds the list empty.
        c.host.savePaths = {path};
        for (int answer : answers)
            c.questions.answers.push_back(static_cast<qm::Answer>(answer));
        // setEditorText() takes stored bytes, here the one Latin-1 byte E9, while type() takes
        // Unicode text. Both have to give the same file.
        if (stored)
            c.window->setEditorText("Dear all,\ncaf\xe9 at nine");
        else
            c.type(QStringLiteral("Dear all,\ncaf\u00e9 at nine"));
        c.window->dispatchCommand(command);
        QCOMPARE(c.boxTexts(), boxes);
        QCOMPARE(static_cast<int>(c.host.saveDialogs.size()), dialogs);
        const bool append = command == id::CmdAppendToFile;
        // Every dialog, also a repeated one, has to be of the kind that belongs to the command.
        for (bool asked : c.host.saveDialogs)
            QCOMPARE(asked, append);
        if (file.isEmpty())
            QVERIFY(!std::filesystem::exists(path));
        else
            QCOMPARE(QByteArray::fromStdString(qm::test::readFile(path)), file);
        QVERIFY(!c.window.isNull()); // saving keeps the window
    }

    void saveCancelledWritesNothing()
    {
        // The host has no path to give, so its dialog counts as cancelled. It is shown once, and
        // no box follows it.
        Compose c;
        c.type(QStringLiteral("text"));
        c.window->dispatchCommand(id::CmdSaveComposed);
        QCOMPARE(c.host.saveDialogs, std::vector<bool>{false});
        QVERIFY(c.questions.boxes().empty());
    }

    void closingAChangedMessageAsks_data()
    {
        // Each kind of change is made alone, so that each is shown to be enough for the question.
        // The answer No keeps the window and Yes drops the message.
        QTest::addColumn<int>("change"); // 0 none, 1 editor, 2 subject, 3 address field, 4 listed, 5 removed
        QTest::addColumn<bool>("reply");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closes");
        QTest::newRow("unchanged") << 0 << false << false << true;
        QTest::newRow("text typed, No") << 1 << false << true << false;
        QTest::newRow("text typed, Yes") << 1 << true << true << true;
        QTest::newRow("subject typed, No") << 2 << false << true << false;
        QTest::newRow("address typed, No") << 3 << false << true << false;
        QTest::newRow("address listed, No") << 4 << false << true << false;
        QTest::newRow("address removed, Yes") << 5 << true << true << true;
    }
    void closingAChangedMessageAsks()
    {
        QFETCH(int, change);
        QFETCH(bool, reply);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        Compose c;
        c.showWindow();
        // A window filled as an answer starts unchanged.
        c.window->addRecipient(QStringLiteral("ann@example.org"));
        // Filling the fields from code must not count as a change, or each prepared reply would
        // ask when it is closed untouched. The first row checks just that.
        c.window->subjectField()->setText(QStringLiteral("Re: Tomatoes"));
        c.window->setEditorText(">quoted\n");
        switch (change) {
        // Real key events are used from here on: QLineEdit marks itself as modified when a user
        // types, while setText() clears that mark.
        case 1: QTest::keyClicks(c.window->editor(), QStringLiteral("x")); break;
        case 2: QTest::keyClicks(c.window->subjectField(), QStringLiteral("x")); break;
        case 3: QTest::keyClicks(c.window->addressEntry(), QStringLiteral("x")); break;
        case 4:
            QTest::keyClicks(c.window->addressEntry(), QStringLiteral("bob@example.org"));
            QTest::keyClick(c.window->addressEntry(), Qt::Key_Tab);
            QCOMPARE(c.window->listedRecipients().size(), 2);
            c.window->addressEntry()->setModified(false); // the list alone counts
            break;
        case 5:
            // The list ends up empty, as it would be in a new window, and the question still has
            // to come.
            c.window->addressList()->setCurrentRow(0);
            c.window->dispatchCommand(id::ButtonDeleteAddress);
            break;
        default: break;
        }
        c.questions.reply = reply;
        c.window->dispatchCommand(id::CmdCloseWindow);
        QCOMPARE(c.boxTexts(), asked ? QStringList{"This message has not been sent.  Do you want to discard it?"}
                                     : QStringList{});
        if (closes) {
            // Unregistering comes at once, while the deletion may follow later through the event
            // loop.
            QVERIFY(c.host.registered.empty());
            QTRY_VERIFY(c.window.isNull());
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!c.window.isNull() && c.window->isVisible());
            QCOMPARE(c.host.registered, std::vector<QWidget *>{c.window.data()});
        }
    }
};

// Creates the application object that the widgets and the clipboard need, then runs the slots. The
// moc file included after it is needed because the class with Q_OBJECT is defined in a source
// file.
QTEST_MAIN(ComposeMailTest)
#include "compose_mail_qtest.moc"
