/*
 * Checks host-key trust from start to finish against loopback sshd servers. A fresh service
 * refuses to log in. scanHost reports the served keys and fingerprint without writing anything,
 * and trust then writes exactly those keys to the server's own known-hosts file. Later ssh and
 * sftp runs check against that file alone. A private second sshd, started through the test script,
 * has its host keys replaced to show that a changed key fails both ssh and sftp with ssh's own
 * words. Two more cases pin the fixed messages for a scan of a closed port and for a server whose
 * fields are refused.
 */
#include "AppError.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the sshd helper script and returns its trimmed standard output, which for "start" is the
// port SecondServer reads; a run that is not done within 60 s, or that exits non-zero, throws with
// the script's error text.
QByteArray runScript(const QStringList& arguments)
{
    QProcess process;
    process.start(TestHosts::sshdScript(), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        throw std::runtime_error("test-sshd.sh failed: " + process.readAllStandardError().toStdString());
    }
    return process.readAllStandardOutput().trimmed();
}

// A .pub line reads "type key comment", so field 1 is the base64 key itself, the same text
// ssh-keyscan prints for it.
QByteArray publicKey(const QString& folder)
{
    return RemoteFixture::readFile(QFile::encodeName(folder + QStringLiteral("/ssh_host_ed25519_key.pub")))
        .split(' ')
        .value(1);
}

