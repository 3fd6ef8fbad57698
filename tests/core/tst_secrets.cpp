/*
 * Tests saving passwords in the desktop secret service and the askpass mode of the built program,
 * against a live keyring and the secret-tool command. Each case uses a fresh uuid as its account
 * so items never collide, and deletes its item at the end by saving an empty secret. Results are
 * cross-checked with secret-tool, so items written and read by the program match those of any
 * client keyed by service and account. The askpass cases run the program with a credential
 * environment variable. The last case drives a real ssh password login through it.
 */
#include "AppError.h"
#include "Paths.h"
#include "ProcessEntry.h"
#include "Secrets.h"
#include "Server.h"
#include "TestHosts.h"
#include "TestMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString freshId()
{
    // Formatted with Server::uuidText, so the account looks like a server id.
    return Server::uuidText(QUuid::createUuid());
}

// Both output streams are kept apart so askpass cases can require that nothing is written to
// standard error.
struct Finished
{
    QByteArray output;
    QByteArray error;
    int status = -1;
};

Finished runProcess(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Standard input is closed after writing, so a child that reads it, such as secret-tool store,
    // sees the end of its input.
    process.write(input);
    process.closeWriteChannel();
    // After thirty seconds the child is killed and reaped, so the QProcess is not destroyed while
    // its process still runs.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.readAllStandardOutput(), process.readAllStandardError(), process.exitCode()};
}

Finished secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    return runProcess(QStringLiteral("secret-tool"), arguments, QProcessEnvironment::systemEnvironment(),
                      input);
}

// Counts items by counting "label = " lines in secret-tool search --all output: one at the very
// start plus one after each line feed. Both streams are joined so the count does not depend on
// which stream carries the lines.
int itemCount(const QString& id)
{
    const Finished found =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                    Secrets::service(), QStringLiteral("account"), id});
    return (found.output + found.error).count("\nlabel = ") +
           ((found.output + found.error).startsWith("label = ") ? 1 : 0);
}

Finished askpass(const QStringList& arguments, const std::optional<QString>& credential)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is removed first and set only when a value is given, so a value inherited from
    // the test environment cannot reach the unset case.
    environment.remove(QStringLiteral("PELVAR_CREDENTIAL"));
    if (credential) {
        environment.insert(QStringLiteral("PELVAR_CREDENTIAL"), *credential);
    }
    return runProcess(QStringLiteral(PELVAR_APP_EXECUTABLE), arguments, environment);
}

} // namespace

class SecretsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

