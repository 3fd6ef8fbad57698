/*
 * Paints each server row as two elided lines on the style's usual item background: the title in
 * the view's font above a detail line in the caption font. sizeHint adds up the same font heights,
 * spacing and padding that paint lays out, so both lines fit the row.
 */
#include "ServerRowDelegate.h"

#include "Style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kPadding = 4;     // above and below the two lines
constexpr int kLineSpacing = 4; // between them
constexpr int kInset = 8;       // left and right

} // namespace

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The text is cleared so the style draws only the background, selection and focus, not the
    // title a second time.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QFont titleFont = option.font;
    const QFont captionFont = Style::font(Style::TextStyle::Caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const QRect area = option.rect.adjusted(kInset, kPadding, -kInset, -kPadding);

    painter->save();
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the detail takes the highlighted-text colour, so it stays readable on the
    // selection.
    QColor secondary = selected ? text : Style::secondary();
    painter->setFont(titleFont);
    painter->setPen(text);
    const QRect titleRect(area.left(), area.top(), area.width(), titleMetrics.height());
    painter->drawText(
        titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
    painter->setFont(captionFont);
    painter->setPen(secondary);
    // QRect::bottom() is the last pixel row, so the +1 starts the detail line exactly kLineSpacing
    // below the title.
    const QRect detailRect(area.left(), titleRect.bottom() + 1 + kLineSpacing, area.width(),
                           captionMetrics.height());
    painter->drawText(
        detailRect, Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(DetailRole).toString(), Qt::ElideRight, area.width()));
    painter->restore();
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Example: a 17 px title and a 13 px caption give 17 + 4 + 13 + 2 × 4 = 42 px.
    const int height = QFontMetrics(option.font).height() + kLineSpacing +
                       QFontMetrics(Style::font(Style::TextStyle::Caption)).height() + 2 * kPadding;
    return QSize(option.rect.width(), height);
}
