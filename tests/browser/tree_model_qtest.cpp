/*
 * Checks the Qt models of both panes against a small store, then times a large tree in a real
 * view. Before each test init() fills the process-wide store and builds the tree through
 * TreeModel::reset(), with a QAbstractItemModelTester already watching each model. ModelPane joins
 * the two sides: the navigator calls it as a TreePane, and it passes the changes on to the models,
 * whose signals the tests catch with QSignalSpy. Entries are looked up by name and handled as bare
 * pointers, so a pointer holds only until its entry is removed or the tree is rebuilt.
 */
#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "browser/detail_model.h"
#include "browser/tree/navigation.h"
#include "browser/tree/small_store.h"
#include "browser/tree_model.h"
#include "icons.h"
#include "ids.h"
#include "store/list_view.h"

namespace {

using qm::DetailModel;
using qm::TreeEntry;
using qm::TreeModel;

// Both panes' models over one tree, as the main window keeps them.
class ModelPane : public qm::TreePane {
public:
    // Declared before treeModel, which is built over it, so that it is also destroyed after it.
    qm::EntryTree tree;
    TreeModel treeModel{tree};
    DetailModel detailModel;
    TreeEntry *selected = nullptr;

    qm::EntryTree &entryTree() override { return tree; }
    TreeEntry *selectedTreeEntry() override { return selected; }
    void selectInTree(TreeEntry *entry) override { selected = entry; }
    void setExpanded(TreeEntry *entry, bool expanded) override
    {
        // Set before the announcement, so that a view reading the row again in response finds the
        // new state.
        entry->expanded = expanded;
        treeModel.entryChanged(entry);
    }
    std::vector<TreeEntry *> selectedDetailEntries() override { return {}; }
    void entryChanged(TreeEntry *entry) override
    {
        treeModel.entryChanged(entry);
        detailModel.entryChanged(entry);
    }
    void removeThreadEntry(TreeEntry *thread) override
    {
        // threadEntry() is called on the selected entry, so this has to run while the thread's
        // entries still exist. The detail model is emptied before the removal for the same reason:
        // it may be listing the thread's messages.
        if (selected && selected->threadEntry() == thread)
            selected = nullptr;
        detailModel.clear();
        treeModel.removeThreadEntry(thread);
    }

    // Gives the first match in tree order, or null. Senders, subjects and addresses are searched
    // together, so the fixture uses each name once.
    TreeEntry *entry(const std::string &name) const { return qm::test::findEntry(tree, name); }
    // The thread must exist, as the result of the look-up is used unchecked. The detail model gets
    // bare pointers; the entries stay with their parent.
    void showThread(const std::string &name)
    {
        std::vector<TreeEntry *> messages;
        for (const auto &child : entry(name)->children)
            messages.push_back(child.get());
        detailModel.setEntries(std::move(messages));
    }
};

QString label(const QAbstractItemModel &model, const QModelIndex &index)
{
    return model.data(index, Qt::DisplayRole).toString();
}

// QIcon has no equality operator, so icons are compared by cache key. Two keys match only when
// both icons share the same data, which needs resourceIcon() to hand out the same icon for an id
// each time.
qint64 iconKey(const QVariant &value) { return value.value<QIcon>().cacheKey(); }

} // namespace

class TreeModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::TestStore> store;
    std::unique_ptr<ModelPane> pane;
    std::unique_ptr<QAbstractItemModelTester> treeTester, detailTester;

    void fill()
    {
        // The build runs inside the reset, so that the testers and any view drop their old indexes
        // instead of meeting entries that changed unannounced.
        pane->treeModel.reset([this] { pane->tree.build(store->senders()); });
    }

