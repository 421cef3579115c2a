// The error log window (its items, the reset of the error indicator, Empty
// log) and the queue window (listing, Edit, Delete, Help), over a fake host
// with an outbox in a temporary folder.
#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fixed_settings.h"
#include "fakes/recording_questions.h"
#include "fakes/recording_status.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/error_log_window.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/queue_window.h"
#include "support/temp_dir.h"

using qm::ErrorLogWindow;
using qm::QueueWindow;

// Lets std::string and the vector serve as columns of test data. The declarations belong at global
// scope and have to come before addColumn or QFETCH uses the types.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The main window as the two windows see it: an outbox folder, recorded
// child windows, help panels and queue changes.
class FakeHost : public qm::ComposeWindowHost {
public:
    qm::test::FixedSettings settingsValues;
    // Windows deleted without closing stay listed, as null.
    std::vector<QPointer<QWidget>> registeredWindows;
    std::vector<int> helpPanels;
    // Filled in by the Outbox fixture before any window is built, since the windows look for their
    // files in this folder.
    std::string outbox;
    // Counts how often a window reported a change of the queue. The tests expect exactly one
    // report for a deletion and none when nothing was deleted.
    int queueChanges = 0;

    const qm::SettingsAccess &settings() const override { return settingsValues; }
    // Commands and tree entries play no part in these tests, so this and the entry functions below
    // answer with false, null or an empty value.
    bool runMainCommand(int) override { return false; }
    qm::TreeEntry *selectedTreeEntry() override { return nullptr; }
    qm::ShownEntry shownEntry(const qm::TreeEntry *) const override { return {}; }
    bool entryWithin(const qm::TreeEntry *, const qm::TreeEntry *) const override { return false; }
    void markRead(qm::TreeEntry *) override {}
    void registerChildWindow(QWidget *window) override { registeredWindows.emplace_back(window); }
    void unregisterChildWindow(QWidget *window) override
    {
        // Removes the window that is closing. An entry that has already turned null never equals a
        // live window, so it stays in the list and keeps registeredWindows from being empty.
        std::erase_if(registeredWindows, [window](const QPointer<QWidget> &w) { return w == window; });
    }
    void showAbout() override {}
    void showHelpPanel(int panel) override { helpPanels.push_back(panel); }
    void answerFrom(int, qm::ComposeWindow &) override {}
    std::string outboxFolder() const override { return outbox; }
    void queueChanged() override { ++queueChanges; }
    std::optional<std::string> chooseSaveFile(bool) override { return std::nullopt; }

    // The registered windows that still exist, in order.
    std::vector<QWidget *> registered() const
    {
        // Returns a fresh vector in order of registration, so a caller may delete windows while
        // going through it even though registeredWindows changes meanwhile.
        std::vector<QWidget *> windows;
        for (const QPointer<QWidget> &w : registeredWindows)
            if (!w.isNull())
                windows.push_back(w.data());
        return windows;
    }
    // The compose windows among them.
    std::vector<qm::ComposeWindow *> composeWindows() const
    {
        std::vector<qm::ComposeWindow *> windows;
        // qobject_cast gives null for the log and queue windows, which register in the same list.
        for (QWidget *w : registered())
            if (auto *compose = qobject_cast<qm::ComposeWindow *>(w))
                windows.push_back(compose);
        return windows;
    }
};

// The fixture of the window tests: a temporary folder and a host whose outbox lies in it. Tests
// put files there first and then build a window, which lists the folder as it is at that time.
struct Outbox {
    Outbox()
    {
        // The folder has to exist before queue() or a window uses it, so it is made here and not
        // by the code under test.
        host.outbox = dir.file("qoutbox.fld");
        std::filesystem::create_directories(host.outbox);
    }
    ~Outbox()
    {
        // Compose windows opened by Edit have no parent here.
        for (qm::ComposeWindow *w : host.composeWindows())
            delete w;
    }

    std::string path(const std::string &name) const { return host.outbox + "/" + name; }
    bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

    // Writes a real file through the program's own writer, so the listing and Edit read the format
    // that is used for sending. Server, recipients and body are the same each time; only the name
    // and the subject vary.
    void queue(const std::string &name, const std::string &subject)
    {
        qm::SpoolFile spool;
        spool.server = "smtp.example.org";
        spool.recipients = {"ann@example.org", "bob@example.org"};
        spool.envelopeSender = "cat@example.org";
        spool.subject = subject;
        // The blank line divides the header from the body. Only the two lines after it should
        // appear in the editor when the message is opened again.
        spool.message = "From: cat@example.org\r\nSubject: " + subject + "\r\n\r\nFirst line\r\nSecond line\r\n";
        // A failed QCOMPARE returns from this helper only. The failure is recorded, but the
        // calling test carries on.
        QCOMPARE(qm::writeSpoolFile(host.outbox, name, spool), qm::SpoolWrite::Written);
    }

