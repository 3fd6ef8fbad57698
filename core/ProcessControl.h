#pragma once

#include <QPointer>
#include <QProcess>

// Starting and stopping one child. A cancellation sends the running child exactly one SIGTERM; one
// that comes while the child is still starting is remembered and sent as soon as it runs (a signal
// in the starting state would hit the forked child before it runs the program).
class ProcessControl
{
public:
    // Throws CancellationError when already cancelled; the process is then never started.
    void start(QProcess& process);
    void cancel();
    // To be called from the process's started() signal.
    void processStarted();
    bool isCancelled() const { return m_cancelled; }

private:
    void terminateOnce();

    QPointer<QProcess> m_process;
    bool m_cancelled = false;
    bool m_signalled = false;
};
