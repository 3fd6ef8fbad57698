/*
 * End-to-end tests of SSH terminal sessions against test hosts. Each test builds a TerminalSession
 * from a Server, starts it, and reads the terminal widget's screen to see what ssh and the remote
 * shell printed. Host keys are approved first through SSHService's scan, except where a refused
 * login is wanted. Tests then type into the view, wait for prompt or output lines, and check the
 * session's status text from running to its end, including exit codes and signals. The title and
 * constructor checks need no host.
 */
#include "AppError.h"
#include "SSHService.h"
#include "Secrets.h"
#include "TerminalFixture.h"
#include "TerminalSession.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QApplication>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>

using namespace TerminalFixture;

namespace {

// The server's host key approved, as a user would after the scan.
void trust(const Server& server)
{
    // Scan and trust run on one service built from the server. TestTasks::wait gives the scan's
    // result, so the keys are approved before any session starts.
    const SSHService service(server);
    const HostTrust scan = TestTasks::wait(service.scanHost());
    service.trust(scan.keys);
}

// The login shell's prompt of the test user in the home folder: the skeleton's bash prompt
// "user@host:~$".
bool waitForShell(QTermWidget* view, const QString& user)
{
    // The whole line must match: the escaped user name, '@', a host with no space or colon, then
    // ':~$'. For user alice, 'alice@box:~$' matches, but 'alice@box:/tmp$' does not, and neither
    // does a prompt with typed text after it. The wait allows 30 seconds.
    const QRegularExpression prompt(QStringLiteral("^%1@[^ :]+:~\\$$").arg(QRegularExpression::escape(user)));
    return waitUntil(
        [view, prompt] {
            const QStringList lines = screenLines(view);
            return std::any_of(lines.begin(), lines.end(),
                               [&prompt](const QString& line) { return prompt.match(line).hasMatch(); });
        },
        30000);
}

// Runs a command in the remote shell and waits for its output line.
bool runRemote(QTermWidget* view, const QString& command, const QString& output)
{
    // Callers write the expected output so that it differs from the typed command. For example,
    // echo of $((6*7)) shows 42 only once the shell has run it, so the echoed command line on
    // screen cannot satisfy the wait.
    type(view, command);
    pressReturn(view);
    return waitForLine(view, output, 30000);
}

} // namespace

class TestTerminalSsh : public QObject
{
    Q_OBJECT

private slots:
    // The askpass test runs twice: once for a server that logs in with a saved password, and once
    // for one whose key has a saved pass phrase.
    void aSavedSecretLogsInThroughAskpass_data()
    {
        QTest::addColumn<bool>("key");
        QTest::newRow("password from the keyring") << false;
        QTest::newRow("key pass phrase from the keyring") << true;
    }

    void aSavedSecretLogsInThroughAskpass()
    {
        QFETCH(bool, key);
        const Server server = key ? TestHosts::keyServer(true) : TestHosts::passwordServer(true);
        const QString user = key ? TestHosts::keyUser() : TestHosts::passwordUser();
        trust(server);
        auto session = std::make_shared<TerminalSession>(server);
        QCOMPARE(session->title(), QStringLiteral("SSH · ") + server.name);
        // Before start, the launch environment must name the server's id under PELVAR_CREDENTIAL.
        // Right after start() the status is already the running one.
        QCOMPARE(session->launch().environment.value(QStringLiteral("PELVAR_CREDENTIAL")), server.idString());
        session->start();
        QCOMPARE(session->status(), QStringLiteral("会话运行中"));
        QTermWidget* view = session->view();
        QVERIFY2(waitForShell(view, user), qPrintable(screenText(view)));
        // Nothing was asked in the terminal.
        QVERIFY(!screenText(view).contains(QStringLiteral("password:")));
        QVERIFY(!screenText(view).contains(QStringLiteral("passphrase")));
        QVERIFY2(runRemote(view, QStringLiteral("echo \"remote-$((6*7))-$(whoami)\""),
                           QStringLiteral("remote-42-") + user),
                 qPrintable(screenText(view)));
        // The remote side got the terminal type of the launch.
        QVERIFY2(
            runRemote(view, QStringLiteral("echo \"term=$TERM\""), QStringLiteral("term=xterm-256color")),
            qPrintable(screenText(view)));

        // The child's pid is read before stop(), so the test can afterwards poll until that
        // process is gone. The closed status must show at once after stop().
        const qint64 pid = session->childProcessId();
        session->stop();
        QCOMPARE(session->status(), QStringLiteral("会话已关闭"));
        QVERIFY(waitUntil([&] { return !processExists(pid); }));
    }

