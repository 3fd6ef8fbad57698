/*
 * Builds a centred column: a stretch, the icon, the title, the optional description, a column of
 * buttons, and another stretch. The two equal stretches keep the block vertically centred. The
 * description starts hidden and appears only while it holds text, and buttons are stacked in the
 * order they are added.
 */
#include "EmptyStateView.h"

#include "PlainText.h"
#include "Style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title)), m_description(new QLabel), m_buttons(new QVBoxLayout)
{
    auto* icon = new QLabel;
    icon->setPixmap(Style::symbol(symbol).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);

    PlainText::makePlain(m_title);
    m_title->setFont(Style::font(Style::TextStyle::Title3));
    // The bold weight is applied on top of the Title3 font just set, because m_title->font() reads
    // that font back.
    QFont bold = m_title->font();
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_title->setAlignment(Qt::AlignCenter);

    PlainText::makePlain(m_description);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    Style::makeSecondary(m_description);
    m_description->hide();

    m_buttons->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(4);
    layout->addLayout(m_buttons);
    layout->addStretch(1);
}

void EmptyStateView::setDescription(const QString& text)
{
    m_description->setText(text);
    m_description->setVisible(!text.isEmpty());
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QPushButton* EmptyStateView::addButton(const QString& text)
{
    auto* button = new QPushButton(text);
    // The layout reparents the button to this view, which then owns it; the caller only connects
    // to it.
    m_buttons->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}
