/*
 * Builds a tab-bar chip whose title button holds the symbol and either a live document title or a
 * fixed elided title, plus a close button for every tab but the file workbench. Clicks only call
 * the select and close callbacks, each skipped when empty. setSelected stores the flag and
 * repaints, and paintEvent draws tint and underline only for the selected chip.
 */
#include "TabChip.h"

#include "DocumentTabTitle.h"
#include "ElidedLabel.h"
#include "PlainButton.h"
#include "Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kMaximumWidth = 240;

// The system font at 12 of the platform's 13-point body size.
QFont chipFont()
{
    QFont font = QApplication::font();
    // pointSizeF is -1 for a pixel-sized font, hence the 10-point base: 10 × 12/13 ≈ 9.2 points.
    const qreal body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * 12.0 / 13.0);
    return font;
}

} // namespace

TabChip::TabChip(WorkspaceTabPtr tab, bool selected, std::function<void()> select,
                 std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_tab(std::move(tab)), m_selected(selected), m_select(std::move(select)),
      m_close(std::move(close)), m_titleButton(new PlainButton(this))
{
    setFont(chipFont());
    setMaximumWidth(kMaximumWidth);
    setAttribute(Qt::WA_Hover);

    auto* label = new QHBoxLayout(m_titleButton);
    label->setContentsMargins(0, 8, 0, 8);
    label->setSpacing(6);
    auto* icon = new QLabel(m_titleButton);
    // The icon side is the chip font's line height, so the symbol and the title scale together.
    const int side = QFontMetrics(font()).height();
    icon->setPixmap(Style::symbol(m_tab->icon()).pixmap(side, side));
    // The object name carries the symbol's name, such as "icon:terminal", so the shown symbol can
    // be read from the widget tree.
    icon->setObjectName(QStringLiteral("icon:") + m_tab->icon());
    label->addWidget(icon);
    // A document tab gets a title widget bound to its document; other tabs get their title once,
    // at construction.
    if (m_tab->document()) {
        m_title = new DocumentTabTitle(m_tab->document(), m_titleButton);
    } else {
        auto* title = new ElidedLabel(Qt::ElideRight, m_titleButton);
        title->setText(m_tab->title());
        m_title = title;
    }
    label->addWidget(m_title, 1);
    connect(m_titleButton, &PlainButton::clicked, this, [this] {
        if (m_select) {
            m_select();
        }
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(m_titleButton, 1);
    if (m_tab->kind() != WorkspaceTab::Kind::files) {
        m_closeButton = new QToolButton(this);
        m_closeButton->setAutoRaise(true);
        m_closeButton->setIcon(Style::symbol(QStringLiteral("xmark")));
        m_closeButton->setIconSize(QSize(9, 9));
        m_closeButton->setToolTip(QStringLiteral("关闭标签页"));
        m_closeButton->setAccessibleName(QStringLiteral("关闭标签页"));
        m_closeButton->setFocusPolicy(Qt::TabFocus);
        connect(m_closeButton, &QToolButton::clicked, this, [this] {
            if (m_close) {
                m_close();
            }
        });
        row->addWidget(m_closeButton);
    }
}

void TabChip::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QString TabChip::shownTitle() const
{
    // When the title widget is not an ElidedLabel, the tab's own title stands in.
    if (const auto* title = qobject_cast<ElidedLabel*>(m_title)) {
        return title->text();
    }
    return m_tab->title();
}

void TabChip::paintEvent(QPaintEvent*)
{
    // An unselected chip paints nothing and leaves its parent's background showing.
    if (!m_selected) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor tint = Style::accent();
    tint.setAlphaF(0.12);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(background, tint);
    // The underline: a 2-point capsule along the bottom, 8 points in from each side.
    const QRectF line(8, height() - 2, qMax(0, width() - 16), 2);
    QPainterPath capsule;
    capsule.addRoundedRect(line, 1, 1);
    painter.fillPath(capsule, Style::accent());
}
