#include "ProgramEnd.h"

#include "MainWindow.h"
#include "SessionRequest.h"
#include "Store.h"
#include "WindowCloseGuard.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>

ProgramEnd::ProgramEnd(MainWindow& window, Store& store, Workspace& workspace, QObject* parent)
    : QObject(parent), m_window(window), m_store(store), m_workspace(workspace),
      m_end([] { QCoreApplication::quit(); })
{
    connect(&m_store, &Store::transferRunningChanged, this, &ProgramEnd::transferRunningChanged);
    connect(&m_store, &Store::transfersChanged, this, &ProgramEnd::transfersChanged);
    connect(m_window.closeGuard(), &WindowCloseGuard::decided, this, &ProgramEnd::decided);
}

void ProgramEnd::approved()
{
    if (m_ended) {
        return;
    }
    m_window.closeGuard()->closeApproved(&m_window);
    if (m_store.transferRunning()) {
        m_waiting = true;
        m_failedBefore = failedTransfers();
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
    m_sessionApproved = false;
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
    m_sessionApproved = m_window.closeGuard()->approveNow();
    if (!m_sessionApproved) {
        request.cancel();
    }
}

namespace {

// What the user does in the program: a key, a press of a mouse button, a finger or a pen, a drop, and
// an input method's text. A key that an input method takes reaches the program as its text only, the
// text it composes (a dead key's "é", a pinyin syllable) as well as the text it commits. An input-method
// event without text, committed, composed or replaced, only ends or resets a composition, as a change
// of focus does.
bool isUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Drop:
        return true;
    case QEvent::InputMethod: {
        const auto& input = static_cast<const QInputMethodEvent&>(event);
        return !input.commitString().isEmpty() || !input.preeditString().isEmpty() ||
               input.replacementLength() > 0;
    }
    default:
        return false;
    }
}

} // namespace

bool ProgramEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        sessionEnds();
        return true;
    }
    // Qt does not tell when a checkpoint is over or a shutdown was called off: the user's next input in
    // the program says the session goes on.
    if (isUserInput(*event)) {
        m_sessionApproved = false;
    }
    return false;
}

void ProgramEnd::sessionEnds()
{
    if (m_ended) {
        return;
    }
    // The window has gone already, or the user has just approved this end: nothing is asked again.
    if (m_waiting || m_sessionApproved) {
        endAfterSession();
        return;
    }
    // Nothing approved it: a request to quit like any other. A running approval answers for it.
    m_sessionEnding = true;
    m_window.closeGuard()->requestQuit();
}

void ProgramEnd::decided(bool approved)
{
    if (!m_sessionEnding) {
        return;
    }
    m_sessionEnding = false;
    if (approved) {
        endAfterSession();
    }
}

void ProgramEnd::transferRunningChanged()
{
    if (m_waiting && !m_store.transferRunning()) {
        endNow();
    }
}

// An item that fails while the window is gone brings it back: the user sees the row, and the program
// runs on until the user ends it.
void ProgramEnd::transfersChanged()
{
    if (!m_waiting) {
        return;
    }
    const QSet<QUuid> failed = failedTransfers();
    if (!(failed - m_failedBefore).isEmpty()) {
        present();
    }
}

QSet<QUuid> ProgramEnd::failedTransfers() const
{
    QSet<QUuid> failed;
    for (const Transfer& row : m_store.transfers()) {
        if (row.failed) {
            failed.insert(row.id);
        }
    }
    return failed;
}

// The session ends the program: it does not wait for a transfer run, and what the session's approval
// left running ends now.
void ProgramEnd::endAfterSession()
{
    m_window.closeGuard()->closeApproved(&m_window);
    m_workspace.endSessions();
    endNow();
}

void ProgramEnd::endNow()
{
    m_waiting = false;
    m_ended = true;
    m_end();
}
