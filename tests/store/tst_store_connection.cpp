/*
 * Drives Store through its whole connection life against a loopback sshd: host-key approval and
 * rejection, failed logins, superseded and cancelled attempts, remote listing and navigation, and
 * removing or editing a server while it is connected or being connected to. initTestCase builds
 * one remote tree owned by the password user, and every test lists it. init deletes only the
 * saved-server file, so each test saves its own records. Each test makes its own Store and waits
 * on the real event loop with waitUntil or settle. Timing races are forced with ProgramOverride
 * scripts that delay ssh or ssh-keyscan by a second.
 */
#include "Secrets.h"
#include "StoreFixture.h"
#include "TestMain.h"

#include <QSignalSpy>

using namespace StoreFixture;

namespace {

// ssh-keyscan that takes a second before it starts: the scan is surely running when the test acts.
const QByteArray kSlowKeyscan = "#!/bin/sh\nsleep 1\nexec /usr/bin/ssh-keyscan \"$@\"\n";

QString connectedStatus(const Server& server)
{
    return QStringLiteral("已连接 · ") + server.username + QLatin1Char('@') + server.host;
}

} // namespace

// The workbench connection and the remote pane against the loopback sshd.
class StoreConnectionTest : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase and released in cleanupTestCase, so the remote tree is removed
    // before the test object goes away.
    std::unique_ptr<RemoteFolder> m_remote;

    // init() runs before the store is handed out, so no test touches an uninitialised Store; the
    // unique_ptr also gives QSignalSpy and QObject::connect a stable pointer.
    static std::unique_ptr<Store> newStore()
    {
        auto store = std::make_unique<Store>();
        store->init();
        return store;
    }

    // A password server that starts in the test folder.
    Server serverAtFolder() const
    {
        // initialPath points at the shared tree, so a connection lands in a folder whose contents
        // the tests know by name.
        Server server = TestHosts::passwordServer();
        server.initialPath = m_remote->path();
        return server;
    }

    // Requires both a connected record and no busy work, so a wait on it ends only once the
    // attempt has fully finished, not when connected() first gets a value.
    static bool isConnected(const Store& store) { return store.connected().has_value() && !store.busy(); }

    // Trusts the server, connects and waits for the connected state.
    static bool connectTrusted(Store& store, const Server& server)
    {
        // The known-hosts file is written beforehand, so connect goes straight to login and
        // listing without stopping for a fingerprint approval.
        trust(server);
        store.connect(server);
        // The wait ends on success or on any error, and the second check turns a reported error
        // into failure even when the connected state was also reached; on a 30 s timeout the
        // warning reads "time out".
        if (!waitUntil([&] { return isConnected(store) || store.error(); }) || store.error()) {
            qWarning("connection failed: %s", qPrintable(store.error().value_or(QStringLiteral("time out"))));
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Only here is the whole application folder cleared, so saved servers and known-hosts
        // files from an earlier run cannot make a server look trusted.
        clearApplicationFolder();
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser());
        // Each write and mkdir hands the whole tree back to the user, so files the test process
        // creates are owned like the user's own.
        m_remote->write(QStringLiteral("readme.txt"), "hello");
        m_remote->mkdir(QStringLiteral("sub dir"));
        m_remote->write(QStringLiteral("sub dir/inner.txt"), "inner");
        m_remote->mkdir(QStringLiteral("other"));
    }

    // Known-hosts files written by trust() or by an approval stay between tests; only the
    // saved-server list starts empty.
    void init() { QFile::remove(Paths::support() + QStringLiteral("/servers.json")); }
    // Resetting here runs RemoteFolder's destructor, which deletes the remote tree.
    void cleanupTestCase() { m_remote.reset(); }

    // A server with no known-hosts file: connect goes busy, scans, then stops and asks for
    // approval, writing nothing until approveTrust.
    void untrustedServerWaitsForApproval()
    {
        auto store = newStore();
        const Server server = serverAtFolder();
        const QString knownHosts = SSHService(server).knownHosts();

        store->connect(server);
        // Until the scan finishes, the status names the server being connected to and ends with an
        // ellipsis.
        QCOMPARE(store->status(), QStringLiteral("正在连接 test password…"));
        QVERIFY(store->busy());
        QCOMPARE(store->selectedServer(), server.id);

        QVERIFY(waitUntil([&] { return store->pendingTrust() || store->error(); }));
        QVERIFY(!store->error());
        QCOMPARE(store->pendingTrust()->server, server);
        QVERIFY(store->pendingTrust()->fingerprint.contains(QStringLiteral("SHA256:")));
        QCOMPARE(store->status(), QStringLiteral("等待确认服务器指纹"));
        QVERIFY(!store->busy());
        QVERIFY(!store->connected());
        // Store must not write the known-hosts file while the fingerprint only waits for approval.
        QVERIFY(!QFileInfo::exists(knownHosts));

        store->approveTrust();
        QVERIFY(!store->pendingTrust());
        // Checked before any event loop turn, so the file is written inside approveTrust itself,
        // and the connection then continues busy.
        QVERIFY(QFileInfo::exists(knownHosts));
        QVERIFY(store->busy());
        QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
        QVERIFY(!store->error());
        QCOMPARE(*store->connected(), server);
        QCOMPARE(store->remotePath(), m_remote->path());
        // The listing shows the two folders first, "other" before "sub dir", then the file.
        QCOMPARE(
            namesOf(store->remoteFiles()),
            (QStringList{QStringLiteral("other"), QStringLiteral("sub dir"), QStringLiteral("readme.txt")}));
        QCOMPARE(store->status(), connectedStatus(server));
        QVERIFY(!store->pendingTrust());
    }

    // Rejection cancels the attempt; a later approveTrust with nothing pending must neither write
    // keys nor reconnect.
    void rejectedServerStaysUntrusted()
    {
        auto store = newStore();
        const Server server = serverAtFolder();
        store->connect(server);
        QVERIFY(waitUntil([&] { return store->pendingTrust() || store->error(); }));
        QVERIFY(store->pendingTrust());

        store->rejectTrust();
        QVERIFY(!store->pendingTrust());
        QCOMPARE(store->status(), QStringLiteral("已取消连接"));
        store->approveTrust(); // nothing pending: nothing happens
        // Gives any late work half a second to act before checking that nothing was written.
        settle(500);
        QVERIFY(!QFileInfo::exists(SSHService(server).knownHosts()));
        QVERIFY(!store->connected());
        QVERIFY(!store->busy());
        QCOMPARE(store->status(), QStringLiteral("已取消连接"));
    }

    // With no initialPath set, the connection opens in the user's home folder on the host.
    void emptyStartFolderIsTheLoginFolder()
    {
        auto store = newStore();
        const Server server = TestHosts::passwordServer();
        QVERIFY(connectTrusted(*store, server));
        QCOMPARE(store->remotePath(), TestHosts::homeOf(server.username));
    }

    void failedLoginShowsSshMessage_data()
    {
        // Two rows: one saved password that is wrong, and one with no saved password at all.
        QTest::addColumn<QString>("secret"); // "" for none saved
        QTest::newRow("wrong password") << "not the password";
        QTest::newRow("no saved password") << "";
    }

    void failedLoginShowsSshMessage()
    {
        QFETCH(QString, secret);
        auto store = newStore();
        const Server server = TestHosts::passwordServer(false);
        // The secret is saved under the server's id string, where the Store's login looks it up.
        Secrets::save(secret, server.idString());
        trust(server);

        store->connect(server);
        // Waits only for busy to end, since a failure never reaches the connected state.
        QVERIFY(waitUntil([&] { return !store->busy(); }));

        QCOMPARE(store->status(), QStringLiteral("连接失败"));
        QVERIFY(store->error());
        // The error carries ssh's own text, shown in the failure message.
        QVERIFY2(store->error()->contains(QStringLiteral("Permission denied")), qPrintable(*store->error()));
        QVERIFY(!store->connected());
        QVERIFY(store->remotePath().isEmpty());
        // Clears the saved secret so the wrong password cannot reach a later test using the same
        // server id.
        Secrets::save(QString(), server.idString());
    }

    // A newer connection supersedes a running one: the older outcome never shows.
    void connectToBWhileAScans()
    {
        // ssh-keyscan now sleeps a second first, so A's scan is surely still running when B is
        // connected.
        ProgramOverride slowScan(QStringLiteral("/usr/bin/ssh-keyscan"), kSlowKeyscan);
        auto store = newStore();
        const Server a = TestHosts::passwordServer(); // untrusted: scans
        Server b = serverAtFolder();
        b.name = QStringLiteral("B");
        trust(b);

        store->connect(a);
        // 300 ms into A's one-second delay: A's scan is in flight.
        settle(300); // A's scan runs
        store->connect(b);
        // The spies start after connect(b), so any pending-trust or error signal they see could
        // only come from A's stopped attempt.
        QSignalSpy pending(store.get(), &Store::pendingTrustChanged);
        QSignalSpy errors(store.get(), &Store::errorChanged);
        QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
        // Long enough for A's delayed scan to have ended.
        settle(1500); // long enough for A's scan to have ended, had it not been stopped

        QCOMPARE(*store->connected(), b);
        QCOMPARE(store->status(), connectedStatus(b));
        QVERIFY(!store->pendingTrust());
        QVERIFY(!store->error());
        QCOMPARE(errors.size(), 0);
        QCOMPARE(pending.size(), 0);
    }

    void disconnectDuringAttempt_data()
    {
        QTest::addColumn<bool>("trusted");
        // "listing" skips the scan, so the disconnect meets the login and listing; "scanning"
        // meets the host scan.
        QTest::newRow("listing") << true;
        QTest::newRow("scanning") << false;
    }

    void disconnectDuringAttempt()
    {
        QFETCH(bool, trusted);
        auto store = newStore();
        const Server server = serverAtFolder();
        if (trusted) {
            trust(server);
        }
        store->connect(server);
        // Gives the attempt 50 ms to start its first step.
        settle(50);
        store->disconnect();
        // The disconnect takes effect at once, without waiting for the running step to end.
        QCOMPARE(store->status(), QStringLiteral("未连接"));
        QVERIFY(!store->busy());

        // Leaves time for the stopped step to have reported back; its result must not change the
        // state.
        settle(1500);
        QCOMPARE(store->status(), QStringLiteral("未连接"));
        QVERIFY(!store->connected());
        QVERIFY(!store->pendingTrust());
        QVERIFY(!store->error());
        QVERIFY(store->remoteFiles().isEmpty());
    }

    void connectAgainRunsAFullAttempt()
    {
        auto store = newStore();
        const Server server = serverAtFolder();
        QVERIFY(connectTrusted(*store, server));
        // A selection is set so the test can see the next connect clear it.
        store->setRemoteSelection({m_remote->file(QStringLiteral("readme.txt"))});

        // Connecting again to the connected server starts over: files, selection and connected()
        // are cleared at once, before the event loop runs.
        store->connect(server);
        QVERIFY(store->remoteFiles().isEmpty());
        QVERIFY(store->remoteSelection().isEmpty());
        QVERIFY(!store->connected());
        QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
        // The three entries of the shared tree: two folders and readme.txt.
        QCOMPARE(store->remoteFiles().size(), 3);

        // Also when handed the store's own record (here its only copy), which the new attempt's
        // disconnection clears.
        Server own = serverAtFolder();
        // A unique name makes the status text prove which record the new attempt read.
        own.name = QStringLiteral("own ") + QUuid::createUuid().toString();
        const QString expected = QStringLiteral("正在连接 ") + own.name + QChar(0x2026);
        QVERIFY(connectTrusted(*store, own));
        // Clearing the local copy leaves the store's connected record as the only one, and connect
        // receives a reference to it.
        own = Server();
        store->connect(*store->connected());
        // The status shows the old name even though the new attempt's disconnection clears the
        // record the reference points to.
        QCOMPARE(store->status(), expected);
        QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
        QVERIFY(!store->error());
        // The record kept after reconnecting still has the name that was passed in.
        QCOMPARE(QStringLiteral("正在连接 ") + store->connected()->name + QChar(0x2026), expected);
    }

    void navigation()
    {
        auto store = newStore();
        QVERIFY(connectTrusted(*store, serverAtFolder()));
        store->setRemoteSelection({m_remote->file(QStringLiteral("readme.txt"))});

        // Loading turns on at once; when the listing arrives the path changes and the earlier
        // selection is dropped.
        store->refreshRemote(m_remote->file(QStringLiteral("sub dir")));
        QVERIFY(store->remoteLoading());
        QVERIFY(waitUntil([&] { return !store->remoteLoading(); }));
        QVERIFY(!store->error());
        QCOMPARE(store->remotePath(), m_remote->file(QStringLiteral("sub dir")));
        QCOMPARE(namesOf(store->remoteFiles()), QStringList{QStringLiteral("inner.txt")});
        QVERIFY(store->remoteSelection().isEmpty());

        // Without a path the current folder is listed again.
        m_remote->write(QStringLiteral("sub dir/new.txt"), "");
        store->refreshRemote();
        QVERIFY(waitUntil([&] { return !store->remoteLoading(); }));
        QCOMPARE(namesOf(store->remoteFiles()),
                 (QStringList{QStringLiteral("inner.txt"), QStringLiteral("new.txt")}));
    }

    void failedListingKeepsThePane()
    {
        auto store = newStore();
        QVERIFY(connectTrusted(*store, serverAtFolder()));
        const QList<FileEntry> before = store->remoteFiles();

        // Listing a folder that does not exist fails; the error names the path, while the earlier
        // path, files and connection stay as they were.
        store->refreshRemote(m_remote->file(QStringLiteral("missing")));
        QVERIFY(waitUntil([&] { return !store->remoteLoading(); }));

        QVERIFY(store->error());
        QVERIFY2(store->error()->contains(QStringLiteral("missing")), qPrintable(*store->error()));
        QCOMPARE(store->remotePath(), m_remote->path());
        QCOMPARE(store->remoteFiles(), before);
        QVERIFY(store->connected());
    }

    // Only the last of two quick requests applies; the first one's failure is not reported.
    void twoQuickRefreshes()
    {
        auto store = newStore();
        QVERIFY(connectTrusted(*store, serverAtFolder()));
        QList<bool> loading;
        // Records remoteLoading at every change signal, so the test sees each request's start and
        // only the final end.
        QObject::connect(store.get(), &Store::remoteLoadingChanged, store.get(),
                         [&] { loading.append(store->remoteLoading()); });

        store->refreshRemote(m_remote->file(QStringLiteral("missing")));
        // The second request replaces the first before either has answered.
        store->refreshRemote(m_remote->file(QStringLiteral("other")));
        QVERIFY(waitUntil([&] { return !store->remoteLoading(); }));
        settle(500);

        QCOMPARE(store->remotePath(), m_remote->file(QStringLiteral("other")));
        // "other" was made empty in initTestCase.
        QVERIFY(store->remoteFiles().isEmpty());
        QVERIFY(!store->error());
        // Each request signals loading as true, even when it already was; only the last request's
        // end signals false, and the failed "missing" request signals nothing.
        QCOMPARE(loading, (QList<bool>{true, true, false}));
    }

    void disconnectDuringListing()
    {
        auto store = newStore();
        QVERIFY(connectTrusted(*store, serverAtFolder()));

        store->refreshRemote(m_remote->file(QStringLiteral("sub dir")));
        settle(50);
        store->disconnect();
        // The disconnect ends loading at once, before the listing answers.
        QVERIFY(!store->remoteLoading());
        QCOMPARE(store->status(), QStringLiteral("未连接"));

        settle(1500);
        QVERIFY(store->remotePath().isEmpty());
        QVERIFY(store->remoteFiles().isEmpty());
        QVERIFY(!store->remoteLoading());
        QVERIFY(!store->error());
    }

    // An observer that disconnects while a request is being made: the request keeps the server it was
    // made with, and nothing of it shows afterwards.
    void disconnectFromAnObserverDuringARequest_data()
    {
        QTest::addColumn<bool>("transfer"); // else a remote listing
        QTest::newRow("remote listing") << false;
        QTest::newRow("transfer request") << true;
    }

    void disconnectFromAnObserverDuringARequest()
    {
        QFETCH(bool, transfer);
        auto store = newStore();
        // The transfer is a download into this temporary folder, so nothing lands in the real
        // home.
        QTemporaryDir local; // a download's destination, never the real home
        store->refreshLocal(local.path());
        QVERIFY(connectTrusted(*store, serverAtFolder()));
        // The mutable init-capture makes the observer disconnect only once, even though the
        // disconnection fires the same signal again.
        const auto disconnectOnce = [&, done = false]() mutable {
            if (!done) {
                done = true;
                store->disconnect();
            }
        };
        if (transfer) {
            QObject::connect(store.get(), &Store::transfersChanged, store.get(), disconnectOnce);
            // The observer runs while this request is being made, so the request must go on with
            // the server it started with.
            store->transfer(false, QList<FileEntry>{store->remoteFiles().constFirst()});
            // The transfer is listed even though the observer disconnected during the request.
            QCOMPARE(store->transfers().size(), 1);
            QVERIFY(waitUntil([&] { return !store->transferRunning(); }));
            // The observer's disconnect leaves the local pane on the temporary folder.
            QCOMPARE(store->localPath(), local.path());
        } else {
            QObject::connect(store.get(), &Store::remoteLoadingChanged, store.get(), disconnectOnce);
            store->refreshRemote(m_remote->file(QStringLiteral("sub dir")));
        }
        settle(1500);

        QVERIFY(!store->connected());
        QVERIFY(store->remotePath().isEmpty());
        QVERIFY(store->remoteFiles().isEmpty());
        QVERIFY(!store->remoteLoading());
        QVERIFY(!store->error());
    }

    void refreshRemoteWithoutConnectionDoesNothing()
    {
        auto store = newStore();
        // Counts loading signals to show that a refresh with no connection starts no request.
        QSignalSpy loading(store.get(), &Store::remoteLoadingChanged);
        store->refreshRemote(QStringLiteral("/"));
        // The attempt is still running here, so the store is not yet connected.
        store->connect(serverAtFolder()); // attempt running: still not connected
        store->refreshRemote(QStringLiteral("/"));
        store->disconnect();
        // Counting starts after the disconnect, so the final comparison checks only the last
        // refresh.
        const int before = loading.size();
        store->refreshRemote(QStringLiteral("/"));
        QCOMPARE(loading.size(), before);
        QVERIFY(!store->remoteLoading());
    }

    void removeConnectedServerDisconnects_data()
    {
        QTest::addColumn<bool>("removeConnected");
        // Removing the connected server ends the connection and deletes its known-hosts file;
        // removing the other leaves both.
        QTest::newRow("the connected server") << true;
        QTest::newRow("another server") << false;
    }

    void removeConnectedServerDisconnects()
    {
        QFETCH(bool, removeConnected);
        auto store = newStore();
        const Server server = serverAtFolder();
        const Server other = TestHosts::passwordServer(false);
        store->save(server, QString(), false);
        store->save(other, QString(), false);
        QVERIFY(connectTrusted(*store, server));

        store->remove(removeConnected ? server : other);

        QCOMPARE(store->connected().has_value(), !removeConnected);
        QCOMPARE(store->status(), removeConnected ? QStringLiteral("未连接") : connectedStatus(server));
        QCOMPARE(QFileInfo::exists(SSHService(server).knownHosts()), !removeConnected);
        // In both rows one of the two saved records remains.
        QCOMPARE(store->servers().size(), 1);
    }

    // Removing the server of a running attempt, or of the keys awaiting approval, stops it: nothing can
    // connect to it or write its known-hosts file afterwards.
    void removeDuringAttemptStopsIt_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("awaitApproval");
        QTest::newRow("listing") << true << false;
        QTest::newRow("scanning") << false << false;
        QTest::newRow("awaiting approval") << false << true;
    }

    void removeDuringAttemptStopsIt()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, awaitApproval);
        // The step in flight takes a second longer, so the removal surely meets it running.
        const QString slowed =
            trusted ? QStringLiteral("/usr/bin/ssh") : QStringLiteral("/usr/bin/ssh-keyscan");
        std::optional<ProgramOverride> slow;
        if (!awaitApproval) {
            // The script sleeps a second, then runs the real program with all its arguments.
            slow.emplace(slowed, "#!/bin/sh\nsleep 1\nexec " + slowed.toUtf8() + " \"$@\"\n");
        }
        auto store = newStore();
        const Server server = serverAtFolder();
        store->save(server, QString(), false);
        if (trusted) {
            trust(server);
        }
        store->connect(server);
        // With approval pending no process is running, so no delay is needed there.
        if (awaitApproval) {
            QVERIFY(waitUntil([&] { return store->pendingTrust() || store->error(); }));
            QVERIFY(store->pendingTrust());
        } else {
            // 300 ms into the one-second delay, the attempt is surely still busy.
            settle(300);
            QVERIFY(store->busy());
        }

        // Removal stops the attempt at once: status, busy and pending trust are reset before the
        // event loop runs.
        store->remove(server);
        QCOMPARE(store->status(), QStringLiteral("未连接"));
        QVERIFY(!store->busy());
        QVERIFY(!store->pendingTrust());
        // An approval after the removal finds nothing pending and writes nothing.
        store->approveTrust();

        settle(1500);
        QVERIFY(!store->connected());
        QVERIFY(!store->pendingTrust());
        QVERIFY(!store->error());
        // The stopped scan's keys are never filed for the removed server.
        QVERIFY(!QFileInfo::exists(SSHService(server).knownHosts()));
    }

    void removeAnotherServerLeavesTheAttempt()
    {
        auto store = newStore();
        const Server server = serverAtFolder();
        const Server other = TestHosts::passwordServer(false);
        store->save(server, QString(), false);
        store->save(other, QString(), false);
        trust(server);
        store->connect(server);
        // Removing a server other than the one being connected to leaves the attempt running to
        // completion.
        store->remove(other);
        QVERIFY(store->busy());
        QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
        QCOMPARE(*store->connected(), server);
    }

    // A save that gives the connected server another host or port ends the connection: its known-hosts
    // file is gone, and the record it holds would go on naming the old address. An edit that keeps host
    // and port leaves the connection with the record it was made with.
    void savingConnectedServer_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ends");
        QTest::newRow("host") << QStringLiteral("host") << true;
        QTest::newRow("port") << QStringLiteral("port") << true;
        QTest::newRow("name") << QStringLiteral("name") << false;
        QTest::newRow("user name") << QStringLiteral("username") << false;
        QTest::newRow("key") << QStringLiteral("key") << false;
        QTest::newRow("start folder") << QStringLiteral("initialPath") << false;
    }

    void savingConnectedServer()
    {
        QFETCH(QString, change);
        QFETCH(bool, ends);
        auto store = newStore();
        const Server server = serverAtFolder();
        store->save(server, QString(), false);
        QVERIFY(connectTrusted(*store, server));
        const QList<FileEntry> listed = store->remoteFiles();

        Server edited = server;
        if (change == QLatin1String("host")) {
            // "::1" is IPv6 loopback, a new host for the same sshd.
            edited.host = QStringLiteral("::1");
        } else if (change == QLatin1String("port")) {
            edited.port = server.port + 1;
        } else if (change == QLatin1String("name")) {
            edited.name = QStringLiteral("renamed");
        } else if (change == QLatin1String("username")) {
            edited.username = TestHosts::otherUser();
        } else if (change == QLatin1String("key")) {
            edited.auth = Server::Auth::key;
            edited.keyPath = TestHosts::keyPath();
        } else {
            edited.initialPath = QString();
        }
        store->save(edited, QString(), false);
        // servers() holds only this record, since init cleared the saved list and the test saved a
        // single server.
        QCOMPARE(store->servers().value(0), edited);

        if (!ends) {
            // An edit that keeps host and port leaves the connection on the record it was made
            // with, not the edited one.
            QCOMPARE(*store->connected(), server);
            QCOMPARE(store->status(), connectedStatus(server));
            QCOMPARE(store->remotePath(), m_remote->path());
            QCOMPARE(namesOf(store->remoteFiles()), namesOf(listed));
            QVERIFY(QFileInfo::exists(SSHService(server).knownHosts()));
            return;
        }
        QVERIFY(!store->connected());
        QCOMPARE(store->status(), QStringLiteral("未连接"));
        QVERIFY(store->remotePath().isEmpty());
        QVERIFY(store->remoteFiles().isEmpty());
        QVERIFY(!QFileInfo::exists(SSHService(server).knownHosts()));
        // With the connection ended there is nothing to list, so no loading and no error appear.
        store->refreshRemote(); // nothing left to list with the old address
        settle(300);
        QVERIFY(!store->remoteLoading());
        QVERIFY(!store->error());
    }

    // Saving a new host or port for the server of a running attempt, or of the keys awaiting
    // approval, stops the attempt: the old address's keys are never filed under the server, and the
    // next connection asks about the new address. A change of the name alone leaves it running.
    void savingMovedServerDuringAttemptStopsIt_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("awaitApproval");
        QTest::addColumn<QString>("change");
        QTest::newRow("listing, new host") << true << false << QStringLiteral("host");
        QTest::newRow("scanning, new port") << false << false << QStringLiteral("port");
        QTest::newRow("awaiting approval, new host") << false << true << QStringLiteral("host");
        QTest::newRow("awaiting approval, new port") << false << true << QStringLiteral("port");
        QTest::newRow("awaiting approval, new name") << false << true << QStringLiteral("name");
    }

    void savingMovedServerDuringAttemptStopsIt()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, awaitApproval);
        QFETCH(QString, change);
        const QString slowed =
            trusted ? QStringLiteral("/usr/bin/ssh") : QStringLiteral("/usr/bin/ssh-keyscan");
        std::optional<ProgramOverride> slow;
        if (!awaitApproval) {
            // Same delay as in removeDuringAttemptStopsIt, on the program the attempt is running.
            slow.emplace(slowed, "#!/bin/sh\nsleep 1\nexec " + slowed.toUtf8() + " \"$@\"\n");
        }
        auto store = newStore();
        const Server server = serverAtFolder();
        store->save(server, QString(), false);
        if (trusted) {
            trust(server);
        }
        store->connect(server);
        if (awaitApproval) {
            QVERIFY(waitUntil([&] { return store->pendingTrust() || store->error(); }));
            QVERIFY(store->pendingTrust());
        } else {
            settle(300);
            QVERIFY(store->busy());
        }

        Server edited = server;
        if (change == QLatin1String("host")) {
            edited.host = QStringLiteral("::1");
        } else if (change == QLatin1String("port")) {
            edited.port = server.port + 1;
        } else {
            edited.name = QStringLiteral("renamed");
        }
        store->save(edited, QString(), false);
        QCOMPARE(store->servers().value(0), edited);
        // The edit keeps the server's id, so the selection follows the edited record.
        QCOMPARE(store->selectedServer(), edited.id);

        // A rename while approval is pending leaves the keys pending; approving writes them for
        // the server's id and connects.
        if (change == QLatin1String("name")) {
            QVERIFY(store->pendingTrust());
            store->approveTrust();
            QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
            QVERIFY(!store->error());
            QVERIFY(QFileInfo::exists(SSHService(server).knownHosts()));
            return;
        }

        QCOMPARE(store->status(), QStringLiteral("未连接"));
        QVERIFY(!store->busy());
        QVERIFY(!store->pendingTrust());
        // With the attempt stopped, approveTrust has nothing to write.
        store->approveTrust(); // nothing waits any more
        settle(1500);
        QVERIFY(!store->connected());
        QVERIFY(!store->pendingTrust());
        QVERIFY(!store->error());
        QVERIFY(!QFileInfo::exists(SSHService(server).knownHosts()));

        if (change == QLatin1String("host")) {
            // The next connection scans the new address (the same sshd on its IPv6 loopback) and asks again.
            slow.reset();
            // The edited server has no known-hosts file, so the Store scans again and asks for
            // approval for the new address.
            store->connect(edited);
            QVERIFY(waitUntil([&] { return store->pendingTrust() || store->error(); }));
            QVERIFY(!store->error());
            QCOMPARE(store->pendingTrust()->server.host, QStringLiteral("::1"));
            store->approveTrust();
            QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
            QVERIFY2(!store->error(), qPrintable(store->error().value_or(QString())));
            QCOMPARE(*store->connected(), edited);
        }
    }

    // The store is destroyed with a listing and a scan both running; the test passes if the later
    // settle goes without a crash.
    void destroyingTheStoreDuringTasksIsSafe()
    {
        {
            auto store = newStore();
            QVERIFY(connectTrusted(*store, serverAtFolder()));
            store->refreshRemote(m_remote->file(QStringLiteral("sub dir")));
            store->connect(TestHosts::passwordServer()); // scanning
        }
        settle(1500); // the tasks wake to a freed store and end quietly
    }
};

PELVAR_TEST_MAIN(StoreConnectionTest)
#include "tst_store_connection.moc"
