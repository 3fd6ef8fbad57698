#include "StoreFixture.h"
#include "TestMain.h"

#include <QSignalSpy>

using namespace StoreFixture;

namespace {

const QString kWaiting = QStringLiteral("等待中");
const QString kRunning = QStringLiteral("传输中");
const QString kDone = QStringLiteral("已完成");
const QString kCancelled = QStringLiteral("已取消");
const QString kCancelledRunning = QStringLiteral("已取消（可能留下部分文件）");
const QString kExists = QStringLiteral("失败：目标存在同名文件，请先重命名后传输。");
const QString kLink = QStringLiteral("失败：为避免复制链接目标，请选择实际文件或目录。");
const QString kBadName = QStringLiteral("失败：文件名无效，无法传输。");

QStringList statesOf(const QList<Transfer>& rows)
{
    QStringList states;
    for (const Transfer& row : rows) {
        states.append(row.state);
    }
    return states;
}

FileEntry entryAt(const QList<FileEntry>& entries, const QString& name)
{
    for (const FileEntry& entry : entries) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::runtime_error("no such entry");
}

} // namespace

// The transfer run against the loopback sshd: rows, refusals, cancellation and the refreshes at its end.
class StoreTransferTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemoteFolder> m_remote;
    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<Store> m_store;
    Server m_server;

    QString local(const QString& name) const { return m_local->path() + QLatin1Char('/') + name; }

    // Connects a fresh store with the local pane in a fresh folder and the remote pane in a fresh folder.
    bool connectFresh()
    {
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("transfer"));
        m_local = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<Store>();
        m_store->init();
        m_store->refreshLocal(m_local->path());
        m_server.initialPath = m_remote->path();
        m_store->connect(m_server);
        return waitUntil([&] { return (m_store->connected() && !m_store->busy()) || m_store->error(); }) &&
               !m_store->error();
    }

    bool waitForRunEnd(int timeoutMs = 60000)
    {
        return waitUntil([&] { return !m_store->transferRunning(); }, timeoutMs);
    }

    // Both panes listed again and settled.
    bool waitForPanes()
    {
        return waitUntil([&] { return !m_store->remoteLoading(); });
    }

    void selectLocal(const QStringList& names)
    {
        QSet<QString> selection;
        for (const QString& name : names) {
            selection.insert(local(name));
        }
        m_store->setLocalSelection(selection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        m_server = TestHosts::passwordServer();
        trust(m_server);
    }

    void cleanup()
    {
        m_store.reset();
        m_remote.reset();
        m_local.reset();
    }

    void uploadRunsItemsOneAfterAnother()
    {
        QVERIFY(connectFresh());
        writeFile(local(QStringLiteral("a b.txt")), "alpha");
        QDir().mkpath(local(QStringLiteral("tree/sub")));
        writeFile(local(QStringLiteral("tree/sub/deep.txt")), "deep");
        writeFile(local(QStringLiteral("tree/top.txt")), "top");
        QFile::link(local(QStringLiteral("a b.txt")), local(QStringLiteral("link")));
        m_store->refreshLocal();
        selectLocal({QStringLiteral("link"), QStringLiteral("a b.txt"), QStringLiteral("tree")});

        QList<QStringList> history;
        QObject::connect(m_store.get(), &Store::transfersChanged, m_store.get(),
                         [&] { history.append(statesOf(m_store->transfers())); });
        QSignalSpy localFiles(m_store.get(), &Store::localFilesChanged);
        m_store->transfer(true);

        // Every row is there at once, in the pane's order, waiting.
        QVERIFY(m_store->transferRunning());
        const QList<Transfer> rows = m_store->transfers();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(statesOf(rows), (QStringList{kWaiting, kWaiting, kWaiting}));
        QCOMPARE(rows[0].name, QStringLiteral("tree"));
        QCOMPARE(rows[1].name, QStringLiteral("a b.txt"));
        QCOMPARE(rows[2].name, QStringLiteral("link"));
        QCOMPARE(rows[1].direction, QStringLiteral("上传"));
        QCOMPARE(rows[1].destination, m_remote->file(QStringLiteral("a b.txt")));

        QVERIFY(waitForRunEnd());
        QVERIFY(history.contains(QStringList{kRunning, kWaiting, kWaiting}));
        QVERIFY(history.contains(QStringList{kDone, kRunning, kWaiting}));
        const QList<Transfer> ended = m_store->transfers();
        QCOMPARE(statesOf(ended), (QStringList{kDone, kDone, kLink}));
        QVERIFY(ended[0].finished && !ended[0].failed);
        QVERIFY(!ended[2].finished && ended[2].failed);

        // The whole tree was copied, and the link was not followed.
        QCOMPARE(readFile(m_remote->file(QStringLiteral("tree/sub/deep.txt"))), QByteArray("deep"));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("tree/top.txt"))), QByteArray("top"));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("a b.txt"))), QByteArray("alpha"));
        QVERIFY(!QFileInfo::exists(m_remote->file(QStringLiteral("link"))));

        // Both panes were listed again.
        QCOMPARE(localFiles.size(), 1);
        QVERIFY(waitForPanes());
        QCOMPARE(namesOf(m_store->remoteFiles()),
                 (QStringList{QStringLiteral("tree"), QStringLiteral("a b.txt")}));
        QVERIFY(!m_store->error());
    }

    void downloadCopiesATreeAndListsLocalAgain()
    {
        QVERIFY(connectFresh());
        m_remote->write(QStringLiteral("remote tree/x/y.txt"), "y");
        m_remote->write(QStringLiteral("single.txt"), "single");
        m_store->refreshRemote();
        QVERIFY(waitForPanes());
        m_store->setRemoteSelection(
            {m_remote->file(QStringLiteral("remote tree")), m_remote->file(QStringLiteral("single.txt"))});

        m_store->transfer(false);
        QCOMPARE(m_store->transfers().size(), 2);
        QCOMPARE(m_store->transfers()[0].direction, QStringLiteral("下载"));
        QCOMPARE(m_store->transfers()[0].destination, local(QStringLiteral("remote tree")));
        QVERIFY(waitForRunEnd());

        QCOMPARE(statesOf(m_store->transfers()), (QStringList{kDone, kDone}));
        QCOMPARE(readFile(local(QStringLiteral("remote tree/x/y.txt"))), QByteArray("y"));
        QCOMPARE(readFile(local(QStringLiteral("single.txt"))), QByteArray("single"));
        QCOMPARE(namesOf(m_store->localFiles()),
                 (QStringList{QStringLiteral("remote tree"), QStringLiteral("single.txt")}));
    }

    void existingDestinationRefused_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("danglingLink"); // the local destination is a link to nothing
        QTest::newRow("upload onto a remote file") << true << false;
        QTest::newRow("download onto a local file") << false << false;
        QTest::newRow("download onto a dangling local link") << false << true;
    }

    void existingDestinationRefused()
    {
        QFETCH(bool, upload);
        QFETCH(bool, danglingLink);
        QVERIFY(connectFresh());
        m_remote->write(QStringLiteral("same.txt"), "remote");
        if (danglingLink) {
            QFile::link(local(QStringLiteral("nowhere")), local(QStringLiteral("same.txt")));
        } else {
            writeFile(local(QStringLiteral("same.txt")), "local");
        }
        m_store->refreshLocal();
        m_store->refreshRemote();
        QVERIFY(waitForPanes());
        const QList<FileEntry> source = upload ? m_store->localFiles() : m_store->remoteFiles();

        m_store->transfer(upload, QList<FileEntry>{entryAt(source, QStringLiteral("same.txt"))});
        QVERIFY(waitForRunEnd());

        QCOMPARE(statesOf(m_store->transfers()), QStringList{kExists});
        QCOMPARE(readFile(m_remote->file(QStringLiteral("same.txt"))), QByteArray("remote"));
        if (!danglingLink) {
            QCOMPARE(readFile(local(QStringLiteral("same.txt"))), QByteArray("local"));
        } else {
            QVERIFY(QFileInfo(local(QStringLiteral("same.txt"))).isSymLink());
            QVERIFY(!QFileInfo::exists(local(QStringLiteral("nowhere"))));
        }
    }

    // A name that would leave the destination folder is refused in its row, and the run goes on.
    void nameLeavingTheFolderRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "..";
        QTest::newRow("current") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "sub/escape.txt";
        QTest::newRow("climbing") << "../escape.txt";
    }

    void nameLeavingTheFolderRefused()
    {
        QFETCH(QString, name);
        QVERIFY(connectFresh());
        QDir().mkpath(local(QStringLiteral("pane/sub")));
        m_store->refreshLocal(local(QStringLiteral("pane")));
        m_remote->write(QStringLiteral("payload.txt"), "payload");
        m_store->refreshRemote();
        QVERIFY(waitForPanes());
        const FileEntry good = entryAt(m_store->remoteFiles(), QStringLiteral("payload.txt"));
        FileEntry crafted = good;
        crafted.name = name;

        m_store->transfer(false, QList<FileEntry>{crafted, good});
        QVERIFY(waitForRunEnd());

        QCOMPARE(statesOf(m_store->transfers()), (QStringList{kBadName, kDone}));
        QCOMPARE(readFile(local(QStringLiteral("pane/payload.txt"))), QByteArray("payload"));
        QVERIFY(!QFileInfo::exists(local(QStringLiteral("pane/sub/escape.txt"))));
        QCOMPARE(QDir(m_local->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("pane")});
    }

    void requestsIgnored()
    {
        QVERIFY(connectFresh());
        writeFile(local(QStringLiteral("one.txt")), "1");
        writeFile(local(QStringLiteral("two.txt")), "2");
        m_store->refreshLocal();

        m_store->transfer(true); // nothing selected
        QVERIFY(m_store->transfers().isEmpty());
        QVERIFY(!m_store->transferRunning());

        selectLocal({QStringLiteral("one.txt")});
        m_store->transfer(true);
        QCOMPARE(m_store->transfers().size(), 1);
        selectLocal({QStringLiteral("two.txt")});
        m_store->transfer(true); // a run is going
        QCOMPARE(m_store->transfers().size(), 1);
        m_store->cancelTransfers();
        m_store->transfer(true); // cancelled, but not ended yet
        QCOMPARE(m_store->transfers().size(), 1);
        QVERIFY(waitForRunEnd());

        m_store->disconnect();
        m_store->transfer(true); // not connected
        QCOMPARE(m_store->transfers().size(), 1);
    }

    void cancelInTheMiddle()
    {
        QVERIFY(connectFresh());
        writeFile(local(QStringLiteral("1.txt")), "1");
        writeFile(local(QStringLiteral("2.bin")), QByteArray(256 * 1024 * 1024, 'x'));
        writeFile(local(QStringLiteral("3.txt")), "3");
        m_store->refreshLocal();
        selectLocal({QStringLiteral("1.txt"), QStringLiteral("2.bin"), QStringLiteral("3.txt")});

        m_store->transfer(true);
        // The second item's sftp is writing.
        QVERIFY(waitUntil([&] { return QFileInfo::exists(m_remote->file(QStringLiteral("2.bin"))); }));
        QSignalSpy loading(m_store.get(), &Store::remoteLoadingChanged);
        m_store->cancelTransfers();
        QVERIFY(waitForRunEnd());

        const QList<Transfer> rows = m_store->transfers();
        QCOMPARE(statesOf(rows), (QStringList{kDone, kCancelledRunning, kCancelled}));
        QVERIFY(rows[1].failed && !rows[1].finished);
        QVERIFY(rows[2].failed && !rows[2].finished);
        QVERIFY(!QFileInfo::exists(m_remote->file(QStringLiteral("3.txt"))));
        // The connection is unchanged: the remote pane is listed again.
        QVERIFY(!loading.isEmpty());
        QVERIFY(waitForPanes());
        QVERIFY(m_store->connected());
    }

    void disconnectDuringRun()
    {
        QVERIFY(connectFresh());
        writeFile(local(QStringLiteral("1.bin")), QByteArray(256 * 1024 * 1024, 'x'));
        writeFile(local(QStringLiteral("2.txt")), "2");
        m_store->refreshLocal();
        selectLocal({QStringLiteral("1.bin"), QStringLiteral("2.txt")});

        m_store->transfer(true);
        QVERIFY(waitUntil([&] { return QFileInfo::exists(m_remote->file(QStringLiteral("1.bin"))); }));
        m_store->disconnect();
        QSignalSpy loading(m_store.get(), &Store::remoteLoadingChanged);
        QSignalSpy localFiles(m_store.get(), &Store::localFilesChanged);
        QVERIFY(waitForRunEnd());
        settle(300);

        QCOMPARE(statesOf(m_store->transfers()), (QStringList{kCancelledRunning, kCancelled}));
        QCOMPARE(localFiles.size(), 1);
        QCOMPARE(loading.size(), 0);
        QVERIFY(m_store->remotePath().isEmpty());
        QVERIFY(!m_store->error());
    }

    void clearingRowsDuringRun()
    {
        QVERIFY(connectFresh());
        writeFile(local(QStringLiteral("1.txt")), "1");
        writeFile(local(QStringLiteral("2.txt")), "2");
        m_store->refreshLocal();
        selectLocal({QStringLiteral("1.txt"), QStringLiteral("2.txt")});

        m_store->transfer(true);
        m_store->setTransfers({});
        QVERIFY(waitForRunEnd());
        QVERIFY(waitForPanes());

        QVERIFY(m_store->transfers().isEmpty());
        QCOMPARE(readFile(m_remote->file(QStringLiteral("2.txt"))), QByteArray("2"));
        QCOMPARE(namesOf(m_store->remoteFiles()),
                 (QStringList{QStringLiteral("1.txt"), QStringLiteral("2.txt")}));
    }

    void destinationFolderIsFixedAtTheRequest()
    {
        QVERIFY(connectFresh());
        m_remote->mkdir(QStringLiteral("elsewhere"));
        writeFile(local(QStringLiteral("fixed.txt")), "fixed");
        m_store->refreshLocal();
        selectLocal({QStringLiteral("fixed.txt")});

        m_store->transfer(true);
        m_store->refreshRemote(m_remote->file(QStringLiteral("elsewhere")));
        QVERIFY(waitForRunEnd());
        QVERIFY(waitForPanes());

        QCOMPARE(readFile(m_remote->file(QStringLiteral("fixed.txt"))), QByteArray("fixed"));
        QVERIFY(!QFileInfo::exists(m_remote->file(QStringLiteral("elsewhere/fixed.txt"))));
        QCOMPARE(m_store->remotePath(), m_remote->file(QStringLiteral("elsewhere")));
    }

    void uploadIntoTheRootHasOneSlash()
    {
        QVERIFY(connectFresh());
        m_store->refreshRemote(QStringLiteral("/"));
        QVERIFY(waitForPanes());
        QCOMPARE(m_store->remotePath(), QStringLiteral("/"));
        writeFile(local(QStringLiteral("rooted.txt")), "");
        m_store->refreshLocal();

        m_store->transfer(true,
                          QList<FileEntry>{entryAt(m_store->localFiles(), QStringLiteral("rooted.txt"))});
        QCOMPARE(m_store->transfers()[0].destination, QStringLiteral("/rooted.txt"));
        QVERIFY(waitForRunEnd());
        // The login user may not write into the root: the run reports sftp's own reason.
        QVERIFY(m_store->transfers()[0].state.startsWith(QStringLiteral("失败：")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/rooted.txt")));
    }
};

PELVAR_TEST_MAIN(StoreTransferTest)
#include "tst_store_transfer.moc"
