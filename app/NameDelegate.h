#pragma once

#include <QStyledItemDelegate>

// Draws the name cell of a file table: the folder or document symbol, the name, the chevron of a
// folder and the marker of a symbolic link. The chevron is a drawn button: the view asks
// chevronRect() where it is, so that no row needs a widget of its own.
class NameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Item data roles the delegate reads besides the name (DisplayRole).
    enum Role
    {
        DirectoryRole = Qt::UserRole + 1,
        SymlinkRole,
    };

    explicit NameDelegate(QObject* parent = nullptr);

    // Where the chevron of the index is drawn inside the cell rectangle; empty for a file.
    static QRect chevronRect(const QRect& cell, const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
