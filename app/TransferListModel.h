#pragma once

#include "Transfer.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the transfer list, newest first. Follows the store's list by row id: new records are
// inserted, changed records announce their own row; only a list replaced as a whole (cleared, or
// not a continuation of the one shown) resets the model.
class TransferListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        DirectionAndNameRole = Qt::UserRole + 1,
        DestinationRole,
        StateRole,
        FinishedRole,
        FailedRole,
    };

    explicit TransferListModel(QObject* parent = nullptr);

    // Brings the rows up to date with the store's list (oldest first).
    void update(const QList<Transfer>& transfers);

    const Transfer& transferAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    int displayRow(int position) const { return static_cast<int>(m_transfers.size()) - 1 - position; }

    // In the store's order, oldest first; shown the other way round.
    QList<Transfer> m_transfers;
};
