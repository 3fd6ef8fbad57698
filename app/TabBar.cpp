#include "TabBar.h"

#include "Style.h"
#include "TabChip.h"
#include "Workspace.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

TabBar::TabBar(Workspace& workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // the bar's own material, edge to edge

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidgetResizable(true);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_scroller->viewport()->installEventFilter(this);
    m_row = new QWidget(m_scroller);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(8, 8, 8, 8);
    m_rowLayout->setSpacing(4);
    m_rowLayout->addStretch(1);
    m_scroller->setWidget(m_row);
    bar->addWidget(m_scroller, 1);

    buildMenu();
    auto* menuBox = new QWidget(this);
    auto* menuLayout = new QHBoxLayout(menuBox);
    menuLayout->setContentsMargins(12, 0, 12, 0);
    menuLayout->addWidget(m_newPage);
    menuBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(menuBox, 0, Qt::AlignVCenter);

    // The chips are placed after the event loop ran; the range follows once the row has its width.
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &TabBar::revealSelected);
    connect(&m_workspace, &Workspace::tabsChanged, this, &TabBar::syncChips);
    connect(&m_workspace, &Workspace::selectedChanged, this, &TabBar::showSelection);
    syncChips();
}

void TabBar::buildMenu()
{
    m_newPage = new QToolButton(this);
    m_newPage->setIcon(Style::symbol(QStringLiteral("plus")));
    m_newPage->setIconSize(QSize(16, 16));
    m_newPage->setFixedSize(34, 30);
    m_newPage->setAutoRaise(true);
    m_newPage->setPopupMode(QToolButton::InstantPopup);
    m_newPage->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_newPage->setToolTip(QStringLiteral("新建页面或终端"));
    m_newPage->setAccessibleName(QStringLiteral("新建页面或终端"));

    m_menu = new QMenu(m_newPage);
    // The same four actions as the window's first menu group, without shortcuts of their own: two
    // actions with one shortcut would fire neither.
    connect(m_menu->addAction(Style::symbol(QStringLiteral("doc.badge.plus")), QStringLiteral("新建文本页")),
            &QAction::triggered, this, [this] { m_workspace.newText(); });
    connect(m_menu->addAction(Style::symbol(QStringLiteral("doc.text")), QStringLiteral("打开文本文件…")),
            &QAction::triggered, this, [this] { m_workspace.pickText(); });
    m_menu->addSeparator();
    connect(m_menu->addAction(Style::symbol(QStringLiteral("terminal")), QStringLiteral("新建本机终端")),
            &QAction::triggered, this, [this] { m_workspace.newLocalTerminal(); });
    connect(m_menu->addAction(Style::symbol(QStringLiteral("network")), QStringLiteral("新建 SSH 终端…")),
            &QAction::triggered, this, [this] { m_workspace.setQuickSSH(true); });
    m_newPage->setMenu(m_menu);
}

QList<TabChip*> TabBar::chips() const
{
    QList<TabChip*> ordered;
    for (const WorkspaceTabPtr& tab : m_workspace.tabs()) {
        if (TabChip* chip = m_chips.value(tab->id())) {
            ordered.append(chip);
        }
    }
    return ordered;
}

// Chips are matched to tabs by id: a chip stays while its tab stays, new tabs get new chips.
void TabBar::syncChips()
{
    QSet<QUuid> present;
    for (const WorkspaceTabPtr& tab : m_workspace.tabs()) {
        present.insert(tab->id());
    }
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        if (!present.contains(it.key())) {
            delete it.value();
            it = m_chips.erase(it);
        } else {
            ++it;
        }
    }
    int index = 0;
    for (const WorkspaceTabPtr& tab : m_workspace.tabs()) {
        TabChip* chip = m_chips.value(tab->id());
        if (!chip) {
            const QUuid id = tab->id();
            const std::weak_ptr<WorkspaceTab> weak = tab;
            chip = new TabChip(
                tab, m_workspace.selected() == id, [this, id] { m_workspace.setSelected(id); },
                [this, weak] {
                    if (const WorkspaceTabPtr held = weak.lock()) {
                        m_workspace.close(held);
                    }
                },
                m_row);
            // The scrolling row gives every chip its whole title (up to the chip's own maximum) and
            // scrolls, rather than squeezing all chips into the visible width.
            chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            chip->installEventFilter(this);
            m_chips.insert(id, chip);
        }
        m_rowLayout->insertWidget(index++, chip); // moves an existing chip into its place
    }
    showSelection();
}

void TabBar::showSelection()
{
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        it.value()->setSelected(it.key() == m_workspace.selected());
    }
    m_revealSelected = true;
    revealSelected();
}

// A chip that is not shown yet has no place in the row: it is scrolled into view once the layout
// shows and places it (its move and resize events, the row's new scroll range bring it back here).
void TabBar::revealSelected()
{
    if (!m_revealSelected) {
        return;
    }
    TabChip* selected = m_chips.value(m_workspace.selected());
    if (selected && selected->isVisible()) {
        m_scroller->ensureWidgetVisible(selected, 8, 0);
    }
}

// A vertical wheel scrolls the chips sideways.
bool TabBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroller->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = m_scroller->horizontalScrollBar();
        m_revealSelected = false; // the user's scrolling is not undone by a later layout pass
        bar->setValue(bar->value() - steps / 2);
        return true;
    }
    const bool placed =
        event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (placed && (watched == m_scroller->viewport() || watched == m_chips.value(m_workspace.selected()))) {
        revealSelected();
    }
    return QWidget::eventFilter(watched, event);
}
