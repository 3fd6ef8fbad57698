/*
 * Checks how TerminalLaunch builds the program, arguments, working directory and environment for a
 * local login shell and for an ssh login. Each launch is compared with values worked out here from
 * the process environment and the password database. ScopedVariable changes the application's own
 * environment for the span of one test and puts it back on scope exit, so every test sees exactly
 * the inherited variables it sets up and leaves none behind. The askpass tests delete the script
 * under Paths::support() first, so whether the file exists afterwards shows whether the launch
 * wrote it.
 */
#include "AppError.h"
#include "MetaTypes.h"
#include "Paths.h"
#include "SSHService.h"
#include "TerminalLaunch.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// Registers std::optional<QByteArray> as a metatype so it can serve as a QTest data column in
// thePathOfTheLocalShell_data.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Sets (or, with nothing, removes) one variable of the application for the test's span.
class ScopedVariable
{
public:
    // Saves the old value only when the variable is set, including set to an empty value; a
    // variable that was unset is saved as an empty optional, so the destructor removes it again
    // instead of leaving it set to nothing.
    ScopedVariable(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        apply(value);
    }
    // Restores whatever the constructor saved: a variable that was absent before is removed, one
    // that was set, even empty, gets its old bytes back.
    ~ScopedVariable() { apply(m_saved); }
    // Copying is deleted because two copies would each restore the saved value, the second one
    // undoing whatever ran in between.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // A present value, even an empty QByteArray, is set with qputenv; only an absent optional
    // removes the variable. The "empty: kept empty" row depends on that difference.
    void apply(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(m_name, *value);
        } else {
            qunsetenv(m_name);
        }
    }

    // Only the pointer is kept, so the name must outlive the object; every test passes a string
    // literal.
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// A server with a non-default port and an initial path, so the tests can see that the port and
// login name reach ssh and that the initial path does not.
Server sampleServer()
{
    Server server;
    server.name = QStringLiteral("部署机");
    server.host = QStringLiteral("10.0.0.5");
    server.port = 2222;
    server.username = QStringLiteral("deploy");
    server.initialPath = QStringLiteral("/srv/app");
    return server;
}

// Copies the whole process environment into the launch's map type. Tests start from this copy and
// apply only the changes they expect, so a launch that adds, drops or alters any other variable
// fails the comparison.
TerminalLaunch::Environment applicationEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    TerminalLaunch::Environment environment;
    for (const QString& name : system.keys()) {
        environment.insert(name, system.value(name));
    }
    return environment;
}

// Where an ssh launch with a saved secret is expected to write its askpass script.
QString askpassScript()
{
    return Paths::support() + QStringLiteral("/askpass.sh");
}

} // namespace

class TestTerminalLaunch : public QObject
{
    Q_OBJECT

private slots:
    // TERM is set to another value and COLORTERM removed beforehand, so the expected values can
    // only come from the launches themselves, local and ssh alike.
    void bothLaunchesSetTheTerminalType()
    {
        const ScopedVariable term("TERM", QByteArray("vt100"));
        const ScopedVariable colorTerm("COLORTERM", std::nullopt);
        for (const TerminalLaunch& launch :
             {TerminalLaunch::localShell(), TerminalLaunch::ssh(sampleServer(), false)}) {
            QCOMPARE(launch.environment.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
            QCOMPARE(launch.environment.value(QStringLiteral("COLORTERM")), QStringLiteral("truecolor"));
        }
    }

    // The marker variable checks that unrelated inherited variables pass through untouched. The
    // expected shell falls back to /bin/sh when the password entry, its shell field or the field's
    // first character is missing.
    void theLocalShellIsTheLoginShell()
    {
        const ScopedVariable marker("PELVAR_LAUNCH_MARKER", QByteArray("kept as it is"));
        const TerminalLaunch launch = TerminalLaunch::localShell();
        const passwd* entry = getpwuid(getuid());
        const QString shell = entry && entry->pw_shell && *entry->pw_shell
                                  ? QString::fromLocal8Bit(entry->pw_shell)
                                  : QStringLiteral("/bin/sh");
        QCOMPARE(launch.executable, shell);
        QCOMPARE(launch.arguments, QStringList({QStringLiteral("-l")}));
        QCOMPARE(launch.directory, QDir::homePath());
        TerminalLaunch::Environment expected = applicationEnvironment();
        expected.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        expected.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
        QCOMPARE(launch.environment, expected);
    }

    // Three states of an inherited PATH: unset, set but empty, and set. Only an unset PATH gives
    // the local shell the default list, and then the ssh launch carries no PATH at all; in the
    // other two cases both launches keep the inherited value as it is.
    void thePathOfTheLocalShell_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("inherited");
        QTest::addColumn<QString>("local");
        QTest::addColumn<std::optional<QString>>("ssh");
        QTest::newRow("none: the default list, none for ssh")
            << std::optional<QByteArray>()
            << QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin")
            << std::optional<QString>();
        QTest::newRow("empty: kept empty")
            << std::optional<QByteArray>(QByteArray()) << QString() << std::optional<QString>(QString());
        QTest::newRow("inherited: unchanged")
            << std::optional<QByteArray>(QByteArray("/opt/x:/usr/bin")) << QStringLiteral("/opt/x:/usr/bin")
            << std::optional<QString>(QStringLiteral("/opt/x:/usr/bin"));
    }

