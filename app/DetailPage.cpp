/*
 * Keeps a stacked layout in step with the workspace's active tab. The empty widget and the shared
 * file workbench page are permanent entries, while text and terminal pages are built, added and
 * deleted one at a time. follow runs on every tab or selection change and decides from the active
 * tab's id and kind whether to keep the shown page or rebuild it.
 */
#include "DetailPage.h"

#include "RawTextEditor.h"
#include "TerminalPage.h"
#include "TextPage.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QStackedLayout>
#include <QTimer>

DetailPage::DetailPage(Workspace& workspace, QWidget* fileWorkbench, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_stack(new QStackedLayout(this)), m_empty(new QWidget(this)),
      m_fileWorkbench(fileWorkbench)
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_fileWorkbench);
    connect(&m_workspace, &Workspace::selectedChanged, this, &DetailPage::follow);
    connect(&m_workspace, &Workspace::tabsChanged, this, &DetailPage::follow);
    follow();
}

QWidget* DetailPage::currentPage() const
{
    QWidget* current = m_stack->currentWidget();
    // The empty placeholder counts as no page.
    return current == m_empty ? nullptr : current;
}

void DetailPage::discardPage()
{
    if (m_page) {
        // m_page is a QPointer, so deleting the page nulls it, and a page already destroyed
        // elsewhere is simply skipped.
        m_stack->removeWidget(m_page);
        delete m_page; // a terminal page hands its view back to the session now
    }
}

void DetailPage::follow()
{
    const WorkspaceTabPtr active = m_workspace.active();
    const std::optional<QUuid> id = active ? std::optional<QUuid>(active->id()) : std::nullopt;
    // The same tab id keeps what is shown only when a page exists, no tab is active, or it is the
    // files tab. A text or terminal tab whose page could not be built, because it had no document
    // or terminal yet, is tried again on each signal.
    if (id == m_shownTab && (m_page || !active || active->kind() == WorkspaceTab::Kind::files)) {
        return; // the same tab: its page stays as it is
    }
    discardPage();
    m_shownTab = id;
    if (!active) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    switch (active->kind()) {
    case WorkspaceTab::Kind::files:
        m_stack->setCurrentWidget(m_fileWorkbench);
        return;
    case WorkspaceTab::Kind::text:
        // A text tab without a document gets no page and ends on the empty widget.
        if (active->document()) {
            auto* page = new TextPage(active->document(), &m_workspace, this);
            m_page = page;
            QPointer<QWidget> editor = page->editor();
            // Focus is given on a later event-loop turn, once the page is current; the QPointer
            // skips this if the editor is deleted first, and using the page as context drops the
            // call if the page goes away.
            QTimer::singleShot(0, page, [editor] {
                if (editor) {
                    editor->setFocus(Qt::OtherFocusReason);
                }
            });
        }
        break;
    case WorkspaceTab::Kind::terminal:
        if (active->terminal()) {
            m_page = new TerminalPage(active->terminal(), this); // focuses its terminal itself
        }
        break;
    }
    if (m_page) {
        m_stack->addWidget(m_page);
        m_stack->setCurrentWidget(m_page);
    } else {
        m_stack->setCurrentWidget(m_empty);
    }
}
