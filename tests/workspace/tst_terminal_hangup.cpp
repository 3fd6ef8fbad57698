#include "ProcessTable.h"
#include "ScriptedDialogs.h"
#include "TerminalFixture.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>

using namespace TerminalFixture;

namespace {

// A process of a terminal's session that has not ended.
using Member = ProcessTable::Process;

QList<Member> liveMembers(qint64 session)
{
    return ProcessTable::liveInSession(session);
}

QString describe(const QList<Member>& members)
{
    QStringList lines;
    for (const Member& member : members) {
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(member.pid)
                         .arg(QLatin1Char(member.state))
                         .arg(QString::fromLocal8Bit(member.command)));
    }
    return lines.join(QStringLiteral("; "));
}

// The interactive shells a terminal may run, each with a plain prompt and no start files.
enum class Shell
{
    bash,
    bashWithPromptCommand, // bash that runs a command before each prompt, which it announces in a file
    dash,
};

const QString kPromptCommandRuns = QStringLiteral("prompt-command-runs");

TerminalLaunch shellLaunch(Shell shell, const QString& home)
{
    if (shell == Shell::dash) {
        TerminalLaunch launch = bashLaunch(home);
        launch.executable = QStringLiteral("/bin/dash");
        launch.arguments = QStringList{QStringLiteral("-i")};
        launch.environment.insert(QStringLiteral("PS1"), QStringLiteral("sh> "));
        return launch;
    }
    TerminalLaunch launch = bashLaunch(home);
    if (shell == Shell::bashWithPromptCommand) {
        launch.environment.insert(QStringLiteral("PROMPT_COMMAND"),
                                  QStringLiteral("echo >> %1; sleep 1").arg(kPromptCommandRuns));
    }
    return launch;
}

QString promptOf(Shell shell)
{
    return shell == Shell::dash ? QStringLiteral("sh>") : QStringLiteral("bash>");
}

int promptCommandRuns(const QString& home)
{
    return int(readAll(home + QLatin1Char('/') + kPromptCommandRuns).count('\n'));
}

} // namespace

// Closing a terminal hangs up every process of its session, whatever its shell does with the hang-up.
class TestTerminalHangUp : public QObject
{
    Q_OBJECT

private slots:
    // Whatever a test left in its terminals' sessions goes.
    void cleanup()
    {
        // A process still starting others may start one more while they are killed: again until none
        // is left.
        waitUntil(
            [&] {
                bool left = false;
                for (const qint64 session : std::as_const(m_sessions)) {
                    for (const Member& member : liveMembers(session)) {
                        ::kill(pid_t(member.pid), SIGKILL);
                        left = true;
                    }
                }
                return !left;
            },
            5000);
        m_sessions.clear();
    }

    void theHangUpReachesEveryProcessOfTheSession_data()
    {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("suspend");
        QTest::addColumn<int>("outliving");
        const QString job = QStringLiteral("sleep 1000 &");
        QTest::newRow("bash, a job in the background") << int(Shell::bash) << job << false << 0;
        // bash passes the hang-up on to its jobs only when it gets it as an interactive shell.
        QTest::newRow("bash, a job in the background, hung up while the prompt command runs")
            << int(Shell::bashWithPromptCommand) << job << false << 0;
        // dash never passes the hang-up on.
        QTest::newRow("dash, a job in the background") << int(Shell::dash) << job << false << 0;
        QTest::newRow("dash, a pipeline in the background")
            << int(Shell::dash) << QStringLiteral("sleep 1000 | sleep 1001 &") << false << 0;
        QTest::newRow("bash, a stopped job") << int(Shell::bash) << QStringLiteral("sleep 1000") << true << 0;
        QTest::newRow("dash, a stopped job") << int(Shell::dash) << QStringLiteral("sleep 1000") << true << 0;
        // Started by a process of the session after the hang-up reached it.
        QTest::newRow("bash, a job that starts a process when it is hung up")
            << int(Shell::bash)
            << QStringLiteral("(trap 'sleep 1000 & exit' HUP; while :; do sleep 0.05; done) &") << false << 0;
        QTest::newRow("dash, a job that starts processes all the time")
            << int(Shell::dash) << QStringLiteral("while :; do sleep 1000 & sleep 0.01; done &") << false
            << 0;
        // A program that ignores the hang-up outlives its terminal, as in any terminal.
        QTest::newRow("bash, a nohup job")
            << int(Shell::bash) << QStringLiteral("nohup sleep 1000 >/dev/null 2>&1 &") << false << 1;
        QTest::newRow("dash, a nohup job")
            << int(Shell::dash) << QStringLiteral("nohup sleep 1000 >/dev/null 2>&1 &") << false << 1;
    }

