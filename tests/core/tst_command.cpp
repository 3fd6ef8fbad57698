/*
 * Tests Command::run through /bin/sh scripts and Command::checked on results built by hand. It
 * covers the output bytes, decoded stderr and status; two large streams at once; and the time
 * limit and cancellation at each point of a run. It also covers launch failure, the environment
 * overlay, and the program override. Each task runs to its end with TestTasks::wait. The
 * child-ends-with-its-program test starts the step_outlived helper from the path in STEP_OUTLIVED
 * and watches that program's child through /proc.
 */
#include "AppError.h"
#include "CancellationError.h"
#include "Command.h"
#include "PlatformError.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/types.h>

namespace {

QCoro::Task<CommandResult> shell(const QString& script, double timeout = 30,
                                 CancellationPtr cancellation = {}, Command::Environment environment = {})
{
    // The script runs as sh -c; the cancellation and the environment are empty unless given.
    return Command::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, std::move(environment),
                        timeout, std::move(cancellation));
}

// Traps SIGTERM, reports each one on standard error, and exits 3 about a second after the first.
const QString kCountsTerms =
    QStringLiteral("trap 'echo TERM >&2; t=1' TERM; printf before; i=0; "
                   "while [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); if [ -n \"$t\" ]; then t=$((t+1)); fi; "
                   "if [ \"${t:-0}\" -gt 20 ]; then exit 3; fi; done; exit 9");

// Still running: neither gone nor ended and waiting to be reaped by whoever adopted it.
bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The state field follows the last ')' and one space, since the command name may hold ')' or
    // spaces. A missing ')' gives 1, which counts as not running.
    const int state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line.at(state) != 'Z';
}

} // namespace

class CommandTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