    void withoutASavedSecretSshAsksInTheTerminal()
    {
        // passwordServer(false) gives a server with no saved secret, which the next check
        // confirms.
        const Server server = TestHosts::passwordServer(false);
        trust(server);
        QVERIFY(!Secrets::read(server.idString()));
        auto session = std::make_shared<TerminalSession>(server);
        // With SSH_ASKPASS_REQUIRE set to never in the launch, ssh asks in the terminal instead of
        // running an askpass program.
        QCOMPARE(session->launch().environment.value(QStringLiteral("SSH_ASKPASS_REQUIRE")),
                 QStringLiteral("never"));
        // A secret saved after the session was made does not change how it logs in.
        Secrets::save(TestHosts::password(), server.idString());
        session->start();
        QTermWidget* view = session->view();
        // ssh's own password prompt, built from the test user and host, e.g. 'user@host's
        // password:'.
        const QString prompt = TestHosts::passwordUser() + QStringLiteral("@") + TestHosts::host() +
                               QStringLiteral("'s password:");
        QVERIFY2(waitForScreen(view, prompt, 30000), qPrintable(screenText(view)));

        // What is typed into the terminal answers ssh.
        type(view, TestHosts::password());
        pressReturn(view);
        QVERIFY2(waitForShell(view, TestHosts::passwordUser()), qPrintable(screenText(view)));
        QVERIFY2(runRemote(view, QStringLiteral("echo typed-$((1+2))"), QStringLiteral("typed-3")),
                 qPrintable(screenText(view)));
        // Leaving the remote shell ends ssh with the shell's status.
        type(view, QStringLiteral("exit 5"));
        pressReturn(view);
        // The final status carries the remote shell's exit code, here 5.
        QVERIFY(waitUntil([&] { return !session->running(); }, 30000));
        QCOMPARE(session->status(), QStringLiteral("会话已结束 · 5"));
    }

    void theEndOfALoginIsNamed_data()
    {
        QTest::addColumn<QString>("remoteCommand");
        QTest::addColumn<int>("signalToSsh");
        QTest::addColumn<QString>("status");
        // A row gives either a command typed into the remote shell (signal 0) or a signal sent to
        // the local ssh process (empty command). The status column is the expected text once the
        // session ends.
        QTest::newRow("the remote shell exits")
            << QStringLiteral("exit 3") << 0 << QStringLiteral("会话已结束 · 3");
        // ssh itself ends normally and reports the remote end as its own status.
        QTest::newRow("the remote shell is killed by a signal")
            << QStringLiteral("kill -9 $$") << 0 << QStringLiteral("会话已结束 · 255");
        QTest::newRow("ssh is killed by a signal")
            << QString() << int(SIGKILL) << QStringLiteral("会话已结束 · 信号 9");
        // ssh catches SIGTERM and ends with its own status.
        QTest::newRow("ssh is told to terminate")
            << QString() << int(SIGTERM) << QStringLiteral("会话已结束 · 255");
    }

    void theEndOfALoginIsNamed()
    {
        QFETCH(QString, remoteCommand);
        QFETCH(int, signalToSsh);
        QFETCH(QString, status);
        const Server server = TestHosts::passwordServer(true);
        trust(server);
        auto session = std::make_shared<TerminalSession>(server);
        session->start();
        QTermWidget* view = session->view();
        QVERIFY2(waitForShell(view, TestHosts::passwordUser()), qPrintable(screenText(view)));
        // A non-zero signal goes straight to ssh's pid through kill(). Otherwise the command is
        // typed at the remote prompt.
        if (signalToSsh != 0) {
            ::kill(pid_t(session->childProcessId()), signalToSsh);
        } else {
            type(view, remoteCommand);
            pressReturn(view);
        }
        QVERIFY(waitUntil([&] { return !session->running(); }, 30000));
        QCOMPARE(session->status(), status);
    }

    void aRefusedLoginEndsWithSshsStatusAndMessage()
    {
        // A host key that was never approved: ssh refuses, says why on the screen and ends with 255.
        const Server server = TestHosts::passwordServer(true);
        // trust() is not called here, so ssh has never seen this host key approved.
        auto session = std::make_shared<TerminalSession>(server);
        session->start();
        QCOMPARE(session->status(), QStringLiteral("会话运行中"));
        QVERIFY(waitUntil([&] { return !session->running(); }, 30000));
        QCOMPARE(session->status(), QStringLiteral("会话已结束 · 255"));
        QVERIFY2(screenText(session->view()).contains(QStringLiteral("Host key verification failed.")),
                 qPrintable(screenText(session->view())));
    }

    void theTitleNamesTheServer()
    {
        Server server;
        server.host = QStringLiteral("10.0.0.5");
        server.username = QStringLiteral("deploy");
        // Without a name the title falls back to the host. Once a name is set, the name is used
        // instead.
        QCOMPARE(TerminalSession(server).title(), QStringLiteral("SSH · 10.0.0.5"));
        server.name = QStringLiteral("生产");
        QCOMPARE(TerminalSession(server).title(), QStringLiteral("SSH · 生产"));
    }

    void anInvalidServerMakesNoSession()
    {
        Server server;
        server.host = QString();
        // An empty host makes the constructor throw AppError, so no session object comes into
        // being.
        QVERIFY_EXCEPTION_THROWN(TerminalSession session(server), AppError);
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, TestTerminalSsh)

#include "tst_terminal_ssh.moc"