    // The terminal's tab closes as the workspace closes it: stopped, then dropped with its view.
    void theHangUpReachesEveryProcessOfTheSession()
    {
        QFETCH(int, shell);
        QFETCH(QString, command);
        QFETCH(bool, suspend);
        QFETCH(int, outliving);
        QTemporaryDir home;
        auto session = TerminalFixture::session(shellLaunch(Shell(shell), home.path()));
        session->start();
        QTermWidget* view = session->view();
        QVERIFY2(waitForScreen(view, promptOf(Shell(shell))), qPrintable(screenText(view)));
        const qint64 leader = session->childProcessId();
        m_sessions.append(leader);
        if (Shell(shell) == Shell::bashWithPromptCommand) {
            QVERIFY(waitUntil([&] { return promptCommandRuns(home.path()) == 1; }));
        }
        type(view, command);
        pressReturn(view);
        QVERIFY2(waitUntil([&] { return liveMembers(leader).size() >= 2; }), qPrintable(screenText(view)));
        if (suspend) {
            // Ctrl+Z stops the terminal's foreground group, which the job's process becomes before it
            // runs its program: until then the key would reach the shell alone.
            QVERIFY2(waitUntil([&] {
                         const QList<Member> members = liveMembers(leader);
                         return std::any_of(members.cbegin(), members.cend(), [&](const Member& member) {
                             return member.command == command.toUtf8();
                         });
                     }),
                     qPrintable(describe(liveMembers(leader))));
            QTest::keyClick(keyTarget(view), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(waitUntil([&] {
                         const QList<Member> members = liveMembers(leader);
                         return std::any_of(members.cbegin(), members.cend(),
                                            [](const Member& member) { return member.state == 'T'; });
                     }),
                     qPrintable(describe(liveMembers(leader))));
        }
        if (Shell(shell) == Shell::bashWithPromptCommand) {
            // The job runs; the shell runs its prompt command before it prompts again.
            QVERIFY(waitUntil([&] { return promptCommandRuns(home.path()) == 2; }));
        } else {
            settle(300);
        }

        session->stop();
        session.reset();
        QVERIFY(waitUntil([&] { return !processExists(leader); }));
        if (outliving == 0) {
            QVERIFY2(waitUntil([&] { return liveMembers(leader).isEmpty(); }, 5000),
                     qPrintable(describe(liveMembers(leader))));
            return;
        }
        settle(700);
        const QList<Member> left = liveMembers(leader);
        QCOMPARE(left.size(), outliving);
        QCOMPARE(left.constFirst().command, QByteArray("sleep 1000"));
    }

    // Terminals opened and closed in turn: each with a job typed into it shortly before it closes.
    void closedTerminalsLeaveNoProcess()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QList<qint64> sessions;
        constexpr int kTerminals = 12;
        for (int i = 0; i < kTerminals; ++i) {
            const auto shell = Shell(i % 3);
            QTemporaryDir home;
            auto session = TerminalFixture::session(shellLaunch(shell, home.path()));
            session->start();
            QVERIFY2(waitForScreen(session->view(), promptOf(shell)),
                     qPrintable(screenText(session->view())));
            sessions.append(session->childProcessId());
            m_sessions.append(sessions.constLast());
            type(session->view(), QStringLiteral("sleep 1000 &"));
            pressReturn(session->view());
            settle(int(random.bounded(300)));
            session->stop();
            session.reset();
        }
        const auto left = [&] {
            QList<Member> members;
            for (const qint64 session : std::as_const(sessions)) {
                members += liveMembers(session);
            }
            return members;
        };
        QVERIFY2(waitUntil([&] { return left().isEmpty(); }, 10000),
                 qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(describe(left()))));
    }

    // An approved quit stops every terminal; the event loop ends right after it.
    void aQuitHangsUpEveryTerminal()
    {
        ScriptedDialogs dialogs;
        dialogs.answerAlert(QStringLiteral("关闭会话"));
        QTemporaryDir bashHome;
        QTemporaryDir dashHome;
        Workspace workspace;
        QList<qint64> sessions;
        for (const auto& [shell, home] : {std::pair{Shell::bashWithPromptCommand, bashHome.path()},
                                          std::pair{Shell::dash, dashHome.path()}}) {
            auto session =
                std::make_shared<TerminalSession>(QStringLiteral("本机终端"), shellLaunch(shell, home));
            workspace.add(std::make_shared<WorkspaceTab>(session));
            session->start();
            QVERIFY2(waitForScreen(session->view(), promptOf(shell)),
                     qPrintable(screenText(session->view())));
            sessions.append(session->childProcessId());
            m_sessions.append(sessions.constLast());
            type(session->view(), QStringLiteral("sleep 1000 &"));
            pressReturn(session->view());
            QVERIFY(waitUntil([&] { return liveMembers(sessions.constLast()).size() >= 2; }));
        }
        QVERIFY(waitUntil([&] { return promptCommandRuns(bashHome.path()) == 2; }));

        QVERIFY(TestTasks::wait(workspace.approveCloseAll()));
        QCOMPARE(dialogs.alerts().size(), 1);
        // As the application does on an approved quit: the event loop ends.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QApplication::exec();
        for (const qint64 session : std::as_const(sessions)) {
            QVERIFY2(waitUntil([&] { return liveMembers(session).isEmpty(); }, 5000),
                     qPrintable(describe(liveMembers(session))));
        }
    }

private:
    QList<qint64> m_sessions;
};

PELVAR_TEST_MAIN_WITH(QApplication, TestTerminalHangUp)

#include "tst_terminal_hangup.moc"