    // Declared before the host, so it is destroyed after it and the folder outlives everything
    // that refers to it.
    qm::test::TempDir dir;
    FakeHost host;
};

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

void selectRow(QListWidget *list, int row)
{
    // Sets the current row and the selection together and drops any earlier selection, so the
    // commands find exactly one selected item.
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

} // namespace

// The error log comes first and the queue second. Each test that opens a window has an Outbox of
// its own, so no file is carried from one test or data row to the next.
class LogAndQueueTest : public QObject {
    Q_OBJECT

private slots:
    // ------------------------------------------------------------ error log

    void logItems_data()
    {
        QTest::addColumn<std::string>("log");
        QTest::addColumn<std::vector<std::string>>("items");
        const std::string x300(300, 'x');
        const std::string x254(254, 'x');
        const std::string x253(253, 'x');
        using Items = std::vector<std::string>;
        QTest::newRow("empty file") << std::string() << Items{};
        QTest::newRow("two lines") << std::string("1 : one\n2 : two\n") << Items{"1 : one", "2 : two"};
        // A piece holds at most 254 characters, and the line end counts towards them. 300
        // characters give one full piece of 254 and a second one with the remaining 46.
        QTest::newRow("a 300-character line fills two items")
            << x300 + "\n" << Items{x254, std::string(46, 'x')};
        // 253 characters and the line feed make exactly 254, so the line end still fits into the
        // piece and nothing is left over.
        QTest::newRow("253 characters and the line end are one piece") << x253 + "\n" << Items{x253};
        // One character more and the piece is full before the line end. The line feed is then read
        // as a piece of its own and gives an empty item.
        QTest::newRow("254 characters leave the line end to an empty item") << x254 + "\n" << Items{x254, ""};
        // The CR LF inside the logged text ends the first item, and the line feed that closes the
        // record makes an empty one.
        QTest::newRow("a logged text ending in a line end leaves an empty-looking item")
            << std::string("2 : 05/03/99  14:05:09 : 550 No such user\r\n\n1 : next\n")
            << Items{"2 : 05/03/99  14:05:09 : 550 No such user", "", "1 : next"};
        QTest::newRow("a last line without a line end is not listed")
            << std::string("1 : first\n1 : cut") << Items{"1 : first"};
        // The first 254 characters fill a piece and are listed. The other 46 neither fill a piece
        // nor reach a line end, so they are dropped like any unfinished last line.
        QTest::newRow("a long last line without a line end keeps its full pieces")
            << x300 << Items{x254};
        // A full piece is enough by itself, so this text is listed although no line end follows.
        QTest::newRow("a last piece of exactly 254 characters is listed") << x254 << Items{x254};
        QTest::newRow("CR LF is one line end") << std::string("a\r\nb\r\n") << Items{"a", "b"};
        QTest::newRow("a CR on its own stays") << std::string("a\rb\n") << Items{"a\rb"};
        QTest::newRow("empty lines are items") << std::string("\n\n") << Items{"", ""};
    }
    void logItems()
    {
        QFETCH(std::string, log);
        QFETCH(std::vector<std::string>, items);
        // Checks the splitting as a plain function on a string, with no file and no window. The
        // window tests below need only a few lines of log to show that the result reaches the
        // list.
        QCOMPARE(qm::errorLogItems(log), items);
    }

    void logWindowListsTheFileAndResetsTheIndicator()
    {
        Outbox o;
        // The file combines three cases: a normal line, a line that splits into 254 and 46
        // characters, and an unfinished last line that must not be listed.
        qm::test::writeFile(o.path("error.lst"), "1 : first\n" + std::string(300, 'y') + "\n2 : cut");
        // Has to exist before the window is built, because the report it records is made during
        // construction.
        qm::test::RecordingStatus status;
        QPointer<ErrorLogWindow> window = new ErrorLogWindow(o.host);
        QCOMPARE(window->windowTitle(), QStringLiteral("Error Log"));
        QCOMPARE(itemTexts(window->list()),
                 (QStringList{"1 : first", QString(254, 'y'), QString(46, 'y')}));
        QCOMPARE(status.reports(), (std::vector<qm::test::RecordingStatus::Report>{{-1, ""}}));
        QCOMPARE(o.host.registered(), std::vector<QWidget *>{window.data()});
        // Deletes the window without closing it. The fixture is destroyed at the end of the
        // function, so the host still exists at this point.
        delete window.data();
    }

