/*
 * Builds each kind of tab with a fresh random id and the content it holds, then derives its title
 * and icon name from that content or kind.
 */
#include "WorkspaceTab.h"

#include "TerminalSession.h"
#include "TextDocument.h"

WorkspaceTab::WorkspaceTab(Files) : m_id(QUuid::createUuid()), m_kind(Kind::files) {}

WorkspaceTab::WorkspaceTab(std::shared_ptr<TextDocument> document)
    : m_id(QUuid::createUuid()), m_kind(Kind::text), m_document(std::move(document))
{}

WorkspaceTab::WorkspaceTab(std::shared_ptr<TerminalSession> terminal)
    : m_id(QUuid::createUuid()), m_kind(Kind::terminal), m_terminal(std::move(terminal))
{}

WorkspaceTab::~WorkspaceTab() = default;

QString WorkspaceTab::title() const
{
    if (m_document) {
        return m_document->title();
    }
    if (m_terminal) {
        return m_terminal->title();
    }
    // A files tab holds neither pointer, so it falls through to the fixed workbench name.
    return QStringLiteral("文件工作台");
}

QString WorkspaceTab::icon() const
{
    switch (m_kind) {
    case Kind::files:
        return QStringLiteral("folder");
    case Kind::text:
        return QStringLiteral("doc.text");
    case Kind::terminal:
        // Breaking to the return below means the function still ends in a return after the switch.
        break;
    }
    return QStringLiteral("terminal");
}
