#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>

class TerminalSession;
class TextDocument;

// One tab of the window: its identity, its kind and its content. Fixed at creation, so it never
// announces a change; a view that shows its title is redrawn with the tab bar (a text tab's chip
// observes the document itself). Held by std::shared_ptr; the tab holds its document or session.
class WorkspaceTab : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString icon READ icon CONSTANT)

public:
    enum class Kind
    {
        files,
        text,
        terminal,
    };
    Q_ENUM(Kind)

    // The empty value that picks the file workbench tab's constructor.
    struct Files
    {
    };

    explicit WorkspaceTab(Files = Files());
    explicit WorkspaceTab(std::shared_ptr<TextDocument> document);
    explicit WorkspaceTab(std::shared_ptr<TerminalSession> terminal);
    ~WorkspaceTab() override;

    const QUuid& id() const { return m_id; }
    Kind kind() const { return m_kind; }
    // Set exactly for a text tab.
    const std::shared_ptr<TextDocument>& document() const { return m_document; }
    // Set exactly for a terminal tab.
    const std::shared_ptr<TerminalSession>& terminal() const { return m_terminal; }

    // The document's title, else the terminal's title, else "文件工作台"; computed on every read.
    QString title() const;
    // "folder", "doc.text" or "terminal", by kind.
    QString icon() const;

private:
    const QUuid m_id;
    const Kind m_kind;
    const std::shared_ptr<TextDocument> m_document;
    const std::shared_ptr<TerminalSession> m_terminal;
};

using WorkspaceTabPtr = std::shared_ptr<WorkspaceTab>;

Q_DECLARE_METATYPE(WorkspaceTabPtr)
Q_DECLARE_METATYPE(QList<WorkspaceTabPtr>)
