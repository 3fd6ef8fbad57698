/*
 * Tests a terminal session's whole life against real child processes: it starts its child once,
 * reports how the child ended, says so when a start fails, and hands the child exactly the
 * launch's program, arguments, environment, directory and terminal. Helpers read the child's
 * environment, descriptors and terminal from /proc, and two scoped guards, PtySlaveOverride and
 * KeptDescriptor, change which descriptor the session uses as the slave around a single start().
 * Close approval is checked through ScriptedDialogs, which records each alert and answers it, and
 * once through a real QMessageBox driven by keys. Each test builds its own session, starts it,
 * checks it and stops it.
 */
#include "Dialogs.h"
#include "ScriptedDialogs.h"
#include "TerminalFixture.h"
#include "TerminalSession.h"
#include "TestMain.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TerminalFixture;

namespace {

// The status a session shows from a successful start() until the child's end is reported; other
// statuses are compared against it and some are built on it.
const QString kRunning = QStringLiteral("会话运行中");

// Parses /proc/<pid>/environ into a map, which tests compare with the launch's environment map as
// a whole.
QMap<QString, QString> environmentOf(qint64 pid)
{
    QMap<QString, QString> environment;
    // The file holds NUL-terminated entries, so splitting on '\0' leaves an empty last element,
    // which the next check skips.
    const QByteArray raw = readAll(QStringLiteral("/proc/%1/environ").arg(pid));
    for (const QByteArray& entry : raw.split('\0')) {
        if (entry.isEmpty()) {
            continue;
        }
        // Only the first '=' splits an entry, so values may hold '=': "A=b=c" gives key "A" and
        // value "b=c". A key seen twice keeps its last value.
        const int equals = entry.indexOf('=');
        environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return environment;
}

// QDir::System lists the fd symlinks that point at pipes, sockets or terminals as well as at
// files. Sorting by name is lexical ("10" before "2"), which still matches {"0", "1", "2"}
// exactly.
QStringList openDescriptorsOf(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System, QDir::Name);
}

// The child's open descriptors once only its standard streams are left ("0, 1, 2"), each beyond them
// with what it names. Right after the exec the loader of a dynamically linked program holds each
// library open for a moment while it maps it (3 naming the C library), so the set is read again until
// it is 0, 1, 2 or the time is up; a descriptor the child inherited stays and is still seen.
QString settledDescriptorsOf(qint64 pid)
{
    const QStringList standardStreams = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    QStringList open;
    // The result of waitUntil is ignored: when time runs out, `open` keeps the last set read, and
    // the extra descriptors are then named in the returned text.
    waitUntil(
        [&] {
            open = openDescriptorsOf(pid);
            return open == standardStreams;
        },
        5000);
    for (QString& number : open) {
        // A descriptor beyond the standard streams gets its link target appended, giving for
        // example "0, 1, 2, 5 → <target>", so a failed comparison shows what leaked.
        if (!standardStreams.contains(number)) {
            number += QStringLiteral(" → ") +
                      QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(number)).symLinkTarget();
        }
    }
    return open.join(QStringLiteral(", "));
}

// Gives the terminal device name of a descriptor, or an empty string when ttyname_r fails (the
// descriptor is not a terminal, or the name does not fit in 256 bytes).
QString ttyOf(int fd)
{
    char name[256];
    return ::ttyname_r(fd, name, sizeof name) == 0 ? QString::fromLocal8Bit(name) : QString();
}

// Hands the children another descriptor than their view's pseudo-terminal slave while it lives.
class PtySlaveOverride
{
public:
    // The function receives the view's slave descriptor and returns the descriptor the session
    // should use; tests return -1 to stand for no terminal at all.
    explicit PtySlaveOverride(std::function<int(int)> override)
    {
        TerminalSession::setPtySlaveOverride(std::move(override));
    }
    // An empty function clears the override, so only starts made while the guard lives see it.
    ~PtySlaveOverride() { TerminalSession::setPtySlaveOverride({}); }
    // Not copyable: a copy's destructor would clear the override while the original still stands.
    PtySlaveOverride(const PtySlaveOverride&) = delete;
    PtySlaveOverride& operator=(const PtySlaveOverride&) = delete;
};

