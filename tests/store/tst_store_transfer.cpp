#include "StoreFixture.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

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
const QString kNotPlain = QStringLiteral("失败：只能传输普通文件或文件夹。");
const QString kNotUtf8 = QStringLiteral("失败：文件名不是有效的 UTF-8，无法传输。");
const QString kLeftOut = QStringLiteral("失败：未复制链接或特殊文件：");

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

void makeLink(const QString& target, const QString& path)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) {
        throw std::runtime_error("symlink failed");
    }
}

void makeFifo(const QString& path)
{
    if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
}

// A socket file left behind by a bound socket.
void makeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= int(sizeof(address.sun_path))) {
        throw std::runtime_error("socket path too long");
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (!bound) {
        throw std::runtime_error("bind failed");
    }
}

// A character device like /dev/null (the tests run as root).
void makeDevice(const QString& path)
{
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
        throw std::runtime_error("mknod failed");
    }
}

// A tree of regular files and folders ("tree/file.txt", "tree/sub/deep.txt", "tree/sub/empty") with the
// entries of `kind` beside them, which a recursive sftp copy skips.
void makeTree(const QString& parent, const QString& kind)
{
    const QString root = parent + QStringLiteral("/tree");
    QDir().mkpath(root + QStringLiteral("/sub/empty"));
    writeFile(root + QStringLiteral("/file.txt"), "regular");
    writeFile(root + QStringLiteral("/sub/deep.txt"), "deep");
    if (kind == QLatin1String("links and a FIFO")) {
        makeLink(QStringLiteral("file.txt"), root + QStringLiteral("/file-link"));
        makeLink(QStringLiteral("sub"), root + QStringLiteral("/folder-link"));
        makeLink(QStringLiteral("nowhere"), root + QStringLiteral("/dangling"));
        makeFifo(root + QStringLiteral("/sub/fifo"));
    } else if (kind == QLatin1String("three")) {
        makeLink(QStringLiteral("nowhere"), root + QStringLiteral("/dangling"));
        makeLink(QStringLiteral("deep.txt"), root + QStringLiteral("/sub/deep-link"));
        makeFifo(root + QStringLiteral("/sub/fifo"));
    } else if (kind == QLatin1String("many")) {
        for (int i = 1; i <= 4; ++i) {
            makeLink(QStringLiteral("file.txt"), root + QStringLiteral("/link%1").arg(i * 5));
            makeLink(QStringLiteral("../file.txt"), root + QStringLiteral("/sub/link%1").arg(i));
        }
    }
}

