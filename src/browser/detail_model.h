// The detail pane's model: the message entries of one thread as rows, in
// the columns icon, "Subject" (the entry's label), "Date/Time", "GMT" and
// "From". The rows are the tree's own entries, not copies: clearing the
// model lets go of them without destroying anything, and it must be cleared
// before the tree drops them. GUI thread only.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "browser/tree/tree_entry.h"
#include "browser/tree_model.h"

namespace qm {

class DetailModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { IconColumn, SubjectColumn, DateColumn, ZoneColumn, FromColumn, ColumnCount };

    explicit DetailModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Shows these entries, in this order, in place of the ones before.
    void setEntries(std::vector<TreeEntry *> entries);
    void clear();
    const std::vector<TreeEntry *> &entries() const { return entries_; }

    // The entry of a row; null for an invalid index.
    TreeEntry *entryAt(const QModelIndex &index) const;
    // The index of the entry's row in `column`; invalid when it is not shown.
    QModelIndex indexOf(const TreeEntry *entry, int column = IconColumn) const;
    // The entry's mark changed: its row is redrawn.
    void entryChanged(TreeEntry *entry);

private:
    std::vector<TreeEntry *> entries_;
};

} // namespace qm
