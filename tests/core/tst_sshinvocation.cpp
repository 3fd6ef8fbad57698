/*
 * Pins how SSHService drives ssh. Each way of logging in gets an exact option list, secrets reach
 * ssh only through an askpass script and environment, and the remote side gets one fixed command
 * while the script itself travels on standard input. Live runs against the loopback sshd check
 * logins with and without stored secrets, and that scripts arrive byte for byte. They also check
 * how exit codes and error text turn into results, that a script cut short runs nothing, that an
 * invalid server starts nothing, and that cancellation ends a long command.
 */
#include "AppError.h"
#include "CancellationError.h"
#include "Command.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "RemoteScripts.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

// The common option list, the askpass script and the remote-command form against the loopback sshd.
class SshInvocationTest : public QObject
{
    Q_OBJECT

private:
    // Options every invocation shares: no user configuration, strict checking against this
    // server's own known-hosts file only, one password prompt, and no agent or forwarding; the
    // file path is quoted because the test folder's path holds a space.
    static QStringList common(const SSHService& service)
    {
        return {QStringLiteral("-F"), QStringLiteral("/dev/null"),
                QStringLiteral("-o"), QStringLiteral("ConnectTimeout=12"),
                QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"),
                QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=2"),
                QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=\"%1\"").arg(service.knownHosts()),
                QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=1"),
                QStringLiteral("-o"), QStringLiteral("BatchMode=no"),
                QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
                QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes")};
    }

private Q_SLOTS:
    void options_data()
    {
        QTest::addColumn<int>("auth");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QStringList>("tail");
        const QString password = QStringLiteral("PreferredAuthentications=password,keyboard-interactive");
        const QString publicKey = QStringLiteral("PreferredAuthentications=publickey");
        const QString o = QStringLiteral("-o");
        // A password login ignores keyPath completely and turns public-key authentication off.
        QTest::newRow("password") << int(Server::Auth::password) << QStringLiteral("~/ignored")
                                  << QStringList{o, password, o, QStringLiteral("PubkeyAuthentication=no")};
        // An empty key path adds no -i, so ssh falls back to its default identities.
        QTest::newRow("key, default identities")
            << int(Server::Auth::key) << QString() << QStringList{o, publicKey};
        // A leading "~/" is expanded to the home folder; with an explicit key, IdentitiesOnly
        // keeps ssh from offering any other key.
        QTest::newRow("key, tilde path") << int(Server::Auth::key) << QStringLiteral("~/.ssh/my key")
                                         << QStringList{o,
                                                        publicKey,
                                                        QStringLiteral("-i"),
                                                        QDir::homePath() + QStringLiteral("/.ssh/my key"),
                                                        o,
                                                        QStringLiteral("IdentitiesOnly=yes")};
        // The leading space and the tilde inside the path show that only a path starting with "~/"
        // is rewritten; anything else is passed on as given.
        QTest::newRow("key, other path untouched") << int(Server::Auth::key) << QStringLiteral(" /keys/~id")
                                                   << QStringList{o,
                                                                  publicKey,
                                                                  QStringLiteral("-i"),
                                                                  QStringLiteral(" /keys/~id"),
                                                                  o,
                                                                  QStringLiteral("IdentitiesOnly=yes")};
    }

    void options()
    {
        QFETCH(int, auth);
        QFETCH(QString, keyPath);
        QFETCH(QStringList, tail);
        Server server;
        server.auth = Server::Auth(auth);
        server.keyPath = keyPath;
        const SSHService service(server);
        QVERIFY(service.knownHosts().contains(QLatin1Char(' '))); // the test application folder has one
        // The known-hosts file is per server: the support folder, then "known_hosts_", then the
        // server's id.
        QCOMPARE(service.knownHosts(),
                 Paths::support() + QStringLiteral("/known_hosts_") + server.idString());
        QCOMPARE(service.options(), common(service) + tail);
    }

