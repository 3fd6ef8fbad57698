#pragma once

#include "TerminalLaunch.h"

#include <QProcess>
#include <optional>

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

    // The terminal's hang-up: SIGHUP to the child's process group. Interactive shells ignore
    // SIGTERM but end on a hang-up, as when a terminal window is closed.
    void hangUp();

signals:
    // The child ended: its exit code, or nothing when a signal ended it.
    void ended(std::optional<int> exitCode);

protected:
    void setupChildProcess() override;

private:
    int m_ptySlave;
    bool m_emptyEnvironment;
};
