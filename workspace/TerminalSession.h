#pragma once

#include "Server.h"
#include "TerminalLaunch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QTermWidget;
class TerminalInput;
class TerminalProcess;

// One terminal tab: its terminal view, the one child it starts in it, and the tab's title, whether
// the child runs and a one-line status. Held by its tab (std::shared_ptr); lives on the main thread.
// The session owns its view for its whole life: pages only borrow it, so the screen and the child
// survive every switch between tabs.
class TerminalSession final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    // A local terminal running the user's login shell.
    TerminalSession();
    // An SSH terminal logging in to the server. Whether ssh may ask the keyring through the askpass
    // script is decided now, by whether a secret is saved. Throws the launch's errors unchanged.
    explicit TerminalSession(const Server& server);
    // A terminal running exactly this launch under this title.
    TerminalSession(QString title, TerminalLaunch launch);
    ~TerminalSession() override;

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    QUuid id() const { return m_id; }
    QString title() const { return m_title; }
    bool running() const { return m_running; }
    QString status() const { return m_status; }
    const TerminalLaunch& launch() const { return m_launch; }
    // The terminal view; the session keeps it until the session goes.
    QTermWidget* view() const { return m_view; }

    // Starts the child, once in the session's life: later calls do nothing. The status tells whether
    // the child runs ("会话运行中") or could not be started ("启动失败").
    void start();
    // Hangs up the child's session if the child runs, without waiting for it, and marks the session
    // closed.
    void stop();
    // True when the session may be closed: at once when no child runs, else after the user confirms.
    bool approveClose();

    // The process id of the running child, or 0 (tests).
    qint64 childProcessId() const;

    // Test seam: maps the view's pseudo-terminal slave descriptor to the one the child is started on
    // (-1 stands for a terminal that could not be had). An empty function removes it.
    static void setPtySlaveOverride(std::function<int(int)> override);

signals:
    void titleChanged();
    void runningChanged();
    void statusChanged();

private:
    void configure();
    void setTitle(const QString& title);
    void setRunning(bool running);
    void setStatus(const QString& status);
    void childEnded(std::optional<int> exitCode, int signal);
    // Input was dropped because the program reads none: the status says so.
    void inputRefused();

    QUuid m_id;
    QString m_title;
    bool m_running = false;
    QString m_status;
    TerminalLaunch m_launch;
    bool m_started = false;
    QTermWidget* m_view = nullptr;
    TerminalInput* m_input = nullptr;
    QPointer<TerminalProcess> m_process;
};
