#include "SymbolLabel.h"

#include "Style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const int side = QFontMetrics(font).height();
    m_icon->setPixmap(Style::symbol(symbol).pixmap(side, side));
    m_icon->setFixedSize(side, side);
    m_text->setFont(font);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
}

void SymbolLabel::setText(const QString& text)
{
    m_text->setText(text);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}
