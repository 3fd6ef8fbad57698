#include "AppError.h"
#include "Paths.h"
#include "RemoteFixture.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kUnrecognised =
    QStringLiteral("服务器返回了无法识别的目录信息。需要支持 shell 和 stat 的 Linux/macOS 服务器。");
const QString kIncomplete = QStringLiteral("目录数据不完整。");
const QString kUnreadableInfo = QStringLiteral("无法读取文件属性。");

QByteArray marker()
{
    return QByteArray("PELVAR_LIST_V1\0", 15);
}

// One record of the reply: name, kind, link and info, each ending in NUL.
QByteArray record(const QByteArray& name, const QByteArray& kind, const QByteArray& link,
                  const QByteArray& info)
{
    QByteArray bytes;
    for (const QByteArray& field : {name, kind, link, info}) {
        bytes += field;
        bytes += '\0';
    }
    return bytes;
}

QByteArray reply(const QByteArray& directory, const QByteArray& records = {})
{
    return marker() + directory + '\0' + records;
}

QString describe(const FileEntry& entry, bool withSize = true)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(entry.path, entry.directory ? QStringLiteral("d") : QStringLiteral("f"),
             entry.symlink ? QStringLiteral("link") : QStringLiteral("-"),
             withSize ? QString::number(entry.size) : QStringLiteral("*"),
             QString::number(entry.modified.toMSecsSinceEpoch()));
}

QStringList describeAll(const QList<FileEntry>& entries)
{
    QStringList lines;
    for (const FileEntry& entry : entries) {
        lines << describe(entry);
    }
    return lines;
}

} // namespace

