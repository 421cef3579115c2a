/*
 * Runs the Find window over a small test tree and checks what it lists, what it marks and what it
 * asks of its owner. A test builds a Fixture, whose makeWindow() gives the window callbacks that
 * record openings, help panels and flyover texts. search() then sets the first criterion and
 * clicks Find. Results are compared as pointers to the tree's own entries and against their
 * listedInFind marks, so the Fixture must outlive the window. The window deletes itself when
 * closed, which is why the tests end by closing it and do not delete it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QtTest>

#include <map>
#include <string>
#include <vector>

#include "browser/tree/small_store.h"
#include "fakes/recording_questions.h"
#include "ids.h"
#include "store/records.h"
#include "tools/windows/find_window.h"

namespace {

using qm::FindWindow;
using qm::TreeEntry;

// Two senders: a list with the threads "Hello world" (two messages) and
// "RE: Hello" (one), and the plain messages with one thread; or one thread
// of `busy` messages.
struct Fixture {
    // With busy at 0 the tree has 9 entries: 2 senders, 3 threads and 4 messages. With 200 it has
    // one sender and one thread, "Busy", holding 200 messages that are all alike.
    explicit Fixture(int busy = 0)
        : store(busy > 0 ? std::vector<qm::test::TestSender>{{"list@example.org",
                                                              {{"Busy", std::vector<qm::test::TestMessage>(
                                                                            static_cast<std::size_t>(busy),
                                                                            qm::test::TestMessage{"w@example.org"})}}}}
                         : std::vector<qm::test::TestSender>{
                               {"list@example.org",
                                {{"Hello world", {{"ann@example.org"}, {"bob@example.org"}}},
                                 {"RE: Hello", {{"cy@example.org"}}}}},
                               {"Messages", {{"Copper pipes", {{"dee@example.org"}}}}}})
    {
        tree.build(store.senders());
    }

    // A window over the tree that records what it asks of its owner.
    FindWindow *makeWindow()
    {
        FindWindow::Services services;
        services.tree = [this] { return &tree; };
        // Notes the request and opens nothing, so a test sees the entry and the window passed as
        // its parent.
        services.openEntry = [this](TreeEntry *entry, QWidget *from) { opened.push_back({entry, from}); };
        services.showHelp = [this](int panel) { helpPanels.push_back(panel); };
        services.questions = &questions;
        services.watchFlyover = [this](QWidget *control, const QString &text) { flyover[control] = text; };
        auto *window = new FindWindow(std::move(services));
        window->show();
        // The tests click at real positions, which need a laid-out window. A failure only warns,
        // since QVERIFY returns without a value and cannot be used in a function that returns a
        // pointer.
        if (!QTest::qWaitForWindowExposed(window))
            qWarning("the Find window was not exposed");
        return window;
    }

    TreeEntry *entry(const std::string &name) const { return qm::test::findEntry(tree, name); }

    // Walks the whole tree in order, so comparing this with results() checks the order as well as
    // the set, and catches marks left on entries no longer listed.
    std::vector<TreeEntry *> marked() const
    {
        std::vector<TreeEntry *> all;
        for (TreeEntry *e = tree.first(); e; e = tree.next(e))
            if (e->listedInFind)
                all.push_back(e);
        return all;
    }

    // Declared ahead of the tree that is built from it, so it is destroyed after the tree.
    qm::test::TestStore store;
    qm::EntryTree tree;
    qm::test::RecordingQuestions questions;
    std::vector<std::pair<TreeEntry *, QWidget *>> opened;
    std::vector<int> helpPanels;
    std::map<QWidget *, QString> flyover;
};

// lookIn is the row in the list: 0 From, 1 Subject, 2 Message text, 3 Entire message. The second
// criterion is left as it was, so a repeated search in the same window still uses it.
void search(FindWindow *window, int lookIn, const QString &text)
{
    window->lookIn1()->setCurrentIndex(lookIn);
    window->lookFor1()->setText(text);
    QTest::mouseClick(window->findButton(), Qt::LeftButton);
}

QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

} // namespace

// The class keeps no data, so nothing carries over from one test to the next.
class FindWindowQtest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithItsControlsAndTexts()
    {
        Fixture f;
        // The pointer turns null if the window is deleted, where a plain one would dangle.
        QPointer<FindWindow> window = f.makeWindow();
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));

        const QStringList places{"From:", "Subject:", "Message text", "Entire message"};
        QCOMPARE(itemsOf(window->lookIn1()), places);
        QCOMPARE(itemsOf(window->lookIn2()), places);
        QCOMPARE(itemsOf(window->connective()), (QStringList{"No connective", "And", "Or", "Unless"}));
        QCOMPARE(window->lookIn1()->currentText(), QStringLiteral("Message text"));
        QCOMPARE(window->lookIn2()->currentText(), QStringLiteral("Message text"));
        QCOMPARE(window->connective()->currentText(), QStringLiteral("No connective"));
        QVERIFY(window->lookFor1()->text().isEmpty());
        QVERIFY(window->lookFor2()->text().isEmpty());
        QVERIFY(!window->caseSensitive1()->isChecked());
        QVERIFY(!window->caseSensitive2()->isChecked());
        QCOMPARE(window->caseSensitive1()->text(), QStringLiteral("Case &sensitive"));
        // No "&" here: the letter S already belongs to the first check box.
        QCOMPARE(window->caseSensitive2()->text(), QStringLiteral("Case sensitive"));
        QCOMPARE(window->findButton()->text(), QStringLiteral("&Find"));
        QCOMPARE(window->closeButton()->text(), QStringLiteral("&Close"));
        QCOMPARE(window->helpButton()->text(), QStringLiteral("&Help"));
        QStringList groups;
        for (const QGroupBox *group : window->findChildren<QGroupBox *>())
            groups << group->title();
        // The titles are compared in the order findChildren() gives them, so adding or moving a
        // group box fails this.
        QCOMPARE(groups, (QStringList{"Find criteria", "Results"}));

        QAbstractItemModel *model = window->resultsView()->model();
        QStringList headers;
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Subject", "Date/Time", "GMT", "From"}));
        QCOMPARE(model->rowCount(), 0);
        // The width follows the font: with characters 7 pixels wide on average, the column is 175
        // pixels.
        QCOMPARE(window->resultsView()->header()->sectionSize(qm::FindResultsModel::FromColumn),
                 25 * window->resultsView()->fontMetrics().averageCharWidth());

        // The maps must be equal, so a text on any further control fails too. The second
        // criterion's controls and the Help button have none.
        const std::map<QWidget *, QString> flyover{
            {window->findButton(), "Start the search"},
            {window->closeButton(), "Close the window"},
            {window->lookFor1(), "Enter the text you are looking for here"},
            {window->caseSensitive1(), "This indicates that the search will be case sensitive"},
            {window->resultsView(), "The results of the search are in this list"},
        };
        QVERIFY(f.flyover == flyover);

        QTest::mouseClick(window->helpButton(), Qt::LeftButton);
        QCOMPARE(f.helpPanels, (std::vector<int>{qm::id::HelpPanelFind}));
        window->close();
    }

    void findListsTheEntriesThemselvesAndMarksThem()
    {
        Fixture f;
        FindWindow *window = f.makeWindow();
        search(window, 1, QStringLiteral("hello"));
        // The search ignores case and finds "hello" inside a longer subject. Messages match
        // through the subject of their thread, so both threads come with their messages, in tree
        // order: 2 threads and 3 messages.
        const std::vector<TreeEntry *> expected{f.entry("Hello world"), f.entry("ann@example.org"),
                                                f.entry("bob@example.org"), f.entry("RE: Hello"),
                                                f.entry("cy@example.org")};
        QVERIFY(window->results() == expected);
        QVERIFY(f.marked() == expected);
        QVERIFY(f.questions.boxes().empty());

        // A message row shows its thread's subject, not its label.
        QAbstractItemModel *model = window->resultsView()->model();
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Hello world"));
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("Mon, 3 May 1999"));
        QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("0"));
        QCOMPARE(model->index(1, 3).data().toString(), QStringLiteral("ann@example.org"));
        // A thread has no author of its own to show, so its row gives the name of the sender it
        // lies under.
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("list@example.org"));

        // The second criterion, read from its own controls.
        window->connective()->setCurrentIndex(static_cast<int>(qm::Connective::Unless));
        window->lookIn2()->setCurrentIndex(static_cast<int>(qm::LookIn::From));
        window->lookFor2()->setText(QStringLiteral("BOB"));
        window->caseSensitive2()->setChecked(true);
        // Reads the controls as they stand; no search is run for it.
        const qm::FindCriteria criteria = window->criteria();
        QCOMPARE(criteria.connective, qm::Connective::Unless);
        QCOMPARE(criteria.lookIn2, qm::LookIn::From);
        QCOMPARE(criteria.text2, std::string("BOB"));
        QVERIFY(criteria.caseSensitive2);
        window->caseSensitive2()->setChecked(false);
        QTest::mouseClick(window->findButton(), Qt::LeftButton);
        QCOMPARE(window->results().size(), std::size_t(4));
        // The mark from the first search has to go too, not just the row.
        QVERIFY(!f.entry("bob@example.org")->listedInFind);
        window->close();
    }

    void findTwiceListsEachMatchOnceAndDropsTheOldMarks()
    {
        Fixture f;
        FindWindow *window = f.makeWindow();
        search(window, 1, QStringLiteral("hello"));
        QTest::mouseClick(window->findButton(), Qt::LeftButton);
        // The second search replaces the list; adding to it would give 10.
        QCOMPARE(window->results().size(), std::size_t(5));
        QCOMPARE(window->resultsView()->model()->rowCount(), 5);

        search(window, 0, QStringLiteral("dee"));
        // Only the message matches: its thread, "Copper pipes", shows the sender name "Messages"
        // under From.
        QVERIFY(window->results() == std::vector<TreeEntry *>{f.entry("dee@example.org")});
        QVERIFY(f.marked() == window->results());

        // Nothing chosen in the first list: the button does nothing.
        window->lookIn1()->setCurrentIndex(-1);
        window->lookFor1()->setText(QStringLiteral("hello"));
        QTest::mouseClick(window->findButton(), Qt::LeftButton);
        QVERIFY(window->results() == std::vector<TreeEntry *>{f.entry("dee@example.org")});
        window->close();
    }

    void moreThan150MatchesStopWithTheFindError()
    {
        Fixture f(200);
        FindWindow *window = f.makeWindow();
        // An empty text matches every message, so the 200 messages run past the limit.
        search(window, 2, QString());
        // The 151st match is what shows that there are more than 150. It is kept and marked like
        // the others, and the search stops there with 49 messages not listed.
        QCOMPARE(window->results().size(), std::size_t(151));
        QCOMPARE(f.marked().size(), std::size_t(151));
        const auto boxes = f.questions.boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, std::string("Find Error"));
        // The two spaces after the full stop are part of the text compared.
        QCOMPARE(boxes[0].text,
                 std::string("More than 150 messages have been found.  Refine your search if you need to."));
        window->close();
    }

    void closingClearsEveryMarkAndDeletesTheWindow_data()
    {
        // Both ways of closing must clean up alike: the button, and the close() that the window
        // frame leads to.
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Close") << true;
        QTest::newRow("frame") << false;
    }

    void closingClearsEveryMarkAndDeletesTheWindow()
    {
        QFETCH(bool, byButton);
        Fixture f;
        QPointer<FindWindow> window = f.makeWindow();
        search(window, 1, QStringLiteral("hello"));
        QCOMPARE(f.marked().size(), std::size_t(5));
        if (byButton)
            QTest::mouseClick(window->closeButton(), Qt::LeftButton);
        else
            window->close();
        // Checked before the event loop runs again, so the marks must be cleared during the close
        // itself and not at some later point.
        QVERIFY(f.marked().empty());
        // Deletion on close is put off until events are handled; this check keeps handling them
        // until the pointer is null or the time runs out.
        QTRY_VERIFY(window.isNull());
        // The entries belong to the tree: all still there.
        QCOMPARE(f.tree.entryCount(), std::size_t(9));
    }

    void doubleClickAndEnterOpenTheResult()
    {
        Fixture f;
        FindWindow *window = f.makeWindow();
        search(window, 1, QStringLiteral("hello"));
        QTreeView *view = window->resultsView();
        const QModelIndex second = view->model()->index(1, 0);
        // visualRect() is in the viewport's coordinates, so the clicks are sent to the viewport
        // and not to the view.
        const QPoint centre = view->visualRect(second).center();
        // A single click comes first and must open nothing: the count after the double click is
        // still 1.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(f.opened.size(), std::size_t(1));
        QCOMPARE(f.opened[0].first, f.entry("ann@example.org"));
        QCOMPARE(f.opened[0].second, static_cast<QWidget *>(window));

        // Enter acts on the current row, so that is moved to the first result, the thread. A
        // thread opens in the same way as a message.
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(f.opened.size(), std::size_t(2));
        QCOMPARE(f.opened[1].first, f.entry("Hello world"));
        // Opening leaves the results as they were.
        QCOMPARE(window->results().size(), std::size_t(5));
        window->close();
    }
};

// Makes the QApplication that the widgets need before any test runs.
QTEST_MAIN(FindWindowQtest)
#include "find_window_qtest.moc"
