// The tree pane's model: the entries of an EntryTree as a Qt item tree of
// one column (digest entries at the top, their threads below, each thread's
// messages below that). The label is the entry's text, the decoration its
// read-state icon. Every index carries its TreeEntry as internal pointer.
//
// The model does not own the tree. Whoever changes the tree's shape does it
// through reset() or removeThreadEntry(), so that the views hear of it;
// changes of marks and expansion are announced with entryChanged() and
// allEntriesChanged(). GUI thread only.
#pragma once

#include <QAbstractItemModel>

#include <functional>

#include "browser/tree/entry_tree.h"

Q_DECLARE_METATYPE(qm::TreeEntry *)

namespace qm {

// The role under which both panes' models give an index's TreeEntry *.
inline constexpr int kEntryRole = Qt::UserRole + 1;

class TreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TreeModel(EntryTree &tree, QObject *parent = nullptr);

    EntryTree &tree() const { return tree_; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The index of an entry of the tree; invalid for null.
    QModelIndex indexOf(const TreeEntry *entry) const;
    // The entry of an index of this model; null for an invalid index.
    static TreeEntry *entryAt(const QModelIndex &index);

    // Runs `change` (a fill or a clearing of the tree) between the begin and
    // the end of a model reset.
    void reset(const std::function<void()> &change);
    // Takes a thread entry and its messages out of the tree
    // (EntryTree::removeThread) as one row removal, then refreshes its
    // digest entry, whose label and count change with it.
    void removeThreadEntry(TreeEntry *thread);
    // The entry's label or icon changed.
    void entryChanged(TreeEntry *entry);
    // Labels or icons anywhere may have changed (the whole tree was opened
    // or closed): one announcement per run of sibling entries.
    void allEntriesChanged();

private:
    EntryTree &tree_;
};

} // namespace qm
