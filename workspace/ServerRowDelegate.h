#pragma once

#include <QStyledItemDelegate>

// Draws one saved server of the quick-connect list in two lines: its title (DisplayRole) and, in the
// caption font and the secondary colour, its login line (DetailRole).
class ServerRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int DetailRole = Qt::UserRole + 1;
    static constexpr int IdRole = Qt::UserRole;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
