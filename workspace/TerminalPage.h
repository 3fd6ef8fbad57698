#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QTermWidget;
class SymbolLabel;
class TerminalSession;

// The content of a selected terminal tab: a header with the session's title and status over the
// session's own terminal view. A page is made afresh on every switch to its tab; it only borrows
// the view, which goes back to the session when the page goes, screen and child intact.
class TerminalPage final : public QWidget
{
    Q_OBJECT

public:
    // Embeds the session's view, starts the session (the first time only) and gives the view the
    // keyboard focus on a later turn of the event loop.
    explicit TerminalPage(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);
    ~TerminalPage() override;

    const std::shared_ptr<TerminalSession>& session() const { return m_session; }
    // The header's title: the session's title after the symbol "terminal".
    SymbolLabel* titleLabel() const { return m_title; }

private:
    QWidget* makeHeader();
    QWidget* makeDivider();
    QWidget* makeTerminalArea();
    void showTitle();
    void showStatus();
    void focusTerminal();

    std::shared_ptr<TerminalSession> m_session;
    QPointer<QTermWidget> m_view;
    QWidget* m_terminalArea = nullptr;
    SymbolLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
};
