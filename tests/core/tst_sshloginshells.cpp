#include "AppError.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// What a payload makes where it runs (the login folder, or the folder the script changed into).
const QString kMarker = QStringLiteral("payload-ran");

// Names that a shell's parser would run as code if they reached it: fish's "\'" and "(…)", the POSIX
// and csh expansions, csh's history, a line break. Each holds a payload that makes the marker.
const QStringList kNames = {
    QStringLiteral("x'(touch payload-ran)'"),
    QStringLiteral("x\\';touch payload-ran;'"),
    QStringLiteral("$(touch payload-ran) `touch payload-ran` $HOME ${HOME}"),
    QStringLiteral("!touch payload-ran; !! \"q\" \\ \\\\ end"),
    QStringLiteral("line\nbreak;touch payload-ran"),
};

QString shellName(const QString& user)
{
    return QFileInfo(TestHosts::loginShellOf(user)).fileName();
}

// Every place below the folder where the marker was made.
QStringList markersBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {kMarker}, QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

} // namespace

// Remote steps under every login shell a user may have on the server: a name in a path is only ever
// data, whatever the shell's own syntax.
class SshLoginShellsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_local;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_local.isValid()); }

    void cleanupTestCase() { RemoteFixture::removeTree(QFile::encodeName(m_local.path())); }

    void namesAreOnlyData_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        const QStringList users = TestHosts::shellUsers();
        QCOMPARE(users.size(), 5);
        for (const QString& user : users) {
            for (int i = 0; i < kNames.size(); ++i) {
                QTest::addRow("%s, name %d", qPrintable(shellName(user)), i) << user << kNames[i];
            }
        }
    }

    // Listing a folder, the existence probe, reading and saving a text, and copying both ways, with
    // the name in the folder's name and in the file's.
    void namesAreOnlyData()
    {
        QFETCH(QString, user);
        QFETCH(QString, name);
        for (const QString& left : markersBelow(TestHosts::homeOf(user))) {
            QFile::remove(left); // an earlier row's failure
        }
        try {
            tryEveryStep(user, name);
        } catch (const Error& error) {
            QFAIL(qPrintable(QStringLiteral("a step failed: ") + error.description()));
        }
        QCOMPARE(markersBelow(TestHosts::homeOf(user)), QStringList());
    }

private:
    void tryEveryStep(const QString& user, const QString& name)
    {
        const QString folder = RemoteFixture::makeFolder(user) + QLatin1Char('/') + name;
        RemoteFixture::makeDirectory(QFile::encodeName(folder), user);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        const QByteArray content = "line one\n" + name.toUtf8() + '\n';
        RemoteFixture::writeFile(QFile::encodeName(file), content, user);
        const SSHService service = RemoteFixture::trusted(TestHosts::keyServerOf(user));

        const SSHService::Listing listing = TestTasks::wait(service.list(folder));
        QCOMPARE(listing.directory, folder);
        QCOMPARE(listing.entries.size(), 1);
        QCOMPARE(listing.entries[0].path, file);
        QCOMPARE(listing.entries[0].size, content.size());

        QVERIFY(TestTasks::wait(service.exists(file)));
        QVERIFY(!TestTasks::wait(service.exists(folder + QStringLiteral("/missing ") + name)));

        const QByteArray baseline = TestTasks::wait(service.readTextFile(file));
        QCOMPARE(baseline, content);
        const QByteArray saved = baseline + "added\n";
        // sftp's batch lines cannot carry a line break: a save or a copy of such a name is refused there.
        if (name.contains(QLatin1Char('\n'))) {
            QCOMPARE(TestTasks::failureOf(service.saveTextFile(file, saved, baseline)),
                     QStringLiteral("SFTP 传输暂不支持文件名中的换行或空字符。"));
            QCOMPARE(RemoteFixture::readFile(QFile::encodeName(file)), content);
        } else {
            TestTasks::wait(service.saveTextFile(file, saved, baseline));
            QCOMPARE(RemoteFixture::readFile(QFile::encodeName(file)), saved);

            const QString local = m_local.filePath(shellName(user) + QLatin1Char(' ') + name);
            RemoteFixture::writeFile(QFile::encodeName(local), "uploaded " + name.toUtf8(),
                                     QStringLiteral("root"));
            const QString uploaded = folder + QStringLiteral("/up ") + name;
            TestTasks::wait(service.transfer(true, local, uploaded));
            QCOMPARE(RemoteFixture::readFile(QFile::encodeName(uploaded)), "uploaded " + name.toUtf8());
            const QString downloaded = local + QStringLiteral(" back");
            TestTasks::wait(service.transfer(false, file, downloaded));
            QCOMPARE(RemoteFixture::readFile(QFile::encodeName(downloaded)), saved);
        }
    }
};

PELVAR_TEST_MAIN(SshLoginShellsTest)
#include "tst_sshloginshells.moc"
