#pragma once

#include "WorkspaceTab.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;
class TabChip;
class Workspace;

// The strip across the top of the detail column: one chip per tab of the workspace, in tab order,
// in a row that scrolls sideways (the mouse wheel scrolls it too, no scroll bars), and the new-page
// menu at the trailing end. It holds no state of its own: every change goes through the workspace.
class TabBar : public QWidget
{
    Q_OBJECT

public:
    explicit TabBar(Workspace& workspace, QWidget* parent = nullptr);

    // The chips in tab order.
    QList<TabChip*> chips() const;
    TabChip* chip(const QUuid& id) const { return m_chips.value(id); }
    QScrollArea* scroller() const { return m_scroller; }
    QToolButton* newPageButton() const { return m_newPage; }
    QMenu* newPageMenu() const { return m_menu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void syncChips();
    void showSelection();
    void revealSelected();

    Workspace& m_workspace;
    QScrollArea* m_scroller = nullptr;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    QToolButton* m_newPage = nullptr;
    QMenu* m_menu = nullptr;
    QHash<QUuid, TabChip*> m_chips;
    // The selected chip is kept in view while the layout places it, until the user scrolls the row.
    bool m_revealSelected = false;
};
