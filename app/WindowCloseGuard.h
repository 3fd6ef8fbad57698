#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;
class Workspace;

// The one approval gate for quitting, for closing the window and for a session manager that ends the
// session: the workspace's close approval (modified texts, then running terminals) runs first, on the
// next turn of the event loop. While an approval runs, a further quit or close starts nothing and
// takes its answer. Approved, a quit calls QCoreApplication::quit() and a window close closes the
// window with its approved flag set, unless an end of the application's own is set: both then call it.
// A session request asks the same questions but stops and ends nothing: the session may go on (a
// checkpoint, a logout another program refuses), and the session manager ends the program itself.
class WindowCloseGuard : public QObject
{
    Q_OBJECT

public:
    explicit WindowCloseGuard(Workspace& workspace, QObject* parent = nullptr);

    // The window's closeEvent: true when the window may close now (approved); otherwise the close is
    // refused for now and the approval is started (unless one runs).
    bool allowClose(QWidget* window);
    // "退出": starts the approval (unless one runs); quits when it approves.
    void requestQuit();
    // A session manager waits for the answer before it goes on: runs the questions in a local event
    // loop and returns their answer; nothing is stopped. False while another approval runs (its
    // question is answered first) and when the event loop is ended before the answer.
    bool approveNow();
    // Closes the window, approved: its closeEvent lets it go without asking.
    void closeApproved(QWidget* window);

    bool checking() const { return m_checking; }
    // What an approved quit or window close does instead of its own end (the application's).
    void setEnd(std::function<void()> end) { m_end = std::move(end); }

Q_SIGNALS:
    // An approval ended with this answer.
    void decided(bool approved);

private:
    enum class Request
    {
        quit,
        closeWindow,
        session,
    };
    void start(Request request, QWidget* window);
    QCoro::Task<void> run(Request request, QPointer<QWidget> window);

    Workspace& m_workspace;
    std::function<void()> m_end;
    bool m_checking = false;
    bool m_approved = false;
};
