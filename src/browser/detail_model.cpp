/*
 * Presents a borrowed list of tree entries as a flat, read-only table. Cell contents and flags
 * both resolve their index through entryAt, so an index that is invalid, out of range or from
 * another model yields nothing. The list is replaced or emptied as a whole inside a model reset,
 * and entryChanged repaints one row by finding it with indexOf.
 */
#include "browser/detail_model.h"

#include <algorithm>

#include "icons.h"
#include "outgoing/windows/shown_text.h"

namespace qm {

DetailModel::DetailModel(QObject *parent) : QAbstractTableModel(parent) {}

int DetailModel::rowCount(const QModelIndex &parent) const
{
    // Table cells have no children, so a valid parent must report zero rows; otherwise a view
    // could take each cell for a nested table.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int DetailModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DetailModel::data(const QModelIndex &index, int role) const
{
    TreeEntry *entry = entryAt(index);
    if (!entry)
        return {};
    // Answered before the column is looked at, so a caller can get the entry from whichever cell
    // it holds.
    if (role == kEntryRole)
        return QVariant::fromValue(entry);
    if (role == Qt::DecorationRole && index.column() == IconColumn)
        return resourceIcon(entryIcon(*entry));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case SubjectColumn:
        return displayText(entry->text);
    case DateColumn:
        return displayText(entry->dateColumn());
    case ZoneColumn:
        return QString::fromStdString(entry->zoneColumn());
    case FromColumn:
        return displayText(entry->shownFrom());
    default:
        return {};
    }
}

QVariant DetailModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IconColumn:
        return QStringLiteral("Icon");
    case SubjectColumn:
        return QStringLiteral("Subject");
    case DateColumn:
        return QStringLiteral("Date/Time");
    case ZoneColumn:
        return QStringLiteral("GMT");
    case FromColumn:
        return QStringLiteral("From");
    default:
        return {};
    }
}

Qt::ItemFlags DetailModel::flags(const QModelIndex &index) const
{
    if (!entryAt(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void DetailModel::setEntries(std::vector<TreeEntry *> entries)
{
    // The swap must stay between the begin and end calls, because attached views and selections
    // drop their old indexes on the reset.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void DetailModel::clear()
{
    if (entries_.empty())
        return;
    beginResetModel();
    entries_.clear();
    endResetModel();
}

TreeEntry *DetailModel::entryAt(const QModelIndex &index) const
{
    // The sign is tested before the cast, since a negative row would turn into a huge unsigned
    // number.
    if (!index.isValid() || index.model() != this || index.row() < 0
        || static_cast<std::size_t>(index.row()) >= entries_.size())
        return nullptr;
    return entries_[static_cast<std::size_t>(index.row())];
}

QModelIndex DetailModel::indexOf(const TreeEntry *entry, int column) const
{
    if (!entry || column < 0 || column >= ColumnCount)
        return {};
    // A thread's messages are shown in their tree order, so the entry's row
    // among its siblings is nearly always its row here.
    const auto row = static_cast<std::size_t>(entry->row);
    // The stored row is only a guess, confirmed by comparing pointers. If the entry sits elsewhere
    // in the list, the linear search below finds it.
    if (row < entries_.size() && entries_[row] == entry)
        return index(static_cast<int>(row), column);
    const auto found = std::find(entries_.begin(), entries_.end(), entry);
    if (found == entries_.end())
        return {};
    return index(static_cast<int>(found - entries_.begin()), column);
}

void DetailModel::entryChanged(TreeEntry *entry)
{
    // An entry of another thread gives an invalid index, and no signal is sent.
    const QModelIndex first = indexOf(entry, IconColumn);
    if (first.isValid())
        emit dataChanged(first, index(first.row(), ColumnCount - 1), {Qt::DisplayRole, Qt::DecorationRole});
}

} // namespace qm
