#pragma once

#include <QObject>
#include <functional>

class MainWindow;
class SessionRequest;
class Store;

// How the program ends. An approved quit or window close lets the window go; the program then ends at
// once, or, while a transfer run goes on, once every item of that run has ended: nothing is asked about
// transfers and none is cut. A launch meanwhile brings the window back, and the program runs on. A
// session manager's request to end the session runs the same approval while the session manager waits;
// its end of the program (the application's Quit event) ends it at once and asks nothing.
class ProgramEnd : public QObject
{
    Q_OBJECT

public:
    ProgramEnd(MainWindow& window, Store& store, QObject* parent = nullptr);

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void transferRunningChanged();
    void endNow();

    MainWindow& m_window;
    Store& m_store;
    std::function<void()> m_end;
    // The window has gone and the program waits for the transfer run to end.
    bool m_waiting = false;
    bool m_ended = false;
};
