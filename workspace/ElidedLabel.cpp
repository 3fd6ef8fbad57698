#include "ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QFrame(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text, qsizetype keptTail)
{
    keptTail = qBound<qsizetype>(0, keptTail, text.size());
    if (text == m_text && keptTail == m_keptTail) {
        return; // observers set the same text on every change of what they follow
    }
    m_text = text;
    m_keptTail = keptTail;
    // Qt guesses whether a tooltip is rich text ("a&amp;b" alone passes for plain): an explicit frame
    // around the escaped text shows it exactly.
    setToolTip(text.isEmpty() ? QString()
                              : QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
                                    QStringLiteral("</p>"));
    setAccessibleName(text); // a screen reader reads the whole text, not what fits
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    if (m_keptTail == 0 || metrics.horizontalAdvance(m_text) <= width) {
        return metrics.elidedText(m_text, m_mode, width);
    }
    const QString tail = m_text.right(m_keptTail);
    const int room = qMax(0, width - metrics.horizontalAdvance(tail));
    return metrics.elidedText(m_text.left(m_text.size() - m_keptTail), m_mode, room) + tail;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(m_text) + 2, metrics.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
