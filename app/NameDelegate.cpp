/*
 * Paints a file-name cell by hand on top of the style's plain item background: a folder or
 * document symbol on the left, then the name elided at the right, then a chevron for directories,
 * and a link mark at the far right for symbolic links. Positions come from the constants below.
 * chevronRect is shared by paint and helpEvent, so the tooltip answers exactly where the chevron
 * is drawn.
 */
#include "NameDelegate.h"

#include "Style.h"
#include "Tint.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int kMargin = 6;
constexpr int kSpacing = 8;
constexpr int kIconSide = 16;
constexpr int kMarkSide = 12;
constexpr int kChevronWidth = 22;

// Example: a 30-pixel-high cell at top 0 with side 16 gives a square whose top is at 7.
QRect centredSquare(int left, const QRect& cell, int side)
{
    return QRect(left, cell.top() + (cell.height() - side) / 2, side, side);
}

// The link marker sits at the right end of the cell.
QRect linkRect(const QRect& cell)
{
    // Because right() is left + width - 1, the +1 makes the square end kMargin pixels inside the
    // cell. For a cell from 0 to 199, the square covers 182..193, leaving 194..199 free.
    return centredSquare(cell.right() - kMargin - kMarkSide + 1, cell, kMarkSide);
}

} // namespace

NameDelegate::NameDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect NameDelegate::chevronRect(const QRect& cell, const QModelIndex& index)
{
    // The empty rectangle means there is no chevron: paint skips it, and contains() is false for
    // it in helpEvent.
    if (!index.data(DirectoryRole).toBool()) {
        return QRect();
    }
    // For a cell from 0 to 199 this is 194, which is exclusive. A symlink moves it to 174, so the
    // chevron covers 152..173 and stays kSpacing clear of the link mark at 182.
    int right = cell.right() - kMargin + 1;
    if (index.data(SymlinkRole).toBool()) {
        right -= kMarkSide + kSpacing;
    }
    return QRect(right - kChevronWidth, cell.top(), kChevronWidth, cell.height());
}

void NameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With text and icon cleared, the style draws only the background, selection and focus, and
    // the content is painted below.
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QRect cell = option.rect;
    const bool directory = index.data(DirectoryRole).toBool();
    const bool symlink = index.data(SymlinkRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    const QRect icon = centredSquare(cell.left() + kMargin, cell, kIconSide);
    const QIcon symbol = directory ? Tint::symbol(QStringLiteral("folder.fill"), Tint::blue())
                                   : Tint::symbol(QStringLiteral("doc"), Style::secondary());
    symbol.paint(painter, icon);

    int textRight = cell.right() - kMargin;
    if (symlink) {
        const QRect mark = linkRect(cell);
        Tint::symbol(QStringLiteral("arrow.turn.up.right"), selected ? text : Style::secondary())
            .paint(painter, mark);
        // When a chevron is also drawn, it sits left of the mark, so its own textRight replaces
        // this one.
        textRight = mark.left() - kSpacing;
    }
    const QRect chevron = chevronRect(cell, index);
    if (!chevron.isEmpty()) {
        Tint::symbol(QStringLiteral("chevron.right"), text)
            .paint(painter,
                   centredSquare(chevron.left() + (kChevronWidth - kMarkSide) / 2, chevron, kMarkSide));
        textRight = chevron.left() - kSpacing;
    }

    // For the 0..199 directory cell, the icon ends at 21 and the chevron starts at 172, so the
    // text spans 30..164 with width 135. A cell too narrow gives width 0.
    const QRect textRect(icon.right() + 1 + kSpacing, cell.top(),
                         std::max(0, textRight - icon.right() - kSpacing), cell.height());
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setFont(option.font);
    painter->setPen(text);
    const QString shown = option.fontMetrics.elidedText(name, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize NameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString name = index.data(Qt::DisplayRole).toString();
    // Room for both the chevron and the link mark is always reserved, whatever the row's kind, so
    // only the name's width varies.
    const int width = kMargin + kIconSide + kSpacing + option.fontMetrics.horizontalAdvance(name) + kSpacing +
                      kChevronWidth + kSpacing + kMarkSide + kMargin;
    return QSize(width, std::max(kIconSide, option.fontMetrics.height()) + 8);
}

bool NameDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index)
{
    // Only tooltip requests over the chevron are answered here; all other help events go to the
    // base class.
    if (event->type() == QEvent::ToolTip && chevronRect(option.rect, index).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("打开目录"), view->viewport());
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
