#pragma once

#include "Cancellation.h"
#include "CommandResult.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// The one place where child processes are started and collected (terminals aside). Everything runs on
// the main thread's event loop; the awaiting coroutine is suspended, never blocked.
class Command
{
public:
    Command() = delete;

    using Environment = QMap<QString, QString>;

    // Runs the program, reading both output streams to their end. Its standard input is the null
    // device, or the input given, after which the child reads the end of its input. The environment
    // is laid over the application's own. On the time limit (from the launch) or on cancellation the
    // child gets one SIGTERM and the run still returns its result.
    // Throws CancellationError when cancelled before the launch, PlatformError when the launch fails.
    static QCoro::Task<CommandResult> run(QString executable, QStringList arguments,
                                          Environment environment = {}, double timeout = 30,
                                          CancellationPtr cancellation = {},
                                          std::optional<QByteArray> input = std::nullopt);

    // The output for status 0; otherwise AppError with the trimmed standard error, or a fixed text.
    static QByteArray checked(const CommandResult& result);

    // Test seam: runs `replacement` wherever `executable` is asked for. An empty replacement removes it.
    static void setProgramOverride(const QString& executable, const QString& replacement);
};
