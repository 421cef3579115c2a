#include "browser/tree_model.h"

#include "icons.h"
#include "outgoing/windows/shown_text.h"

namespace qm {

namespace {

// The children of `entry`, or the digest entries for the root.
const std::vector<std::unique_ptr<TreeEntry>> &childrenOf(const EntryTree &tree, const TreeEntry *entry)
{
    return entry ? entry->children : tree.digests();
}

} // namespace

TreeModel::TreeModel(EntryTree &tree, QObject *parent) : QAbstractItemModel(parent), tree_(tree) {}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const auto &children = childrenOf(tree_, entryAt(parent));
    if (static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex TreeModel::parent(const QModelIndex &child) const
{
    const TreeEntry *entry = entryAt(child);
    if (!entry || !entry->parent)
        return {};
    return createIndex(entry->parent->row, 0, entry->parent);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(childrenOf(tree_, entryAt(parent)).size());
}

int TreeModel::columnCount(const QModelIndex &) const { return 1; }

bool TreeModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    TreeEntry *entry = entryAt(index);
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(entry->text);
    case Qt::DecorationRole:
        return resourceIcon(entryIcon(*entry));
    case kEntryRole:
        return QVariant::fromValue(entry);
    default:
        return {};
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    const TreeEntry *entry = entryAt(index);
    if (!entry)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (entry->isMessage())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QModelIndex TreeModel::indexOf(const TreeEntry *entry) const
{
    if (!entry)
        return {};
    return createIndex(entry->row, 0, const_cast<TreeEntry *>(entry));
}

TreeEntry *TreeModel::entryAt(const QModelIndex &index)
{
    return index.isValid() ? static_cast<TreeEntry *>(index.internalPointer()) : nullptr;
}

void TreeModel::reset(const std::function<void()> &change)
{
    beginResetModel();
    // The reset ends even when the change fails half way.
    struct EndReset {
        TreeModel *model;
        ~EndReset() { model->endResetModel(); }
    } end{this};
    if (change)
        change();
}

void TreeModel::removeThreadEntry(TreeEntry *thread)
{
    if (!thread || !thread->isThread() || !thread->parent)
        return;
    TreeEntry *digest = thread->parent;
    beginRemoveRows(indexOf(digest), thread->row, thread->row);
    tree_.removeThread(thread);
    endRemoveRows();
    entryChanged(digest);
}

void TreeModel::entryChanged(TreeEntry *entry)
{
    const QModelIndex at = indexOf(entry);
    if (at.isValid())
        emit dataChanged(at, at, {Qt::DisplayRole, Qt::DecorationRole});
}

void TreeModel::allEntriesChanged()
{
    const QList<int> roles{Qt::DisplayRole, Qt::DecorationRole};
    const auto announce = [&](const std::vector<std::unique_ptr<TreeEntry>> &siblings) {
        if (!siblings.empty())
            emit dataChanged(indexOf(siblings.front().get()), indexOf(siblings.back().get()), roles);
    };
    announce(tree_.digests());
    for (const auto &digest : tree_.digests()) {
        announce(digest->children);
        for (const auto &thread : digest->children)
            announce(thread->children);
    }
}

} // namespace qm
