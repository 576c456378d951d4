#pragma once
// The entries of a combo list: the texts in list order and nothing else per entry, filled in
// one reset. Qt's item model keeps an item object with a map of roles for every entry, which
// a list of ten thousand roads paid for at every refill.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace vcl {

class ListEntries : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListEntries(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Replaces every entry at once.
    void assign(QStringList texts);
    const QString& text(int row) const { return texts_.at(row); }

    // The one empty row, which can be neither picked nor chosen, that an empty list opens with.
    void setFiller(bool present);
    bool hasFiller() const { return filler_; }

private:
    bool isFiller(int row) const { return filler_ && row == 0; }

    QStringList texts_;
    bool filler_ = false;
};

} // namespace vcl
