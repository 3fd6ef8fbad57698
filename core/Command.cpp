/*
 * Starts child processes through TiedProcess and gathers their output, error, status and launch
 * failure in a heap-held Run. Signal handlers append to the output buffers, start the time limit
 * once the child has started, and complete the Run's Completion. The awaiting coroutine resumes
 * when the Completion is complete.
 */
#include "Command.h"

#include "AppError.h"
#include "Completion.h"
#include "PlatformError.h"
#include "ProcessControl.h"
#include "TiedProcess.h"
#include "Utf8.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <exception>

namespace {

// Function-local static map from requested program to replacement; it is read on each configure
// and changed only by setProgramOverride.
QHash<QString, QString>& programOverrides()
{
    static QHash<QString, QString> overrides;
    return overrides;
}

// Everything one run owns; it outlives every signal connection made to its members.
struct Run
{
    TiedProcess process;
    QTimer timer;
    ProcessControl control;
    // Completed either by finished or by a failed launch; the awaiting coroutine resumes from it.
    Completion completion;
    QByteArray output;
    QByteArray error;
    int status = 0;
    // Set only when the launch fails; rethrown after the wait.
    std::exception_ptr failure;
};

QProcessEnvironment mergedEnvironment(const Command::Environment& overlay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = overlay.cbegin(); it != overlay.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

void configure(Run& run, const QString& executable, const QStringList& arguments,
               const Command::Environment& environment, double timeout, bool withInput)
{
    run.process.setProgram(programOverrides().value(executable, executable));
    run.process.setArguments(arguments);
    run.process.setProcessEnvironment(mergedEnvironment(environment));
    if (!withInput) {
        run.process.setStandardInputFile(QProcess::nullDevice());
    }
    run.process.setProcessChannelMode(QProcess::SeparateChannels);
    run.timer.setSingleShot(true);
    run.timer.setTimerType(Qt::PreciseTimer);
    // Seconds become milliseconds clamped to int: 30 gives 30000, a negative value gives 0, and
    // anything past about 24.8 days is capped at 2147483647.
    run.timer.setInterval(static_cast<int>(qBound(0.0, timeout * 1000.0, 2147483647.0)));
}

void connectSignals(Run& run)
{
    // The lambdas capture a raw pointer; the Run is created on the heap in run() and held until
    // the coroutine ends, and connections to its members end when those members are destroyed.
    Run* r = &run;
    QObject::connect(&run.process, &QProcess::readyReadStandardOutput,
                     [r] { r->output += r->process.readAllStandardOutput(); });
    QObject::connect(&run.process, &QProcess::readyReadStandardError,
                     [r] { r->error += r->process.readAllStandardError(); });
    // The time limit counts from the child's start, not from the call.
    QObject::connect(&run.process, &QProcess::started, [r] {
        r->timer.start();
        r->control.processStarted();
    });
    QObject::connect(&run.timer, &QTimer::timeout, [r] { r->control.cancel(); });
    QObject::connect(&run.process, &QProcess::errorOccurred, [r](QProcess::ProcessError error) {
        // The isDone check keeps a failed launch from completing twice or overwriting an earlier
        // result.
        if (error == QProcess::FailedToStart && !r->completion.isDone()) {
            r->failure = std::make_exception_ptr(PlatformError(r->process.errorString()));
            r->completion.complete();
        }
    });
    QObject::connect(&run.process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [r](int exitCode, QProcess::ExitStatus) {
                         r->output += r->process.readAllStandardOutput();
                         r->error += r->process.readAllStandardError();
                         r->status = exitCode; // for a death by signal Qt reports the signal number
                         r->timer.stop();
                         r->completion.complete();
                     });
}

} // namespace

QCoro::Task<CommandResult> Command::run(QString executable, QStringList arguments, Environment environment,
                                        double timeout, CancellationPtr cancellation,
                                        std::optional<QByteArray> input)
{
    throwIfCancelled(cancellation);
    // A heap Run keeps its members at fixed addresses for the captured pointers while the
    // coroutine frame is suspended.
    auto run = std::make_unique<Run>();
    configure(*run, executable, arguments, environment, timeout, input.has_value());
    connectSignals(*run);

    Run* r = run.get();
    // Id 0 stands for no handler and is never passed to removeHandler.
    const int handler = cancellation ? cancellation->addHandler([r] { r->control.cancel(); }) : 0;
    run->control.start(run->process);
    if (input) {
        // Written from the event loop as the child reads; the channel closes once all is written.
        run->process.write(*input);
        run->process.closeWriteChannel();
    }
    co_await run->completion.wait();
    if (cancellation) {
        cancellation->removeHandler(handler);
    }
    // Only a failed launch throws here; a run ended by the time limit or by cancellation returns
    // its result with the status set.
    if (run->failure) {
        std::rethrow_exception(run->failure);
    }
    // Output stays raw bytes; standard error is decoded with repair of invalid UTF-8.
    co_return CommandResult{run->output, Utf8::decodeLossy(run->error), run->status};
}

QByteArray Command::checked(const CommandResult& result)
{
    if (result.status == 0) {
        return result.output;
    }
    const QString message = result.error.trimmed();
    // A failing status with empty or whitespace-only standard error gets the fixed text instead.
    throw AppError(message.isEmpty() ? QStringLiteral("连接中断、超时或命令执行失败。") : message);
}

void Command::setProgramOverride(const QString& executable, const QString& replacement)
{
    // An empty replacement removes the override.
    if (replacement.isEmpty()) {
        programOverrides().remove(executable);
    } else {
        programOverrides().insert(executable, replacement);
    }
}