    void logWindowWithoutAFileIsEmpty()
    {
        Outbox o;
        qm::test::RecordingStatus status;
        QPointer<ErrorLogWindow> window = new ErrorLogWindow(o.host);
        QCOMPARE(window->list()->count(), 0);
        // The indicator is reset even if there is no log file to read.
        QCOMPARE(status.reports().size(), std::size_t(1));
        delete window.data();
    }

    void emptyLogDeletesTheFileAndEmptiesTheList()
    {
        Outbox o;
        qm::test::writeFile(o.path("error.lst"), "1 : a\n1 : b\n");
        QPointer<ErrorLogWindow> window = new ErrorLogWindow(o.host);
        QCOMPARE(window->list()->count(), 2);
        QTest::mouseClick(window->emptyLogButton(), Qt::LeftButton);
        // The file itself has to be gone, not just emptied, and the list follows without the
        // window being opened again.
        QVERIFY(!o.exists("error.lst"));
        QCOMPARE(window->list()->count(), 0);
        QVERIFY(!window.isNull()); // the window stays
        delete window.data();
    }

    void logWindowClosesByOkAndEscape_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK") << false;
        QTest::newRow("Escape") << true;
    }
    void logWindowClosesByOkAndEscape()
    {
        QFETCH(bool, escape);
        Outbox o;
        QPointer<ErrorLogWindow> window = new ErrorLogWindow(o.host);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        if (escape)
            QTest::keyClick(window->list(), Qt::Key_Escape);
        else
            QTest::mouseClick(window->okButton(), Qt::LeftButton);
        QVERIFY(o.host.registeredWindows.empty());
        QTRY_VERIFY(window.isNull()); // deleted on close
    }

    void windowsTakeTheGeneralAndButtonFonts()
    {
        Outbox o;
        // Three different values keep the fonts apart: 13 points can come only from the general
        // font, 7 points and bold only from the button font. They are set before the windows are
        // built.
        o.host.settingsValues.v.generalFont.pointSize = 13;
        o.host.settingsValues.v.buttonFont.pointSize = 7;
        o.host.settingsValues.v.buttonFont.bold = true;
        QPointer<ErrorLogWindow> log = new ErrorLogWindow(o.host);
        QPointer<QueueWindow> queue = new QueueWindow(o.host);
        QCOMPARE(log->list()->font().pointSize(), 13);
        QCOMPARE(log->emptyLogButton()->font().pointSize(), 7);
        QVERIFY(log->okButton()->font().bold());
        QCOMPARE(queue->list()->font().pointSize(), 13);
        // Goes through the buttons by identifier, so a button that is missing fails on the null
        // check before its font is read.
        for (int id : {QueueWindow::kOkId, QueueWindow::kEditId, QueueWindow::kDeleteId, QueueWindow::kHelpId}) {
            QVERIFY(queue->button(id) != nullptr);
            QCOMPARE(queue->button(id)->font().pointSize(), 7);
        }
        delete log.data();
        delete queue.data();
    }

    // ---------------------------------------------------------------- queue

    void queueListsReadableSpoolFilesInNameOrder()
    {
        Outbox o;
        o.queue("ZAB300.spl", "Third");
        o.queue("ZAB1000.spl", "First"); // "1000" sorts before "300" by bytes
        // The extension is matched without regard to case, so this file belongs in the list.
        o.queue("ZAC5.SPL", "Upper-case extension");
        // Cut short inside the recipient list: damaged.
        qm::test::writeFile(o.path("ZAB200.spl"),
                            std::string("\x04\0\0\0smtp\x02\0\0\0\x0f\0\0\0ann@", 20));
        qm::test::writeFile(o.path("notes.txt"), "not queued");
        // A folder with a matching name is not a queued message and must be skipped.
        std::filesystem::create_directories(o.path("folder.spl"));
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        QCOMPARE(window->windowTitle(), QStringLiteral("Queued Files"));
        QCOMPARE(itemTexts(window->list()), (QStringList{"First", "Third", "Upper-case extension"}));
        // File names and items run in parallel: the name at an index belongs to the subject in
        // that row. Edit and Delete depend on this to find the right file.
        QCOMPARE(window->fileNames(), (std::vector<std::string>{"ZAB1000.spl", "ZAB300.spl", "ZAC5.SPL"}));
        QCOMPARE(o.host.registered(), std::vector<QWidget *>{window.data()});
        delete window.data();
    }

    void queueWithOneDamagedOfThreeListsTwo()
    {
        Outbox o;
        o.queue("AAA1.spl", "One");
        o.queue("AAA3.spl", "Three");
        // A recipient count far past the limit.
        qm::test::writeFile(o.path("AAA2.spl"), std::string("\x04\0\0\0smtp\xff\xff\xff\x7f", 12));
        // The damaged file sorts between the two good ones, so the listing has to pass over it and
        // go on, not stop there.
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        QCOMPARE(itemTexts(window->list()), (QStringList{"One", "Three"}));
        delete window.data();
    }

    void subjectsShowByTheDisplayRule()
    {
        Outbox o;
        // The literal is split before the "e" because e is a hexadecimal digit and would otherwise
        // be read as part of the escape \x9f.
        o.queue("A1.spl", "Gr\xc3\xbc\xc3\x9f" "e");  // UTF-8
        o.queue("A2.spl", "Gr\xfc\xdf" "e");          // ISO-8859-1
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        // Both files must show the same text, although one subject is stored as UTF-8 and the
        // other as single bytes.
        const QString shown = QString::fromUtf8("Grüße");
        QCOMPARE(itemTexts(window->list()), (QStringList{shown, shown}));
        delete window.data();
    }

    void deleteAsksAndActsOnTheAnswer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes deletes the second") << true;
        QTest::newRow("No keeps it") << false;
    }
    void deleteAsksAndActsOnTheAnswer()
    {
        QFETCH(bool, yes);
        Outbox o;
        o.queue("AAA1.spl", "One");
        o.queue("AAA2.spl", "Two");
        o.queue("AAA3.spl", "Three");
        qm::test::RecordingQuestions questions;
        questions.reply = yes;
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        // Puts the recorder in place of a real message box, which would wait for a user. It has to
        // be set before Delete is used.
        window->setQuestions(&questions);
        selectRow(window->list(), 1);
        QTest::mouseClick(window->button(QueueWindow::kDeleteId), Qt::LeftButton);

        QCOMPARE(questions.boxes().size(), std::size_t(1));
        QCOMPARE(questions.boxes().front().title, std::string("Quillmere"));
        QCOMPARE(questions.boxes().front().text, std::string("Are you sure you want to delete this unsent message"));
        QVERIFY(o.exists("AAA1.spl"));
        // Only the file of the selected row depends on the answer. The checks on its two
        // neighbours catch a deletion that is off by one row.
        QCOMPARE(o.exists("AAA2.spl"), !yes);
        QVERIFY(o.exists("AAA3.spl"));
        QCOMPARE(o.host.queueChanges, yes ? 1 : 0);
        if (yes) {
            QCOMPARE(itemTexts(window->list()), (QStringList{"One", "Three"}));
            // The name has to leave together with its item. If it stayed, row 1 would show "Three"
            // but still stand for AAA2.spl.
            QCOMPARE(window->fileNames(), (std::vector<std::string>{"AAA1.spl", "AAA3.spl"}));
        } else {
            QCOMPARE(itemTexts(window->list()), (QStringList{"One", "Two", "Three"}));
        }
        delete window.data();
    }

    void deleteOfAVanishedFileStillRemovesTheItem()
    {
        Outbox o;
        o.queue("AAA1.spl", "One");
        o.queue("AAA2.spl", "Two");
        qm::test::RecordingQuestions questions;
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        window->setQuestions(&questions);
        // The file disappears after the window has listed it, as it would if the message were sent
        // in the meantime. The item is out of date, so deleting it still removes the row and
        // reports a change.
        std::filesystem::remove(o.path("AAA1.spl"));
        selectRow(window->list(), 0);
        window->deleteSelected();
        QCOMPARE(itemTexts(window->list()), QStringList{"Two"});
        QCOMPARE(window->fileNames(), std::vector<std::string>{"AAA2.spl"});
        QVERIFY(o.exists("AAA2.spl"));
        QCOMPARE(o.host.queueChanges, 1);
        delete window.data();
    }

    void editOpensAComposeWindowOverTheQueuedMessage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Edit button") << QStringLiteral("button");
        QTest::newRow("Enter on the item") << QStringLiteral("enter");
        QTest::newRow("double click on the item") << QStringLiteral("double click");
    }
    void editOpensAComposeWindowOverTheQueuedMessage()
    {
        QFETCH(QString, how);
        Outbox o;
        o.queue("AAA1.spl", "One");
        o.queue("AAA2.spl", "Two");
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        selectRow(window->list(), 1);
        if (how == QLatin1String("button")) {
            QTest::mouseClick(window->button(QueueWindow::kEditId), Qt::LeftButton);
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(window->list(), Qt::Key_Return);
        } else {
            QListWidget *list = window->list();
            // visualItemRect() works in the coordinates of the viewport, so the clicks have to go
            // to the viewport and not to the list widget around it.
            const QPoint at = list->visualItemRect(list->item(1)).center();
            // The first click of the pair, then the double click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }

        const std::vector<qm::ComposeWindow *> opened = o.host.composeWindows();
        // Exactly one window, so a way of opening that fires twice, for instance once for each
        // click of the pair, fails here.
        QCOMPARE(opened.size(), std::size_t(1));
        qm::ComposeWindow *compose = opened.front();
        QVERIFY(compose->isCompose());
        QCOMPARE(compose->listedRecipients(), (QStringList{"ann@example.org", "bob@example.org"}));
        QCOMPARE(compose->subjectField()->text(), QStringLiteral("Two"));
        // The header lines of the stored message are left out, and the CR LF line ends read as
        // plain line feeds.
        QCOMPARE(compose->editor()->toPlainText(), QStringLiteral("First line\nSecond line\n"));
        // The compose window keeps the name of the file it came from, which ties it to this queued
        // message.
        QCOMPARE(compose->spoolName(), std::string("AAA2.spl"));
        // The queue window stays as it was.
        QVERIFY(!window.isNull());
        QVERIFY(window->isVisible());
        QCOMPARE(itemTexts(window->list()), (QStringList{"One", "Two"}));
        delete window.data();
    }

    void editOfAFileThatNoLongerReadsDoesNothing()
    {
        Outbox o;
        o.queue("AAA1.spl", "One");
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        // The file is good when the window lists it and is overwritten afterwards, so Edit has to
        // read it again and handle the failure. The length is given because the zero bytes would
        // otherwise end the string early.
        qm::test::writeFile(o.path("AAA1.spl"), std::string("\x04\0\0", 3));
        selectRow(window->list(), 0);
        QVERIFY(window->editSelected() == nullptr);
        QVERIFY(o.host.composeWindows().empty());
        delete window.data();
    }

    void nothingHappensWithoutASelection()
    {
        Outbox o;
        o.queue("AAA1.spl", "One");
        o.queue("AAA2.spl", "Two");
        qm::test::RecordingQuestions questions;
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        window->setQuestions(&questions);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        // Clearing the selection does not reset the list's current row, so Edit, Delete and Enter
        // have to go by the selection and not by the current item.
        window->list()->clearSelection();
        QTest::mouseClick(window->button(QueueWindow::kEditId), Qt::LeftButton);
        QTest::mouseClick(window->button(QueueWindow::kDeleteId), Qt::LeftButton);
        QTest::keyClick(window->list(), Qt::Key_Return);
        // Without a selection Delete must not even ask. The checks that follow cover the other
        // effects: no compose window, both files kept and no change reported.
        QVERIFY(questions.boxes().empty());
        QVERIFY(o.host.composeWindows().empty());
        QVERIFY(o.exists("AAA1.spl") && o.exists("AAA2.spl"));
        QCOMPARE(o.host.queueChanges, 0);
        QCOMPARE(window->list()->count(), 2);
        delete window.data();
    }

    void helpShowsTheQueuePanel()
    {
        Outbox o;
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        QTest::mouseClick(window->button(QueueWindow::kHelpId), Qt::LeftButton);
        QCOMPARE(o.host.helpPanels, std::vector<int>{10240});
        delete window.data();
    }

    void queueWindowClosesByOkAndEscape_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK") << false;
        QTest::newRow("Escape") << true;
    }
    void queueWindowClosesByOkAndEscape()
    {
        QFETCH(bool, escape);
        Outbox o;
        QPointer<QueueWindow> window = new QueueWindow(o.host);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        if (escape)
            QTest::keyClick(window->list(), Qt::Key_Escape);
        else
            QTest::mouseClick(window->button(QueueWindow::kOkId), Qt::LeftButton);
        // The host's list must be empty as soon as the event has been handled, while the deletion
        // itself may wait for the event loop. Being empty also rules out a leftover null entry, so
        // the window did close and was not merely deleted.
        QVERIFY(o.host.registeredWindows.empty());
        QTRY_VERIFY(window.isNull());
    }
};

// This file gets a main() of its own and is built as a separate program. That, and the unnamed
// namespace, is why it can have its own FakeHost next to the one in the compose window tests.
QTEST_MAIN(LogAndQueueTest)
#include "log_and_queue_qtest.moc"
