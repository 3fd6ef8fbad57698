/*
 * Builds the workbench page as one vertical column: the connection header, a sunken rule, the
 * local and remote file panes side by side in a horizontal splitter, a second rule, and the
 * transfer footer. Both panes share the same store and content view and differ only in the flag
 * passed to FilePane.
 */
#include "FileWorkbenchPage.h"

#include "ConnectionHeader.h"
#include "FilePane.h"
#include "TransferFooter.h"

#include <QFrame>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Each call makes a new frame because a widget can sit in only one place; the page's layout takes
// it as a child.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

FileWorkbenchPage::FileWorkbenchPage(Store& store, ContentView& view, QWidget* parent)
    : QWidget(parent), m_header(new ConnectionHeader(store, view)),
      m_localPane(new FilePane(store, view, true)), m_remotePane(new FilePane(store, view, false)),
      m_splitter(new QSplitter(Qt::Horizontal)), m_footer(new TransferFooter(store))
{
    // The window background extends under the whole page.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    m_splitter->addWidget(m_localPane);
    m_splitter->addWidget(m_remotePane);
    // Neither pane can be dragged to nothing, and equal stretch factors share extra width evenly
    // between the two panes.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing, the rules touch the header, splitter and footer directly.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(divider());
    // Stretch 1 gives the splitter all spare height, so the header and footer keep their own
    // heights.
    layout->addWidget(m_splitter, 1);
    layout->addWidget(divider());
    layout->addWidget(m_footer);
}
