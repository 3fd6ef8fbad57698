/*
 * Runs the workspace's close approval as a detached coroutine and routes its answer: first the
 * decided signal, then the application's end, a quit or the window's close. m_checking makes
 * requests share one running approval, and m_approved lets the close done by closeApproved pass
 * through allowClose.
 */
#include "WindowCloseGuard.h"

#include "Detached.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>
#include <optional>

WindowCloseGuard::WindowCloseGuard(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace)
{}

bool WindowCloseGuard::allowClose(QWidget* window)
{
    // Set only during closeApproved, so the close it starts is let through without asking again.
    if (m_approved) {
        return true;
    }
    start(Request::closeWindow, window);
    return false;
}

void WindowCloseGuard::requestQuit()
{
    start(Request::quit, nullptr);
}

bool WindowCloseGuard::approveNow()
{
    if (m_checking) {
        // Its question is on screen in an event loop of its own below this one, which could not
        // return before this one: that question is answered first.
        return false;
    }
    std::optional<bool> answer;
    QEventLoop loop;
    // The handler writes into locals of this call; it is disconnected before they go out of scope.
    const QMetaObject::Connection told = connect(this, &WindowCloseGuard::decided, &loop, [&](bool approved) {
        answer = approved;
        loop.quit();
    });
    start(Request::session, nullptr);
    // An answer already set means decided came before the loop ran; exec would then wait for
    // nothing.
    if (!answer) {
        loop.exec();
    }
    disconnect(told);
    // An event loop ended by something else leaves no answer, which counts as a refusal.
    return answer.value_or(false);
}

void WindowCloseGuard::closeApproved(QWidget* window)
{
    m_approved = true;
    // close() runs the window's closeEvent at once, which calls allowClose while the flag is still
    // set.
    window->close();
    m_approved = false;
}

void WindowCloseGuard::start(Request request, QWidget* window)
{
    if (m_checking) {
        return; // the running approval answers for this request too
    }
    m_checking = true;
    // The window is held as a QPointer: a window destroyed while the approval runs becomes null
    // and is not closed.
    Detached::start(run(request, QPointer<QWidget>(window)));
}

QCoro::Task<void> WindowCloseGuard::run(Request request, QPointer<QWidget> window)
{
    QPointer<WindowCloseGuard> self(this);
    co_await Detached::nextTurn();
    // The guard was destroyed during the wait: no member may be touched.
    if (!self) {
        co_return;
    }
    bool approved = false;
    try {
        auto approval =
            request == Request::session ? m_workspace.askCloseAll() : m_workspace.approveCloseAll();
        approved = co_await std::move(approval);
    } catch (const std::exception&) {
        approved = false; // an approval that fails keeps everything open
    }
    if (!self) {
        co_return;
    }
    // Cleared before the signal, so a handler of decided can start a new approval.
    m_checking = false;
    Q_EMIT decided(approved);
    if (!approved || request == Request::session) {
        co_return;
    }
    if (m_end) {
        m_end();
        co_return;
    }
    if (request == Request::quit) {
        QCoreApplication::quit();
        co_return;
    }
    if (window) {
        closeApproved(window);
    }
}