    void askpassScript()
    {
        const Server server;
        // The program path holds an apostrophe and a space, so the script must single-quote it and
        // write the apostrophe as '\'' between two quoted runs.
        const SSHService service(server, QStringLiteral("/opt/it's here/pelvar"));
        const QMap<QString, QString> environment = service.environment();
        const QString script = Paths::support() + QStringLiteral("/askpass.sh");
        // SSH_ASKPASS_REQUIRE=force makes ssh use the askpass program even with a terminal; the
        // credential variable carries the server id, not the secret.
        QCOMPARE(environment.value(QStringLiteral("SSH_ASKPASS")), script);
        QCOMPARE(environment.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
        QVERIFY(environment.value(QStringLiteral("DISPLAY")).endsWith(QLatin1String(":0")));
        QCOMPARE(environment.value(QStringLiteral("PELVAR_CREDENTIAL")), server.idString());
        // Exactly these four variables are set, with nothing more.
        QCOMPARE(environment.size(), 4);
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(script)),
                 QByteArray("#!/bin/sh\nexec '/opt/it'\\''s here/pelvar' --askpass \"$@\"\n"));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(script).constData(), &info), 0);
        // Only the owner may read, write and run the script.
        QCOMPARE(info.st_mode & 07777, 0700u);
        // The default program is the running executable, which answers --askpass first.
        SSHService(server).environment();
        // Calling environment() rewrote the script as a side effect, so it now names this test
        // binary, quoted the way Paths::shell quotes it.
        QVERIFY(RemoteFixture::readFile(QFile::encodeName(script))
                    .contains(Paths::shell(QCoreApplication::applicationFilePath()).toUtf8()));
    }

    // Password and pass phrase reach ssh only through askpass and the keyring.
    void logins_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("withSecret");
        QTest::addColumn<QString>("failure");
        QTest::newRow("password from the keyring") << false << true << QString();
        QTest::newRow("key pass phrase from the keyring") << true << true << QString();
        QTest::newRow("password missing") << false << false << QStringLiteral("Permission denied");
        QTest::newRow("pass phrase missing") << true << false << QStringLiteral("Permission denied");
    }

    void logins()
    {
        QFETCH(bool, key);
        QFETCH(bool, withSecret);
        QFETCH(QString, failure);
        // The flag decides whether a secret is stored for the account; without one, the single
        // prompt gets no answer and ssh reports Permission denied.
        const Server server = key ? TestHosts::keyServer(withSecret) : TestHosts::passwordServer(withSecret);
        const SSHService service = RemoteFixture::trusted(server);
        if (failure.isEmpty()) {
            QCOMPARE(TestTasks::wait(service.execute(QStringLiteral("id -un"))),
                     server.username.toUtf8() + '\n');
        } else {
            const QString message = TestTasks::failureOf(service.execute(QStringLiteral("id -un")));
            QVERIFY2(message.contains(failure), qPrintable(message));
        }
    }

    void scriptArrivesUnchanged()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        // Quotes, backquotes, $, backslashes, a glob, operators, CJK text, a tab and a second
        // line: any shell processing on the way would change some of these bytes.
        const QByteArray payload = "it's \"$HOME\" `id` \\n \\\\ $(true) * ; | 文字\n  second line\ttab";
        // The quoted 'END' delimiter stops the remote shell from expanding the payload, and the
        // here-document ends it with a line feed, hence payload + '\n'.
        const QString script =
            QStringLiteral("cat <<'END'\n") + QString::fromUtf8(payload) + QStringLiteral("\nEND");
        QCOMPARE(TestTasks::wait(service.execute(script)), payload + '\n');
    }

    void results_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("failure");
        // Text on standard error is dropped when the script exits 0.
        QTest::newRow("error text ignored on success")
            << QStringLiteral("printf out; echo noise >&2") << QByteArray("out") << QString();
        // On failure the error text becomes the message, trimmed: "\n  Bad thing.\n\n" gives "Bad
        // thing.".
        QTest::newRow("the script's reason, trimmed")
            << QStringLiteral("printf '\\n  Bad thing.\\n\\n' >&2; exit 3") << QByteArray()
            << QStringLiteral("Bad thing.");
        // A non-zero exit with no error text falls back to the fixed generic failure message.
        QTest::newRow("silent failure")
            << QStringLiteral("exit 4") << QByteArray() << QStringLiteral("连接中断、超时或命令执行失败。");
        // The script travels on ssh's standard input: none of it is a command's input.
        QTest::newRow("a command that reads its input reads nothing")
            << QStringLiteral("cat\nprintf after") << QByteArray("after") << QString();
    }

    void results()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, output);
        QFETCH(QString, failure);
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        if (failure.isEmpty()) {
            QCOMPARE(TestTasks::wait(service.execute(script)), output);
        } else {
            QCOMPARE(TestTasks::failureOf(service.execute(script)), failure);
        }
    }

    // The login shell is handed one fixed command, whatever the script holds; the script follows on
    // ssh's standard input.
    void loginShellSeesAFixedCommand()
    {
        QTemporaryDir local;
        // The fake ssh prints its last argument and then copies its standard input, which shows
        // both parts of what ssh would be handed.
        const QString fake = local.filePath(QStringLiteral("ssh"));
        RemoteFixture::writeFile(QFile::encodeName(fake),
                                 "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s\\n' \"$last\"\ncat\n",
                                 QStringLiteral("root"), 0755);
        // Command runs the fake in place of /usr/bin/ssh until the override is set back to empty.
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), fake);
        const SSHService service(TestHosts::passwordServer(false));
        const QString script = QStringLiteral("cd -- '/srv/it'\\''s (x)' && printf \"$HOME\"");
        const QByteArray seen = TestTasks::wait(service.execute(script));
        Command::setProgramOverride(QStringLiteral("/usr/bin/ssh"), QString());
        // The remote command is "/bin/sh -s" whatever the script, and the script arrives wrapped
        // as "{ exec </dev/null\n", the script, then "\n}\n".
        QCOMPARE(seen, "/bin/sh -s\n{ exec </dev/null\n" + script.toUtf8() + "\n}\n");
    }

    // The shell reads the script whole before it runs any of it: a script cut off on its way (a lost
    // connection) runs nothing, whatever the /bin/sh.
    void aScriptCutOffRunsNothing_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("dash") << QStringLiteral("/bin/dash");
        QTest::newRow("bash") << QStringLiteral("/bin/bash");
    }

    void aScriptCutOffRunsNothing()
    {
        QFETCH(QString, shell);
        QTemporaryDir local;
        const QString ran = local.filePath(QStringLiteral("ran"));
        const QString script =
            QStringLiteral("printf one >> %1\nf() {\n  printf two >> %1\n}\nf <<EOF\nx\nEOF\n"
                           "printf three >> %1")
                .arg(Paths::shell(ran));
        // standardInput wraps the script in a brace group, so everything up to the closing '}' is
        // one command that the shell must read whole before running any of it.
        const QByteArray input = RemoteScripts::standardInput(script);
        // whole counts the bytes through the last '}'; any shorter prefix leaves the group
        // unclosed.
        const int whole = input.lastIndexOf('}') + 1;
        // Every prefix length is tried, from none to the full input; the three writes, one inside
        // a function fed by a here-document, would leave "one" or "onetwo" behind if a part ran.
        for (int cut = 0; cut <= input.size(); ++cut) {
            QFile::remove(ran);
            QProcess sh;
            sh.start(shell, {QStringLiteral("-s")});
            sh.write(input.left(cut));
            sh.closeWriteChannel();
            QVERIFY(sh.waitForFinished(10000));
            const QByteArray done =
                QFileInfo::exists(ran) ? RemoteFixture::readFile(QFile::encodeName(ran)) : "";
            // Only a cut at or after the closing brace runs the script, and then all of it.
            QVERIFY2(done == (cut < whole ? "" : "onetwothree"),
                     qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(QString::fromUtf8(done))));
        }
    }

    void invalidServerStartsNothing()
    {
        Server server = TestHosts::passwordServer(false);
        server.host.clear();
        // The askpass script is removed first, so its absence afterwards proves the invalid server
        // was refused before the environment was prepared.
        QFile::remove(Paths::support() + QStringLiteral("/askpass.sh"));
        QCOMPARE(TestTasks::failureOf(SSHService(server).execute(QStringLiteral("true"))),
                 QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。"));
        QVERIFY(!QFileInfo::exists(Paths::support() + QStringLiteral("/askpass.sh")));
    }

    void cancellationWins()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const CancellationPtr cancellation = Cancellation::create();
        // The cancel fires at 1.5 s, long before the 30 s sleep ends; a run to the end would fail
        // with "late" instead, so only a CancellationError counts.
        QTimer::singleShot(1500, [cancellation] { cancellation->cancel(); });
        QElapsedTimer clock;
        clock.start();
        bool cancelled = false;
        try {
            TestTasks::wait(service.execute(QStringLiteral("sleep 30; echo late >&2; exit 1"), cancellation));
        } catch (const CancellationError&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // 15 s bounds how long ending the remote command may take after the cancel.
        QVERIFY(clock.elapsed() < 15000);
    }

    void temporaryValueMayGo()
    {
        // Only the server is kept; the known-hosts file is keyed by its id, so the trust made here
        // serves the new service too.
        const Server server = RemoteFixture::trusted(TestHosts::passwordServer()).server;
        // The service is a temporary that is destroyed at the end of this statement, so the task
        // must not depend on it staying alive.
        auto task = SSHService(server).execute(QStringLiteral("printf kept"));
        QCOMPARE(TestTasks::wait(std::move(task)), QByteArray("kept"));
    }
};

PELVAR_TEST_MAIN(SshInvocationTest)
#include "tst_sshinvocation.moc"