// The listing script, its reply and the existence probe.
class SshListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingScriptForm()
    {
        QCOMPARE(SSHService::listingScript(QString()).toUtf8().size(), 402 + 7);
        QVERIFY(
            SSHService::listingScript(QString()).contains(QLatin1String("\ncd -- \"$HOME\" || exit 1\n")));
        const QString path = QStringLiteral("/srv/it's");
        QCOMPARE(SSHService::listingScript(path).toUtf8().size(), 402 + Paths::shell(path).toUtf8().size());
        QVERIFY(SSHService::listingScript(path).endsWith(QLatin1String("done")));
    }

    void parses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty folder") << reply("/srv") << QStringLiteral("/srv") << QStringList();
        QTest::newRow("banner with NUL bytes and a cut marker before it")
            << QByteArray("Welcome\0\x01PELVAR_LIST_V1 \0", 25) +
                   reply("/srv", record("a", "f", "0", "3 100"))
            << QStringLiteral("/srv") << QStringList{QStringLiteral("/srv/a|f|-|3|100000")};
        QTest::newRow("bytes after the last NUL")
            << reply("/srv/", "junk") << QStringLiteral("/srv/") << QStringList();
        QTest::newRow("root folder") << reply("/", record("etc", "d", "0", "4096 1")) << QStringLiteral("/")
                                     << QStringList{QStringLiteral("/etc|d|-|4096|1000")};
        QTest::newRow("spaces, signs, fractions and exponents")
            << reply("/s", record("a", "f", "0", "  12   5 ") + record("b", "f", "0", "+7 1.5") +
                               record("c", "f", "0", "-1 -2") + record("d", "f", "0", "0 1e3") +
                               record("e", "f", "0", "0 .25E+1") + record("f", "f", "0", "0 1e-400"))
            << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/a|f|-|12|5000"),  QStringLiteral("/s/b|f|-|7|1500"),
                           QStringLiteral("/s/c|f|-|-1|-2000"), QStringLiteral("/s/d|f|-|0|1000000"),
                           QStringLiteral("/s/e|f|-|0|2500"),   QStringLiteral("/s/f|f|-|0|0")};
        QTest::newRow("other kind and link texts count as false")
            << reply("/s", record("x", "dir", "yes", "1 1")) << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/x|f|-|1|1000")};
        QTest::newRow("link flags") << reply("/s",
                                             record("l", "d", "1", "3 0") + record("m", "f", "1", "7 0"))
                                    << QStringLiteral("/s")
                                    << QStringList{QStringLiteral("/s/l|d|link|3|0"),
                                                   QStringLiteral("/s/m|f|link|7|0")};
        QTest::newRow("names that are not UTF-8 are repaired")
            << reply("/d\xff", record("caf\xe9", "f", "0", "1 1")) << QStringLiteral("/d\uFFFD")
            << QStringList{QStringLiteral("/d\uFFFD/caf\uFFFD|f|-|1|1000")};
        QTest::newRow("byte-order marks in a name are kept, two of them too")
            << reply("/s", record("\xEF\xBB\xBF\xEF\xBB\xBF"
                                  "a",
                                  "f", "0", "1 1"))
            << QStringLiteral("/s") << QStringList{QStringLiteral("/s/\uFEFF\uFEFFa|f|-|1|1000")};
        QTest::newRow("directories first, then natural order")
            << reply("/s", record("file10", "f", "0", "0 0") + record("file2", "f", "0", "0 0") +
                               record("B", "f", "0", "0 0") + record("a", "f", "0", "0 0") +
                               record("z", "d", "0", "0 0"))
            << QStringLiteral("/s")
            << QStringList{QStringLiteral("/s/z|d|-|0|0"), QStringLiteral("/s/a|f|-|0|0"),
                           QStringLiteral("/s/B|f|-|0|0"), QStringLiteral("/s/file2|f|-|0|0"),
                           QStringLiteral("/s/file10|f|-|0|0")};
    }

    void parses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, directory);
        QFETCH(QStringList, entries);
        const SSHService::Listing listing = SSHService::parseListing(reply);
        QCOMPARE(listing.directory, directory);
        QCOMPARE(describeAll(listing.entries), entries);
        for (const FileEntry& entry : listing.entries) {
            QCOMPARE(entry.modified.timeSpec(), Qt::UTC);
        }
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        const QByteArray good = record("ok", "f", "0", "1 1");
        QTest::newRow("empty reply") << QByteArray() << kUnrecognised;
        QTest::newRow("marker without its NUL") << QByteArray("PELVAR_LIST_V1/srv") << kUnrecognised;
        QTest::newRow("lower-case marker") << QByteArray("pelvar_list_v1\0/srv\0", 20) << kUnrecognised;
        QTest::newRow("only the directory, no NUL (n = 1)") << marker() + "/srv" << kIncomplete;
        QTest::newRow("nothing after the marker") << marker() << kIncomplete;
        QTest::newRow("relative directory") << reply(".") << kIncomplete;
        QTest::newRow("empty directory") << reply("") << kIncomplete;
        const QByteArray shortRecord("b\0f\0"
                                     "0\0",
                                     6);
        QTest::newRow("short last record") << reply("/s", good + shortRecord) << kIncomplete;
        QTest::newRow("one field too many") << reply("/s", good + QByteArray("x\0", 2)) << kIncomplete;
        // A name must stay inside the listed folder.
        QTest::newRow("empty name") << reply("/s", record("", "f", "0", "1 1")) << kIncomplete;
        QTest::newRow("name .") << reply("/s", record(".", "d", "0", "1 1")) << kIncomplete;
        QTest::newRow("name ..") << reply("/s", good + record("..", "d", "0", "1 1")) << kIncomplete;
        QTest::newRow("name with a slash")
            << reply("/s", record("../../etc", "f", "0", "1 1")) << kIncomplete;
        QTest::newRow("name /") << reply("/s", record("/", "f", "0", "1 1")) << kIncomplete;
        const QList<QByteArray> badInfos = {"12",
                                            "1 2 3",
                                            "1\t2",
                                            "1.5 2",
                                            "+ 2",
                                            "- 2",
                                            "",
                                            "  ",
                                            "1 inf",
                                            "1 nan",
                                            "1 -inf",
                                            "1 1e300",
                                            "1 -1e17",
                                            "1 0x10",
                                            "1 1e",
                                            "1 .",
                                            "1 +",
                                            "1 2\n",
                                            "\t1 2",
                                            "1 1,5",
                                            "1e3 1",
                                            "0x1 1",
                                            "9223372036854775808 1",
                                            "1 1e400",
                                            " 1 2x"};
        for (const QByteArray& info : badInfos) {
            QTest::newRow(
                ("info \"" + QByteArray(info).replace('\n', "\\n").replace('\t', "\\t") + "\"").constData())
                << reply("/s", good + record("x", "f", "0", info)) << kUnreadableInfo;
        }
    }

    void refuses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        try {
            SSHService::parseListing(reply);
            QFAIL("the reply was accepted");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void limits()
    {
        const auto largest =
            SSHService::parseListing(reply("/s", record("x", "f", "0", "9223372036854775807 -1.5")));
        QCOMPARE(largest.entries.value(0).size, std::numeric_limits<qint64>::max());
        QCOMPARE(largest.entries.value(0).modified.toMSecsSinceEpoch(), -1500);
        const auto smallest =
            SSHService::parseListing(reply("/s", record("x", "f", "0", "-9223372036854775808 0")));
        QCOMPARE(smallest.entries.value(0).size, std::numeric_limits<qint64>::min());
    }

    // Every name the server can hold comes back unchanged (only bytes that are not UTF-8 are repaired).
    void listsTheFixture()
    {
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        const QList<QByteArray> files = {".x",   "..x",         "-lead",       "with space",    "line\nfeed",
                                         "dq\"", "back\\slash", "apo'strophe", "\xff\xfe name", "a[1].txt",
                                         "*",    "$HOME"};
        for (const QByteArray& name : files) {
            RemoteFixture::writeFile(f + '/' + name, name, user);
        }
        const timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, (f + "/with space").constData(), times, 0), 0);
        RemoteFixture::makeDirectory(f + "/sub", user);
        RemoteFixture::writeFile(f + "/sub/inner", "in", user);
        RemoteFixture::makeDirectory(f + "/empty", user);
        RemoteFixture::makeDirectory(f + "/it's dir", user);
        RemoteFixture::makeLink("missing-target", f + "/dangling", user);
        RemoteFixture::makeLink("sub", f + "/linkdir", user);
        RemoteFixture::makeDirectory(f + "/noread", user, 0300);
        RemoteFixture::writeFile(f + "/noread/secret", "s", user);
        RemoteFixture::makeDirectory(f + "/noenter", user, 0600);

        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const SSHService::Listing listing = TestTasks::wait(service.list(folder));
        QCOMPARE(listing.directory, folder);

        QStringList expected;
        for (const QByteArray& name : files) {
            const QString text = QString::fromUtf8(name); // repairs the non-UTF-8 name like the parser
            expected << QStringLiteral("%1|f|-|%2").arg(folder + QLatin1Char('/') + text).arg(name.size());
        }
        expected << folder + QStringLiteral("/dangling|f|link|14")
                 << folder + QStringLiteral("/linkdir|d|link|3");
        for (const QString& dir : {QStringLiteral("sub"), QStringLiteral("empty"), QStringLiteral("it's dir"),
                                   QStringLiteral("noread"), QStringLiteral("noenter")}) {
            expected << folder + QLatin1Char('/') + dir + QStringLiteral("|d|-|*");
        }
        QStringList got;
        bool filesStarted = false;
        for (const FileEntry& entry : listing.entries) {
            QCOMPARE(entry.path, Paths::join(folder, entry.name));
            QVERIFY2(!(filesStarted && entry.directory), "directories come first");
            filesStarted = !entry.directory;
            got << describe(entry, !entry.directory || entry.symlink).section(QLatin1Char('|'), 0, 3);
        }
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        for (const FileEntry& entry : listing.entries) {
            if (entry.name == QLatin1String("with space")) {
                QCOMPARE(entry.modified, QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC));
            }
        }

        QCOMPARE(describeAll(TestTasks::wait(service.list(folder + QStringLiteral("/noread"))).entries),
                 QStringList());
        const SSHService::Listing quoted =
            TestTasks::wait(service.list(folder + QStringLiteral("/it's dir")));
        QCOMPARE(quoted.directory, folder + QStringLiteral("/it's dir"));
        QVERIFY(quoted.entries.isEmpty());
        const SSHService::Listing viaLink =
            TestTasks::wait(service.list(folder + QStringLiteral("/linkdir")));
        QCOMPARE(viaLink.directory, folder + QStringLiteral("/linkdir"));
        QCOMPARE(describeAll(viaLink.entries).value(0).section(QLatin1Char('|'), 0, 0),
                 folder + QStringLiteral("/linkdir/inner"));

        const QString refused = TestTasks::failureOf(service.list(folder + QStringLiteral("/noenter")));
        QVERIFY2(refused.contains(QLatin1String("cd")) && refused.contains(QLatin1String("noenter")),
                 qPrintable(refused));
        const QString notFolder = TestTasks::failureOf(service.list(folder + QStringLiteral("/with space")));
        QVERIFY2(notFolder.contains(QLatin1String("cd")), qPrintable(notFolder));
    }

    void emptyPathListsTheHomeFolder()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const SSHService::Listing listing = TestTasks::wait(service.list(QString()));
        QCOMPARE(listing.directory, TestHosts::homeOf(TestHosts::passwordUser()));
        QVERIFY(!listing.entries.isEmpty()); // the start-up files of a fresh home
    }

    void exists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << QStringLiteral("it's a file") << true;
        QTest::newRow("folder") << QStringLiteral("sub") << true;
        QTest::newRow("dangling link") << QStringLiteral("dangling") << true;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("empty path") << QString() << false;
    }

    void exists()
    {
        QFETCH(QString, name);
        QFETCH(bool, expected);
        const QString user = TestHosts::passwordUser();
        const QString folder = RemoteFixture::makeFolder(user);
        const QByteArray f = QFile::encodeName(folder);
        RemoteFixture::writeFile(f + "/it's a file", "x", user);
        RemoteFixture::makeDirectory(f + "/sub", user);
        RemoteFixture::makeLink("nowhere", f + "/dangling", user);
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer());
        const QString path = name.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
        QCOMPARE(TestTasks::wait(service.exists(path)), expected);
    }

    void failedLoginIsNoAnswer()
    {
        const SSHService service = RemoteFixture::trusted(TestHosts::passwordServer(false));
        QVERIFY(TestTasks::failureOf(service.exists(QStringLiteral("/")))
                    .contains(QLatin1String("Permission denied")));
    }
};

PELVAR_TEST_MAIN(SshListingTest)
#include "tst_sshlisting.moc"
