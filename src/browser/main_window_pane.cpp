// The main window's panes: the tree fill, the selection in the tree and the
// detail pane and the message it shows, opening and expanding entries, the
// panes' own keys, and the TreePane calls of the navigation.
#include "browser/main_window.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

#include "base/status.h"
#include "browser/detail_model.h"
#include "browser/tree_model.h"
#include "ids.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "store/records.h"

namespace qm {

// ---------------------------------------------------------- tree and panes

void MainWindow::fillTreeNow(TreeOpenLevel level)
{
    // filling_ guards the rebuild from its own side effects: while it is true, a nested fill,
    // entrySelected, fillDetail and showMessageText all return without touching the panes.
    if (filling_)
        return;
    reportStatus(0, "Filling tree pane...");
    filling_ = true;
    // The compose windows, currentEntry_ and the detail model hold plain pointers to entries, so
    // all three let go before the build below replaces the tree.
    forgetAllEntriesInWindows();
    currentEntry_ = nullptr;
    detailModel_->clear();
    EntryTree::FillResult result;
    treeModel_->reset([&] { result = tree_.build(senderList()); });
    filling_ = false;
    messagePane_->setBytes({});
    // One notice for each such thread: a count of 3 calls inform three times. filling_ is already
    // false here, so the panes work again while a notice is up.
    for (std::size_t i = 0; i < result.threadsWithoutMessages; ++i)
        questions_->inform(kTitle, "No messages to display");
    reportStatus(0, "");
    if (tree_.empty())
        return;
    // Thread opens the digests so that their threads show; Detail opens the threads as well.
    // Another level leaves the tree as it was built.
    if (level == TreeOpenLevel::Thread)
        expandDigests();
    else if (level == TreeOpenLevel::Detail)
        expandAll(true);
}

void MainWindow::fillDetail(TreeEntry *thread)
{
    if (filling_ || thread == nullptr)
        return;
    // The detail model gets plain pointers to the thread's direct children in tree order. The tree
    // keeps ownership, so whoever removes entries must clear this model first.
    std::vector<TreeEntry *> entries;
    entries.reserve(thread->children.size());
    for (const auto &child : thread->children)
        entries.push_back(child.get());
    detailModel_->setEntries(std::move(entries));
}

void MainWindow::entrySelected(TreeEntry *entry, bool fromDetail)
{
    if (entry == nullptr || entry->listedInFind || handlingSelection_ || filling_ || workerBusy_)
        return;
    // Selecting in one pane below can raise a selection change in either pane. The flag makes such
    // a nested call return at the check above, so it has to be reset on the way out.
    handlingSelection_ = true;
    // The result is used unchecked, so an entry that gets this far must have a digest entry.
    TreeEntry *digest = entry->digestEntry();
    currentDigest_ = digest->index;
    int inGroup = 0;
    switch (entry->kind) {
    case EntryKind::Digest:
        // With no current entry, the next message selected refills the detail pane. Until then the
        // detail and message panes keep what they showed.
        currentEntry_ = nullptr;
        setMenuStateForEntry(EntryKind::Digest);
        break;
    case EntryKind::Thread:
        currentEntry_ = entry;
        fillDetail(entry);
        setMenuStateForEntry(EntryKind::Thread);
        messagePane_->setBytes({});
        inGroup = static_cast<int>(entry->children.size());
        break;
    case EntryKind::Message: {
        showMessageText(*entry);
        setMenuStateForEntry(EntryKind::Message);
        // currentEntry_ must still be the previous entry here. Going from message 2 to message 3
        // of one thread finds equal parents and keeps the rows; coming from the thread entry
        // itself, whose parent is not the thread, fills the pane again.
        if (currentEntry_ == nullptr || currentEntry_->parent != entry->parent)
            fillDetail(entry->parent);
        currentEntry_ = entry;
        const QModelIndex inTree = treeModel_->indexOf(entry);
        // A tree selection that already holds the entry stays as it is; ClearAndSelect would cut
        // it down to this one.
        if (!treeView_->selectionModel()->isSelected(inTree))
            treeView_->selectionModel()->setCurrentIndex(inTree, QItemSelectionModel::ClearAndSelect);
        treeView_->scrollTo(inTree);
        const QModelIndex inDetail = detailModel_->indexOf(entry);
        if (inDetail.isValid()) {
            // A selection made in the detail pane is only added to, so several marked rows
            // survive; one made in the tree replaces the rows. Whole rows are selected because
            // selectedDetailEntries asks for selectedRows, which leaves out partly selected ones.
            const auto flags = QItemSelectionModel::Rows
                | (fromDetail ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
            if (!fromDetail || !detailView_->selectionModel()->isSelected(inDetail))
                detailView_->selectionModel()->select(inDetail, flags);
            // NoUpdate moves the keyboard position without changing the selection just made.
            if (!fromDetail)
                detailView_->selectionModel()->setCurrentIndex(inDetail, QItemSelectionModel::NoUpdate);
            detailView_->scrollTo(inDetail);
        }
        // The message counts itself: any message of a thread with four children gives 4, the same
        // as the thread entry does. A digest leaves 0.
        inGroup = entry->parent != nullptr ? static_cast<int>(entry->parent->children.size()) : 0;
        break;
    }
    }
    showEntryCounts(digest->digest != nullptr ? digest->digest->messageCount : 0, inGroup);
    handlingSelection_ = false;
}

void MainWindow::entryExpansionChanged(TreeEntry *entry, bool expanded)
{
    // Nothing happens when the entry already has the wanted state, so setExpanded can call this
    // even if the view's own change has already been recorded.
    if (entry == nullptr || !entry->isGroup() || entry->expanded == expanded)
        return;
    entry->expanded = expanded;
    treeModel_->entryChanged(entry);
}

void MainWindow::entryOpened(TreeEntry *entry, QWidget *transientOwner)
{
    if (entry == nullptr || workerBusy_)
        return;
    if (entry->isGroup()) {
        setExpanded(entry, !entry->expanded);
        return;
    }
    navigator_->markRead(entry);
    openMessageWindow(entry, transientOwner);
}

ComposeWindow *MainWindow::openMessageWindow(TreeEntry *entry, QWidget *transientOwner)
{
    if (entry == nullptr || !entry->isMessage())
        return nullptr;
    auto *window = new ComposeWindow(*this, false, !entry->listedInFind, this);
    if (transientOwner != nullptr && transientOwner->window()->windowHandle() != nullptr) {
        // A modal window blocks every window but its own (transient) ones.
        window->winId();
        // winId() makes Qt create the native window; before that a new widget has no
        // windowHandle(), and this call would go through a null pointer.
        window->windowHandle()->setTransientParent(transientOwner->window()->windowHandle());
    }
    window->show();
    window->showEntry(entry);
    return window;
}

void MainWindow::forgetAllEntriesInWindows()
{
    // A QPointer turns null when its window is destroyed, and qobject_cast gives null for that as
    // well as for windows of another class, so both are skipped.
    for (const QPointer<QWidget> &w : childWindows_)
        if (auto *window = qobject_cast<ComposeWindow *>(w.data()))
            window->forgetAllEntries();
}

void MainWindow::forgetEntriesInWindows(const std::vector<const TreeEntry *> &gone)
{
    for (const QPointer<QWidget> &w : childWindows_)
        if (auto *window = qobject_cast<ComposeWindow *>(w.data()))
            for (const TreeEntry *entry : gone)
                window->forgetEntry(entry);
}

// TreePane

TreeEntry *MainWindow::selectedTreeEntry()
{
    // Qt returns the selected indexes unsorted, so the first one in the list need not be the
    // topmost entry.
    const QModelIndexList selected = treeView_->selectionModel()->selectedIndexes();
    TreeEntry *first = nullptr;
    for (const QModelIndex &index : selected) {
        TreeEntry *entry = treeModel_->entryAt(index);
        if (entry == nullptr)
            continue;
        if (first == nullptr)
            first = entry;
        else {
            // The first in cursor order.
            for (TreeEntry *e = tree_.first(); e != nullptr; e = tree_.next(e)) {
                // Walking from the top, whichever of the two is met first wins. If rows 7 and 3
                // are selected in that order, the walk reaches 3 first and takes it. An entry
                // repeated for another column stops here unchanged.
                if (e == first)
                    break;
                if (e == entry) {
                    first = entry;
                    break;
                }
            }
        }
    }
    return first;
}

void MainWindow::selectInTree(TreeEntry *entry)
{
    const QModelIndex index = treeModel_->indexOf(entry);
    if (!index.isValid())
        return;
    treeView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    treeView_->scrollTo(index);
}

void MainWindow::setExpanded(TreeEntry *entry, bool expanded)
{
    if (entry == nullptr || !entry->isGroup())
        return;
    treeView_->setExpanded(treeModel_->indexOf(entry), expanded);
    entryExpansionChanged(entry, expanded);
}

std::vector<TreeEntry *> MainWindow::selectedDetailEntries()
{
    QModelIndexList rows = detailView_->selectionModel()->selectedRows();
    // The selection model lists rows in no set order; sorting returns rows picked as 5, 2, 3 as 2,
    // 3, 5, the order on screen.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<TreeEntry *> entries;
    for (const QModelIndex &index : rows)
        if (TreeEntry *entry = detailModel_->entryAt(index); entry != nullptr && entry->isMessage())
            entries.push_back(entry);
    return entries;
}

void MainWindow::entryChanged(TreeEntry *entry)
{
    treeModel_->entryChanged(entry);
    detailModel_->entryChanged(entry);
}

void MainWindow::removeThreadEntry(TreeEntry *thread)
{
    // The pointers are gathered while the thread and its children still exist, because
    // removeThreadEntry on the model below ends their use.
    std::vector<const TreeEntry *> gone{thread};
    for (const auto &child : thread->children)
        gone.push_back(child.get());
    if (std::find(gone.begin(), gone.end(), currentEntry_) != gone.end())
        currentEntry_ = nullptr;
    forgetEntriesInWindows(gone);
    const bool wasHandling = handlingSelection_;
    // Taking rows away can make a view select another one. The flag keeps entrySelected out until
    // the removal is complete, and the saved value is put back in case the caller was itself
    // handling a selection.
    handlingSelection_ = true;
    detailModel_->clear();
    treeModel_->removeThreadEntry(thread);
    handlingSelection_ = wasHandling;
}

void MainWindow::showMessageText(const TreeEntry &message)
{
    if (!filling_)
        messagePane_->setBytes(message.shownBody());
}

void MainWindow::expandAll(bool expand)
{
    // The flags are set directly instead of through setExpanded, so the model is told once at the
    // end and not once per entry.
    for (const auto &digest : tree_.digests()) {
        digest->expanded = expand;
        for (const auto &thread : digest->children)
            thread->expanded = expand;
    }
    if (expand)
        treeView_->expandAll();
    else
        treeView_->collapseAll();
    treeModel_->allEntriesChanged();
}

void MainWindow::expandDigests()
{
    for (const auto &digest : tree_.digests())
        setExpanded(digest.get(), true);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == treeView_ || watched == detailView_) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out so that the keypad's Enter and arrows match too. With
        // Shift, Ctrl or Alt held, the key goes on to the view and keeps its usual meaning there.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
            // Returning true consumes the key, so the view does not also act on it with its own
            // selecting or expanding.
            case Qt::Key_Space:
                dispatchCommand(id::CmdNextArticle);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                dispatchCommand(id::CmdOpenEntry);
                return true;
            case Qt::Key_Right:
                dispatchCommand(id::CmdExpandEntry);
                return true;
            case Qt::Key_Left:
                dispatchCommand(id::CmdCollapseEntry);
                return true;
            case Qt::Key_F1:
                showHelpPanel(watched == treeView_ ? id::HelpPanelTree : id::HelpPanelDetail);
                return true;
            default:
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace qm
