#pragma once

#include "WorkspaceTab.h"

#include <QWidget>
#include <functional>

class PlainButton;
class QLabel;
class QToolButton;

// One entry of the tab bar: the tab's symbol and title as a button that runs `select`, and for every
// tab but the file workbench a small close button (tooltip "关闭标签页") that runs `close`. The
// selected chip is tinted with the accent colour and underlined. The chip changes no state itself;
// a text tab's title follows its document (with the unsaved-changes dot).
class TabChip : public QWidget
{
    Q_OBJECT

public:
    TabChip(WorkspaceTabPtr tab, bool selected, std::function<void()> select, std::function<void()> close,
            QWidget* parent = nullptr);

    const WorkspaceTabPtr& tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    PlainButton* titleButton() const { return m_titleButton; }
    // None for the file workbench tab.
    QToolButton* closeButton() const { return m_closeButton; }
    // The title shown for a terminal or the file workbench ("文件工作台"); a text tab shows a
    // DocumentTabTitle instead.
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceTabPtr m_tab;
    bool m_selected;
    std::function<void()> m_select;
    std::function<void()> m_close;
    PlainButton* m_titleButton;
    QToolButton* m_closeButton = nullptr;
    QWidget* m_title = nullptr;
};
