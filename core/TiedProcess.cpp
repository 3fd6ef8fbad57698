#include "TiedProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TiedProcess::TiedProcess(QObject* parent) : QProcess(parent), m_program(::getpid()) {}

// Runs in the forked child before exec: only async-signal-safe calls. The signal is kept across the
// exec and is sent when the thread that started the child ends, which is the main thread: everything
// starts its children there.
void TiedProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The program may have ended between the fork and the line above.
    if (::getppid() != m_program) {
        ::raise(SIGTERM);
    }
}
