#include "ProgramEnd.h"

#include "MainWindow.h"
#include "SessionRequest.h"
#include "Store.h"
#include "WindowCloseGuard.h"

#include <QCoreApplication>
#include <QEvent>

ProgramEnd::ProgramEnd(MainWindow& window, Store& store, QObject* parent)
    : QObject(parent), m_window(window), m_store(store), m_end([] { QCoreApplication::quit(); })
{
    connect(&m_store, &Store::transferRunningChanged, this, &ProgramEnd::transferRunningChanged);
}

void ProgramEnd::approved()
{
    if (m_ended) {
        return;
    }
    m_window.closeGuard()->closeApproved(&m_window);
    if (m_store.transferRunning()) {
        m_waiting = true;
        return;
    }
    endNow();
}

void ProgramEnd::present()
{
    if (m_ended) {
        return;
    }
    m_waiting = false;
    m_window.present();
}

void ProgramEnd::answerSession(SessionRequest& request)
{
    // Once the window has gone there is nothing left to ask: the session may end the program.
    if (m_ended || m_waiting) {
        return;
    }
    // Without interaction the session manager waits for nobody: no question, and no refusal.
    if (!request.allowsInteraction()) {
        return;
    }
    if (!m_window.closeGuard()->approveNow()) {
        request.cancel();
    }
}

bool ProgramEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) {
        return false;
    }
    if (!m_ended) {
        m_window.closeGuard()->closeApproved(&m_window);
        endNow();
    }
    return true;
}

void ProgramEnd::transferRunningChanged()
{
    if (m_waiting && !m_store.transferRunning()) {
        endNow();
    }
}

void ProgramEnd::endNow()
{
    m_waiting = false;
    m_ended = true;
    m_end();
}