// ssh-keyscan prints "host type key", so field 2 is the key the server offers right now; a failed
// scan gives an empty array, which cannot equal a real key.
QByteArray servedKey(qint64 port)
{
    QProcess scan;
    scan.start(QStringLiteral("/usr/bin/ssh-keyscan"),
               {QStringLiteral("-T"), QStringLiteral("2"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                QStringLiteral("-p"), QString::number(port), QStringLiteral("127.0.0.1")});
    scan.waitForFinished(10000);
    return scan.readAllStandardOutput().trimmed().split(' ').value(2);
}

// A loopback port that nothing listens on: one the kernel just handed out and took back.
quint16 closedPort()
{
    // The zeroed address leaves the port at 0, so bind makes the kernel choose a free one,
    // getsockname reads it back, and close gives it up again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// A second sshd of this test alone, with host keys of its own, so the shared one stays untouched.
class SecondServer
{
public:
    // A fresh UUID gives each instance a folder and key files of its own; for "start" the script
    // prints the port this server listens on.
    SecondServer()
        : m_folder(TestHosts::env("PELVAR_TEST_TMP") + QStringLiteral("/second-") +
                   QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_port(runScript({QStringLiteral("start"), m_folder}).toLongLong())
    {}
    ~SecondServer() { runScript({QStringLiteral("stop"), m_folder}); }

    qint64 port() const { return m_port; }

    // New host keys, taken up by sshd on its hang-up signal; returns once it serves them.
    void regenerateHostKeys()
    {
        // Both key types are replaced, so whichever one ssh negotiates is new; the old files go
        // first because ssh-keygen asks before overwriting an existing file and nothing here would
        // answer.
        for (const QString& type : {QStringLiteral("ed25519"), QStringLiteral("ecdsa")}) {
            const QString key = m_folder + QStringLiteral("/ssh_host_%1_key").arg(type);
            QFile::remove(key);
            QFile::remove(key + QStringLiteral(".pub"));
            QProcess keygen;
            keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                         {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                          QStringLiteral("-f"), key});
            keygen.waitForFinished(30000);
        }
        // SIGHUP makes sshd reload its configuration and host keys; the pid comes from the file
        // sshd writes in the server's folder.
        const pid_t pid = RemoteFixture::readFile(QFile::encodeName(m_folder + QStringLiteral("/sshd.pid")))
                              .trimmed()
                              .toInt();
        ::kill(pid, SIGHUP);
        // Polls every 200 ms until ssh-keyscan sees the new ed25519 key, and gives up after 20 s,
        // so the caller's next login meets the changed key and not the old one.
        const QByteArray expected = publicKey(m_folder);
        QDeadlineTimer deadline(20000);
        while (servedKey(m_port) != expected) {
            if (deadline.hasExpired()) {
                throw std::runtime_error("sshd did not take up its new host keys");
            }
            QThread::msleep(200);
        }
    }

private:
    // m_folder must stay declared before m_port, because the constructor reads the folder to start
    // the server that yields the port.
    QString m_folder;
    qint64 m_port;
};

// Host-key scan, trust and the strict check of every later login.
class SshHostTrustTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_local;

private Q_SLOTS:
    void scanTrustAndLogin_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("key");
        QTest::newRow("IPv4, password") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("IPv4, key") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("IPv6 literal") << QStringLiteral("::1") << false;
    }

    // The whole road: scan, approve, then ssh and sftp check the key against the file alone.
    void scanTrustAndLogin()
    {
        QFETCH(QString, host);
        QFETCH(bool, key);
        Server server = key ? TestHosts::keyServer() : TestHosts::passwordServer();
        server.host = host;
        const SSHService service(server);

        // With no known-hosts file yet and strict checking on, even a trivial command fails before
        // any scan.
        const QString untrusted = TestTasks::failureOf(service.execute(QStringLiteral("true")));
        QVERIFY2(untrusted.contains(QLatin1String("Host key verification failed.")), qPrintable(untrusted));

        const HostTrust trust = TestTasks::wait(service.scanHost());
        QCOMPARE(trust.server, server);
        // Keys are stored as "[host]:port " followed by the key lines, the form ssh looks up for
        // this host and port; for the IPv6 row that is "[::1]:" and the port.
        QVERIFY(trust.keys.startsWith("[" + host.toUtf8() + "]:" + QByteArray::number(server.port) + ' '));
        QVERIFY(trust.fingerprint.contains(QLatin1String("SHA256:")));
        QVERIFY(trust.fingerprint.contains(QLatin1String("(ED25519)")));
        QVERIFY(trust.fingerprint.endsWith(QLatin1Char('\n')));
        // A scan on its own writes neither the known-hosts file nor any leftover working file.
        QVERIFY(!QFile::exists(service.knownHosts()));
        QCOMPARE(RemoteFixture::workingFiles(), QStringList());

        // trust writes the scanned text byte for byte into a file only its owner may read and
        // write (0600).
        service.trust(trust.keys);
        const QByteArray knownHosts = QFile::encodeName(service.knownHosts());
        QCOMPARE(RemoteFixture::readFile(knownHosts), trust.keys);
        QCOMPARE(RemoteFixture::ownerAndMode(knownHosts).section(QLatin1Char(' '), 1),
                 QStringLiteral("0600"));

        // Once the key is trusted, ssh and then sftp both log in, checked against that one file.
        QCOMPARE(TestTasks::wait(service.execute(QStringLiteral("printf ok"))), QByteArray("ok"));
        const QString local = m_local.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        RemoteFixture::writeFile(QFile::encodeName(local), "through sftp", QStringLiteral("root"));
        const QString remote = RemoteFixture::makeFolder(server.username) + QStringLiteral("/copy");
        TestTasks::wait(service.transfer(true, local, remote));
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(remote)), QByteArray("through sftp"));
        // The transfer, like the scan, leaves no working files behind.
        QCOMPARE(RemoteFixture::workingFiles(), QStringList());
    }

    void changedHostKeyFailsWithSshsOwnMessage()
    {
        // This test replaces host keys, so it does so on a server of its own and leaves the shared
        // server's keys as they are.
        SecondServer second;
        Server server = TestHosts::passwordServer();
        server.port = second.port();
        // The first command must succeed on the trusted server, so the later failure can only come
        // from the key change.
        const SSHService service = RemoteFixture::trusted(server);
        QCOMPARE(TestTasks::wait(service.execute(QStringLiteral("printf ok"))), QByteArray("ok"));

        second.regenerateHostKeys();
        // Same service and same stored keys: ssh now reports a changed identification, and its
        // message ends with the verification-failure line.
        const QString message = TestTasks::failureOf(service.execute(QStringLiteral("printf ok")));
        QVERIFY2(message.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(QLatin1String("Host key verification failed.")), qPrintable(message));
        const QString local = m_local.filePath(QStringLiteral("never sent"));
        RemoteFixture::writeFile(QFile::encodeName(local), "x", QStringLiteral("root"));
        // sftp checks the same known-hosts file, so it also fails before the file is sent.
        const QString sftpMessage =
            TestTasks::failureOf(service.transfer(true, local, QStringLiteral("/tmp/never")));
        QVERIFY2(sftpMessage.contains(QLatin1String("Host key verification failed.")),
                 qPrintable(sftpMessage));
    }

    void closedPortGivesTheScanFailure()
    {
        Server server = TestHosts::passwordServer(false);
        // Nothing listens on this port, so the scan fails with the fixed scan-failure text; ssh's
        // own detail may follow after its line feed, hence startsWith.
        server.port = closedPort();
        const QString message = TestTasks::failureOf(SSHService(server).scanHost());
        QVERIFY2(message.startsWith(QStringLiteral("无法获取服务器指纹。请检查网络、地址、端口或 VPN。\n")),
                 qPrintable(message));
        // A failed scan writes no known-hosts file.
        QVERIFY(!QFile::exists(SSHService(server).knownHosts()));
        QCOMPARE(RemoteFixture::workingFiles(), QStringList());
    }

    void invalidServerIsNotScanned()
    {
        Server server = TestHosts::passwordServer(false);
        // A host that begins with a dash would read as an ssh option; it is refused with the fixed
        // field message and never scanned.
        server.host = QStringLiteral("-oProxyCommand=touch /tmp/pwned");
        QCOMPARE(TestTasks::failureOf(SSHService(server).scanHost()),
                 QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。"));
    }
};

PELVAR_TEST_MAIN(SshHostTrustTest)
#include "tst_sshhosttrust.moc"