private Q_SLOTS:
    void saveReadUpdateDelete()
    {
        const QString id = freshId();
        QVERIFY(!Secrets::read(id));
        // Saving an empty secret deletes the item; deleting one that does not exist must not
        // throw.
        Secrets::save(QString(), id); // deleting nothing is no failure
        Secrets::save(QStringLiteral("first 密码"), id);
        QCOMPARE(Secrets::read(id), std::optional<QString>(QStringLiteral("first 密码")));
        // A second save replaces the value in place; the item count below confirms there is still
        // only one.
        Secrets::save(QStringLiteral("second"), id);
        QCOMPARE(Secrets::read(id), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(itemCount(id), 1);
        Secrets::save(QString(), id);
        QVERIFY(!Secrets::read(id));
        QCOMPARE(itemCount(id), 0);
    }

    // The program's item must be found by secret-tool using only the service and account
    // attributes. An item that secret-tool stored under its own label must in turn be read and
    // updated by the program.
    void itemsAreFoundByServiceAndAccountAlone()
    {
        const QString ours = freshId();
        Secrets::save(QStringLiteral("from the program"), ours);
        const Finished lookup = secretTool({QStringLiteral("lookup"), QStringLiteral("service"),
                                            Secrets::service(), QStringLiteral("account"), ours});
        QCOMPARE(lookup.output, QByteArray("from the program"));

        const QString theirs = freshId();
        const Finished stored =
            secretTool({QStringLiteral("store"), QStringLiteral("--label=outside"), QStringLiteral("service"),
                        Secrets::service(), QStringLiteral("account"), theirs},
                       "from secret-tool");
        QCOMPARE(stored.status, 0);
        QCOMPARE(Secrets::read(theirs), std::optional<QString>(QStringLiteral("from secret-tool")));
        Secrets::save(QStringLiteral("updated"), theirs); // updates that item instead of adding a second one
        QCOMPARE(itemCount(theirs), 1);
        QCOMPARE(Secrets::read(theirs), std::optional<QString>(QStringLiteral("updated")));
        Secrets::save(QString(), ours);
        Secrets::save(QString(), theirs);
    }

    void bytesThatAreNotUtf8ReadAsNothing()
    {
        const QString id = freshId();
        // Stores bytes that are not valid UTF-8, bypassing the program.
        const Finished stored =
            secretTool({QStringLiteral("store"), QStringLiteral("--label=binary"), QStringLiteral("service"),
                        Secrets::service(), QStringLiteral("account"), id},
                       QByteArray("pass\xff\xfe", 6));
        QCOMPARE(stored.status, 0);
        // Such a value reads as no secret, and askpass then exits with status 1 without printing
        // anything.
        QVERIFY(!Secrets::read(id));
        const Finished answer = askpass({QStringLiteral("--askpass")}, id);
        QCOMPARE(answer.status, 1);
        QCOMPARE(answer.output, QByteArray());
        Secrets::save(QString(), id);
    }

    void askpassRequested_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("requested");
        // Each row lists a whole argv. An exact "--askpass" counts in any position, even argv[0];
        // a value suffix or another letter case does not.
        QTest::newRow("alone") << QStringList{QStringLiteral("prog"), QStringLiteral("--askpass")} << true;
        QTest::newRow("before the prompt")
            << QStringList{QStringLiteral("prog"), QStringLiteral("--askpass"), QStringLiteral("Password:")}
            << true;
        QTest::newRow("later") << QStringList{QStringLiteral("prog"), QStringLiteral("x"),
                                              QStringLiteral("--askpass")}
                               << true;
        QTest::newRow("as the program") << QStringList{QStringLiteral("--askpass")} << true;
        QTest::newRow("prefix only") << QStringList{QStringLiteral("prog"), QStringLiteral("--askpass=1")}
                                     << false;
        QTest::newRow("other case") << QStringList{QStringLiteral("prog"), QStringLiteral("--ASKPASS")}
                                    << false;
        QTest::newRow("none") << QStringList{QStringLiteral("prog")} << false;
    }

    void askpassRequested()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, requested);
        std::vector<QByteArray> storage;
        std::vector<char*> argv;
        // All UTF-8 buffers are stored before any pointer is taken, so no pointer refers to an
        // element that a later push_back could relocate.
        for (const QString& argument : arguments) {
            storage.push_back(argument.toUtf8());
        }
        for (QByteArray& bytes : storage) {
            argv.push_back(bytes.data());
        }
        QCOMPARE(ProcessEntry::askpassRequested(static_cast<int>(argv.size()), argv.data()), requested);
    }

    void askpassAnswers_data()
    {
        // An empty secret means none is saved, because saving empty deletes.
        QTest::addColumn<QString>("secret"); // empty: none saved
        // Rows 0 and 2 must fail just like a missing secret.
        QTest::addColumn<int>("credential"); // 0: unset, 1: the id, 2: empty value
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::newRow("no variable") << QStringLiteral("s") << 0 << QByteArray() << 1;
        QTest::newRow("no secret") << QString() << 1 << QByteArray() << 1;
        QTest::newRow("empty variable") << QStringLiteral("s") << 2 << QByteArray() << 1;
        // On success askpass prints the secret plus one line feed and exits 0. A line feed inside
        // the secret is passed through as is.
        QTest::newRow("secret") << QStringLiteral("p@ss word 密") << 1 << QByteArray("p@ss word 密\n") << 0;
        QTest::newRow("secret with a line feed") << QStringLiteral("a\nb") << 1 << QByteArray("a\nb\n") << 0;
    }

    void askpassAnswers()
    {
        QFETCH(QString, secret);
        QFETCH(int, credential);
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        const QString id = freshId();
        Secrets::save(secret, id);
        // Code 0 leaves the variable unset, 1 sets it to the fresh id, and 2 sets it to an empty
        // string.
        const std::optional<QString> value =
            credential == 0 ? std::nullopt : std::optional<QString>(credential == 1 ? id : QString());
        const Finished answer =
            askpass({QStringLiteral("--askpass"), QStringLiteral("Password for u@h:")}, value);
        // The item is deleted before the checks, because a failing QCOMPARE returns from the
        // function and would otherwise leave it in the keyring.
        Secrets::save(QString(), id);
        QCOMPARE(answer.output, output);
        QCOMPARE(answer.error, QByteArray());
        QCOMPARE(answer.status, status);
    }

    void realSshLogsInThroughAskpass_data()
    {
        QTest::addColumn<bool>("withSecret");
        QTest::newRow("secret in the keyring") << true;
        QTest::newRow("no secret") << false;
    }

    void realSshLogsInThroughAskpass()
    {
        QFETCH(bool, withSecret);
        // The row flag is passed to TestHosts::passwordServer, which supplies the host, port, user
        // and id used below.
        const Server server = TestHosts::passwordServer(withSecret);
        const QString script = m_folder.filePath(QStringLiteral("askpass %1.sh").arg(withSecret));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script passes ssh's prompt arguments after --askpass, matching the argument forms
        // tested in askpassRequested.
        file.write("#!/bin/sh\nexec " + Paths::shell(QStringLiteral(PELVAR_APP_EXECUTABLE)).toUtf8() +
                   " --askpass \"$@\"\n");
        file.close();
        QVERIFY(
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ASKPASS"), script);
        // "force" makes ssh use the askpass program even without a terminal; DISPLAY only needs to
        // be non-empty here.
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("pelvar:0"));
        environment.insert(QStringLiteral("PELVAR_CREDENTIAL"), server.idString());
        const Finished login =
            runProcess(QStringLiteral("/usr/bin/ssh"),
                       {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                        QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                        QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                        QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
                        QStringLiteral("NumberOfPasswordPrompts=1"), QStringLiteral("-o"),
                        QStringLiteral("PreferredAuthentications=password,keyboard-interactive"),
                        QStringLiteral("-p"), QString::number(server.port), QStringLiteral("-l"),
                        server.username, server.host, QStringLiteral("whoami")},
                       environment);
        // Deleted before the checks for the same reason as in askpassAnswers.
        Secrets::save(QString(), server.idString());
        if (withSecret) {
            QCOMPARE(login.status, 0);
            QCOMPARE(login.output, server.username.toUtf8() + "\n");
        } else {
            // Without a secret askpass fails, so ssh gives up with its error status 255 and a
            // permission message.
            QCOMPARE(login.status, 255);
            QVERIFY2(login.error.contains("Permission denied"), login.error.constData());
        }
    }
};

PELVAR_TEST_MAIN(SecretsTest)
#include "tst_secrets.moc"
