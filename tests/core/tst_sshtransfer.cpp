/*
 * Tests SSHService::transfer, which copies a file or a tree by sftp in either direction, and
 * SftpBatch, which builds the batch text and the login operand. Local files are created as root in
 * fresh folders under a temporary directory, and remote ones in folders of the password user. Each
 * transfer waits on its task through TestTasks and checks the names and contents on the receiving
 * side. The cases cover names taken literally, whole trees, entries a folder copy leaves out,
 * sftp's own failure messages, refusals made before anything is written, cancellation and a failed
 * login. After every test, cleanup requires that no local working file is left.
 */
#include "AppError.h"
#include "CancellationError.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "SSHService.h"
#include "SftpBatch.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

namespace {

QString fresh()
{
    // A random name per call, so folders and paths from different tests never collide.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Compared exactly, in both directions of transfer.
const QString kLineBreakRefused = QStringLiteral("SFTP 传输暂不支持文件名中的换行或空字符。");
const QString kTooLong = QStringLiteral("路径过长，SFTP 无法传输。");

} // namespace

// One sftp batch per call, in both directions, against the loopback sshd.
class SshTransferTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_local;
    std::optional<SSHService> m_service;
    QString m_user;

    // A new, empty root-owned folder on every call, so no test sees another test's files.
    QString localFolder()
    {
        const QString path = m_local.filePath(fresh());
        RemoteFixture::makeDirectory(QFile::encodeName(path), QStringLiteral("root"));
        return path;
    }

