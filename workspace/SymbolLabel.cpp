/*
 * Lays out an icon and one text widget in a margin-free row. The overflow choice creates either a
 * plain QLabel or an ElidedLabel, never both, and every text accessor dispatches on which one
 * exists.
 */
#include "SymbolLabel.h"

#include "ElidedLabel.h"
#include "Style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent,
                         Overflow overflow)
    : QWidget(parent), m_symbol(symbol), m_icon(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The icon's square side is the font's line height, so the symbol grows with the text.
    const int side = QFontMetrics(font).height();
    m_icon->setPixmap(Style::symbol(symbol).pixmap(side, side));
    m_icon->setFixedSize(side, side);
    row->addWidget(m_icon);
    if (overflow == Overflow::Elide) {
        m_elided = new ElidedLabel(Qt::ElideRight, this);
        m_elided->setFont(font);
        row->addWidget(m_elided, 1);
    } else {
        m_whole = new QLabel(this);
        m_whole->setFont(font);
        m_whole->setTextFormat(Qt::PlainText);
        row->addWidget(m_whole, 1);
    }
    setText(text);
}

void SymbolLabel::setText(const QString& text, qsizetype keptTail)
{
    if (m_elided) {
        // Only the elided label receives keptTail. A whole label shows the text as given, so its
        // shownText equals text.
        m_elided->setText(text, keptTail);
    } else {
        m_whole->setText(text);
    }
}

QString SymbolLabel::text() const
{
    return m_elided ? m_elided->text() : m_whole->text();
}

QString SymbolLabel::shownText() const
{
    return m_elided ? m_elided->shownText() : m_whole->text();
}

QWidget* SymbolLabel::textWidget() const
{
    return m_elided ? static_cast<QWidget*>(m_elided) : m_whole;
}
