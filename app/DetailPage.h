#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QStackedLayout;
class Workspace;

// The page of the active tab below the tab bar: the file workbench page for the file workbench tab,
// a text page or a terminal page for the others, nothing when no tab is active. A text or terminal
// page belongs to one tab id: switching to another tab discards it with its view-local state, and a
// page built for a tab gives its editor or terminal the keyboard focus on the next turn of the event
// loop. The file workbench page is kept (its state lives in the store and the content view).
class DetailPage : public QWidget
{
    Q_OBJECT

public:
    DetailPage(Workspace& workspace, QWidget* fileWorkbench, QWidget* parent = nullptr);

    // The page on screen: the file workbench page, a TextPage, a TerminalPage, or nullptr.
    QWidget* currentPage() const;
    // The tab the page on screen belongs to.
    const std::optional<QUuid>& shownTab() const { return m_shownTab; }

private:
    void follow();
    void discardPage();

    Workspace& m_workspace;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QWidget* m_fileWorkbench;
    QPointer<QWidget> m_page; // the text or terminal page of the shown tab
    std::optional<QUuid> m_shownTab;
};
