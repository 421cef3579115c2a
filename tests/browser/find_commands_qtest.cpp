#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "browser/main_window.h"
#include "browser/tree_model.h"
#include "ids.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/reader_window.h"
#include "tools/settings.h"
#include "tools/windows/find_window.h"

namespace {

// One reader over a copy of the sample mail, with its own database,
// profile and settings; the window's boxes are recorded.
struct Reader : qm::test::ReaderWindow {
    Reader() : ReaderWindow({.samples = QM_SAMPLES}) {}

    void load() { ReaderWindow::load(30000); }

    QList<qm::FindWindow *> findWindows() const { return window->findChildren<qm::FindWindow *>(); }

    QList<qm::ComposeWindow *> messageWindows() const
    {
        QList<qm::ComposeWindow *> all;
        for (qm::ComposeWindow *w : window->findChildren<qm::ComposeWindow *>())
            if (w->isVisible())
                all << w;
        return all;
    }
};

// Presses a key through the platform's path into a top-level window, as the
// window system would deliver it: blocked windows drop it.
void pressInWindow(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(widget->window()->windowHandle(), key, mods);
}

// The first message entry of the tree in cursor order.
qm::TreeEntry *firstMessage(qm::EntryTree &tree)
{
    for (qm::TreeEntry *e = tree.first(); e; e = tree.next(e))
        if (e->isMessage())
            return e;
    return nullptr;
}

} // namespace

class FindCommandsQtest : public QObject {
    Q_OBJECT

private slots:
    void init() { qm::sortState() = qm::SortState{}; }

    void findDoesNothingWhileTheTreeIsEmpty()
    {
        Reader r;
        r.window->show();
        r.window->dispatchCommand(qm::id::CmdFind);
        QVERIFY(r.findWindows().isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void findIsRefusedWhileALoadRuns()
    {
        Reader r;
        r.load();
        r.window->startLoad(r.dir.file("mail") + "/*.*", true);
        QVERIFY(r.window->workerBusy());
        r.window->dispatchCommand(qm::id::CmdFind);
        QVERIFY(r.findWindows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!r.window->workerBusy(), 30000);
    }

    void aResultOpensAReducedMessageWindowThatTakesInputWhileTheMainWindowIsBlocked()
    {
        Reader r;
        r.load();
        r.window->fillTreeNow(qm::TreeOpenLevel::Detail); // every entry in sight
        r.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.window.get()));
        // The tree pane has the focus and a selected message: Down would
        // select the next entry.
        qm::TreeEntry *selected = firstMessage(r.window->entryTree());
        QVERIFY(selected != nullptr);
        r.window->selectInTree(selected);
        r.window->treeView()->setFocus();
        QCOMPARE(r.window->currentEntry(), selected);
        const QModelIndex selectedIndex = r.window->treeView()->currentIndex();

        r.window->dispatchCommand(qm::id::CmdFind);
        QCOMPARE(r.findWindows().size(), 1);
        QPointer<qm::FindWindow> find = r.findWindows().front();
        QVERIFY(find->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(find));
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(find));

        // The main window is blocked: the key never reaches the tree pane.
        pressInWindow(r.window.get(), Qt::Key_Down);
        QCOMPARE(r.window->treeView()->currentIndex(), selectedIndex);

        find->lookIn1()->setCurrentIndex(static_cast<int>(qm::LookIn::Subject));
        find->lookFor1()->setText(QStringLiteral("ridge"));
        QTest::mouseClick(find->findButton(), Qt::LeftButton);
        QVERIFY(find->results().size() >= 2);
        qm::TreeEntry *message = nullptr;
        int row = 0;
        for (; row < static_cast<int>(find->results().size()); ++row)
            if (find->results()[static_cast<std::size_t>(row)]->isMessage()) {
                message = find->results()[static_cast<std::size_t>(row)];
                break;
            }
        QVERIFY(message != nullptr && message->listedInFind);

        // Enter on the result: a message window in the reduced form.
        QTreeView *results = find->resultsView();
        results->setFocus();
        results->setCurrentIndex(results->model()->index(row, 0));
        pressInWindow(results, Qt::Key_Return);
        QCOMPARE(r.messageWindows().size(), 1);
        qm::ComposeWindow *shown = r.messageWindows().front();
        QCOMPARE(shown->shownEntry(), message);
        QVERIFY(!shown->hasNavigation());
        QVERIFY(QTest::qWaitForWindowExposed(shown));

        // The message window takes input through the platform's path.
        shown->editor()->setFocus();
        QVERIFY(!shown->editor()->textCursor().hasSelection());
        pressInWindow(shown, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(shown->editor()->textCursor().hasSelection());
        // The main window still does not.
        pressInWindow(r.window.get(), Qt::Key_Down);
        QCOMPARE(r.window->treeView()->currentIndex(), selectedIndex);

        // Selecting a listed entry leaves the current entry alone.
        r.window->selectInTree(message);
        QCOMPARE(r.window->currentEntry(), selected);

        // Closing the Find window takes the marks off and frees the main
        // window; the message window stays.
        QTest::mouseClick(find->closeButton(), Qt::LeftButton);
        QVERIFY(!message->listedInFind);
        QTRY_VERIFY(find.isNull());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(r.messageWindows().size(), 1);
        r.window->selectInTree(selected);
        r.window->treeView()->setFocus();
        pressInWindow(r.window.get(), Qt::Key_Down);
        QVERIFY(r.window->treeView()->currentIndex() != selectedIndex);
        QVERIFY(r.window->currentEntry() != selected);
    }

    void openingAThreadResultExpandsItInTheTreePane()
    {
        Reader r;
        r.load();
        r.window->show();
        qm::FindWindow *find = nullptr;
        r.window->dispatchCommand(qm::id::CmdFind);
        QCOMPARE(r.findWindows().size(), 1);
        find = r.findWindows().front();
        QVERIFY(QTest::qWaitForWindowExposed(find));
        find->lookIn1()->setCurrentIndex(static_cast<int>(qm::LookIn::Subject));
        find->lookFor1()->setText(QStringLiteral("ridge"));
        QTest::mouseClick(find->findButton(), Qt::LeftButton);
        QVERIFY(!find->results().empty());
        qm::TreeEntry *thread = find->results().front();
        QVERIFY(thread->isThread());
        const bool before = r.window->treeView()->isExpanded(r.window->treeModel()->indexOf(thread));
        QTreeView *results = find->resultsView();
        const QPoint centre = results->visualRect(results->model()->index(0, 0)).center();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(r.window->treeView()->isExpanded(r.window->treeModel()->indexOf(thread)), !before);
        QVERIFY(r.messageWindows().isEmpty());

        // Each use of the command opens a new window.
        find->close();
        QTRY_VERIFY(r.findWindows().isEmpty());
        r.window->dispatchCommand(qm::id::CmdFind);
        QCOMPARE(r.findWindows().size(), 1);
        QVERIFY(r.findWindows().front()->results().empty());
        r.findWindows().front()->close();
    }
};

QTEST_MAIN(FindCommandsQtest)
#include "find_commands_qtest.moc"
