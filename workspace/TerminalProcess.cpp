#include "TerminalProcess.h"

#include "SessionHangUp.h"

#include <QProcessEnvironment>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QProcessEnvironment replacingEnvironment(const TerminalLaunch::Environment& variables)
{
    QProcessEnvironment environment;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

char* noVariables[] = {nullptr};

} // namespace

TerminalProcess::TerminalProcess(const TerminalLaunch& launch, int ptySlave)
    : m_ptySlave(ptySlave), m_emptyEnvironment(launch.environment.isEmpty())
{
    setProgram(launch.executable);
    setArguments(launch.arguments);
    setWorkingDirectory(launch.directory);
    setProcessEnvironment(replacingEnvironment(launch.environment));
    // The child's standard streams are the terminal; no pipes are needed.
    setProcessChannelMode(QProcess::ForwardedChannels);
    setInputChannelMode(QProcess::ForwardedInputChannel);

    connect(this, &QProcess::finished, this, &TerminalProcess::childFinished);
}

bool TerminalProcess::launch()
{
    // Without its terminal the child would run on the application's own streams, out of reach of
    // every key: no terminal, no start.
    if (m_ptySlave < 0 || !::isatty(m_ptySlave)) {
        deleteLater();
        return false;
    }
    start();
    if (!waitForStarted() || state() != QProcess::Running) {
        deleteLater();
        return false;
    }
    return true;
}

void TerminalProcess::hangUp()
{
    const qint64 pid = processId();
    if (state() != QProcess::Running || pid <= 0) {
        return;
    }
    if (m_hangUp) {
        m_hangUp->sweep();
    } else {
        m_hangUp = SessionHangUp::start(static_cast<pid_t>(pid));
    }
}

void TerminalProcess::childFinished(int exitCode, QProcess::ExitStatus status)
{
    // For a child killed by a signal, QProcess reports the signal's number as the exit code.
    if (status == QProcess::NormalExit) {
        emit ended(exitCode, 0);
    } else {
        emit ended(std::nullopt, exitCode);
    }
    deleteLater();
}

// Runs in the forked child before exec: only async-signal-safe calls.
void TerminalProcess::setupChildProcess()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::setsid();
    ::ioctl(m_ptySlave, TIOCSCTTY, 0);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (stream == m_ptySlave) {
            // dup2 onto itself would keep the descriptor's close-on-exec: the stream would be gone
            // after the exec.
            ::fcntl(stream, F_SETFD, ::fcntl(stream, F_GETFD) & ~FD_CLOEXEC);
        } else {
            ::dup2(m_ptySlave, stream);
        }
    }
    // Close-on-exec rather than close: QProcess still needs its own pipe to report the exec's outcome.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // QProcess takes an empty environment for "inherit" and then executes with the inherited one.
    if (m_emptyEnvironment) {
        environ = noVariables;
    }
}
