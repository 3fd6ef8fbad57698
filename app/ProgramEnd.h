#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>

class MainWindow;
class SessionRequest;
class Store;
class Workspace;

// How the program ends. An approved quit or window close lets the window go; the program then ends at
// once, or, while a transfer run goes on, once every item of that run has ended: nothing is asked about
// transfers and none is cut. A launch meanwhile, or an item that fails, brings the window back, and the
// program runs on. A session manager's request runs the same questions while the session manager waits
// and stops nothing: the session may go on. Its end of the program (the application's Quit event) ends
// it at once when the user approved the session's end and has given the program no input since, and
// otherwise asks like a quit first.
class ProgramEnd : public QObject
{
    Q_OBJECT

public:
    ProgramEnd(MainWindow& window, Store& store, Workspace& workspace, QObject* parent = nullptr);

    // What ending does; by default QCoreApplication::quit(). The application also stops answering later
    // launches there.
    void setEnd(std::function<void()> end) { m_end = std::move(end); }

    // The approval has let the window go.
    void approved();
    // A launch asks for the window: it comes forward (back, when it had gone) and the program runs on.
    void present();
    // A session manager asks before it ends the session.
    void answerSession(SessionRequest& request);

protected:
    // The application's Quit event: the session manager, or the desktop otherwise, ends the program.
    // The user's input (keys, presses, an input method's text, drops): the approval of the session's end
    // no longer stands.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sessionEnds();
    void decided(bool approved);
    void transferRunningChanged();
    void transfersChanged();
    QSet<QUuid> failedTransfers() const;
    void endAfterSession();
    void endNow();

    MainWindow& m_window;
    Store& m_store;
    Workspace& m_workspace;
    std::function<void()> m_end;
    // The window has gone and the program waits for the transfer run to end.
    bool m_waiting = false;
    // The rows that had failed when the window went.
    QSet<QUuid> m_failedBefore;
    // The user approved the end of the session, and has given the program no input since.
    bool m_sessionApproved = false;
    // The session ends the program once the running approval approves.
    bool m_sessionEnding = false;
    bool m_ended = false;
};
