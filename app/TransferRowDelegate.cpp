/*
 * Paints each transfer row from left to right: a tinted state icon, a name column of fixed width,
 * the destination in the space left, and the state text aligned right in up to two lines.
 * stateLines breaks the state text with QTextLayout and is static, so its wrapping is available
 * apart from painting. sizeHint returns one constant size, which matches the list's uniform item
 * sizes and the footer's height computed from rowHeight.
 */
#include "TransferRowDelegate.h"

#include "Style.h"
#include "Tint.h"
#include "TransferListModel.h"

#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int kIconSide = 13;
constexpr int kSpacing = 8;
constexpr int kNameWidth = 180;
constexpr int kStateMaxWidth = 340;

} // namespace

TransferRowDelegate::TransferRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QStringList TransferRowDelegate::stateLines(const QString& state, const QFont& font, int width)
{
    QStringList lines;
    // A width of zero or less gives no lines, so nothing is drawn; paint passes 0 when no space is
    // left.
    if (width <= 0) {
        return lines;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(state, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only two lines are laid out; the second one stands for all the rest of the text.
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // Setting the width lays out the line; its text start and length are known only after
        // this.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The last line shown takes the rest of the text, shortened at its end.
            const QString rest = state.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // trimmed drops the space left at the point where the line was broken.
        lines.append(state.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void TransferRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const QFont font = Style::font(Style::TextStyle::Caption);
    const QFontMetrics metrics(font);
    // Of the 30-pixel row, 24 pixels remain for the content.
    const QRect row = option.rect.adjusted(0, 0, 0, -6); // the spacing below each row
    const bool finished = index.data(TransferListModel::FinishedRole).toBool();
    const bool failed = index.data(TransferListModel::FailedRole).toBool();

    painter->save();
    painter->setFont(font);
    int x = row.left();
    // The icon is centred in the content: (24 - 13) / 2 gives 5 pixels above it.
    const QRect icon(x, row.top() + (row.height() - kIconSide) / 2, kIconSide, kIconSide);
    // A finished record shows the green tick even when it is also marked failed.
    const QIcon symbol = finished ? Tint::symbol(QStringLiteral("checkmark.circle.fill"), Tint::green())
                         : failed ? Tint::symbol(QStringLiteral("exclamationmark.circle"), Tint::orange())
                                  : Tint::symbol(QStringLiteral("arrow.left.arrow.right"), Tint::blue());
    symbol.paint(painter, icon);
    x = icon.right() + 1 + kSpacing;

    const QRect name(x, row.top(), kNameWidth, row.height());
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(index.data(TransferListModel::DirectionAndNameRole).toString(),
                                         Qt::ElideRight, kNameWidth));
    x = name.right() + 1 + kSpacing;

    const QString state = index.data(TransferListModel::StateRole).toString();
    const int available = std::max(0, row.right() + 1 - x);
    // The state column takes the least of 340, its text's natural width plus one, and two thirds
    // of the space right of the name. Example: 300 pixels left and a text 500 wide give min(340,
    // 501, 200) = 200, so the text wraps into two lines.
    const int stateWidth =
        std::min({kStateMaxWidth, metrics.horizontalAdvance(state) + 1, available * 2 / 3});
    const QStringList lines = stateLines(state, font, stateWidth);
    // Two lines of state use the whole row, the spacing below it included.
    const int lineHeight = std::min(metrics.height(), option.rect.height() / 2);
    const int linesHeight = lineHeight * static_cast<int>(lines.size());
    // Two lines are centred in the whole row, the spacing below it included; one line is centred
    // in the content alone.
    const QRect stateRect(row.right() + 1 - stateWidth,
                          lines.size() > 1 ? option.rect.top() + (option.rect.height() - linesHeight) / 2
                                           : row.top() + (row.height() - linesHeight) / 2,
                          stateWidth, linesHeight);

    // The destination fills the gap between the name and the state text, kept one spacing away
    // from the state; it shrinks to zero width when the state takes all the space.
    const QRect destination(x, row.top(), std::max(0, stateRect.left() - kSpacing - x), row.height());
    painter->setPen(Style::secondary());
    // Shortening in the middle keeps both the start and the end of the destination.
    painter->drawText(destination, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(index.data(TransferListModel::DestinationRole).toString(),
                                         Qt::ElideMiddle, destination.width()));

    painter->setPen(failed ? Tint::orange() : Style::secondary());
    for (int i = 0; i < lines.size(); ++i) {
        const QRect line(stateRect.left(), stateRect.top() + i * lineHeight, stateWidth, lineHeight);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
    }
    painter->restore();
}

QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width is the sum of the fixed parts; the height includes the 6 pixels that paint leaves
    // empty below each row.
    return QSize(kIconSide + kNameWidth + kStateMaxWidth, rowHeight);
}
