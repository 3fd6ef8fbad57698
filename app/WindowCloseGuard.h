#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;
class Workspace;

// The one approval gate for quitting and for closing the window: the workspace's close approval
// (modified texts, then running terminals) runs first, on the next turn of the event loop. While an
// approval runs, a second request of either kind starts nothing. Approved, a quit calls
// QCoreApplication::quit() and a window close closes the window with its approved flag set.
class WindowCloseGuard : public QObject
{
    Q_OBJECT

public:
    // The approval; by default Workspace::approveCloseAll() of the workspace.
    using Approval = std::function<QCoro::Task<bool>()>;

    explicit WindowCloseGuard(Workspace& workspace, QObject* parent = nullptr);

    // The window's closeEvent: true when the window may close now (approved); otherwise the close is
    // refused for now and the approval is started (unless one runs).
    bool allowClose(QWidget* window);
    // "退出": starts the approval (unless one runs); quits when it approves.
    void requestQuit();

    bool checking() const { return m_checking; }
    // Replaces the approval (tests).
    void setApproval(Approval approval) { m_approval = std::move(approval); }

Q_SIGNALS:
    // An approval ended with this answer.
    void decided(bool approved);

private:
    enum class Request
    {
        quit,
        closeWindow,
    };
    void start(Request request, QWidget* window);
    QCoro::Task<void> run(Request request, QPointer<QWidget> window);

    Workspace& m_workspace;
    Approval m_approval;
    bool m_checking = false;
    bool m_approved = false;
};
