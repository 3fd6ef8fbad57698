#pragma once

#include "TerminalLaunch.h"

#include <QPointer>
#include <QProcess>
#include <optional>

class SessionHangUp;

// The child of one terminal, run on the terminal's pseudo-terminal slave as the leader of a session
// of its own, with exactly the launch's environment, arguments and working directory.
// It deletes itself once it has finished (or failed to start), so it never outlives its child and
// never blocks the user interface waiting for one.
class TerminalProcess final : public QProcess
{
    Q_OBJECT

public:
    // The child of `launch` on the pseudo-terminal slave `ptySlave` (owned by the terminal view).
    TerminalProcess(const TerminalLaunch& launch, int ptySlave);

    // Starts the child and waits until it runs (or could not be started). True when it runs; false
    // also when the pseudo-terminal slave is no terminal (none could be had).
    bool launch();

    // The terminal's hang-up: SIGHUP to every process of the child's session, its background jobs
    // included (see SessionHangUp). Interactive shells ignore SIGTERM but end on a hang-up, as when a
    // terminal window is closed.
    void hangUp();

signals:
    // The child ended: with its exit code, or, without one, killed by the signal of that number.
    void ended(std::optional<int> exitCode, int signal);

protected:
    void setupChildProcess() override;

private:
    void childFinished(int exitCode, QProcess::ExitStatus status);

    int m_ptySlave;
    bool m_emptyEnvironment;
    QPointer<SessionHangUp> m_hangUp;
};
