/*
 * Drives the reader's main window through its commands and keys and checks what the user would
 * see: the tree, the detail and message panes, the menus, the settings, the boxes and the child
 * windows. A test builds its own Reader, usually loads mail into it, selects an entry, dispatches
 * a command and compares the window with the store or the profile. Loads and sorts run on a worker
 * whose end is taken up by the event loop, so a test has to wait until workerBusy() is false
 * before it looks at the tree. The sort state and the print flag belong to the whole process and
 * have to be put back between tests.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <thread>

#include "base/busy_flags.h"
#include "browser/detail_model.h"
#include "browser/main_window.h"
#include "browser/tree_model.h"
#include "ids.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/reader_window.h"
#include "support/temp_dir.h"
#include "tools/settings.h"
#include "tools/windows/help_window.h"
#include "tools/windows/preferences_window.h"
#include "tools/windows/window_info.h"

namespace {

// One reader over a copy of the sample mail, with its own database,
// profile and settings; the window's boxes are recorded and answered.
struct Reader : qm::test::ReaderWindow {
    // With confirmClose off, as it is by default, CmdExit leaves without asking whether the user
    // is sure. The exit tests pass the value of their data row instead.
    explicit Reader(bool confirmClose = false) : ReaderWindow({.samples = QM_SAMPLES, .confirmClose = confirmClose})
    {
    }

    // Starts the load and waits for its end. The busy check between the two shows that the load is
    // really under way when startLoad() returns.
    void load()
    {
        startLoad();
        QVERIFY(window->workerBusy());
        waitForLoad();
    }
};

// Adds mail to what is already loaded, so that a test can build up one tree from several folders.
struct LoadHelper {
    // A merge of `spec` on the loading thread, waited for.
    static void merge(qm::MainWindow &window, const std::string &spec)
    {
        // With replace off the digests loaded before stay in the tree; the macro below keeps the
        // event loop turning, which lets the worker's end arrive.
        qm::LoadRequest request;
        request.spec = spec;
        request.replace = false;
        window.startLoad(request);
        QTRY_VERIFY_WITH_TIMEOUT(!window.workerBusy(), 30000);
    }
};

// Sends the key straight to the pane's widget, so a test can use it without showing the window
// first.
void pressIn(QWidget *pane, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(pane, static_cast<Qt::Key>(key), mods);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The sort state outlives a
    // Reader, so without the reset a test that sorts would change the order of the tree in the
    // next one.
    void init() { qm::sortState() = qm::SortState{}; }

    // Status calls made off the window's thread have to be queued, since Qt widgets may be touched
    // on their own thread only.
    void statusFromAWorkerThreadArrivesOnTheWindowThread()
    {
        Reader r;
        std::thread worker([&] {
            r.window->showStatusText("Scanning # 1");
            r.window->showErrorIndicator(qm::id::BitmapSevereError);
        });
        // After the join both calls have surely been made, but this thread has not yet run its
        // event loop. The text must therefore still be empty; the waiting comparison further down
        // turns the loop and lets it through.
        worker.join();
        QCOMPARE(r.window->statusText(), QString()); // not yet: queued
        QTRY_COMPARE(r.window->statusText(), QStringLiteral("Scanning # 1"));
        QCOMPARE(r.window->errorIndicator(), qm::id::BitmapSevereError);
    }

    void aLoadDisablesCommandsUntilTheTreeIsFilled()
    {
        Reader r;
        QVERIFY(r.window->entryTree().empty());
        r.window->startLoad(r.dir.file("mail") + "/", true);
        // Checked with no event loop turn since startLoad(), so the menu and the toolbar have to
        // be disabled inside that call and not by a later event.
        QVERIFY(!r.window->menuBar()->isEnabled());
        QVERIFY(!r.window->toolbar()->isEnabled());
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(r.window->menuBar()->isEnabled());
        QVERIFY(r.window->toolbar()->isEnabled());
        // Every sample file is in: two digests, "Messages" and the plain digest.
        QCOMPARE(r.window->treeModel()->rowCount({}), static_cast<int>(r.window->entryTree().digests().size()));
        QVERIFY(r.window->entryTree().digests().size() >= 3);
        QVERIFY(r.digestNamed("Messages") != nullptr);
        // The progress texts of the load must not stay behind once it is done.
        QCOMPARE(r.window->statusText(), QString());
        QVERIFY(r.questions.boxes().empty());
    }

    void treeCommandsDoNothingWithNothingLoaded()
    {
        Reader r;
        // These commands act on an entry or a thread. With an empty tree they have to return
        // without a box and without opening a window.
        for (int id : {qm::id::CmdPrintMessage, qm::id::CmdSaveToFile, qm::id::CmdNextArticle, qm::id::CmdDeleteThread,
                       qm::id::ButtonExpand, qm::id::CmdMarkThreadRead, qm::id::CmdOpenEntry})
            r.window->dispatchCommand(id);
        QVERIFY(r.questions.boxes().empty());
        QVERIFY(r.window->childWindows().empty());
    }

    void selectionFillsDetailPaneMessagePaneAndCounts()
    {
        Reader r;
        r.load();
        qm::TreeEntry *digest = r.digestNamed("gardeners");
        QVERIFY(digest != nullptr);
        QVERIFY(!digest->children.empty());
        qm::TreeEntry *thread = digest->children.front().get();

        r.window->selectInTree(digest);
        // Digest numbers count from 1. A digest is not an entry in the sense of currentEntry(),
        // which stays null until a thread or a message is selected.
        QCOMPARE(r.window->currentDigest(), digest->index);
        QVERIFY(r.window->currentEntry() == nullptr);
        // With no message current the position is 0, and the text starts with a blank: a digest of
        // 7 messages gives " 0/7 msgs (thread)".
        QCOMPARE(r.window->countText(), QStringLiteral(" 0/%1 msgs (thread)").arg(digest->digest->messageCount));
        // What is enabled depends on the depth of the selection: on a digest neither moving nor
        // answering is possible, on a thread CmdNextArticle is, and on a message CmdReply is too.
        // The Edit menu and the Create button do not need a message.
        QVERIFY(!r.window->isCommandEnabled(qm::id::CmdNextArticle));
        QVERIFY(!r.window->isCommandEnabled(qm::id::CmdFollowup));
        QVERIFY(r.window->isCommandEnabled(qm::id::MenuEdit));
        QVERIFY(!r.window->commandAction(qm::id::ButtonReply)->isEnabled());
        QVERIFY(r.window->commandAction(qm::id::ButtonCreate)->isEnabled());

        r.window->selectInTree(thread);
        QCOMPARE(r.window->detailModel()->rowCount({}), static_cast<int>(thread->children.size()));
        // A thread has no text of its own to show, so the message pane is emptied, not left with
        // an earlier message.
        QVERIFY(r.window->messagePane()->bytes().empty());
        QVERIFY(r.window->isCommandEnabled(qm::id::CmdNextArticle));
        QVERIFY(!r.window->isCommandEnabled(qm::id::CmdReply));

        qm::TreeEntry *message = thread->children.front().get();
        r.window->selectInTree(message);
        QCOMPARE(r.window->messagePane()->bytes(), std::string(message->bodyText()));
        QVERIFY(r.window->isCommandEnabled(qm::id::CmdReply));
        QVERIFY(r.window->commandAction(qm::id::ButtonReply)->isEnabled());
        QVERIFY(r.window->currentEntry() == message);
        // The detail pane follows the tree: selecting a message there selects its row here, and no
        // other row with it.
        const QModelIndexList inDetail = r.window->detailView()->selectionModel()->selectedRows();
        QCOMPARE(inDetail.size(), 1);
        QVERIFY(r.window->detailModel()->entryAt(inDetail.front()) == message);
    }

    void spaceInTheTreeShowsTheNextMessageAndStopsAtTheThreadEnd()
    {
        Reader r;
        r.load();
        // The mailbox of the hill walkers has a thread of two messages.
        qm::TreeEntry *thread = nullptr;
        // There is no break, so the last thread with two or more messages is the one used. The
        // checks below hold for any length from two up.
        for (const auto &d : r.window->entryTree().digests())
            for (const auto &t : d->children) {
                if (t->children.size() >= 2)
                    thread = t.get();
            }
        QVERIFY(thread != nullptr);
        qm::TreeEntry *first = thread->children[0].get();
        qm::TreeEntry *last = thread->children.back().get();
        r.window->selectInTree(first);
        pressIn(r.window->treeView(), Qt::Key_Space);
        QVERIFY(r.window->currentEntry() == thread->children[1].get());
        QCOMPARE(r.window->messagePane()->bytes(), std::string(thread->children[1]->bodyText()));
        // Selected again because in a thread of more than two messages the first Space has not yet
        // reached the end. On the last message Space must neither wrap round nor go on to the next
        // thread.
        r.window->selectInTree(last);
        pressIn(r.window->treeView(), Qt::Key_Space);
        QVERIFY(r.window->currentEntry() == last);
    }

    void accelerators()
    {
        Reader r;
        r.window->show();
        r.window->activateWindow();
        // Qt matches window shortcuts in the active window only, so the window has to be active
        // before the keys are sent.
        QVERIFY(QTest::qWaitForWindowActive(r.window.get()));
        r.load();
        qm::TreeEntry *digest = r.digestNamed("hillwalkers");
        QVERIFY(digest != nullptr);
        qm::TreeEntry *thread = digest->children.front().get();
        QVERIFY(thread->children.size() >= 2);
        r.window->selectInTree(thread);
        r.window->treeView()->setFocus();
        // Shift+Down: the next unread message; F8: the thread read; Alt+Down:
        // the next thread with something unread.
        pressIn(r.window->treeView(), Qt::Key_Down, Qt::ShiftModifier);
        // The thread's own row was selected and the database is new, so the nearest unread message
        // is the thread's first one.
        QVERIFY(r.window->currentEntry() == thread->children.front().get());
        pressIn(r.window->treeView(), Qt::Key_F8);
        QCOMPARE(thread->unreadMark, 0);
        pressIn(r.window->treeView(), Qt::Key_Down, Qt::AltModifier);
        // Checked before the parent is read, since currentEntry() may be null. The new entry has
        // to be a message under another thread, not that thread's row.
        QVERIFY(r.window->currentEntry() != nullptr);
        QVERIFY(r.window->currentEntry()->parent != thread);
        QVERIFY(r.window->currentEntry()->isMessage());
    }

    void markingChangesIconsCountsAndTheDatabaseAndSurvivesARestart()
    {
        Reader r;
        r.load();
        qm::TreeEntry *digest = r.digestNamed("gardeners");
        QVERIFY(digest != nullptr && digest->unreadMark > 0);
        qm::TreeEntry *message = digest->children.front()->children.front().get();
        // Kept as a string of its own, because the entry is given up when the store is cleared
        // below and the key is needed after that.
        const std::string key = message->databaseKey();
        // The database holds 1 for an unread message and 0 for one that was read, the same sense
        // as unreadMark.
        QCOMPARE(r.database.lookUp(key), 1);
        const int unreadBefore = digest->unreadMark;
        r.window->selectInTree(message);
        r.window->dispatchCommand(qm::id::CmdMarkThreadRead);
        QCOMPARE(message->unreadMark, 0);
        // The read message still needs an icon; marking may change it but not take it away.
        QCOMPARE(r.window->treeModel()->data(r.window->treeModel()->indexOf(message), Qt::DecorationRole).isNull(),
                 false);
        // The mark of a digest goes down with those of its messages, so the change has to be
        // passed up through the thread.
        QVERIFY(digest->unreadMark < unreadBefore);
        QCOMPARE(r.database.lookUp(key), 0);

        // Next run: the database file is closed and opened again, the files
        // are read again, and the message comes back read.
        r.window->clearStore(false);
        r.database.close();
        QVERIFY(r.database.open(r.dir.file("home/quillmere.db"), 10, false));
        r.load();
        // The earlier pointers belong to the cleared store, so the digest and the message have to
        // be looked up again before use.
        digest = r.digestNamed("gardeners");
        QVERIFY(digest != nullptr);
        message = digest->children.front()->children.front().get();
        QCOMPARE(message->databaseKey(), key);
        // The entry was built anew from the same file, so its read mark can have come from the
        // reopened database only.
        QCOMPARE(message->unreadMark, 0);
    }

    void enterWithThreeSelectedMessagesOpensThreeWindows()
    {
        Reader r;
        r.load();
        // The largest thread of the samples, or enough messages of one.
        qm::TreeEntry *digest = nullptr;
        for (const auto &d : r.window->entryTree().digests())
            if (d->children.size() >= 1 && (digest == nullptr || d->children.front()->children.size() > 2))
                digest = d.get();
        QVERIFY(digest != nullptr);
        qm::TreeEntry *thread = nullptr;
        for (const auto &d : r.window->entryTree().digests())
            for (const auto &t : d->children)
                if (t->children.size() >= 2 && thread == nullptr)
                    thread = t.get();
        QVERIFY(thread != nullptr);
        // Selecting one message fills the detail pane with all the messages of its thread, which
        // gives the rows selected next.
        r.window->selectInTree(thread->children[0].get());
        QItemSelectionModel *detail = r.window->detailView()->selectionModel();
        const int rows = r.window->detailModel()->rowCount({});
        // Select without Clear adds each row to the selection, so at the end all the rows are
        // selected together.
        for (int row = 0; row < rows; ++row)
            detail->select(r.window->detailModel()->index(row, 0),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        pressIn(r.window->detailView(), Qt::Key_Return);
        // Compared with the row count and not with a fixed number: a thread of three messages must
        // give three windows, one of two messages two.
        QCOMPARE(static_cast<int>(r.window->childWindows().size()), rows);
        for (const auto &child : thread->children)
            QCOMPARE(child->unreadMark, 0); // each window marks its message read
        // The list is checked at once after the call, so closeChildWindows() has to empty it
        // without waiting for the event loop.
        r.window->closeChildWindows();
        QVERIFY(r.window->childWindows().empty());
    }

    void enterOnAThreadExpandsItAndOpensItsFirstMessage()
    {
        Reader r;
        r.load();
        qm::TreeEntry *thread = r.digestNamed("gardeners")->children.front().get();
        r.window->selectInTree(thread);
        QVERIFY(!thread->expanded);
        // One key does two things here: it opens the thread's row in the tree and shows the first
        // message in a window, which also marks that message read.
        pressIn(r.window->treeView(), Qt::Key_Return);
        QVERIFY(thread->expanded);
        QCOMPARE(r.window->childWindows().size(), std::size_t{1});
        QCOMPARE(thread->children.front()->unreadMark, 0);
        // Closing the store leaves the window with its text but no entry.
        auto *window = qobject_cast<qm::ComposeWindow *>(r.window->childWindows().front().data());
        QVERIFY(window != nullptr);
        // The message window outlives the store. It has to drop its pointer to the entry when the
        // store goes, or it would point at freed memory.
        r.window->dispatchCommand(qm::id::CmdClose);
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(r.window->entryTree().empty());
        QVERIFY(window->shownEntry() == nullptr);
    }

    void deleteThreadRemovesItsRows()
    {
        Reader r;
        r.load();
        qm::TreeEntry *digest = r.digestNamed("gardeners");
        const int threads = static_cast<int>(digest->children.size());
        // At least two threads are needed, so that one is left whose number can be checked after
        // the deletion.
        QVERIFY(threads >= 2);
        // A message is selected, not the thread, yet the command takes away the whole thread
        // around it.
        r.window->selectInTree(digest->children.front()->children.front().get());
        r.window->dispatchCommand(qm::id::CmdDeleteThread);
        QCOMPARE(static_cast<int>(digest->children.size()), threads - 1);
        QCOMPARE(r.window->treeModel()->rowCount(r.window->treeModel()->indexOf(digest)), threads - 1);
        // The threads that are left are numbered again from 1, so the former second thread now has
        // index 1.
        QCOMPARE(digest->children.front()->index, 1);
        // The selection is cleared, not moved to a neighbour, so no pane may go on showing the
        // deleted thread.
        QVERIFY(r.window->currentEntry() == nullptr);
        QCOMPARE(r.window->detailModel()->rowCount({}), 0);
    }

    void expandAndCollapseFollowTheCommands()
    {
        Reader r;
        r.load();
        r.window->dispatchCommand(qm::id::CmdExpandDigests);
        // The open state is kept twice, as a flag in the entry and in the tree view, and the two
        // have to agree. CmdExpandDigests opens the digests only; ButtonExpand, further down,
        // opens the threads as well.
        for (const auto &d : r.window->entryTree().digests()) {
            QVERIFY(d->expanded);
            QVERIFY(r.window->treeView()->isExpanded(r.window->treeModel()->indexOf(d.get())));
            for (const auto &t : d->children)
                QVERIFY(!t->expanded);
        }
        r.window->dispatchCommand(qm::id::ButtonExpand);
        qm::TreeEntry *thread = r.window->entryTree().digests().front()->children.front().get();
        QVERIFY(thread->expanded);
        QVERIFY(r.window->treeView()->isExpanded(r.window->treeModel()->indexOf(thread)));
        r.window->selectInTree(thread);
        // The view handles Left and Right itself, so this checks the other direction: a row closed
        // or opened by hand must set the entry's flag.
        pressIn(r.window->treeView(), Qt::Key_Left);
        QVERIFY(!thread->expanded);
        pressIn(r.window->treeView(), Qt::Key_Right);
        QVERIFY(thread->expanded);
        r.window->dispatchCommand(qm::id::ButtonCollapse);
        for (const auto &d : r.window->entryTree().digests())
            QVERIFY(!d->expanded);
    }

    void exitQuestions_data()
    {
        // The first four columns are the input. "asked" lists the box texts in the order they must
        // appear, and "leaves" says whether the window closes in the end.
        QTest::addColumn<bool>("confirmClose");
        QTest::addColumn<bool>("confirmCloseSend");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("leaves");
        const QString sure = QStringLiteral("Are you sure you want to leave?");
        const QString send = QStringLiteral("There are files queued for sending.  Do you wish to send them at this time?");
        QTest::newRow("no questions") << false << false << 0 << true << QStringList{} << true;
        QTest::newRow("sure, yes") << true << false << 0 << true << QStringList{sure} << true;
        QTest::newRow("sure, no") << true << false << 0 << false << QStringList{sure} << false;
        // Yes runs "Send queued messages", which first names what the
        // settings lack (a fresh profile has no server).
        const QString noServer = QStringLiteral("You haven't specified an SMTP server yet.");
        // The answer in "reply" goes to each box of a row. Here yes starts the sending, which
        // stops at the missing server, so the exit is given up and the second question is not
        // reached.
        QTest::newRow("queued, send them") << false << true << 2 << true << QStringList{send, noServer} << false;
        // Declining to send does not stop the exit but leads on to the next question. The same no
        // then answers that one, and the window stays.
        QTest::newRow("queued, no") << true << true << 2 << false << QStringList{send, sure} << false;
        QTest::newRow("nothing queued") << false << true << 0 << true << QStringList{} << true;
    }
    void exitQuestions()
    {
        QFETCH(bool, confirmClose);
        QFETCH(bool, confirmCloseSend);
        QFETCH(int, queued);
        QFETCH(bool, reply);
        QFETCH(QStringList, asked);
        QFETCH(bool, leaves);
        Reader r(confirmClose);
        r.settings.edit().confirmCloseSend = confirmCloseSend;
        // Queued messages are files in the outbox folder, so for a count of 2 it gets m0.spl and
        // m1.spl. Their content plays no part in the question.
        for (int i = 0; i < queued; ++i)
            qm::test::writeFile(r.dir.file("home/qoutbox.fld/m" + std::to_string(i) + ".spl"), "x");
        bool closed = false;
        r.window->setClosingHandler([&] { closed = true; });
        r.window->show();
        r.questions.reply = reply;
        r.window->dispatchCommand(qm::id::CmdExit);
        QStringList texts;
        for (const auto &box : r.questions.boxes()) {
            QCOMPARE(box.title, std::string("Quillmere"));
            texts << QString::fromStdString(box.text);
        }
        // Comparing whole lists checks the number and the order of the boxes along with their
        // texts.
        QCOMPARE(texts, asked);
        QCOMPARE(r.window->leaving(), leaves);
        QCOMPARE(closed, leaves);
        // When the user stays, the window must remain on screen and the closing handler must not
        // have run.
        QCOMPARE(r.window->isVisible(), !leaves);
        if (leaves)
            QVERIFY(r.profile.readInt("confirmClose").has_value()); // the settings were saved
    }

    void closeDuringAPrintIsRefused()
    {
        Reader r;
        r.load();
        // The flag is shared by the whole process. It is set back before the first check, because
        // a failed check returns from the test at once and would leave it on for the tests that
        // follow.
        qm::printInProgress() = true;
        r.window->dispatchCommand(qm::id::CmdClose);
        r.window->dispatchCommand(qm::id::CmdOpenDirectory);
        qm::printInProgress() = false;
        const auto boxes = r.questions.boxes();
        QCOMPARE(boxes.size(), std::size_t{2});
        QCOMPARE(boxes[0].text, std::string("You cannot close until the print is completed!"));
        QCOMPARE(boxes[1].text, std::string("You cannot open another file until the print is completed!"));
        // The refused commands must not have touched the loaded mail.
        QVERIFY(!r.window->entryTree().empty());
    }

    void shortcutMenuIsRebuilt()
    {
        Reader r;
        // A reference into the live settings: the changes below reach the window as soon as
        // rebuildShortcutMenu() reads them again.
        auto &shortcuts = r.settings.edit().shortcuts;
        shortcuts = {{"one", "/a/"}, {"two", "/b/"}, {"three", "/c/"}};
        r.window->rebuildShortcutMenu();
        // Reads the command number that each menu item carries, afresh at each call, since a
        // rebuild may replace the actions.
        auto ids = [&] {
            QList<int> out;
            for (QAction *a : r.window->shortcutMenu()->actions())
                out << a->data().toInt();
            return out;
        };
        QCOMPARE(ids(), (QList<int>{10419, 10420, 10421}));
        shortcuts.erase(shortcuts.begin() + 1);
        r.window->rebuildShortcutMenu();
        // The numbers follow the position in the list, not the shortcut. With "two" gone, "three"
        // moves up from 10421 to 10420 and no gap is left.
        QCOMPARE(ids(), (QList<int>{10419, 10420}));
        QCOMPARE(r.window->shortcutMenu()->actions().at(1)->text(), QStringLiteral("three"));
        // A shortcut opens its folder, replacing what is loaded.
        std::filesystem::create_directories(r.dir.file("short"));
        shortcuts = {{"mail", r.dir.file("mail") + "/"}};
        r.window->rebuildShortcutMenu();
        // 10419 is the first place in the list, so it now stands for the "mail" shortcut set
        // above.
        r.window->dispatchCommand(10419);
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(r.window->lastLoadRequest().has_value());
        QCOMPARE(r.window->lastLoadRequest()->spec, r.dir.file("mail") + "/");
        QVERIFY(r.window->lastLoadRequest()->replace);
        QVERIFY(!r.window->entryTree().empty());
    }

    void sortMarksMove()
    {
        Reader r;
        r.settings.edit().primaryDateSort = true;
        // The menu marks come from the settings even before anything is loaded.
        r.window->takeSortSettings(r.settings);
        QVERIFY(r.window->isCommandChecked(10130));
        r.load();
        // Each of these commands sorts on the worker, and sort commands are dropped while it is
        // busy, so each needs its own wait before the next.
        r.window->dispatchCommand(10131);
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(!r.window->isCommandChecked(10130));
        QVERIFY(r.window->isCommandChecked(10131));
        // 10130 and 10131 exclude each other: choosing one takes the mark off the other and
        // changes primaryKind.
        QCOMPARE(qm::sortState().primaryKind, 2);
        QVERIFY(!r.window->entryTree().empty());
        QVERIFY(!r.window->isCommandChecked(10133));
        // 10133 is a switch of its own: the first use sets the descending order, the second takes
        // it back.
        r.window->dispatchCommand(10133);
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(r.window->isCommandChecked(10133));
        QVERIFY(qm::sortState().primaryDescending);
        r.window->dispatchCommand(10133);
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(!r.window->isCommandChecked(10133));
        QVERIFY(!qm::sortState().primaryDescending);
    }

    void whileASortRunsOnlyHelpAndLeavingAct()
    {
        Reader r;
        std::filesystem::create_directories(r.dir.file("help"));
        qm::test::writeFile(r.dir.file("help/index.html"), "<html><body>Contents</body></html>");
        // The window gets a plain pointer only; the test owns the help window through the
        // unique_ptr.
        std::unique_ptr<qm::HelpWindow> help =
            qm::HelpWindow::create(QString::fromStdString(r.dir.file("help")), r.window.get());
        QVERIFY(help != nullptr);
        r.window->setHelpWindow(help.get());
        r.load();
        // The sort's end reaches the window only through its event loop.
        r.window->dispatchCommand(10131);
        QVERIFY(r.window->workerBusy());
        // Sent while the sort still runs, so it must have no effect. The check after the wait
        // shows that it was not put off until later either.
        r.window->dispatchCommand(10133);
        QVERIFY(!r.window->isCommandChecked(10133));
        r.window->dispatchCommand(qm::id::CmdHelpIndex);
        QVERIFY(help->isVisible());
        QVERIFY(help->currentPage().toLocalFile().endsWith(QStringLiteral("index.html")));
        QTRY_VERIFY(!r.window->workerBusy());
        QVERIFY(!qm::sortState().primaryDescending);
        // The help window is declared after the reader and so is destroyed before it. Without this
        // line the main window would be left holding a pointer to a destroyed window.
        r.window->setHelpWindow(nullptr);
    }

    void rot13InThePaneWithASelectionKeepsTheClipboard()
    {
        Reader r;
        r.window->messagePane()->setBytes("abc XYZ");
        QTextCursor cursor = r.window->messagePane()->textCursor();
        // Positions 4 to 7 cover "XYZ". Moved on by 13 letters, X becomes K, Y becomes L and Z
        // becomes M, while "abc" outside the selection stays as it is.
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        r.window->messagePane()->setTextCursor(cursor);
        r.window->dispatchCommand(qm::id::CmdRot13); // acts with an empty tree too
        QCOMPARE(r.window->messagePane()->bytes(), std::string("abc KLM"));
        // The clipboard ends up with the selected text as it stood before the change, not with
        // "KLM".
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("XYZ"));
    }

    // "Save Window info" writes the main window's keys; the next window
    // built over that profile comes back at the same size with its splits.
    void windowInfoIsSavedAndComesBack()
    {
        Reader reader;
        reader.window->resize(720, 510);
        // The two sizes add up to the window's width of 720, and they are uneven so that a default
        // split would be less likely to pass for the saved one.
        reader.window->findChild<QSplitter *>(QStringLiteral("mainSplit"))->setSizes({200, 520});
        reader.window->dispatchCommand(qm::id::CmdSaveWindowInfo);
        for (const char *key : {"DigSumx", "DigSumWindowWidth", "DigSumSplitCnrCtl", "DigSumSplitMsgWindow",
                                "DigSumSplitDtlSplitOffset", "DigSumSumFontFace", "DigSumMsgFontSize"})
            QVERIFY2(reader.profile.has(key), key);
        QCOMPARE(*reader.profile.readInt("DigSumWindowWidth"), 720L);

        qm::MainWindow::Services services;
        services.settings = &reader.settings;
        services.profile = &reader.profile;
        services.err = nullptr;
        // The second window shares the first one's settings and profile, so its size and splits
        // have to come from the saved keys.
        qm::MainWindow again(services);
        QCOMPARE(again.size(), QSize(720, 510));
        // The profile keeps the split in the measure of splitPercent(), not in pixels, so the new
        // window's splitter is put through the same function before the comparison.
        QCOMPARE(*reader.profile.readInt("DigSumSplitCnrCtl"),
                 static_cast<long>(qm::splitPercent(*again.findChild<QSplitter *>(QStringLiteral("mainSplit")), 0)));
    }

    // "Preferences" shows one notebook over the live settings.
    void preferencesShowOneNotebook()
    {
        Reader reader;
        reader.window->dispatchCommand(qm::id::CmdPreferences);
        auto *notebook = reader.window->findChild<qm::PreferencesWindow *>();
        QVERIFY(notebook != nullptr);
        QTRY_VERIFY(notebook->isVisible());
        // A second use of the command while the notebook is open has to find the first one and not
        // build another.
        reader.window->dispatchCommand(qm::id::CmdPreferences);
        QCOMPARE(reader.window->findChildren<qm::PreferencesWindow *>().size(), 1);
        notebook->close();
    }

    // "Ok" moves the toolbar to the place chosen in the notebook.
    void notebookOkMovesTheToolbar()
    {
        Reader reader;
        reader.window->dispatchCommand(qm::id::CmdPreferences);
        auto *notebook = reader.window->findChild<qm::PreferencesWindow *>();
        QVERIFY(notebook != nullptr);
        auto *bottom = notebook->findChild<QAbstractButton *>(QStringLiteral("toolbarLoc-Bottom"));
        QVERIFY(bottom != nullptr);
        // The click only makes the choice in the notebook; ok() then applies it to the window.
        bottom->click();
        notebook->ok();
        QCOMPARE(reader.window->toolBarArea(reader.window->toolbar()), Qt::BottomToolBarArea);
    }

    // The notebook's "Cancel" loads the saved settings, and the panes take
    // the saved pane fonts with them.
    void notebookCancelGivesThePanesTheSavedFonts()
    {
        Reader reader;
        qm::FontSpec tree;
        // The two fonts differ in size and style, so a mix-up of the panes would show. The last
        // check makes sure that the tree's bold does not reach the message pane.
        tree.pointSize = 17;
        tree.bold = true;
        qm::FontSpec message;
        message.pointSize = 13;
        message.italic = true;
        // The order matters: a save after the fonts were written would put the live fonts back
        // over them. As it is, the profile and the live settings differ, and Cancel has to take
        // the profile's side.
        reader.settings.save(reader.profile); // a whole profile, then other pane fonts in it
        qm::writeFont(reader.profile, "DigSumSum", tree);
        qm::writeFont(reader.profile, "DigSumMsg", message);
        reader.window->dispatchCommand(qm::id::CmdPreferences);
        auto *notebook = reader.window->findChild<qm::PreferencesWindow *>();
        QVERIFY(notebook != nullptr);
        notebook->cancel();
        QCOMPARE(reader.window->treeView()->font().pointSize(), 17);
        QVERIFY(reader.window->treeView()->font().bold());
        QCOMPARE(reader.window->messagePane()->font().pointSize(), 13);
        QVERIFY(reader.window->messagePane()->font().italic());
        QVERIFY(!reader.window->messagePane()->font().bold());
    }

    void openDirectoryRemembersTheFolder()
    {
        Reader r;
        QString started;
        // The first chooser, the one for files, is left empty because this command asks for a
        // folder. The second notes where it was told to start and answers with the mail folder.
        r.window->setChoosers({}, [&](const QString &start) {
            started = start;
            return QString::fromStdString(r.dir.file("mail"));
        });
        r.profile.writeText("LastDriveOpened", "");
        r.profile.writeText("LastDirOpened", "/somewhere/");
        r.window->dispatchCommand(qm::id::CmdOpenDirectory);
        // The starting folder is the remembered drive followed by the remembered folder, here
        // nothing and "/somewhere/".
        QCOMPARE(started, QStringLiteral("/somewhere/"));
        QTRY_VERIFY(!r.window->workerBusy());
        QCOMPARE(r.profile.readText("LastDriveOpened"), std::optional<std::string>(""));
        // The chooser's answer has no slash at its end; the stored folder has one added.
        QCOMPARE(r.profile.readText("LastDirOpened"), std::optional<std::string>(r.dir.file("mail") + "/"));
        QVERIFY(!r.window->entryTree().empty());
    }

    void exitDuringALoadStopsTheLoaderFirst()
    {
        Reader r;
        std::filesystem::create_directories(r.dir.file("many"));
        // Enough files that the loader is still at work when the exit command comes.
        for (int i = 0; i < 400; ++i)
            qm::test::writeFile(r.dir.file("many/m" + std::to_string(i) + ".msg"),
                                "From: a@example.org\nSubject: s" + std::to_string(i) + "\n\nbody\n");
        bool databaseOpenAtClosing = false;
        // The handler notes the state of the database at the moment of closing: the loader may
        // still need it until it has stopped.
        r.window->setClosingHandler([&] { databaseOpenAtClosing = r.database.isOpen(); });
        r.window->startLoad(r.dir.file("many") + "/*.*", true);
        QVERIFY(r.window->workerBusy());
        r.window->dispatchCommand(qm::id::CmdExit);
        // There is no wait after the command, so leaving has to stop the loader within the
        // dispatch itself.
        QVERIFY(r.window->leaving());
        QVERIFY(databaseOpenAtClosing); // the closing handler closes it, after the loader stopped
        QVERIFY(!r.database.loaderBusy());
        // Nothing the loader handed over runs after leaving.
        QTest::qWait(50);
        // The wait above turned the event loop, so a result still queued from the loader would
        // have filled the tree by now.
        QVERIFY(r.window->entryTree().empty());
    }

    void theCorpusCanBeBrowsedEntryByEntry()
    {
        const QByteArray corpus = qgetenv("QUILLMERE_CORPUS");
        if (corpus.isEmpty())
            QSKIP("no corpus beside the repository");
        Reader r;
        r.window->startLoad(corpus.toStdString() + "/*.*", true);
        QTRY_VERIFY_WITH_TIMEOUT(!r.window->workerBusy(), 30000);
        // The first load takes the files at the top of the corpus; each subfolder is then merged
        // into the same tree.
        for (const char *sub : {"/mbox/*.*", "/mime-digests/*.*", "/plain-digests/*.*", "/single/*.*"}) {
            LoadHelper::merge(*r.window, corpus.toStdString() + sub);
        }
        QVERIFY(!r.window->entryTree().empty());
        // Every entry selected in turn, every message shown; then the
        // whole walk by "next thread" and "next article".
        int messages = 0;
        for (qm::TreeEntry *e = r.window->entryTree().first(); e != nullptr; e = r.window->entryTree().next(e)) {
            r.window->selectInTree(e);
            if (e->isMessage()) {
                ++messages;
                // The pane must hold exactly the bytes that the entry gives as its shown body.
                QCOMPARE(r.window->messagePane()->bytes(), e->shownBody());
            }
        }
        QVERIFY(messages > 0);
        r.window->selectInTree(r.window->entryTree().first());
        int moves = 0;
        // runMainCommand() returns false when there is nothing further to move to, which ends the
        // inner loop at the end of a thread and the outer one at the last thread. The count also
        // stops the outer loop should it not come to an end.
        while (r.window->runMainCommand(qm::id::CmdNextThread) && moves < 100000) {
            ++moves;
            while (r.window->runMainCommand(qm::id::CmdNextArticle))
                ++moves;
        }
        QVERIFY(moves > 0);
        // Nothing is compared after these commands; they only have to run through on whatever
        // entry the walk ended on.
        r.window->dispatchCommand(qm::id::CmdDeHtml);
        r.window->dispatchCommand(qm::id::CmdRot13);
        r.window->dispatchCommand(qm::id::CmdOpenEntry);
        r.window->closeChildWindows();
    }

    void hostileMailShowsAndNavigates()
    {
        Reader r;
        std::filesystem::create_directories(r.dir.file("odd"));
        std::string longLine(70000, 'x');
        std::string binary;
        // Each byte value from 1 to 255 once, so the body also holds control characters, line ends
        // and bytes that are not valid UTF-8.
        for (int i = 1; i < 256; ++i)
            binary += static_cast<char>(i);
        qm::test::writeFile(r.dir.file("odd/long.msg"),
                            "From: a@example.org\nSubject: long\n\n" + longLine + "\n");
        // The header mixes encodings: \xe9 is an accented e in Latin-1, \xc3\xa9 is the same
        // letter in UTF-8, and \xff cannot occur in UTF-8 at all.
        qm::test::writeFile(r.dir.file("odd/bytes.msg"), "From: \xe9t\xe9@example.org\nSubject: caf\xc3\xa9 \xff\n\n"
                                                          + binary + "\nnext line\n");
        qm::test::writeFile(r.dir.file("odd/noend.msg"), "From: b@example.org\nSubject: no end\n\nno line end");
        r.window->startLoad(r.dir.file("odd") + "/*.*", true);
        QTRY_VERIFY(!r.window->workerBusy());
        int shown = 0;
        for (qm::TreeEntry *e = r.window->entryTree().first(); e != nullptr; e = r.window->entryTree().next(e)) {
            r.window->selectInTree(e);
            if (e->isMessage()) {
                ++shown;
                QCOMPARE(r.window->messagePane()->bytes(), e->shownBody());
                // Twice 13 is 26, a full turn of the alphabet, so the second call has to bring
                // back each byte, those that are not letters included.
                r.window->dispatchCommand(qm::id::CmdRot13);
                r.window->dispatchCommand(qm::id::CmdRot13);
                QCOMPARE(r.window->messagePane()->bytes(), e->shownBody());
                // This may change the pane's text, which does no harm to the next check, as
                // selecting the next entry fills the pane again.
                r.window->dispatchCommand(qm::id::CmdDeHtml);
            }
        }
        // One message for each file: neither the long line, the odd bytes nor the missing line end
        // may lose or split one.
        QCOMPARE(shown, 3);
        r.window->dispatchCommand(qm::id::ButtonExpand);
        r.window->selectInTree(r.window->entryTree().first());
        // The body is empty on purpose: the test is that the walk comes to an end.
        while (r.window->runMainCommand(qm::id::CmdNextThread)) {
        }
    }

    void openMergeFileAddsWithoutReplacing()
    {
        Reader r;
        // Only the file chooser is given, and it answers with one file whatever it is asked.
        r.window->setChoosers(
            [&](const QString &, const QStringList &filters, qm::MainWindow::FileDialogKind) {
                (void)filters;
                return QString::fromStdString(r.dir.file("mail/note-from-henry.msg"));
            },
            {});
        r.window->dispatchCommand(qm::id::CmdOpenMergeFile);
        QTRY_VERIFY(!r.window->workerBusy());
        QCOMPARE(r.window->entryTree().digests().size(), std::size_t{1});
        // The tree was empty before, so the merged digest is number 1, and it becomes the current
        // one without a selection by the test.
        QCOMPARE(r.window->currentDigest(), 1);
        // For a chosen file the folder part is remembered, without the file name and with its
        // closing slash.
        QCOMPARE(r.profile.readText("LastDirOpened"), std::optional<std::string>(r.dir.file("mail") + "/"));
    }
};

// Supplies main() with the QApplication that the widgets need and runs the private slots as tests.
// The .moc file has to be included after it because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
