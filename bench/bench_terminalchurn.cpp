// Terminal tabs opened and closed in turn through the real main window (offscreen), with keys sent to
// the window: idle shells, a foreground job, a shell that exited, a background job typed shortly
// before the close, and a background job under nohup. Each local tab runs the user's login shell with
// a temporary HOME whose profile sets a prompt command that runs a program, as prompt hooks do. Run
// with the test hosts (scripts/with-test-hosts.sh), SSH logins to the password user join in: idle, a
// remote background job, and a login that exited.
// At the end it counts the processes still alive in the sessions of the closed tabs (each tab's child
// leads a session of its own): the hung-up jobs must all be gone, the nohup jobs must all be there.
// Those left over are then killed. The remote jobs left on the test host are counted apart: the
// server ends them, not the terminal.
//
// Usage: bench_terminalchurn [tabs] (default 200). PELVAR_CHURN_SEED picks the random timings.
// Exits 1 when a closed tab's session keeps a process that did not ask to outlive it.

#include "Dialogs.h"
#include "EventLoopWait.h"
#include "MainWindow.h"
#include "ProcessEntry.h"
#include "ProcessTable.h"
#include "SSHService.h"
#include "ScriptedDialogs.h"
#include "Store.h"
#include "TerminalScreen.h"
#include "TerminalSession.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <csignal>
#include <cstdio>
#include <qtermwidget.h>

namespace {

enum class Kind
{
    idle,
    foreground,
    exited,
    background,
    nohup,
    sshIdle,
    sshBackground,
    sshExited,
};
constexpr int kLocalKinds = 5;
constexpr int kAllKinds = 8;

bool isSsh(Kind kind)
{
    return kind >= Kind::sshIdle;
}

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::idle:
        return "idle";
    case Kind::foreground:
        return "foreground job";
    case Kind::exited:
        return "exited";
    case Kind::background:
        return "background job";
    case Kind::nohup:
        return "nohup job";
    case Kind::sshIdle:
        return "ssh idle";
    case Kind::sshBackground:
        return "ssh remote job";
    case Kind::sshExited:
        return "ssh exited";
    }
    return "?";
}

using EventLoopWait::settle;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return EventLoopWait::until(condition, timeoutMs);
}

// A key chord sent where the keyboard focus is, as the window would deliver it.
void press(QWidget& window, const QString& keys)
{
    const QKeySequence sequence(keys);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    const int combined = sequence[0];
    QTest::keyClick(target, Qt::Key(combined & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
}

void typeLine(QWidget& window, const QString& line)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClicks(target, line);
    QTest::keyClick(target, Qt::Key_Return);
}

using ProcessTable::Process;

// Whether a process of the session already runs sleep with the hang-up ignored (nohup has done its part).
bool ignoresHangUp(const QList<Process>& processes, qint64 session)
{
    for (const Process& process : processes) {
        if (process.session != session || process.command != "sleep 1000") {
            continue;
        }
        QFile status(QStringLiteral("/proc/%1/status").arg(process.pid));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:")) {
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & 1) != 0; // bit 0: SIGHUP
            }
        }
    }
    return false;
}

// The test hosts' password user, its secret saved and its host key approved; nothing without the
// test hosts.
std::optional<Server> sshServer()
{
    if (qEnvironmentVariableIsEmpty("PELVAR_TEST_SSH_PORT")) {
        return std::nullopt;
    }
    const Server server = TestHosts::passwordServer(true);
    const SSHService service(server);
    service.trust(TestTasks::wait(service.scanHost()).keys);
    return server;
}

// The remote jobs of the test user still running on the test host.
int remoteJobsLeft()
{
    const QString user = TestHosts::passwordUser();
    int left = 0;
    for (const Process& process : ProcessTable::all()) {
        if (process.command == "sleep 1000" && process.state != 'Z' &&
            QFileInfo(QStringLiteral("/proc/%1").arg(process.pid)).owner() == user) {
            ++left;
        }
    }
    return left;
}

