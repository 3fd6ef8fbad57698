/*
 * Keeps a copy of the store's transfer list in store order and shows it reversed, so row 0 is the
 * last record. update compares the new list with the copy position by position by id and emits
 * only the model signals that describe the change; transferAt and data map rows back through
 * displayRow.
 */
#include "TransferListModel.h"

#include "PlainText.h"

namespace {

bool sameContent(const Transfer& a, const Transfer& b)
{
    return a.name == b.name && a.direction == b.direction && a.destination == b.destination &&
           a.state == b.state && a.finished == b.finished && a.failed == b.failed;
}

} // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractListModel(parent) {}

void TransferListModel::update(const QList<Transfer>& transfers)
{
    const int known = m_transfers.size();
    int common = 0;
    // Counts the leading records whose ids match in place. Example: copy [a,b,c], new [a,b,c,d]
    // gives common 3.
    while (common < known && common < transfers.size() && m_transfers[common].id == transfers[common].id) {
        ++common;
    }
    // A shorter list or a different id in the known part stops the count early: [a,b,c] against
    // [a,x,c] gives common 1, so the model resets.
    if (common < known) {
        // Records were removed or replaced: the list starts anew.
        beginResetModel();
        m_transfers = transfers;
        endResetModel();
        return;
    }
    for (int i = 0; i < common; ++i) {
        // The ids already match here, so only the shown fields are compared.
        if (!sameContent(m_transfers[i], transfers[i])) {
            m_transfers[i] = transfers[i];
            // Here the copy still has its old size: with 3 records, position 0 is display row 2.
            const QModelIndex changed = index(displayRow(i));
            Q_EMIT dataChanged(changed, changed);
        }
    }
    const int added = transfers.size() - common;
    if (added > 0) {
        // The newest records go on top.
        beginInsertRows(QModelIndex(), 0, added - 1);
        for (int i = common; i < transfers.size(); ++i) {
            m_transfers.append(transfers[i]);
        }
        endInsertRows();
    }
}

const Transfer& TransferListModel::transferAt(int row) const
{
    return m_transfers.at(displayRow(row));
}

int TransferListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_transfers.size();
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end and invalid indexes give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) {
        return QVariant();
    }
    const Transfer& row = transferAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DirectionAndNameRole:
        return row.direction + QStringLiteral(" · ") + row.name;
    case DestinationRole:
        return row.destination;
    case StateRole:
        return row.state;
    case FinishedRole:
        return row.finished;
    case FailedRole:
        return row.failed;
    case Qt::ToolTipRole:
        return PlainText::toolTip(row.state);
    case Qt::AccessibleTextRole:
        return row.direction + QStringLiteral(" · ") + row.name + QLatin1Char(' ') + row.destination +
               QLatin1Char(' ') + row.state;
    default:
        return QVariant();
    }
}