    void thePathOfTheLocalShell()
    {
        QFETCH(std::optional<QByteArray>, inherited);
        QFETCH(QString, local);
        QFETCH(std::optional<QString>, ssh);
        const ScopedVariable path("PATH", inherited);
        const TerminalLaunch shell = TerminalLaunch::localShell();
        QVERIFY(shell.environment.contains(QStringLiteral("PATH")));
        QCOMPARE(shell.environment.value(QStringLiteral("PATH")), local);
        const TerminalLaunch login = TerminalLaunch::ssh(sampleServer(), false);
        // Whether the ssh launch has PATH at all must match whether the row gives an expected
        // value, so an absent PATH and an empty one are told apart.
        QCOMPARE(login.environment.contains(QStringLiteral("PATH")), ssh.has_value());
        if (ssh) {
            QCOMPARE(login.environment.value(QStringLiteral("PATH")), *ssh);
        }
    }

    // Expected arguments are SSHService's own options, then -tt to force a remote terminal, then
    // port, login name and host from sampleServer, in that order.
    void theSshLoginArguments()
    {
        const Server server = sampleServer();
        const TerminalLaunch launch = TerminalLaunch::ssh(server, false);
        QCOMPARE(launch.executable, QStringLiteral("/usr/bin/ssh"));
        QStringList expected = SSHService(server).options();
        expected << QStringLiteral("-tt") << QStringLiteral("-p") << QStringLiteral("2222")
                 << QStringLiteral("-l") << QStringLiteral("deploy") << QStringLiteral("10.0.0.5");
        QCOMPARE(launch.arguments, expected);
        QCOMPARE(launch.directory, QDir::homePath());
        // The starting directory plays no part: the login starts in the remote login folder.
        QVERIFY(!launch.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("/srv/app")));
    }

    // Without a saved secret, the launch turns SSH_ASKPASS_REQUIRE from force to never and removes
    // PELVAR_CREDENTIAL, so ssh asks inside the terminal; SSH_ASKPASS and DISPLAY stay as
    // inherited and no askpass script is written.
    void withoutASavedSecretSshAsksInTheTerminal()
    {
        const ScopedVariable require("SSH_ASKPASS_REQUIRE", QByteArray("force"));
        const ScopedVariable credential("PELVAR_CREDENTIAL",
                                        QByteArray("11111111-1111-1111-1111-111111111111"));
        const ScopedVariable askpass("SSH_ASKPASS", QByteArray("/inherited/askpass"));
        const ScopedVariable display("DISPLAY", QByteArray(":9"));
        QFile::remove(askpassScript());
        const TerminalLaunch launch = TerminalLaunch::ssh(sampleServer(), false);
        TerminalLaunch::Environment expected = applicationEnvironment();
        expected.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        expected.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
        expected.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("never"));
        expected.remove(QStringLiteral("PELVAR_CREDENTIAL"));
        QCOMPARE(launch.environment, expected);
        QCOMPARE(launch.environment.value(QStringLiteral("SSH_ASKPASS")),
                 QStringLiteral("/inherited/askpass"));
        QVERIFY(!QFile::exists(askpassScript()));
    }

    // With a saved secret, the variables of SSHService::environment() are laid over the inherited
    // ones: SSH_ASKPASS_REQUIRE goes from never to force, SSH_ASKPASS points at the script,
    // PELVAR_CREDENTIAL becomes the server's id, and the script file now exists.
    void withASavedSecretSshAsksTheAskpassScript()
    {
        const ScopedVariable require("SSH_ASKPASS_REQUIRE", QByteArray("never"));
        const ScopedVariable credential("PELVAR_CREDENTIAL",
                                        QByteArray("11111111-1111-1111-1111-111111111111"));
        const Server server = sampleServer();
        QFile::remove(askpassScript());
        const TerminalLaunch launch = TerminalLaunch::ssh(server, true);
        TerminalLaunch::Environment expected = applicationEnvironment();
        expected.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        expected.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
        const QMap<QString, QString> askpass = SSHService(server).environment();
        for (auto it = askpass.cbegin(); it != askpass.cend(); ++it) {
            expected.insert(it.key(), it.value());
        }
        QCOMPARE(launch.environment, expected);
        QCOMPARE(launch.environment.value(QStringLiteral("PELVAR_CREDENTIAL")), server.idString());
        QCOMPARE(launch.environment.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
        QCOMPARE(launch.environment.value(QStringLiteral("SSH_ASKPASS")), askpassScript());
        QVERIFY(QFile::exists(askpassScript()));
    }

    // A host starting with a dash would be taken by ssh as an option; ssh() must throw AppError,
    // and must do so before it writes the askpass script.
    void anInvalidServerMakesNoLaunch()
    {
        Server server = sampleServer();
        server.host = QStringLiteral("-oProxyCommand=x");
        QFile::remove(askpassScript());
        QVERIFY_EXCEPTION_THROWN(TerminalLaunch::ssh(server, true), AppError);
        QVERIFY(!QFile::exists(askpassScript()));
    }
};

PELVAR_TEST_MAIN(TestTerminalLaunch)

#include "tst_terminal_launch.moc"