private slots:
    void init()
    {
        // Makes 12 entries: 2 senders, 4 threads and 6 messages. Only a2 and b1 are unread, so
        // alpha has a single unread message while list-a has two.
        store = std::make_unique<qm::test::TestStore>(std::vector<qm::test::TestSender>{
            {"list-a",
             {{"alpha", {{"a1", 0, -500}, {"a2", 1, 100}, {"K\xf6ln@example.org", 0, 0}}},
              {"beta", {{"b1", 1, 0}}},
              {"gamma", {{"g1", 0, 0}}}}},
            {"list-b", {{"delta", {{"d1", 0, 0}}}}},
        });
        pane = std::make_unique<ModelPane>();
        // Attached while the tree is still empty, so that the first fill is checked as well.
        treeTester = std::make_unique<QAbstractItemModelTester>(&pane->treeModel);
        detailTester = std::make_unique<QAbstractItemModelTester>(&pane->detailModel);
        fill();
    }
    void cleanup()
    {
        // Taken down from the outside in: the testers watch the models, and the tree's entries
        // point at records that the store releases.
        treeTester.reset();
        detailTester.reset();
        pane.reset();
        store.reset();
    }

    void treeRowsAndLabelsFollowTheEntries()
    {
        const TreeModel &model = pane->treeModel;
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 1);
        const QModelIndex listA = model.index(0, 0);
        // The number counts direct children, not messages or unread ones: list-a has 3 threads,
        // but 5 messages, of which 2 are unread.
        QCOMPARE(label(model, listA), QStringLiteral("(3) list-a"));
        QCOMPARE(model.rowCount(listA), 3);
        const QModelIndex alpha = model.index(0, 0, listA);
        QCOMPARE(label(model, alpha), QStringLiteral("(3) alpha"));
        QCOMPARE(label(model, model.index(1, 0, alpha)), QStringLiteral("a2"));
        QCOMPARE(label(model, model.index(2, 0, alpha)), QStringLiteral("K\u00f6ln@example.org")); // not UTF-8
        QCOMPARE(model.rowCount(model.index(0, 0, alpha)), 0);
        QVERIFY(model.flags(model.index(0, 0, alpha)).testFlag(Qt::ItemNeverHasChildren));
        QVERIFY(!model.index(3, 0, listA).isValid());
        QVERIFY(!model.index(0, 1, listA).isValid());
        QCOMPARE(label(model, model.index(1, 0)), QStringLiteral("(1) list-b"));
    }

    void treeIndexesCarryTheirEntries()
    {
        const TreeModel &model = pane->treeModel;
        for (TreeEntry *e = pane->tree.first(); e; e = pane->tree.next(e)) {
            const QModelIndex index = model.indexOf(e);
            QCOMPARE(TreeModel::entryAt(index), e);
            QCOMPARE(model.data(index, qm::kEntryRole).value<TreeEntry *>(), e);
            // For a sender the parent index is invalid, for which entryAt() gives null, so this
            // also requires a sender's own parent to be null.
            QCOMPARE(TreeModel::entryAt(model.parent(index)), e->parent);
            const QVariant icon = model.data(index, Qt::DecorationRole);
            QVERIFY(!icon.value<QIcon>().isNull());
            QCOMPARE(iconKey(icon), qm::resourceIcon(entryIcon(*e)).cacheKey());
        }
        QVERIFY(!model.indexOf(nullptr).isValid());
        QCOMPARE(TreeModel::entryAt(QModelIndex()), nullptr);
    }

    void detailColumnsShowTheMessageFields()
    {
        pane->showThread("alpha");
        const DetailModel &model = pane->detailModel;
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        const QStringList titles{"Icon", "Subject", "Date/Time", "GMT", "From"};
        for (int column = 0; column < titles.size(); ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), titles[column]);

        // The icon column has no text, only a decoration. The zone appears as the plain stored
        // number, so 100 has neither a plus sign nor a leading zero.
        const QStringList first{"", "a1", "Mon, 3 May 1999", "-500", "a1"};
        const QStringList second{"", "a2", "Mon, 3 May 1999", "100", "a2"};
        for (int column = 0; column < first.size(); ++column) {
            QCOMPARE(label(model, model.index(0, column)), first[column]);
            QCOMPARE(label(model, model.index(1, column)), second[column]);
        }
        QCOMPARE(label(model, model.index(2, DetailModel::SubjectColumn)), QStringLiteral("K\u00f6ln@example.org"));
        QCOMPARE(iconKey(model.data(model.index(1, DetailModel::IconColumn), Qt::DecorationRole)),
                 qm::resourceIcon(qm::id::IconMessageUnread).cacheKey());
        QVERIFY(model.data(model.index(1, DetailModel::SubjectColumn), Qt::DecorationRole).isNull());

        TreeEntry *a2 = pane->entry("a2");
        QCOMPARE(model.entryAt(model.index(1, 3)), a2);
        QCOMPARE(model.indexOf(a2, DetailModel::FromColumn), model.index(1, DetailModel::FromColumn));
        // b1 is in the tree, but its thread is not the one shown, so the detail model has no row
        // for it.
        QVERIFY(!model.indexOf(pane->entry("b1")).isValid());

        // Out of tree order too, as a caller may list them.
        pane->detailModel.setEntries({pane->entry("b1"), a2});
        // Rows follow the given list: in tree order a2 would come before b1 and have row 0.
        QCOMPARE(pane->detailModel.indexOf(a2).row(), 1);
        pane->detailModel.clear();
        QCOMPARE(pane->detailModel.rowCount(), 0);
        QCOMPARE(pane->entry("a2"), a2); // clearing destroys nothing
    }

    void markingAnnouncesEachChangedEntry()
    {
        pane->showThread("alpha");
        // The spies start after showThread(), so they hear only what markRead() causes.
        QSignalSpy treeChanges(&pane->treeModel, &QAbstractItemModel::dataChanged);
        QSignalSpy detailChanges(&pane->detailModel, &QAbstractItemModel::dataChanged);
        qm::Navigator navigator(*pane, nullptr);

        QVERIFY(navigator.markRead(pane->entry("a2")));
        QList<TreeEntry *> changed;
        for (const QList<QVariant> &signal : treeChanges) {
            const auto from = signal.at(0).toModelIndex(), to = signal.at(1).toModelIndex();
            QCOMPARE(from, to);
            changed << TreeModel::entryAt(from);
        }
        // The change climbs from the message to its thread and then its sender, with one
        // single-row signal for each. The sender is announced although b1 keeps it partly unread.
        QCOMPARE(changed, (QList<TreeEntry *>{pane->entry("a2"), pane->entry("alpha"), pane->entry("list-a")}));
        // The pane passes all three entries to the detail model too, but only a2 has a row there,
        // so one signal comes out, spanning all columns of row 1.
        QCOMPARE(detailChanges.size(), 1);
        QCOMPARE(detailChanges[0].at(0).toModelIndex(), pane->detailModel.index(1, 0));
        QCOMPARE(detailChanges[0].at(1).toModelIndex(), pane->detailModel.index(1, DetailModel::ColumnCount - 1));

        // a2 was alpha's only unread message, so the thread's icon turns to read along with the
        // message's.
        const QModelIndex alpha = pane->treeModel.indexOf(pane->entry("alpha"));
        QCOMPARE(iconKey(pane->treeModel.data(alpha, Qt::DecorationRole)),
                 qm::resourceIcon(qm::id::IconThreadRead).cacheKey());
        QCOMPARE(iconKey(pane->detailModel.data(pane->detailModel.index(1, 0), Qt::DecorationRole)),
                 qm::resourceIcon(qm::id::IconMessageRead).cacheKey());
    }

    void deletingAThreadRemovesItsRow()
    {
        pane->showThread("beta");
        // The command works from the selection, and a selected message stands for its whole
        // thread, here beta.
        pane->selected = pane->entry("b1");
        const QModelIndex listA = pane->treeModel.index(0, 0);
        QSignalSpy removing(&pane->treeModel, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy removed(&pane->treeModel, &QAbstractItemModel::rowsRemoved);
        // Persistent, because the removal moves gamma from row 2 to row 1. The plain listA index
        // can be used afterwards, since the sender's own row does not move.
        const QPersistentModelIndex gamma = pane->treeModel.indexOf(pane->entry("gamma"));

        qm::Navigator navigator(*pane, nullptr);
        QVERIFY(navigator.runCommand(qm::id::CmdDeleteThread));

        QCOMPARE(removing.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0].at(0).toModelIndex(), listA);
        QCOMPARE(removed[0].at(1).toInt(), 1);
        QCOMPARE(removed[0].at(2).toInt(), 1);
        QCOMPARE(pane->treeModel.rowCount(listA), 2);
        QCOMPARE(pane->detailModel.rowCount(), 0);
        QCOMPARE(gamma.row(), 1);
        QCOMPARE(TreeModel::entryAt(gamma), pane->entry("gamma"));
        // The entry's index is not renumbered after a removal, so it can differ from the model
        // row: here 2 against 1.
        QCOMPARE(pane->entry("gamma")->index, 2);
        QCOMPARE(label(pane->treeModel, listA), QStringLiteral("(2) list-a"));
        // Of the 12 entries, beta and its message b1 are gone.
        QCOMPARE(pane->treeModel.tree().entryCount(), 10u);
    }

    void resetAnnouncesRebuildAndClearing()
    {
        QSignalSpy resets(&pane->treeModel, &QAbstractItemModel::modelReset);
        pane->treeModel.reset([this] { pane->tree.clear(); });
        QCOMPARE(resets.size(), 1);
        QCOMPARE(pane->treeModel.rowCount(), 0);
        fill();
        QCOMPARE(resets.size(), 2);
        QCOMPARE(pane->treeModel.rowCount(), 2);
    }

    void allEntriesChangedCoversEverySiblingRun()
    {
        QSignalSpy changes(&pane->treeModel, &QAbstractItemModel::dataChanged);
        pane->treeModel.allEntriesChanged();
        int covered = 0;
        for (const QList<QVariant> &signal : changes) {
            const auto from = signal.at(0).toModelIndex(), to = signal.at(1).toModelIndex();
            // One dataChanged signal can only span rows under one parent. The runs here have 2, 3,
            // 1, 3, 1, 1 and 1 rows, which add up to the 12 entries.
            QCOMPARE(from.parent(), to.parent());
            covered += to.row() - from.row() + 1;
        }
        QCOMPARE(covered, static_cast<int>(pane->tree.entryCount()));
    }

    void largeTreeResetsQuicklyInAView()
    {
        // 100,000 messages in 2,000 threads of 50 senders.
        std::vector<qm::test::TestSender> senders;
        std::vector<std::string> names;
        names.reserve(50 + 40 + 50);
        for (int s = 0; s < 50; ++s)
            names.push_back("sender" + std::to_string(s) + "@lists.example.org");
        for (int t = 0; t < 40; ++t)
            names.push_back("An ordinary subject line, number " + std::to_string(t));
        for (int m = 0; m < 50; ++m)
            names.push_back("someone" + std::to_string(m) + "@example.org");
        std::vector<qm::test::TestMessage> messages;
        // The test records keep only character pointers, so these are taken once all 140 names are
        // in place: senders from 0, subjects from 50, addresses from 90. The names have to outlive
        // the store's filling.
        for (int m = 0; m < 50; ++m)
            messages.push_back({names[90 + m].c_str(), m % 3 == 0 ? 1 : 0, 0});
        for (int s = 0; s < 50; ++s) {
            qm::test::TestSender sender{names[s].c_str(), {}};
            for (int t = 0; t < 40; ++t)
                sender.threads.push_back({names[50 + t].c_str(), messages});
            senders.push_back(std::move(sender));
        }
        // The old store must go first. Assigning over it would build the new one and then destroy
        // the old one, whose destructor releases the process-wide list just filled.
        cleanup();
        store = std::make_unique<qm::test::TestStore>(senders);
        // A tree and model of their own, without a tester whose checks would count in the times.
        // The view is declared last and so is destroyed before the model.
        qm::EntryTree tree;
        TreeModel model(tree);
        QTreeView view;
        // Spares the view from measuring each of the 102,050 rows.
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.resize(400, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QElapsedTimer timer;
        timer.start();
        model.reset([&] { tree.build(store->senders()); });
        view.expandAll();
        // Lets the view do its pending layout and painting before the clock is read.
        QCoreApplication::processEvents();
        const qint64 opened = timer.elapsed();
        // 50 senders, 50 * 40 = 2,000 threads and 2,000 * 50 = 100,000 messages.
        QCOMPARE(tree.entryCount(), 102050u);

        timer.restart();
        // The reset drops the view's expanded state, so the refill is timed with the branches
        // closed.
        model.reset([&] { tree.build(store->senders()); });
        QCoreApplication::processEvents();
        const qint64 refilled = timer.elapsed();
        qInfo("fill, reset and open all: %lld ms; refill: %lld ms", opened, refilled);
        QVERIFY2(opened < 1000, qPrintable(QString::number(opened)));
        QVERIFY2(refilled < 1000, qPrintable(QString::number(refilled)));
    }
};

QTEST_MAIN(TreeModelTest)
#include "tree_model_qtest.moc"