private Q_SLOTS:
    void results_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("silent") << QStringLiteral("exit 0") << QByteArray() << QString() << 0;
        // A NUL in stdout stays in the bytes, as the five-byte expectation shows.
        QTest::newRow("both streams") << QStringLiteral("printf 'out\\000x'; printf ' err \\n' >&2; exit 1")
                                      << QByteArray("out\0x", 5) << QStringLiteral(" err \n") << 1;
        // An invalid byte on stderr becomes U+FFFD.
        QTest::newRow("invalid utf-8 on stderr") << QStringLiteral("printf 'a\\377b' >&2; exit 2")
                                                 << QByteArray() << QStringLiteral("a\uFFFDb") << 2;
        QTest::newRow("a NUL on stderr is kept")
            << QStringLiteral("printf 'a\\000b' >&2; exit 3") << QByteArray()
            << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 3;
        // cat gets end of file at once, so the child does not hang on its input.
        QTest::newRow("stdin is empty")
            << QStringLiteral("cat; echo done") << QByteArray("done\n") << QString() << 0;
    }

    void results()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, output);
        QFETCH(QString, error);
        QFETCH(int, status);
        const CommandResult result = TestTasks::wait(shell(script));
        QCOMPARE(result.output, output);
        QCOMPARE(result.error, error);
        QCOMPARE(result.status, status);
    }

    void checked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message"); // empty: the output comes back
        QTest::newRow("success ignores stderr") << 0 << QStringLiteral("warning") << QString();
        QTest::newRow("trimmed stderr") << 1 << QStringLiteral("\n  Permission denied\nagain \r\n")
                                        << QStringLiteral("Permission denied\nagain");
        // Whitespace-only stderr falls back to a fixed message.
        QTest::newRow("blank stderr")
            << 255 << QStringLiteral(" \n\t ") << QStringLiteral("连接中断、超时或命令执行失败。");
    }

    void checked()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // Built by hand: no process runs.
        const CommandResult result{QByteArray(" out \n"), error, status};
        try {
            // If checked throws, the catch compares the message. An expected message with no throw
            // fails at QVERIFY; an unexpected throw fails the comparison with the empty message.
            QCOMPARE(Command::checked(result), QByteArray(" out \n"));
            QVERIFY(message.isEmpty());
        } catch (const AppError& failure) {
            QCOMPARE(failure.description(), message);
        }
    }

    void largeOutputOnBothStreams()
    {
        // 20 MB on stdout while 2 MB go to stderr: neither pipe may stall the child.
        const CommandResult result = TestTasks::wait(shell(QStringLiteral(
            "head -c 2000000 /dev/zero | tr '\\0' e >&2 & head -c 20000000 /dev/zero | tr '\\0' o; wait")));
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output.size(), 20000000);
        QCOMPARE(result.output.count('o'), 20000000);
        QCOMPARE(result.error.size(), 2000000);
    }

    void timeLimitSendsOneTerm()
    {
        QElapsedTimer clock;
        clock.start();
        // With a 0.3 s limit, the trap prints one TERM and the script exits 3 about a second
        // later. Finishing under 4000 ms shows the run ended then and did not wait out the whole
        // loop.
        const CommandResult result = TestTasks::wait(shell(kCountsTerms, 0.3));
        QCOMPARE(result.output, QByteArray("before"));
        QCOMPARE(result.error, QStringLiteral("TERM\n"));
        QCOMPARE(result.status, 3);
        QVERIFY(clock.elapsed() < 4000);
    }

    void timeLimitKillsAnUnhandlingChild()
    {
        // exec leaves sleep without a handler, so the TERM ends it. Status 15 is SIGTERM's number.
        const CommandResult result = TestTasks::wait(shell(QStringLiteral("printf x; exec sleep 20"), 0.3));
        QCOMPARE(result.output, QByteArray("x"));
        QCOMPARE(result.status, 15);
    }

    void cancellationWhileRunningStillReturnsTheResult()
    {
        auto cancellation = Cancellation::create();
        // A cancel at 300 ms starts the TERM; the second at 600 ms must not add another TERM line.
        QTimer::singleShot(300, [cancellation] { cancellation->cancel(); });
        QTimer::singleShot(600, [cancellation] { cancellation->cancel(); }); // a second cancel sends nothing
        const CommandResult result = TestTasks::wait(shell(kCountsTerms, 30, cancellation));
        QCOMPARE(result.error, QStringLiteral("TERM\n"));
        QCOMPARE(result.status, 3);
    }

    void cancellationWhileStartingIsSentOnceRunning()
    {
        auto cancellation = Cancellation::create();
        auto task = shell(QStringLiteral("exec sleep 20"), 30, cancellation);
        // The cancel comes before the child runs, yet it is still ended well before its 20 s
        // sleep.
        cancellation->cancel(); // the child is still starting: no event loop has run yet
        QElapsedTimer clock;
        clock.start();
        const CommandResult result = TestTasks::wait(std::move(task));
        QCOMPARE(result.status, 15);
        QVERIFY(clock.elapsed() < 5000);
    }

    void cancellationBeforeTheRunStartsNothing()
    {
        const QString marker = m_folder.filePath(QStringLiteral("started"));
        auto cancellation = Cancellation::create();
        cancellation->cancel();
        // A run cancelled in advance throws CancellationError and never starts the child.
        QVERIFY_EXCEPTION_THROWN(TestTasks::wait(shell(QStringLiteral("touch ") + marker, 30, cancellation)),
                                 CancellationError);
        // Leaves a late-starting child time to create the marker before checking that it is
        // absent.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(marker));
    }

    void cancellationAfterTheEndChangesNothing()
    {
        auto cancellation = Cancellation::create();
        // The result is taken before the cancel, so the cancel has nothing left to change.
        const CommandResult result = TestTasks::wait(shell(QStringLiteral("printf ok"), 30, cancellation));
        cancellation->cancel();
        QCOMPARE(result.output, QByteArray("ok"));
        QCOMPARE(result.status, 0);
    }

    void missingExecutableFailsToLaunch()
    {
        QElapsedTimer clock;
        clock.start();
        // A program that cannot start throws PlatformError within 5 s.
        QVERIFY_EXCEPTION_THROWN(TestTasks::wait(Command::run(QStringLiteral("/nonexistent/program"), {})),
                                 PlatformError);
        QVERIFY(clock.elapsed() < 5000);
    }

    void launchFailureWinsOverAnEarlyCancellation()
    {
        auto cancellation = Cancellation::create();
        auto task = Command::run(QStringLiteral("/nonexistent/program"), {}, {}, 30, cancellation);
        cancellation->cancel();
        // The launch error is reported, not a CancellationError, even though the cancel came
        // first.
        QVERIFY_EXCEPTION_THROWN(TestTasks::wait(std::move(task)), PlatformError);
    }

    void environmentIsLaidOverTheInheritedOne()
    {
        // Set in this process, so the child inherits them unless the overlay replaces them.
        qputenv("PELVAR_TEST_INHERITED", "kept");
        qputenv("PELVAR_TEST_REPLACED", "old");
        const CommandResult result = TestTasks::wait(shell(
            QStringLiteral("printf '%s %s %s' \"$PELVAR_TEST_INHERITED\" \"$PELVAR_TEST_REPLACED\" \"$NEW\""),
            30, {},
            {{QStringLiteral("PELVAR_TEST_REPLACED"), QStringLiteral("new")},
             {QStringLiteral("NEW"), QStringLiteral("n")}}));
        // The inherited value is kept, the given one replaces the old value, and the new name is
        // added.
        QCOMPARE(result.output, QByteArray("kept new n"));
    }

    // A program that ends while a child of the runner still runs takes the child with it: the child
    // gets its SIGTERM whether the program returns from main without cancelling anything or is killed.
    void childEndsWithTheProgram_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("returns") << QStringLiteral("return");
        QTest::newRow("killed") << QStringLiteral("kill");
    }
    void childEndsWithTheProgram()
    {
        QFETCH(QString, end);
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("child.pid"));
        QProcess program;
        program.start(QStringLiteral(STEP_OUTLIVED), {pidFile, end});
        // "running" is printed only once the pid file exists, so the child's pid can be read.
        QVERIFY(program.waitForReadyRead(20000));
        QCOMPARE(program.readAllStandardOutput(), QByteArray("running\n"));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(file.readAll().trimmed().toLongLong());
        QVERIFY(child > 0);
        // Signal 0 only checks that the child exists.
        QCOMPARE(::kill(child, 0), 0);

        if (end == QStringLiteral("kill")) {
            // QProcess::kill sends SIGKILL, so the program cannot run any cleanup of its own. In
            // the "return" case the program quits by itself.
            program.kill();
        }
        QVERIFY(program.waitForFinished(10000));
        QElapsedTimer clock;
        clock.start();
        // Waits up to 3 s; running() treats a zombie as ended, since an orphan waits there to be
        // reaped by its adopter.
        while (running(child) && clock.elapsed() < 3000) {
            QTest::qWait(20);
        }
        QVERIFY2(!running(child), "the child outlived its program");
    }

    void programOverrideSeam()
    {
        // Runs /bin/echo wherever /usr/bin/ssh is asked for, so the output is echo's "hi\n".
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), QStringLiteral("/bin/echo"));
        const CommandResult result =
            TestTasks::wait(Command::run(QStringLiteral("/usr/bin/ssh"), {QStringLiteral("hi")}));
        // The override is cleared before the check, so a failed comparison does not leave it set
        // for later tests.
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), QString());
        QCOMPARE(result.output, QByteArray("hi\n"));
    }
};

PELVAR_TEST_MAIN(CommandTest)
#include "tst_command.moc"