int run(int tabs)
{
    const quint32 seed = qEnvironmentVariableIsSet("PELVAR_CHURN_SEED")
                             ? quint32(qEnvironmentVariableIntValue("PELVAR_CHURN_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    ScriptedDialogs answers;
    const std::optional<Server> server = sshServer();
    const int kinds = server ? kAllKinds : kLocalKinds;
    Store store;
    Workspace workspace;
    MainWindow window(store, workspace);
    workspace.setWindow(&window);
    store.init();
    window.present();
    if (!QTest::qWaitForWindowActive(&window)) {
        qFatal("the window was not activated");
    }

    QHash<qint64, Kind> sessions; // the closed tabs' sessions: the shell's process id
    QSet<qint64> ignoringAtClose; // nohup tabs whose job ignored the hang-up when the tab closed
    int unstarted = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < tabs; ++i) {
        const auto kind = Kind(i % kinds);
        if (isSsh(kind)) {
            workspace.connectTerminal(*server);
        } else {
            press(window, QStringLiteral("Ctrl+Shift+T"));
        }
        waitUntil([&] { return workspace.active() && workspace.active()->terminal(); }, 10000);
        const WorkspaceTabPtr tab = workspace.active();
        TerminalSession* session = tab ? tab->terminal().get() : nullptr;
        if (!session || !waitUntil([&] { return session->running(); }, 10000)) {
            qFatal("tab %d: no terminal started", i);
        }
        const qint64 shell = session->childProcessId();
        if (!waitUntil([&] { return session->view()->isAncestorOf(QApplication::focusWidget()); }, 10000)) {
            qFatal("tab %d: the terminal has no focus", i);
        }
        // Half the time the line is typed ahead of the prompt, half the time at it.
        if (random.bounded(2) == 0) {
            waitUntil(
                [&] {
                    const QStringList lines = TerminalScreen::lines(session->view());
                    return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
                        return line.endsWith(QLatin1Char('$')) || line.endsWith(QLatin1Char('#'));
                    });
                },
                10000);
        }
        switch (kind) {
        case Kind::idle:
        case Kind::sshIdle:
            break;
        case Kind::foreground:
            typeLine(window, QStringLiteral("sleep 1000"));
            break;
        case Kind::exited:
        case Kind::sshExited:
            typeLine(window, QStringLiteral("exit"));
            waitUntil([&] { return !session->running(); }, 10000);
            break;
        case Kind::background:
        case Kind::sshBackground:
            typeLine(window, QStringLiteral("sleep 1000 &"));
            break;
        case Kind::nohup:
            typeLine(window, QStringLiteral("nohup sleep 1000 >/dev/null 2>&1 &"));
            break;
        }
        settle(100 + int(random.bounded(100))); // about 150 ms before the close
        if (kind == Kind::nohup && ignoresHangUp(ProcessTable::all(), shell)) {
            ignoringAtClose.insert(shell);
        }
        if (shell > 0) {
            sessions.insert(shell, kind);
        } else {
            ++unstarted;
        }
        const QUuid id = tab->id();
        answers.answerAlert(0); // "关闭会话", if the close asks
        press(window, QStringLiteral("Ctrl+Shift+W"));
        if (!waitUntil([&] { return !workspace.tab(id); }, 10000)) {
            qFatal("tab %d did not close", i);
        }
    }
    const qint64 churnMs = clock.elapsed();

    // Late hang-ups land, and the ended processes are collected by whoever adopted them.
    settle(5000);
    std::array<int, kAllKinds> left{};
    QSet<qint64> nohupLeft;
    int zombies = 0;
    int unexpected = 0;
    QList<qint64> toKill;
    for (const Process& process : ProcessTable::all()) {
        const auto found = sessions.constFind(process.session);
        if (found == sessions.constEnd()) {
            continue;
        }
        if (process.state == 'Z') {
            ++zombies;
            continue;
        }
        ++left.at(size_t(*found));
        if (*found == Kind::nohup) {
            nohupLeft.insert(process.session);
        }
        toKill.append(process.pid);
        if (*found != Kind::nohup) {
            ++unexpected;
            std::printf("left in the session of a closed tab (%s): pid %lld, parent %lld, state %c: %s\n",
                        nameOf(*found), process.pid, process.parent, process.state,
                        process.command.constData());
        }
    }
    for (const qint64 pid : std::as_const(toKill)) {
        ::kill(pid_t(pid), SIGKILL);
    }

    std::printf("seed %u: %d tabs opened and closed in %.1f s (%d without a child)\n", seed, tabs,
                double(churnMs) / 1000, unstarted);
    for (int k = 0; k < kinds; ++k) {
        std::printf("  %-15s tabs: %3d, processes alive in their sessions 5 s after: %d\n", nameOf(Kind(k)),
                    int(std::count(sessions.cbegin(), sessions.cend(), Kind(k))), left.at(size_t(k)));
    }
    std::printf("  not yet collected (zombies): %d\n", zombies);
    std::printf("processes left in closed tabs' sessions that did not ignore the hang-up: %d\n", unexpected);
    const int nohupTabs = int(std::count(sessions.cbegin(), sessions.cend(), Kind::nohup));
    std::printf("nohup jobs that outlived their tab: %d of %d; of the %lld that ignored the hang-up when "
                "their tab closed: %lld\n",
                left.at(size_t(Kind::nohup)), nohupTabs, static_cast<long long>(ignoringAtClose.size()),
                static_cast<long long>(QSet<qint64>(ignoringAtClose).intersect(nohupLeft).size()));
    if (server) {
        std::printf("remote jobs of the test user still running on the test host: %d\n", remoteJobsLeft());
    }
    return unexpected == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The login shells read no start-up files of the real home.
    QTemporaryDir home;
    QFile profile(home.filePath(QStringLiteral(".profile")));
    if (!profile.open(QIODevice::WriteOnly) || profile.write("PROMPT_COMMAND='sleep 0.1'\n") < 0) {
        qFatal("could not write the profile");
    }
    profile.close();
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication application(argc, argv);
    const int tabs = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    return run(tabs > 0 ? tabs : 200);
}
