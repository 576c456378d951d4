/*
 * Presents a flat list of texts as a Qt model, optionally led by a blank filler row that cannot be
 * selected. filler_ says whether row 0 is that blank, so inserting or removing at the top must
 * update it. That happens before the closing end call, because views may ask for flags as soon as
 * they are told of the change.
 */
#include "platform/controls/list_entries.h"

namespace vcl {

ListEntries::ListEntries(QObject* parent) : QAbstractListModel(parent) {}

// Entries have no children, so a valid parent has zero rows.
int ListEntries::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(texts_.size()); }

QVariant ListEntries::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= texts_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return texts_.at(index.row());
    return {};
}

Qt::ItemFlags ListEntries::flags(const QModelIndex& index) const
{
    if (!index.isValid() || isFiller(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ListEntries::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= texts_.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    texts_[index.row()] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

bool ListEntries::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row > texts_.size() || count <= 0)
        return false;
    // The last row is inclusive: two rows put in at 3 are announced as 3 to 4.
    beginInsertRows(parent, row, row + count - 1);
    texts_.insert(row, count, QString());
    if (filler_ && row == 0)
        filler_ = false; // an entry put before the filler: the filler is the second row now
    endInsertRows();
    return true;
}

bool ListEntries::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > texts_.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    texts_.remove(row, count);
    // A range starting at row 0 takes the filler with it, if there was one.
    if (row == 0)
        filler_ = false;
    endRemoveRows();
    return true;
}

void ListEntries::assign(QStringList texts)
{
    beginResetModel();
    texts_ = std::move(texts);
    filler_ = false;
    endResetModel();
}

void ListEntries::setFiller(bool present)
{
    // Without this a repeated call would add a second blank or, with none present, remove a real
    // entry.
    if (present == filler_)
        return;
    if (present) {
        beginInsertRows(QModelIndex(), 0, 0);
        texts_.prepend(QString());
        filler_ = true;
        endInsertRows();
        return;
    }
    beginRemoveRows(QModelIndex(), 0, 0);
    texts_.removeFirst();
    filler_ = false;
    endRemoveRows();
}

} // namespace vcl
