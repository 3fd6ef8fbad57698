#include "WindowCloseGuard.h"

#include "Detached.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QWidget>

WindowCloseGuard::WindowCloseGuard(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_approval([this] { return m_workspace.approveCloseAll(); })
{}

bool WindowCloseGuard::allowClose(QWidget* window)
{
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

void WindowCloseGuard::start(Request request, QWidget* window)
{
    if (m_checking) {
        return; // the running approval answers for this request too
    }
    m_checking = true;
    Detached::start(run(request, QPointer<QWidget>(window)));
}

QCoro::Task<void> WindowCloseGuard::run(Request request, QPointer<QWidget> window)
{
    QPointer<WindowCloseGuard> self(this);
    co_await Detached::nextTurn();
    if (!self) {
        co_return;
    }
    bool approved = false;
    try {
        auto approval = m_approval();
        approved = co_await std::move(approval);
    } catch (const std::exception&) {
        approved = false; // an approval that fails keeps everything open
    }
    if (!self) {
        co_return;
    }
    m_checking = false;
    Q_EMIT decided(approved);
    if (!approved) {
        co_return;
    }
    if (request == Request::quit) {
        QCoreApplication::quit();
        co_return;
    }
    if (window) {
        m_approved = true;
        window->close();
        m_approved = false;
    }
}
