#pragma once

#include <QStyledItemDelegate>

// Draws one transfer record: the state icon, direction and name, the destination (shortened in the
// middle) and the state text (at most two lines, orange for a failure).
class TransferRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // A row's height, the spacing between rows included.
    static constexpr int rowHeight = 30;

    explicit TransferRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The state text as drawn in the width: at most two lines, the second shortened at its end.
    static QStringList stateLines(const QString& state, const QFont& font, int width);
};
