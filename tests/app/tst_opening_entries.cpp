/*
 * Drives a test Window through opening file entries with `view->open(entry, local)` and checks
 * where each kind of entry ends up. Folders change the matching pane's listed path. Local texts
 * become workspace tabs at once, while non-text files report to the workspace error when local and
 * to the store error when remote. Remote texts load asynchronously behind `previewLoading` and the
 * pane spinner, and only after `connect()` succeeds. The remote folder and server are built once
 * per test case, while each test gets a fresh local folder and window, and `init` refreshes the
 * local listing so `entryNamed` can find entries.
 */
#include "AppFixture.h"
#include "BusyIndicator.h"
#include "TestMain.h"
#include "TextDocument.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace AppFixture;
using namespace StoreFixture;

namespace {

// ssh that waits a second before it starts: a remote open is surely still fetching meanwhile.
const QByteArray kSlowSsh = "#!/bin/sh\nsleep 1\nexec /usr/bin/ssh \"$@\"\n";

// Returns the first entry whose name matches exactly; a missing entry throws instead of failing a
// check, which aborts the test function.
FileEntry entryNamed(const QList<FileEntry>& entries, const QString& name)
{
    for (const FileEntry& entry : entries) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::runtime_error("no such entry");
}

// Yields nullptr when no tab is active, so callers can `QVERIFY` the result before using it.
std::shared_ptr<TextDocument> activeDocument(const Workspace& workspace)
{
    const WorkspaceTabPtr tab = workspace.active();
    return tab ? tab->document() : nullptr;
}

} // namespace

// Opening pane entries: folders are listed, local texts open through the workspace, remote texts are
// fetched one at a time from the connected server.
class OpeningEntriesTest : public QObject
{
    Q_OBJECT

private:
    // Recreated in every `init`, so each test sees the same local files; the old directory is
    // removed on reset.
    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<RemoteFolder> m_remote;
    std::unique_ptr<Window> m_window;
    Server m_server;

    Window& w() { return *m_window; }
    QString local(const QString& name) const { return m_local->path() + QLatin1Char('/') + name; }

    // Waits for either success (connected and no longer busy) or an error; the trailing error
    // check makes an error-ended wait count as failure.
    bool connect()
    {
        w().store.connect(m_server);
        return waitUntil([&] { return (w().store.connected() && !w().store.busy()) || w().store.error(); }) &&
               !w().store.error();
    }