    // A tree holding names that sftp batches cannot carry as arguments but copy inside a tree.
    static void fillTree(const QByteArray& root, const QString& user)
    {
        RemoteFixture::makeDirectory(root, user);
        RemoteFixture::writeFile(root + "/plain.txt", "plain", user);
        // The line feed and the non-UTF-8 bytes below cannot go into a batch line, yet they must
        // arrive inside a recursive copy.
        RemoteFixture::writeFile(root + "/line\nfeed", "line feed", user);
        RemoteFixture::makeDirectory(root + "/sub dir", user);
        RemoteFixture::writeFile(root + "/sub dir/\xff\xfe not utf-8", "bytes", user);
        RemoteFixture::writeFile(root + "/sub dir/it's \"quoted\"", "quotes", user);
        // An empty folder checks that empty directories are carried over as well.
        RemoteFixture::makeDirectory(root + "/empty", user);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_local.isValid());
        m_user = TestHosts::passwordUser();
        m_service = RemoteFixture::trusted(TestHosts::passwordServer());
    }

    // A transfer must leave no local working file behind, whether it succeeded or failed.
    void cleanup() { QCOMPARE(RemoteFixture::workingFiles(), QStringList()); }

    // RemoteFixture removes the local tree, the same helper that created its contents as root.
    void cleanupTestCase() { RemoteFixture::removeTree(QFile::encodeName(m_local.path())); }

    // The batch file and the login operand as sftp receives them.
    void batchFileAndLogin_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QByteArray>("batch");
        // Each batch is a recursive put or get with both paths in double quotes, followed by bye.
        QTest::newRow("upload with spaces")
            << true << QStringLiteral("/Users/a/b c.txt") << QStringLiteral("/home/u/b c.txt")
            << QByteArray("put -r \"/Users/a/b c.txt\" \"/home/u/b c.txt\"\nbye\n");
        // A double quote and a backslash are each escaped with a backslash, and the non-ASCII
        // character passes through as its UTF-8 bytes.
        QTest::newRow("download, quote and backslash")
            << false << QStringLiteral("/srv/say \"hi\"") << QStringLiteral("/tmp/a\\b 文")
            << QByteArray("get -r \"/srv/say \\\"hi\\\"\" \"/tmp/a\\\\b \xE6\x96\x87\"\nbye\n");
    }

    void batchFileAndLogin()
    {
        QFETCH(bool, upload);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QByteArray, batch);
        QCOMPARE(SftpBatch::text(upload, source, destination), batch);
        Server server;
        server.username = QStringLiteral("u");
        // An IPv6 literal is wrapped in brackets after the user@, while a plain host name is used
        // as it stands.
        server.host = QStringLiteral("fe80::1");
        QCOMPARE(SftpBatch::login(server), QStringLiteral("u@[fe80::1]"));
        server.host = QStringLiteral("backup");
        QCOMPARE(SftpBatch::login(server), QStringLiteral("u@backup"));
    }

    void singleFiles_data()
    {
        QTest::addColumn<QString>("name");
        // The names cover glob characters, a leading dash, quotes, a $ variable, non-ASCII text
        // and a trailing space.
        for (const char* name :
             {"sp ace.txt", "dq\"uote.txt", "back\\slash.txt", "apo'strophe.txt", "-lead.txt", "a[1].txt",
              "*", "?", "文件 名.txt", "$HOME", "trailing space "}) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
    }

    // Each name is taken literally by sftp: never as a pattern, never as an option.
    void singleFiles()
    {
        QFETCH(QString, name);
        const QString local = localFolder();
        const QByteArray content = "content of " + name.toUtf8();
        RemoteFixture::writeFile(QFile::encodeName(local + QLatin1Char('/') + name), content,
                                 QStringLiteral("root"));
        // a1.txt is a decoy that "a[1].txt", "*" or "?" would match if read as a pattern. The
        // names check proves only the named file moved.
        RemoteFixture::writeFile(QFile::encodeName(local + QStringLiteral("/a1.txt")), "decoy",
                                 QStringLiteral("root"));
        const QString remote = RemoteFixture::makeFolder(m_user);

        TestTasks::wait(
            m_service->transfer(true, local + QLatin1Char('/') + name, remote + QLatin1Char('/') + name));
        // The remote folder must hold exactly the one transferred name.
        QCOMPARE(RemoteFixture::names(QFile::encodeName(remote)), QList<QByteArray>{name.toUtf8()});
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(remote + QLatin1Char('/') + name)), content);

        // The same decoy is placed on the remote side for the download.
        RemoteFixture::writeFile(QFile::encodeName(remote + QStringLiteral("/a1.txt")), "decoy", m_user);
        const QString back = localFolder();
        TestTasks::wait(
            m_service->transfer(false, remote + QLatin1Char('/') + name, back + QLatin1Char('/') + name));
        QCOMPARE(RemoteFixture::names(QFile::encodeName(back)), QList<QByteArray>{name.toUtf8()});
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(back + QLatin1Char('/') + name)), content);
    }

    void treesCarryEveryName()
    {
        const QByteArray local = QFile::encodeName(localFolder() + QStringLiteral("/tree up"));
        fillTree(local, QStringLiteral("root"));
        const QString remote = RemoteFixture::makeFolder(m_user) + QStringLiteral("/tree up");
        TestTasks::wait(m_service->transfer(true, QFile::decodeName(local), remote));
        // sameTree compares the two trees, so every name, including the line feed and the
        // non-UTF-8 one, must have arrived.
        QVERIFY(RemoteFixture::sameTree(local, QFile::encodeName(remote)));

        const QByteArray remoteTree =
            QFile::encodeName(RemoteFixture::makeFolder(m_user) + QStringLiteral("/tree down"));
        fillTree(remoteTree, m_user);
        const QString back = localFolder() + QStringLiteral("/tree down");
        TestTasks::wait(m_service->transfer(false, QFile::decodeName(remoteTree), back));
        QVERIFY(RemoteFixture::sameTree(remoteTree, QFile::encodeName(back)));
    }

    // A folder copy that left an entry out fails naming it from the folder's name on, whatever bytes the
    // names hold (sftp escapes a backslash and every byte past ASCII in what it reports).
    void leftOutEntryIsNamedExactly_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("quotes and Chinese") << QByteArray("链接 \"q\"") << QStringLiteral("链接 \"q\"");
        QTest::newRow("backslash") << QByteArray("back\\slash") << QStringLiteral("back\\slash");
        QTest::newRow("escape-like text") << QByteArray("\\101 x") << QStringLiteral("\\101 x");
        QTest::newRow("line feed") << QByteArray("line\nfeed") << QStringLiteral("line\nfeed");
        QTest::newRow("carriage return") << QByteArray("cr\rx") << QStringLiteral("cr\rx");
        QTest::newRow("line end of sftp's own") << QByteArray("cr\r\nlf") << QStringLiteral("cr\r\nlf");
        QTest::newRow("tab") << QByteArray("tab\there") << QStringLiteral("tab\there");
        // Each byte that is not UTF-8 appears as U+FFFD in the message.
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe") << QStringLiteral("bad\uFFFD\uFFFD");
        QTest::newRow("trailing space") << QByteArray("space ") << QStringLiteral("space ");
        QTest::newRow("message-like")
            << QByteArray("x\": not a regular file") << QStringLiteral("x\": not a regular file");
    }

    void leftOutEntryIsNamedExactly()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        // The folder name holds quotes and non-ASCII text, so the message's path is tested from
        // its very first part.
        const QByteArray folderName = "树 \"tree\"";
        // The expected message is the fixed prefix, the folder's name, /sub/ and the shown name.
        // The path starts at the folder's name, not at the full local or remote path.
        const QString expected = QStringLiteral("未复制链接或特殊文件：") + QString::fromUtf8(folderName) +
                                 QStringLiteral("/sub/") + shown;
        auto fill = [&](const QByteArray& root, const QString& user) {
            RemoteFixture::makeDirectory(root, user);
            RemoteFixture::makeDirectory(root + "/sub", user);
            RemoteFixture::writeFile(root + "/sub/kept.txt", "kept", user);
            // The entry is a symbolic link, which the folder copy leaves out, as the later names
            // checks show.
            RemoteFixture::makeLink("kept.txt", root + "/sub/" + name, user);
        };

        const QByteArray local = QFile::encodeName(localFolder()) + '/' + folderName;
        fill(local, QStringLiteral("root"));
        const QByteArray remote = QFile::encodeName(RemoteFixture::makeFolder(m_user)) + '/' + folderName;
        QCOMPARE(TestTasks::failureOf(
                     m_service->transfer(true, QFile::decodeName(local), QFile::decodeName(remote))),
                 expected);
        // Despite the failure, the rest of the tree arrived with only kept.txt in sub.
        QCOMPARE(RemoteFixture::names(remote + "/sub"), QList<QByteArray>{"kept.txt"});
        QCOMPARE(RemoteFixture::readFile(remote + "/sub/kept.txt"), QByteArray("kept"));

        const QByteArray source = QFile::encodeName(RemoteFixture::makeFolder(m_user)) + '/' + folderName;
        fill(source, m_user);
        const QByteArray back = QFile::encodeName(localFolder()) + '/' + folderName;
        QCOMPARE(TestTasks::failureOf(
                     m_service->transfer(false, QFile::decodeName(source), QFile::decodeName(back))),
                 expected);
        QCOMPARE(RemoteFixture::names(back + "/sub"), QList<QByteArray>{"kept.txt"});
        QCOMPARE(RemoteFixture::readFile(back + "/sub/kept.txt"), QByteArray("kept"));
    }

    void failuresCarrySftpsMessage_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        // A download of a tree that holds a folder with mode 0, which sftp cannot read.
        QTest::newRow("tree with an unreadable folder")
            << false << QStringLiteral("locked") << QStringLiteral("Permission denied");
        QTest::newRow("missing destination folder")
            << true << QStringLiteral("no folder") << QStringLiteral("No such file");
        QTest::newRow("missing remote source")
            << false << QStringLiteral("no source") << QStringLiteral("not found");
    }

    void failuresCarrySftpsMessage()
    {
        QFETCH(bool, upload);
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        const QString remote = RemoteFixture::makeFolder(m_user);
        const QString local = localFolder();
        QString source;
        QString destination;
        if (situation == QLatin1String("locked")) {
            fillTree(QFile::encodeName(remote + QStringLiteral("/tree")), m_user);
            RemoteFixture::makeDirectory(QFile::encodeName(remote + QStringLiteral("/tree/locked")), m_user,
                                         0);
            source = remote + QStringLiteral("/tree");
            destination = local + QStringLiteral("/tree");
        } else if (situation == QLatin1String("no folder")) {
            source = local + QStringLiteral("/file.txt");
            RemoteFixture::writeFile(QFile::encodeName(source), "x", QStringLiteral("root"));
            destination = remote + QStringLiteral("/missing/file.txt");
        } else {
            source = remote + QStringLiteral("/missing.txt");
            destination = local + QStringLiteral("/missing.txt");
        }
        const QString message = TestTasks::failureOf(m_service->transfer(upload, source, destination));
        QVERIFY2(message.contains(expected, Qt::CaseInsensitive), qPrintable(message));
        // The message must carry no leading or trailing whitespace or line breaks.
        QVERIFY(message == message.trimmed());
    }

    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        // This folder is never created, so a refusal has to come before any write.
        const QString folder = QStringLiteral("/tmp/") + fresh();
        // "put -r", two spaces and four quotes around the paths: 12 bytes.
        const QString half(1017, QLatin1Char('x'));
        QTest::newRow("line feed") << folder + QStringLiteral("/a\nb") << folder + QStringLiteral("/c")
                                   << kLineBreakRefused;
        QTest::newRow("carriage return")
            << folder + QStringLiteral("/a") << folder + QStringLiteral("/c\r") << kLineBreakRefused;
        QTest::newRow("NUL") << folder + QStringLiteral("/a") + QChar(0) << folder + QStringLiteral("/c")
                             << kLineBreakRefused;
        QTest::newRow("2048 bytes") << QLatin1Char('/') + half << QLatin1Char('/') + half << kTooLong;
        // 338 copies of U+6587 take 3 UTF-8 bytes each, 1014 in all. With three x and the slash
        // the path is 1018 bytes in only 342 characters.
        QTest::newRow("2048 bytes in fewer characters")
            << QLatin1Char('/') + QString(338, QChar(0x6587)) + QString(3, QLatin1Char('x'))
            << QLatin1Char('/') + half << kTooLong;
        // The quote gains a backslash once escaped, so the source is 1019 bytes and the
        // destination 1017. With the 12 fixed bytes the line is 2048.
        QTest::newRow("2048 bytes once escaped") << QLatin1Char('/') + half.left(1016) + QLatin1Char('"')
                                                 << QLatin1Char('/') + half.left(1016) << kTooLong;
    }

    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        if (message == kTooLong) {
            // Rebuilds the put line with Paths::sftp to confirm each too-long row really comes to
            // 2048 bytes.
            const QString line =
                QStringLiteral("put -r ") + Paths::sftp(source) + QLatin1Char(' ') + Paths::sftp(destination);
            QCOMPARE(line.toUtf8().size(), 2048);
        }
        // Both directions must be refused with the same message.
        QCOMPARE(TestTasks::failureOf(m_service->transfer(true, source, destination)), message);
        QCOMPARE(TestTasks::failureOf(m_service->transfer(false, source, destination)), message);
        // Nothing was created at the destination.
        QVERIFY(!QFile::exists(destination));
    }

    // sftp reads batch lines into a 2048-byte buffer: 2047 bytes is the longest line it takes whole.
    void longestLineIsTakenWhole()
    {
        const QString local = localFolder() + QStringLiteral("/s.txt");
        RemoteFixture::writeFile(QFile::encodeName(local), "whole", QStringLiteral("root"));
        const QString folder = RemoteFixture::makeFolder(m_user);
        // The remote path length that makes the put line exactly 2047 bytes: 12 fixed bytes plus
        // the local path plus this.
        const int room = 2047 - 12 - local.toUtf8().size();
        const QString longest = RemoteFixture::pathOfLength(folder, room, m_user);
        TestTasks::wait(m_service->transfer(true, local, longest));
        QCOMPARE(RemoteFixture::readFile(QFile::encodeName(longest)), QByteArray("whole"));

        const QString other = RemoteFixture::makeFolder(m_user);
        const QString tooLong = RemoteFixture::pathOfLength(other, room + 1, m_user);
        QCOMPARE(TestTasks::failureOf(m_service->transfer(true, local, tooLong)), kTooLong);
        QVERIFY(!RemoteFixture::exists(QFile::encodeName(tooLong)));
    }

    void cancellationEndsSftp()
    {
        const QString local = localFolder() + QStringLiteral("/big");
        // 8 MiB is large enough that the transfer is still running when the cancel fires after 50
        // ms.
        RemoteFixture::writeFile(QFile::encodeName(local), QByteArray(8 * 1024 * 1024, 'b'),
                                 QStringLiteral("root"));
        const CancellationPtr cancellation = Cancellation::create();
        QTimer::singleShot(50, [cancellation] { cancellation->cancel(); });
        const QString remote = RemoteFixture::makeFolder(m_user) + QStringLiteral("/big");
        bool cancelled = false;
        try {
            // Cancellation has to surface as a CancellationError rather than a failure message.
            TestTasks::wait(m_service->transfer(true, local, remote, cancellation));
        } catch (const CancellationError&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
    }

    void loginFailureIsReported()
    {
        // The login of this service is expected to be refused, and the message must carry the
        // Permission denied text.
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer(false));
        const QString local = localFolder() + QStringLiteral("/f");
        RemoteFixture::writeFile(QFile::encodeName(local), "x", QStringLiteral("root"));
        const QString message =
            TestTasks::failureOf(service.transfer(true, local, QStringLiteral("/tmp/never")));
        QVERIFY2(message.contains(QLatin1String("Permission denied")), qPrintable(message));
    }
};

PELVAR_TEST_MAIN(SshTransferTest)
#include "tst_sshtransfer.moc"