// Every entry below the folder, links not followed: "name/" for a folder, "name: bytes" for a regular
// file, "name (link)" or "name (special)" for the rest.
QStringList contentOf(const QString& folder, const QString& shown = QString())
{
    QStringList content;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString entry = shown.isEmpty() ? name : shown + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            content << entry + QStringLiteral(" (link)");
        } else if (info.isDir()) {
            content << entry + QLatin1Char('/') << contentOf(path, entry);
        } else if (info.isFile()) {
            content << entry + QStringLiteral(": ") + QString::fromUtf8(readFile(path));
        } else {
            content << entry + QStringLiteral(" (special)");
        }
    }
    content.sort();
    return content;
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

    // sftp skips every link, FIFO, socket and device inside a copied folder and still succeeds: the
    // row names what is missing, and what was copied stays.
    void folderCopyLeavingEntriesOutFails_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        const QString four =
            kLeftOut + QStringLiteral("tree/dangling、tree/file-link、tree/folder-link 等 4 项");
        const QString three = kLeftOut + QStringLiteral("tree/dangling、tree/sub/deep-link、tree/sub/fifo");
        const QString many = kLeftOut + QStringLiteral("tree/link5、tree/link10、tree/link15 等 8 项");
        for (const bool upload : {true, false}) {
            const char* direction = upload ? "upload, " : "download, ";
            QTest::addRow("%slinks and a FIFO", direction)
                << upload << QStringLiteral("links and a FIFO") << four;
            QTest::addRow("%sthree, two nested", direction) << upload << QStringLiteral("three") << three;
            QTest::addRow("%smany", direction) << upload << QStringLiteral("many") << many;
            QTest::addRow("%snone", direction) << upload << QStringLiteral("none") << kDone;
        }
    }

    void folderCopyLeavingEntriesOutFails()
    {
        QFETCH(bool, upload);
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QVERIFY(connectFresh());
        if (upload) {
            makeTree(m_local->path(), kind);
            m_store->refreshLocal();
        } else {
            makeTree(m_remote->path(), kind);
            chownTree(m_remote->path(), TestHosts::passwordUser());
            m_store->refreshRemote();
            QVERIFY(waitForPanes());
        }
        const QList<FileEntry> source = upload ? m_store->localFiles() : m_store->remoteFiles();

        m_store->transfer(upload, QList<FileEntry>{entryAt(source, QStringLiteral("tree"))});
        QVERIFY(waitForRunEnd());

        const Transfer row = m_store->transfers().value(0);
        QCOMPARE(row.state, state);
        QCOMPARE(row.finished, state == kDone);
        QCOMPARE(row.failed, state != kDone);
        // Only the regular files and folders arrived, byte for byte; nothing else was written.
        const QString destination = upload ? m_remote->path() : m_local->path();
        QCOMPARE(contentOf(destination),
                 (QStringList{QStringLiteral("tree/"), QStringLiteral("tree/file.txt: regular"),
                              QStringLiteral("tree/sub/"), QStringLiteral("tree/sub/deep.txt: deep"),
                              QStringLiteral("tree/sub/empty/")}));
        QVERIFY(!m_store->error());
    }

    // A local FIFO, socket or device is refused before sftp could block on it, and the run goes on; a
    // remote one already fails in sftp. Nothing of it is written.
    void specialFileItemFails_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("kind");
        QTest::newRow("upload of a FIFO") << true << QStringLiteral("fifo");
        QTest::newRow("upload of a socket") << true << QStringLiteral("socket");
        QTest::newRow("upload of a device") << true << QStringLiteral("device");
        QTest::newRow("download of a FIFO") << false << QStringLiteral("fifo");
    }

    void specialFileItemFails()
    {
        QFETCH(bool, upload);
        QFETCH(QString, kind);
        QVERIFY(connectFresh());
        const QString folder = upload ? m_local->path() : m_remote->path();
        const QString special = folder + QStringLiteral("/special");
        if (kind == QLatin1String("fifo")) {
            makeFifo(special);
        } else if (kind == QLatin1String("socket")) {
            makeSocket(special);
        } else {
            makeDevice(special);
        }
        writeFile(folder + QStringLiteral("/after.txt"), "after");
        chownTree(m_remote->path(), TestHosts::passwordUser());
        m_store->refreshLocal();
        m_store->refreshRemote();
        QVERIFY(waitForPanes());
        const QList<FileEntry> source = upload ? m_store->localFiles() : m_store->remoteFiles();
        const FileEntry item = entryAt(source, QStringLiteral("special"));
        QVERIFY(!item.directory && !item.symlink); // listed like a plain file

        m_store->transfer(upload, QList<FileEntry>{item, entryAt(source, QStringLiteral("after.txt"))});
        const bool ended = waitForRunEnd();
        if (!ended) {
            m_store->cancelTransfers();
            QVERIFY(waitForRunEnd());
        }
        QVERIFY2(ended, "the run waited on the special file");

        const QList<Transfer> rows = m_store->transfers();
        if (upload) {
            QCOMPARE(rows[0].state, kNotPlain);
        } else {
            QVERIFY2(rows[0].state.startsWith(QStringLiteral("失败：")), qPrintable(rows[0].state));
        }
        QVERIFY(rows[0].failed && !rows[0].finished);
        QCOMPARE(rows[1].state, kDone);
        const QString destination = upload ? m_remote->path() : m_local->path();
        QCOMPARE(contentOf(destination), QStringList{QStringLiteral("after.txt: after")});
    }

    // The panes show a name that is not UTF-8 with U+FFFD, so its path names no file: it is refused
    // before anything runs. A name that really holds U+FFFD is copied like any other.
    void nameThatIsNotUtf8Refused_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("upload") << true;
        QTest::newRow("download") << false;
    }

    void nameThatIsNotUtf8Refused()
    {
        QFETCH(bool, upload);
        QVERIFY(connectFresh());
        const QString folder = upload ? m_local->path() : m_remote->path();
        const QByteArray bad = QFile::encodeName(folder) + "/bad\xff name.txt";
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "bad", 3) == 3);
        ::close(fd);
        const QString good = QStringLiteral("good \uFFFD.txt");
        writeFile(folder + QLatin1Char('/') + good, "good");
        chownTree(m_remote->path(), TestHosts::passwordUser());
        m_store->refreshLocal();
        m_store->refreshRemote();
        QVERIFY(waitForPanes());
        const QList<FileEntry> source = upload ? m_store->localFiles() : m_store->remoteFiles();
        const FileEntry repaired = entryAt(source, QStringLiteral("bad\uFFFD name.txt"));
        QVERIFY(repaired.nameRepaired);
        QVERIFY(!entryAt(source, good).nameRepaired);

        m_store->transfer(upload, QList<FileEntry>{repaired, entryAt(source, good)});
        QVERIFY(waitForRunEnd());

        QCOMPARE(statesOf(m_store->transfers()), (QStringList{kNotUtf8, kDone}));
        const QString destination = upload ? m_remote->path() : m_local->path();
        QCOMPARE(contentOf(destination), QStringList{good + QStringLiteral(": good")});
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
