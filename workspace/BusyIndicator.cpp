/*
 * Draws a spinning arc over a faint ring, both in the secondary style colour. A timer moves the
 * arc and repaints only while the widget is visible.
 */
#include "BusyIndicator.h"

#include "Style.h"

#include <QPainter>
#include <QPen>

BusyIndicator::BusyIndicator(QWidget* parent, int size) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    // Each 80 ms tick adds 30 degrees, so one full turn takes 12 ticks, about 0.96 s.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return QSize(m_size, m_size);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the size and at least 1.5 wide; size 16 gives 2.
    const qreal width = qMax(1.5, m_size / 8.0);
    // Inset by the pen width so the stroke is not clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    QColor track = Style::secondary();
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(box);
    QPen arc(Style::secondary(), width);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt angles are sixteenths of a degree. A negative start moves clockwise as m_angle grows, and
    // the arc spans 100 degrees.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