// Keeps a copy of one of this process's descriptors and puts it back (or closes the number again).
class KeptDescriptor
{
public:
    // F_DUPFD_CLOEXEC with 10 puts the copy at the lowest free number of 10 or more, out of the
    // way of the standard streams, and closes it on exec so no child inherits it. When `number`
    // was not open, fcntl fails and m_copy is -1.
    explicit KeptDescriptor(int number) : m_number(number), m_copy(::fcntl(number, F_DUPFD_CLOEXEC, 10)) {}
    ~KeptDescriptor()
    {
        // With a copy, dup2 restores the original behind `number`; without one, whatever the test
        // left on `number` is closed, so the number is free again as before.
        if (m_copy >= 0) {
            ::dup2(m_copy, m_number);
            ::close(m_copy);
        } else {
            ::close(m_number);
        }
    }
    KeptDescriptor(const KeptDescriptor&) = delete;
    KeptDescriptor& operator=(const KeptDescriptor&) = delete;

private:
    int m_number;
    int m_copy;
};

// The screen line below the given one, without its trailing blanks; empty when there is none.
QString lineAfter(QTermWidget* view, const QString& line)
{
    // indexOf matches a whole line, not a part of one.
    const QStringList lines = screenLines(view);
    const qsizetype at = lines.indexOf(line);
    // value() returns an empty string past the last line, so a line that is the last one on the
    // screen also gives "".
    return at >= 0 ? lines.value(at + 1) : QString();
}

