/*
 * Keeps the cancelled and signalled flags for one child. Whether cancel() or the started
 * notification comes first, the child gets at most one terminate(), and only once it is running.
 */
#include "ProcessControl.h"

#include "CancellationError.h"

void ProcessControl::start(QProcess& process)
{
    if (m_cancelled) {
        throw CancellationError();
    }
    m_process = &process;
    process.start();
}

void ProcessControl::cancel()
{
    m_cancelled = true;
    terminateOnce();
}

void ProcessControl::processStarted()
{
    if (m_cancelled) {
        terminateOnce();
    }
}

void ProcessControl::terminateOnce()
{
    if (m_signalled || !m_process || m_process->state() != QProcess::Running) {
        return;
    }
    m_signalled = true;
    m_process->terminate();
}