    // Returns true at once when no fetch is in progress, so it only proves completion after a
    // check that loading started.
    bool waitForOpen()
    {
        return waitUntil([&] { return !w().view->previewLoading(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("open"));
        m_remote->write(QStringLiteral("笔记.txt"), "远程内容\n");
        m_remote->write(QStringLiteral("other.txt"), "other\n");
        // The length is given explicitly because the embedded NUL would otherwise end the literal
        // after one byte.
        m_remote->write(QStringLiteral("binary.bin"), QByteArray("a\0b", 3));
        m_remote->mkdir(QStringLiteral("目录"));
        m_remote->write(QStringLiteral("目录/inside.txt"), "inside");
        m_server = TestHosts::passwordServer();
        m_server.initialPath = m_remote->path();
        trust(m_server);
    }

    void init()
    {
        m_local = std::make_unique<QTemporaryDir>();
        makeFile(local(QStringLiteral("本机.txt")), "本机文本\n");
        // Bytes that are not valid UTF-8, plus a NUL, so the file cannot be taken as text.
        makeFile(local(QStringLiteral("bytes.bin")), QByteArray("\xff\xfe\0", 3));
        QDir().mkpath(local(QStringLiteral("文件夹")));
        makeFile(local(QStringLiteral("文件夹/x.txt")));
        m_window = std::make_unique<Window>();
        // Fills `localFiles()` for the tests; without it `entryNamed` throws.
        w().store.refreshLocal(m_local->path());
    }

    void cleanup() { m_window.reset(); }
    void cleanupTestCase() { m_remote.reset(); }

    void localTextOpensOnceAsATab()
    {
        const FileEntry entry = entryNamed(w().store.localFiles(), QStringLiteral("本机.txt"));
        w().view->open(entry, true);
        // The window starts with one tab, so exactly one tab was added.
        QCOMPARE(w().workspace.tabs().size(), 2);
        std::shared_ptr<TextDocument> document = activeDocument(w().workspace);
        QVERIFY(document);
        QCOMPARE(document->url(), QUrl::fromLocalFile(entry.path));
        QCOMPARE(document->text(), QStringLiteral("本机文本\n"));

        // A second open selects the same tab.
        w().workspace.setSelected(w().workspace.tabs().constFirst()->id());
        w().view->open(entry, true);
        QCOMPARE(w().workspace.tabs().size(), 2);
        QCOMPARE(activeDocument(w().workspace), document);
        // A local open is synchronous, so the flag is never left set.
        QVERIFY(!w().view->previewLoading());
    }

    void localFileThatIsNotTextGoesToTheWorkspaceError()
    {
        w().view->open(entryNamed(w().store.localFiles(), QStringLiteral("bytes.bin")), true);
        QCOMPARE(w().workspace.tabs().size(), 1);
        QVERIFY(w().workspace.error());
        QVERIFY(!w().store.error());
    }

    void foldersAreListedInTheirPane()
    {
        w().view->open(entryNamed(w().store.localFiles(), QStringLiteral("文件夹")), true);
        QCOMPARE(w().store.localPath(), local(QStringLiteral("文件夹")));

        // A remote folder only while connected.
        FileEntry remoteFolder;
        remoteFolder.path = m_remote->file(QStringLiteral("目录"));
        remoteFolder.name = QStringLiteral("目录");
        remoteFolder.directory = true;
        // While disconnected this open is ignored, which the `remoteLoading` check below shows.
        w().view->open(remoteFolder, false);
        QVERIFY(!w().store.remoteLoading());
        QVERIFY(connect());
        w().view->open(remoteFolder, false);
        QVERIFY(w().store.remoteLoading());
        QVERIFY(waitUntil([&] { return !w().store.remoteLoading(); }));
        QCOMPARE(w().store.remotePath(), remoteFolder.path);
        QCOMPARE(namesOf(w().store.remoteFiles()), QStringList{QStringLiteral("inside.txt")});
        QCOMPARE(w().workspace.tabs().size(), 1);
    }

    void remoteTextOpensOnceWithTheSpinner()
    {
        FileEntry notConnected;
        notConnected.path = m_remote->file(QStringLiteral("笔记.txt"));
        notConnected.name = QStringLiteral("笔记.txt");
        w().view->open(notConnected, false);
        QVERIFY(!w().view->previewLoading()); // nothing happens before connecting

        QVERIFY(connect());
        const FileEntry entry = entryNamed(w().store.remoteFiles(), QStringLiteral("笔记.txt"));
        BusyIndicator* spinner = w().pane(false)->spinner();
        // The spy starts after connecting, so it counts only this open: set, then cleared, giving
        // 2.
        QSignalSpy loading(w().view.get(), &ContentView::previewLoadingChanged);
        w().view->open(entry, false);
        QVERIFY(w().view->previewLoading());
        QVERIFY(!spinner->isHidden());
        QVERIFY(waitForOpen());
        QVERIFY(spinner->isHidden());
        QVERIFY(!w().store.error());
        QCOMPARE(w().workspace.tabs().size(), 2);
        std::shared_ptr<TextDocument> document = activeDocument(w().workspace);
        QVERIFY(document && document->remote());
        QCOMPARE(document->remote()->path, entry.path);
        QCOMPARE(document->remote()->service.server, m_server);
        QCOMPARE(document->text(), QStringLiteral("远程内容\n"));
        QCOMPARE(loading.size(), 2);

        // A second open selects that tab; the flag is still set and cleared around it.
        w().workspace.setSelected(w().workspace.tabs().constFirst()->id());
        w().view->open(entry, false);
        QVERIFY(w().view->previewLoading());
        QVERIFY(waitForOpen());
        QCOMPARE(w().workspace.tabs().size(), 2);
        QCOMPARE(activeDocument(w().workspace), document);
        // The repeat open toggles the flag twice more: 2 + 2 = 4.
        QCOMPARE(loading.size(), 4);
    }

    void secondRemoteOpenWhileFetchingIsDropped()
    {
        QVERIFY(connect());
        const FileEntry first = entryNamed(w().store.remoteFiles(), QStringLiteral("笔记.txt"));
        const FileEntry second = entryNamed(w().store.remoteFiles(), QStringLiteral("other.txt"));
        // The delayed ssh keeps the first fetch running for at least a second, so the second open
        // arrives mid-fetch.
        ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        w().view->open(first, false);
        // The spy starts after the first open, so any count above zero would come from the second
        // open.
        QSignalSpy loading(w().view.get(), &ContentView::previewLoadingChanged);
        w().view->open(second, false);
        QCOMPARE(loading.size(), 0);
        QVERIFY(waitForOpen());
        // Gives a second fetch time to finish had it started, so two tabs proves it never ran.
        settle(1500);
        QCOMPARE(w().workspace.tabs().size(), 2);
        QCOMPARE(activeDocument(w().workspace)->remote()->path, first.path);
        QVERIFY(!w().store.error());
    }

    void remoteFileThatIsNotTextGoesToTheStoreError()
    {
        QVERIFY(connect());
        w().view->open(entryNamed(w().store.remoteFiles(), QStringLiteral("binary.bin")), false);
        QVERIFY(waitForOpen());
        // Unlike a local binary, a remote one reports to the store error and adds no tab.
        QVERIFY(w().store.error());
        QVERIFY(!w().store.error()->isEmpty());
        QCOMPARE(w().workspace.tabs().size(), 1);
        QVERIFY(w().pane(false)->spinner()->isHidden());
    }

    void disconnectingDoesNotStopTheFetch()
    {
        QVERIFY(connect());
        const FileEntry entry = entryNamed(w().store.remoteFiles(), QStringLiteral("other.txt"));
        ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        w().view->open(entry, false);
        // Disconnecting mid-fetch; the document still records the server it came from.
        w().store.disconnect();
        QVERIFY(waitForOpen());
        QVERIFY(!w().store.error());
        QCOMPARE(w().workspace.tabs().size(), 2);
        QCOMPARE(activeDocument(w().workspace)->remote()->service.server, m_server);
    }

    void viewGoneWhileFetching()
    {
        QVERIFY(connect());
        const FileEntry entry = entryNamed(w().store.remoteFiles(), QStringLiteral("笔记.txt"));
        w().view->open(entry, false);
        // `waitForOpen` would dereference the view, so completion is detected through the tab
        // count instead.
        w().view.reset(); // the window content goes; the fetch still ends without touching it
        QVERIFY(waitUntil([&] { return w().workspace.tabs().size() == 2; }));
        settle(200);
        QVERIFY(!w().store.error());
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, OpeningEntriesTest)
#include "tst_opening_entries.moc"