// Answers the Qt alert (no scripted presenter) with a key once it is up.
int answerAlertWithKey(TerminalSession& session, int key, bool& answer)
{
    // Counts whether the queued call found a modal box: 1 means the box was up and got the key, 0
    // means no box was active when the call ran.
    int shown = 0;
    // A zero-time single shot runs only when an event loop turns; the test relies on the modal
    // loop that approveClose's box runs, so the key reaches the box while it is up.
    QTimer::singleShot(0, [key, &shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        ++shown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
    // approveClose blocks here until the box is answered; its result goes back through `answer`.
    answer = session.approveClose();
    return shown;
}

} // namespace

// Each slot runs its own sessions; m_folder is shared by all of them as the working directory and
// the place for files the children write.
class TestTerminalSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    // The child appends a line to `marks` each time it runs, so a second run of the child would
    // show as a second line.
    void startsTheChildOnce()
    {
        const QString marks = m_folder.filePath(QStringLiteral("starts"));
        auto session = TerminalFixture::session(
            shLaunch(QStringLiteral("echo started >> '%1'; exec sleep 30").arg(marks)));
        QCOMPARE(session->status(), QStringLiteral("等待启动"));
        QVERIFY(!session->running());

        // Spies set before start() count the signals it emits: exactly one of each, emitted inside
        // start().
        QSignalSpy running(session.get(), &TerminalSession::runningChanged);
        QSignalSpy status(session.get(), &TerminalSession::statusChanged);
        // start() sets running and the status at once, before any output from the child.
        session->start();
        QVERIFY(session->running());
        QCOMPARE(session->status(), kRunning);
        QCOMPARE(running.count(), 1);
        QCOMPARE(status.count(), 1);
        const qint64 pid = session->childProcessId();

        // A second start() on a running session must be a no-op: after the wait and settle the
        // file still holds one line, the pid is unchanged and no new runningChanged came.
        session->start();
        // Waiting for the first line before settling keeps a slow first start from passing as "no
        // second start".
        QVERIFY(waitUntil([&] { return readAll(marks) == "started\n"; }));
        settle(300);
        QCOMPARE(readAll(marks), QByteArray("started\n"));
        QCOMPARE(session->childProcessId(), pid);
        QCOMPARE(running.count(), 1);
        session->stop();
    }

    void theLocalShellStartsOnceInTheHome()
    {
        // A home of its own: the start-up files of the real home (whatever they run) stay out of the test.
        QTemporaryDir home;
        // HOME is swapped only around the constructor, and the shell still starts in the temporary
        // home later, so the default session takes its home when it is built, not at start().
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        auto session = std::make_shared<TerminalSession>();
        qputenv("HOME", realHome);
        session->start();
        QCOMPARE(session->status(), kRunning);
        const qint64 pid = session->childProcessId();
        QTermWidget* view = session->view();
        // Waits for any output, the prompt, before typing, so the keys reach a shell that is
        // reading.
        QVERIFY(waitUntil([&] { return !screenText(view).isEmpty(); }));
        // $(pwd) is expanded by the shell, so the "in=" line shows the child's real working
        // directory.
        type(view, QStringLiteral("echo \"in=$(pwd)\""));
        pressReturn(view);
        QVERIFY2(waitForLine(view, QStringLiteral("in=") + home.path()), qPrintable(screenText(view)));
        // Bash drops a hang-up that comes after a command's output but before its next prompt: it
        // blocks reading the next line until the terminal itself goes. The hang-up waits for the prompt.
        QVERIFY2(waitUntil([&] { return lineAfter(view, QStringLiteral("in=") + home.path()).size() > 0; }),
                 qPrintable(screenText(view)));
        // A repeated start() on the running shell keeps the same child.
        session->start();
        QCOMPARE(session->childProcessId(), pid);
        // A login shell, as the "-l" asks.
        QCOMPARE(readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').value(1), QByteArray("-l"));
        session->stop();
        // stop() must end the shell process itself, not only the session's view of it.
        QVERIFY(waitUntil([&] { return !processExists(pid); }));
    }

    // A stop() on a session that never started marks it closed but does not keep a later start()
    // from running the child.
    void stopBeforeStartLeavesTheFirstStart()
    {
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("exec sleep 30")));
        session->stop();
        QCOMPARE(session->status(), QStringLiteral("会话已关闭"));
        QVERIFY(!session->running());
        session->start();
        QCOMPARE(session->status(), kRunning);
        QVERIFY(processExists(session->childProcessId()));
        session->stop();
    }

    // Exit codes and deaths by signal are reported differently: "· 7" for an exit code, "· 信号 9"
    // for a signal.
    void theEndIsReported_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("status");
        QTest::newRow("exit 0") << QStringLiteral("exit 0") << QStringLiteral("会话已结束 · 0");
        QTest::newRow("exit 7") << QStringLiteral("exit 7") << QStringLiteral("会话已结束 · 7");
        // The short sleep makes the end come after start() has long returned, as well as at once
        // in the other rows.
        QTest::newRow("exit 255") << QStringLiteral("sleep 0.2; exit 255")
                                  << QStringLiteral("会话已结束 · 255");
        // An exit code that a shell reports for a death by a signal is still an exit code.
        QTest::newRow("exit 137") << QStringLiteral("exit 137") << QStringLiteral("会话已结束 · 137");
        // The shell sends the signal to itself ($$), so the session's own child is the one killed.
        QTest::newRow("killed by a signal")
            << QStringLiteral("kill -KILL $$") << QStringLiteral("会话已结束 · 信号 9");
        QTest::newRow("terminated by a signal")
            << QStringLiteral("sleep 0.2; kill -TERM $$") << QStringLiteral("会话已结束 · 信号 15");
        QTest::newRow("hung up") << QStringLiteral("kill -HUP $$") << QStringLiteral("会话已结束 · 信号 1");
    }

    // Each row's script runs under sh; the row's status is the one expected once the end is
    // reported.
    void theEndIsReported()
    {
        QFETCH(QString, script);
        QFETCH(QString, status);
        auto session = TerminalFixture::session(shLaunch(script));
        session->start();
        // The start reports a running child even when it ends at once; the end follows.
        QCOMPARE(session->status(), kRunning);
        QVERIFY(session->running());
        // Waits for the status to leave kRunning, however late the end comes.
        QVERIFY(waitUntil([&] { return session->status() != kRunning; }));
        QCOMPARE(session->status(), status);
        QVERIFY(!session->running());
    }

    // Even an immediate exit must show as two separate status changes: kRunning from start(), then
    // the end on a later event-loop turn, never an end reported inside start() itself.
    void theEndIsAppliedOnALaterTurn()
    {
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("exit 3")));
        QStringList seen;
        connect(session.get(), &TerminalSession::statusChanged, session.get(),
                [&] { seen.append(session->status()); });
        session->start();
        QVERIFY(waitUntil([&] { return !session->running(); }));
        QCOMPARE(seen, QStringList({kRunning, QStringLiteral("会话已结束 · 3")}));
    }

    // The bash launch prints "bash>" as its prompt, which marks when the shell reads input.
    void stopHangsUpAnInteractiveShell()
    {
        auto session = TerminalFixture::session(bashLaunch(m_folder.path()));
        session->start();
        QVERIFY2(waitForScreen(session->view(), QStringLiteral("bash>")),
                 qPrintable(screenText(session->view())));
        const qint64 pid = session->childProcessId();
        // An interactive bash shrugs off SIGTERM: the hang-up is what ends it.
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        settle(300);
        QVERIFY(session->running());

        session->stop();
        // stop() sets the closed status and running false at once, while the child may still be
        // exiting.
        QCOMPARE(session->status(), QStringLiteral("会话已关闭"));
        QVERIFY(!session->running());
        QVERIFY(waitUntil([&] { return !processExists(pid); }));
        // The late report of the hang-up replaces the closed status.
        QVERIFY(waitUntil([&] { return session->status() == QStringLiteral("会话已结束 · 信号 1"); }));
    }

    // The rows cover a missing program, a file without execute permission, a missing working
    // directory and a view without a pseudo-terminal.
    void aFailedStartSaysSo_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("withoutTerminal");
        const QString notExecutable = m_folder.filePath(QStringLiteral("not executable"));
        QFile file(notExecutable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ::chmod(QFile::encodeName(notExecutable).constData(), 0644);
        QTest::newRow("missing program")
            << m_folder.filePath(QStringLiteral("missing")) << m_folder.path() << false;
        QTest::newRow("not executable") << notExecutable << m_folder.path() << false;
        QTest::newRow("missing directory")
            << QStringLiteral("/bin/sh") << m_folder.filePath(QStringLiteral("gone")) << false;
        // The view could not get a pseudo-terminal: the child would run on the application's own
        // streams, where no key reaches it.
        QTest::newRow("no terminal") << QStringLiteral("/bin/sh") << m_folder.path() << true;
    }

    // A failed start must leave no child (pid 0), keep its status through later turns of the loop
    // and never be retried.
    void aFailedStartSaysSo()
    {
        QFETCH(QString, executable);
        QFETCH(QString, directory);
        QFETCH(bool, withoutTerminal);
        // shLaunch supplies the arguments and environment; only the executable is replaced by the
        // row's.
        TerminalLaunch launch = shLaunch(QStringLiteral("exit 0"), directory);
        launch.executable = executable;
        auto session = TerminalFixture::session(launch);
        {
            // The override lives only across start(), so the rows with an empty function, and
            // every later test, use the view's real slave.
            const PtySlaveOverride noTerminal(withoutTerminal
                                                  ? std::function<int(int)>([](int) { return -1; })
                                                  : std::function<int(int)>());
            session->start();
        }
        QCOMPARE(session->status(), QStringLiteral("启动失败"));
        QVERIFY(!session->running());
        QCOMPARE(session->childProcessId(), 0);
        // A late report must not overwrite the failure status.
        settle(200);
        QCOMPARE(session->status(), QStringLiteral("启动失败"));
        // Nothing runs, so closing asks nothing (an unscripted alert would throw).
        ScriptedDialogs dialogs;
        QVERIFY(session->approveClose());
        QVERIFY(dialogs.alerts().isEmpty());
        // Never retried.
        session->start();
        QCOMPARE(session->status(), QStringLiteral("启动失败"));
    }

    // The child's environment must equal the launch's map entry for entry: nothing of the test
    // process's own environment, keys with spaces or non-ASCII, and a key whose value is empty.
    void theChildGetsExactlyTheLaunch()
    {
        // Variables of the application itself must not leak into the child.
        qputenv("PELVAR_CREDENTIAL", "must-not-leak");
        TerminalLaunch::Environment environment;
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        environment.insert(QStringLiteral("WITH SPACE"), QStringLiteral("a b"));
        environment.insert(QStringLiteral("DOLLAR"), QStringLiteral("$HOME and `x`"));
        environment.insert(QStringLiteral("EMPTY"), QString());
        environment.insert(QStringLiteral("中文"), QStringLiteral("值"));
        const QString directory = m_folder.filePath(QStringLiteral("dir with space"));
        QVERIFY(QDir().mkpath(directory));
        // Arguments are (executable, arguments, environment, working directory); the directory
        // name holds a space.
        const TerminalLaunch launch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, environment,
                                    directory);
        auto session = TerminalFixture::session(launch);
        session->start();
        const qint64 pid = session->childProcessId();
        QVERIFY(pid > 0);
        // Waits until the exec has replaced the forked image: "/bin/sleep\0" is 11 bytes and
        // "30\0" is 3, so the expected cmdline is 14 bytes, both NULs included.
        QVERIFY(waitUntil([&] {
            return readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)) == QByteArray("/bin/sleep\0"
                                                                                      "30\0",
                                                                                      14);
        }));
        QCOMPARE(environmentOf(pid), environment);
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), directory);
        qunsetenv("PELVAR_CREDENTIAL");

        // On the view's terminal as its controlling terminal, in a session of its own, and nothing
        // else of the application's open files.
        const QString tty = ttyOf(session->view()->getPtySlaveFd());
        QVERIFY(!tty.isEmpty());
        for (int fd : {0, 1, 2}) {
            QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget(), tty);
        }
        // No other descriptor of the application may reach the child.
        QCOMPARE(settledDescriptorsOf(pid), QStringLiteral("0, 1, 2"));
        // The text after the last ')' is used because the command name inside the parentheses may
        // hold spaces or ')'. It starts with a space, so element 0 is empty and elements 1 to 5
        // are state, ppid, pgrp, session and tty_nr.
        const QList<QByteArray> stat =
            readAll(QStringLiteral("/proc/%1/stat").arg(pid)).split(')').last().split(' ');
        // Fields after the name: state, ppid, pgrp, session, tty_nr.
        QCOMPARE(stat.at(3).toLongLong(), pid);
        QCOMPARE(stat.at(4).toLongLong(), pid);
        QVERIFY(stat.at(5).toLongLong() != 0);
        session->stop();
    }

    void theStreamsAreTheTerminalWhateverItsNumber_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("standard input") << 0;
        QTest::newRow("standard output") << 1;
        QTest::newRow("standard error") << 2;
    }

    // A process started with a standard stream closed gets the view's slave under that number, and
    // the view opens it close-on-exec.
    void theStreamsAreTheTerminalWhateverItsNumber()
    {
        // `number` names the standard stream that the view's slave takes in this process during
        // the start.
        QFETCH(int, number);
        auto session = TerminalFixture::session(
            TerminalLaunch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, m_folder.path()));
        {
            // Declared before the override, so it is destroyed after it: the override is cleared
            // first, then the test process's own stream is put back.
            const KeptDescriptor kept(number);
            // dup3 moves the slave onto the stream's number, closing that stream for the moment;
            // -1 is returned if the move fails, which would show as a failed start.
            const PtySlaveOverride onStream(
                [number](int slave) { return ::dup3(slave, number, O_CLOEXEC) == number ? number : -1; });
            session->start();
        }
        QCOMPARE(session->status(), kRunning);
        const qint64 pid = session->childProcessId();
        QVERIFY(pid > 0);
        QVERIFY(waitUntil(
            [&] { return readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith("/bin/sleep"); }));
        const QString tty = ttyOf(session->view()->getPtySlaveFd());
        QVERIFY(!tty.isEmpty());
        // Even with the slave already at 0, 1 or 2, the child ends up with exactly its three
        // streams, all on the terminal.
        QCOMPARE(settledDescriptorsOf(pid), QStringLiteral("0, 1, 2"));
        for (int fd : {0, 1, 2}) {
            QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget(), tty);
        }
        session->stop();
    }

    // An empty environment map gives the child no variables at all, not the application's.
    void anEmptyEnvironmentStaysEmpty()
    {
        const TerminalLaunch launch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {},
                                    m_folder.path());
        auto session = TerminalFixture::session(launch);
        session->start();
        const qint64 pid = session->childProcessId();
        QVERIFY(waitUntil(
            [&] { return readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith("/bin/sleep"); }));
        QVERIFY(environmentOf(pid).isEmpty());
        session->stop();
    }

    // With sh -c the first argument after the script becomes $0, so "$HOME" appears first; none of
    // the arguments is expanded by a shell on the way.
    void argumentsArriveVerbatim()
    {
        const QString output = m_folder.filePath(QStringLiteral("arguments"));
        TerminalLaunch launch = shLaunch(QStringLiteral("printf '%s|' \"$0\" \"$@\" > \"$OUT\""));
        // The output path reaches the script through the environment, so the script text holds no
        // path to quote.
        launch.environment.insert(QStringLiteral("OUT"), output);
        launch.arguments << QStringLiteral("$HOME") << QStringLiteral("${PATH}") << QStringLiteral("~")
                         << QStringLiteral("a b") << QStringLiteral("*");
        auto session = TerminalFixture::session(launch);
        session->start();
        QVERIFY(waitUntil([&] { return !session->running(); }));
        QCOMPARE(session->status(), QStringLiteral("会话已结束 · 0"));
        QCOMPARE(readAll(output), QByteArray("$HOME|${PATH}|~|a b|*|"));
    }

    void outputReachesTheScreen()
    {
        auto session =
            TerminalFixture::session(shLaunch(QStringLiteral("printf 'hello %s\\n' screen; exec sleep 30")));
        session->start();
        QVERIFY2(waitForLine(session->view(), QStringLiteral("hello screen")),
                 qPrintable(screenText(session->view())));
        session->stop();
    }

    // Each session has its own terminal: keys typed into one view reach only that view's shell,
    // even when typed into the second one first.
    void keysGoToTheirOwnTerminal()
    {
        auto first = TerminalFixture::session(bashLaunch(m_folder.path()));
        auto second = TerminalFixture::session(bashLaunch(m_folder.path()));
        first->start();
        second->start();
        QVERIFY(waitForScreen(first->view(), QStringLiteral("bash>")));
        QVERIFY(waitForScreen(second->view(), QStringLiteral("bash>")));
        type(second->view(), QStringLiteral("echo second-$((1+1))"));
        pressReturn(second->view());
        type(first->view(), QStringLiteral("echo first-$((0+1))"));
        pressReturn(first->view());
        QVERIFY2(waitForLine(first->view(), QStringLiteral("first-1")),
                 qPrintable(screenText(first->view())));
        QVERIFY2(waitForLine(second->view(), QStringLiteral("second-2")),
                 qPrintable(screenText(second->view())));
        QVERIFY(!screenText(first->view()).contains(QStringLiteral("second")));
        QVERIFY(!screenText(second->view()).contains(QStringLiteral("first")));
        first->stop();
        second->stop();
    }

    // The session is destroyed while its child still runs; the QPointer shows it is gone before
    // the child ends.
    void aReportForAGoneSessionDoesNothing()
    {
        QPointer<TerminalSession> watched;
        qint64 pid = 0;
        {
            auto session = TerminalFixture::session(shLaunch(QStringLiteral("sleep 0.3; exit 4")));
            watched = session.get();
            session->start();
            pid = session->childProcessId();
        }
        QVERIFY(!watched);
        QVERIFY(waitUntil([&] { return !processExists(pid); }));
        // Gives any end report for the gone session time to arrive; the test expects it to run
        // without effect.
        settle(200);
    }

    // Destroying a session while its bash runs must end the shell, with no call to stop().
    void aDroppedSessionHangsUpItsShell()
    {
        qint64 pid = 0;
        {
            auto session = TerminalFixture::session(bashLaunch(m_folder.path()));
            session->start();
            QVERIFY(waitForScreen(session->view(), QStringLiteral("bash>")));
            pid = session->childProcessId();
        }
        // The terminal went with its session: the shell is hung up, ends and is collected.
        QVERIFY(waitUntil([&] { return !processExists(pid); }));
    }

    void closeApprovalAsksWhileRunning_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("approved");
        QTest::newRow("关闭会话") << QStringLiteral("关闭会话") << true;
        QTest::newRow("取消") << QStringLiteral("取消") << false;
    }

    // Built directly with a title, whose quoted name appears in the alert's message.
    void closeApprovalAsksWhileRunning()
    {
        QFETCH(QString, answer);
        QFETCH(bool, approved);
        auto session = std::make_shared<TerminalSession>(QStringLiteral("本机终端"),
                                                         shLaunch(QStringLiteral("exec sleep 30")));
        session->start();
        ScriptedDialogs dialogs;
        dialogs.answerAlert(answer);
        QCOMPARE(session->approveClose(), approved);
        QCOMPARE(dialogs.alerts().size(), 1);
        const Alert& alert = dialogs.alerts().first();
        QCOMPARE(alert.message, QStringLiteral("关闭“本机终端”？"));
        QCOMPARE(alert.informative, QStringLiteral("终端中运行的任务可能被中断。"));
        QCOMPARE(alert.buttons.size(), 2);
        QCOMPARE(alert.buttons.at(0).text, QStringLiteral("关闭会话"));
        QCOMPARE(alert.buttons.at(0).role, AlertButton::Role::Accept);
        QCOMPARE(alert.buttons.at(1).text, QStringLiteral("取消"));
        QCOMPARE(alert.buttons.at(1).role, AlertButton::Role::Cancel);
        // Index 0, the accept button "关闭会话", is the default, so Return accepts it.
        QCOMPARE(alert.defaultButton, 0);
        // Approval changes nothing by itself.
        QVERIFY(session->running());
        QCOMPARE(session->status(), kRunning);
        session->stop();
    }

    void closeApprovalByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("approved");
        QTest::newRow("Escape answers 取消") << int(Qt::Key_Escape) << false;
        QTest::newRow("Return answers 关闭会话") << int(Qt::Key_Return) << true;
    }

    void closeApprovalByKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, approved);
        auto session = TerminalFixture::session(shLaunch(QStringLiteral("exec sleep 30")));
        session->start();
        // Starts with the opposite of the expected value, so the comparison proves approveClose
        // set it.
        bool answer = !approved;
        QCOMPARE(answerAlertWithKey(*session, key, answer), 1);
        QCOMPARE(answer, approved);
        QVERIFY(session->running());
        session->stop();
    }

    // No alert in three cases: a child that has ended, a session never started and one stopped.
    // ScriptedDialogs records any alert, and none may appear.
    void closeApprovalWithoutChildAsksNothing()
    {
        ScriptedDialogs dialogs;
        auto ended = TerminalFixture::session(shLaunch(QStringLiteral("exit 0")));
        ended->start();
        QVERIFY(waitUntil([&] { return !ended->running(); }));
        QVERIFY(ended->approveClose());
        auto never = TerminalFixture::session(shLaunch(QStringLiteral("exit 0")));
        QVERIFY(never->approveClose());
        auto stopped = TerminalFixture::session(shLaunch(QStringLiteral("exec sleep 30")));
        stopped->start();
        stopped->stop();
        QVERIFY(stopped->approveClose());
        QVERIFY(dialogs.alerts().isEmpty());
    }

    // A default-built session is the local shell: its title, the waiting status, the "-l"
    // argument, and an id that is set and differs between instances.
    void theLocalTerminal()
    {
        TerminalSession session;
        QCOMPARE(session.title(), QStringLiteral("本机终端"));
        QCOMPARE(session.status(), QStringLiteral("等待启动"));
        QCOMPARE(session.launch().arguments, QStringList({QStringLiteral("-l")}));
        QVERIFY(!session.id().isNull());
        QVERIFY(TerminalSession().id() != session.id());
    }

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_folder;
};

PELVAR_TEST_MAIN_WITH(QApplication, TestTerminalSession)

#include "tst_terminal_session.moc"
