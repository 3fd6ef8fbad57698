/*
 * Exercises the Store's list of saved servers as kept in servers.json under Paths::support():
 * loading at init, saving and removing, the selection and the chosen server, and the keyring
 * secrets and known-host files tied to a server's id. Most cases go through storeWith, which
 * writes the file with ServerFile::write and then starts a Store, so a case begins from a known
 * file; init runs before every case to clear the application folder. Failure cases block the file
 * by putting a folder at its path, or make the keyring refuse through KeyringOutage, then check
 * that list, file, selection, signals, secret and host keys are unchanged.
 */
#include "AppError.h"
#include "KeyringOutage.h"
#include "LocalListing.h"
#include "Secrets.h"
#include "ServerFile.h"
#include "StoreFixture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <csignal>
#include <sys/resource.h>

using namespace StoreFixture;

// The saved-server file, the secret rules of saving and the clean-up of removing, against the real
// keyring; a failed save's check that a connection still works uses the loopback sshd.
class StoreServersTest : public QObject
{
    Q_OBJECT

private:
    // Fixed connection fields, so that cases differ only in what they set afterwards; the name is
    // the only parameter.
    static Server record(const QString& name)
    {
        Server server;
        server.name = name;
        server.host = QStringLiteral("example.org");
        server.port = 2222;
        server.username = QStringLiteral("deploy");
        server.initialPath = QStringLiteral("/srv/www");
        return server;
    }

    // The file the store loads from and writes to, also reported by profilesURL.
    static QString profiles() { return Paths::support() + QStringLiteral("/servers.json"); }

    // The per-server known-hosts file, derived through SSHService from the record.
    static QString knownHostsOf(const Server& server) { return SSHService(server).knownHosts(); }

    // A connection counts once connected() holds a server and the store is no longer busy.
    static bool isConnected(const Store& store) { return store.connected().has_value() && !store.busy(); }

    // init performs the load, so a servers file must be in place before this is called.
    static std::unique_ptr<Store> startedStore()
    {
        auto store = std::make_unique<Store>();
        store->init();
        return store;
    }

    // Decodes the file as it is on disk, apart from the store's in-memory list.
    static QList<Server> onDisk() { return ServerFile::decode(readFile(profiles())); }

    // A store whose file holds the given servers.
    static std::unique_ptr<Store> storeWith(const QList<Server>& servers)
    {
        // Paths::prepare comes before the write so the support folder exists.
        Paths::prepare();
        ServerFile::write(profiles(), servers);
        return startedStore();
    }

    static void writeProfiles(const QByteArray& bytes)
    {
        // Same preparation, but the bytes are written raw, for files that ServerFile would not
        // produce.
        Paths::prepare();
        writeFile(profiles(), bytes);
    }

private Q_SLOTS:
    // Runs before every case so that no case sees files left by another.
    void init() { clearApplicationFolder(); }

    void initialState()
    {
        // Constructed without init, so nothing is loaded and the defaults show.
        Store store;
        QCOMPARE(store.status(), QStringLiteral("准备连接"));
        QCOMPARE(store.localPath(), QDir::homePath());
        QVERIFY(store.servers().isEmpty());
        QVERIFY(!store.selectedServer());
        QVERIFY(!store.connected());
        QVERIFY(store.remotePath().isEmpty());
        QVERIFY(!store.busy() && !store.remoteLoading() && !store.showHidden() && !store.transferRunning());
        QVERIFY(!store.error());
        QVERIFY(!store.pendingTrust());
        QCOMPARE(store.profilesURL(), profiles());
    }

    void load_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("error"); // "" for none, else the part after the prefix ("*": any)

        // A valid record, used as the base of the broken variants below through byte replacement.
        const QByteArray good = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"网站","host":"h",)"
                                R"("port":22,"username":"u","auth":"key","keyPath":"","initialPath":"/srv"})";
        QTest::newRow("missing") << false << QByteArray() << 0 << QString();
        QTest::newRow("empty array") << true << QByteArray("[]") << 0 << QString();
        QTest::newRow("one record") << true << "[" + good + "]" << 1 << QString();
        // One bad record fails the whole file: nothing is loaded, not even the valid first record,
        // and the message names the missing key.
        QTest::newRow("a record lacks a key")
            << true << "[" + good + R"(,{"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","name":"x"}])" << 0
            << QStringLiteral("未能读取数据，因为它的格式不正确：键“host”缺失或类型不符。");
        QTest::newRow("id not a UUID")
            << true << QByteArray(good).replace("0F8FAD5B-", "0F8FAD5B") << 0 << QStringLiteral("*");
        // A UUID wrapped in braces is rejected, with the message naming id.
        QTest::newRow("id with braces")
            << true
            << "[" + QByteArray(good).replace("\"0F8FAD5B", "\"{0F8FAD5B").replace("950E\"", "950E}\"") + "]"
            << 0 << QStringLiteral("未能读取数据，因为它的格式不正确：键“id”缺失或类型不符。");
        // An auth value outside the known ones is rejected like a missing key.
        QTest::newRow("unknown auth")
            << true << "[" + QByteArray(good).replace("\"key\"", "\"agent\"") + "]" << 0
            << QStringLiteral("未能读取数据，因为它的格式不正确：键“auth”缺失或类型不符。");
        QTest::newRow("object, not array") << true << good << 0 << QStringLiteral("*");
        QTest::newRow("not JSON") << true << QByteArray("servers") << 0 << QStringLiteral("*");
        QTest::newRow("empty file") << true << QByteArray() << 0 << QStringLiteral("*");
    }

    void load()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(int, loaded);
        QFETCH(QString, error);
        // For the "missing" row no file is written at all.
        if (present) {
            writeProfiles(content);
        }

        auto store = startedStore();

        QCOMPARE(store->servers().size(), loaded);
        if (error.isEmpty()) {
            QVERIFY2(!store->error(), qPrintable(store->error().value_or(QString())));
        } else {
            QVERIFY(store->error());
            const QString prefix = QStringLiteral("读取服务器列表失败：");
            QVERIFY2(store->error()->startsWith(prefix), qPrintable(*store->error()));
            // The message must carry text after the prefix, so a bare prefix does not pass a
            // wildcard row.
            QVERIFY(store->error()->size() > prefix.size());
            if (error != QLatin1String("*")) {
                QCOMPARE(*store->error(), prefix + error);
            }
        }
        // The file stays as it was (or absent), and the home folder is listed either way.
        QCOMPARE(QFileInfo::exists(profiles()), present);
        // Loading, failed or not, leaves the file's bytes untouched.
        QCOMPARE(readFile(profiles()), content);
        QCOMPARE(store->localPath(), QDir::homePath());
        // The local pane lists the home folder whatever the load result, in the order
        // FileEntry::sorted gives.
        QCOMPARE(store->localFiles(), FileEntry::sorted(LocalListing::list(QDir::homePath())));
    }

    void loadKeepsNamesAndOrder()
    {
        Server chinese = record(QStringLiteral("生产服务器"));
        chinese.initialPath = QStringLiteral("/var/www/站点");
        // Names out of alphabetical order show that the list keeps the file's order rather than
        // sorting.
        const QList<Server> servers{record(QStringLiteral("b")), chinese, record(QStringLiteral("a"))};
        auto store = storeWith(servers);
        QCOMPARE(store->servers(), servers);
        // Non-ASCII is written as UTF-8, not as escapes; the file is compact.
        const QByteArray bytes = readFile(profiles());
        QVERIFY(bytes.contains("生产服务器"));
        // No newline and no ": " means no indentation or spacing is emitted.
        QVERIFY(!bytes.contains('\n') && !bytes.contains(": "));
    }

    void saveAppendsReplacesAndSelects()
    {
        auto store = storeWith({});
        const Server a = record(QStringLiteral("a"));
        const Server b = record(QStringLiteral("b"));
        // Saving an id not yet in the list appends it and selects it, so after two saves b is
        // selected.
        store->save(a, QString(), false);
        store->save(b, QString(), false);
        QCOMPARE(store->servers(), (QList<Server>{a, b}));
        QCOMPARE(store->selectedServer(), b.id);

        Server renamed = a;
        renamed.name = QStringLiteral("renamed");
        // Same id as a: the record is replaced in place at index 0 and the selection moves to it.
        store->save(renamed, QString(), false);
        QCOMPARE(store->servers(), (QList<Server>{renamed, b}));
        QCOMPARE(store->selectedServer(), a.id);
        QCOMPARE(store->chosen(), renamed);
        QCOMPARE(onDisk(), store->servers());
        // The written file is readable and writable by its owner alone.
        QCOMPARE(modeOf(profiles()), 0600u);
    }

    void saveWithoutChangeStillWritesAndNotifies()
    {
        const Server a = record(QStringLiteral("a"));
        auto store = storeWith({a});
        ::chmod(QFile::encodeName(profiles()).constData(), 0644);
        QSignalSpy servers(store.get(), &Store::serversChanged);
        QSignalSpy selected(store.get(), &Store::selectedServerChanged);
        store->save(a, QString(), false);
        // Both signals fire although list and selection already held these values.
        QCOMPARE(servers.size(), 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(modeOf(profiles()), 0600u);
        QCOMPARE(onDisk(), (QList<Server>{a}));
    }

    // The record handed in may be the store's own element, which the operation replaces.
    void operationsOnTheStoresOwnRecord_data()
    {
        QTest::addColumn<bool>("viaRemove");
        QTest::newRow("save") << false;
        QTest::newRow("remove") << true;
    }

    void operationsOnTheStoresOwnRecord()
    {
        QFETCH(bool, viaRemove);
        const Server a = record(QStringLiteral("a"));
        const Server b = record(QStringLiteral("b"));
        auto store = storeWith({a, b});
        store->setSelectedServer(a.id);
        QSignalSpy selected(store.get(), &Store::selectedServerChanged);

        if (viaRemove) {
            // The argument is a reference into the very list the call modifies; the result must
            // still be right.
            store->remove(store->servers().constFirst());
            QCOMPARE(store->servers(), QList<Server>{b});
            // Removing the selected server clears the selection, emitting selectedServerChanged
            // once.
            QVERIFY(!store->selectedServer());
        } else {
            // Saving the selected record unchanged still emits selectedServerChanged once.
            store->save(store->servers().constFirst(), QString(), false);
            QCOMPARE(store->servers(), (QList<Server>{a, b}));
            QCOMPARE(store->selectedServer(), a.id);
        }
        QCOMPARE(selected.size(), 1);
        QCOMPARE(onDisk(), store->servers());
    }

    void saveOfDuplicateIdReplacesTheFirst()
    {
        const Server first = record(QStringLiteral("first"));
        // second copies first's id, so the file holds two records with one id.
        Server second = first;
        second.name = QStringLiteral("second");
        auto store = storeWith({first, second});
        store->setSelectedServer(first.id);
        // chosen resolves a duplicated id to the first record.
        QCOMPARE(store->chosen()->name, QStringLiteral("first"));

        Server edited = first;
        edited.name = QStringLiteral("edited");
        store->save(edited, QString(), false);
        // Just the first record with the id is replaced; the later duplicate is left as it was.
        QCOMPARE(store->servers(), (QList<Server>{edited, second}));
    }

    // Secrets: the keyring is touched only for a typed secret, the clear flag or a changed login method.
    void secretRules_data()
    {
        QTest::addColumn<bool>("saved");       // the server is in the list before
        QTest::addColumn<bool>("authChanged"); // ... with the other login method
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("clearSecret");
        QTest::addColumn<QString>("expected"); // in the keyring afterwards ("" for none); "old" before

        // "old" is seeded before the save, so expecting "old" means the keyring was not touched
        // and "" means the item was deleted.
        QTest::newRow("nothing typed keeps the item") << true << false << QString() << false << "old";
        QTest::newRow("typed secret is stored") << true << false << "new" << false << "new";
        // A typed secret takes precedence over the clear flag.
        QTest::newRow("typed secret wins over clear") << true << false << "new" << true << "new";
        QTest::newRow("clear deletes") << true << false << QString() << true << "";
        QTest::newRow("changed method deletes") << true << true << QString() << false << "";
        QTest::newRow("changed method stores typed") << true << true << "new" << false << "new";
        // With no saved record there is no login method to compare against, so the seeded item
        // survives.
        QTest::newRow("first save is no method change") << false << false << QString() << false << "old";
        QTest::newRow("first save stores typed") << false << false << "new" << false << "new";
        QTest::newRow("first save with clear") << false << false << QString() << true << "";
    }

    void secretRules()
    {
        QFETCH(bool, saved);
        QFETCH(bool, authChanged);
        QFETCH(QString, secret);
        QFETCH(bool, clearSecret);
        QFETCH(QString, expected);

        Server server = record(QStringLiteral("secrets"));
        auto store = storeWith(saved ? QList<Server>{server} : QList<Server>{});
        // Seeded in every row, unsaved servers included, so any deletion shows.
        Secrets::save(QStringLiteral("old"), server.idString());
        if (authChanged) {
            // Only the edited record switches method; the stored one keeps the method record()
            // leaves it with.
            server.auth = Server::Auth::key;
        }

        store->save(server, secret, clearSecret);

        QCOMPARE(Secrets::read(server.idString()).value_or(QString()), expected);
        // Clears the item so later cases do not see it.
        Secrets::save(QString(), server.idString());
    }

    void failedValidationChangesNothing()
    {
        const Server a = record(QStringLiteral("a"));
        auto store = storeWith({a});
        Secrets::save(QStringLiteral("old"), a.idString());
        writeFile(knownHostsOf(a), "keys\n");
        const QByteArray before = readFile(profiles());

        Server broken = a;
        // An empty host fails validation, and save throws AppError before writing anything.
        broken.host.clear();
        broken.port = 22; // a moved host, were it valid
        QSignalSpy servers(store.get(), &Store::serversChanged);
        // Although a secret is typed and clear is set, neither reaches the keyring.
        QVERIFY_EXCEPTION_THROWN(store->save(broken, QStringLiteral("new"), true), AppError);

        QCOMPARE(Secrets::read(a.idString()), QStringLiteral("old"));
        // The known-hosts file survives although host and port differ, because validation failed
        // first.
        QVERIFY(QFileInfo::exists(knownHostsOf(a)));
        QCOMPARE(readFile(profiles()), before);
        QCOMPARE(store->servers(), (QList<Server>{a}));
        QCOMPARE(servers.size(), 0);
        Secrets::save(QString(), a.idString());
    }

    // A save that fails changes nothing: the file cannot be written (a folder has its name), or the
    // keyring refuses. The record, the secret and the approved host keys stay as they were, and a
    // connection to the loopback sshd works as before.
    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<QString>("change"); // of the record: "host", "port", "key" (login method) or ""
        QTest::addColumn<QString>("typed");  // the secret typed
        QTest::addColumn<bool>("clear");     // the remove-secret switch
        QTest::addColumn<bool>("saved");     // the server is saved, with its password and host keys
        QTest::addColumn<bool>("connected"); // the workbench is connected to it
        QTest::addColumn<bool>("refused");   // the keyring refuses; the file could be written

        const QString typed = QStringLiteral("typed, not saved");
        QTest::newRow("host changed") << "host" << QString() << false << true << false << false;
        QTest::newRow("port changed") << "port" << QString() << false << true << false << false;
        QTest::newRow("password to key") << "key" << QString() << false << true << false << false;
        QTest::newRow("new password typed") << "" << typed << false << true << false << false;
        QTest::newRow("remove-secret switch") << "" << QString() << true << true << false << false;
        QTest::newRow("new server, password typed") << "" << typed << false << false << false << false;
        QTest::newRow("connected server's host edited")
            << "host" << QString() << false << true << true << false;
        QTest::newRow("keyring refuses, host changed") << "host" << typed << false << true << false << true;
    }

    void failedSaveChangesNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, typed);
        QFETCH(bool, clear);
        QFETCH(bool, saved);
        QFETCH(bool, connected);
        QFETCH(bool, refused);
        const Server server = TestHosts::passwordServer(saved);
        auto store = storeWith(saved ? QList<Server>{server} : QList<Server>{});
        if (saved) {
            // Approves the host keys up front, leaving a known-hosts file whose bytes are compared
            // after the failure.
            trust(server);
        }
        if (connected) {
            store->connect(server);
            // waitUntil polls until the connection is up or has failed.
            QVERIFY(waitUntil([&] { return isConnected(*store) || store->error(); }));
            QVERIFY2(!store->error(), qPrintable(store->error().value_or(QString())));
        }
        // Snapshots taken before the failed save, to compare with afterwards.
        const std::optional<QString> secret = Secrets::read(server.idString());
        const QByteArray hostKeys = readFile(knownHostsOf(server));
        const QByteArray file = readFile(profiles());
        const std::optional<QUuid> selected = store->selectedServer();
        if (!refused) {
            // A folder holding an entry now sits at the file's path, so writing the file fails.
            QFile::remove(profiles());
            QVERIFY(QDir().mkpath(profiles() + QStringLiteral("/blocked")));
        }

        Server edited = server;
        if (change == QLatin1String("host")) {
            // A new host, a new port or the key method would each drop known hosts or the secret
            // if the save went through.
            edited.host = QStringLiteral("::1");
        } else if (change == QLatin1String("port")) {
            edited.port = server.port + 1;
        } else if (change == QLatin1String("key")) {
            edited.auth = Server::Auth::key;
            edited.keyPath = TestHosts::keyPath();
        }
        QSignalSpy serversChanged(store.get(), &Store::serversChanged);
        QSignalSpy selectedChanged(store.get(), &Store::selectedServerChanged);
        QString thrown;
        {
            // The outage lasts only for this block, so the keyring works again for the checks and
            // clean-up below.
            std::optional<KeyringOutage> outage;
            if (refused) {
                outage.emplace();
            }
            try {
                store->save(edited, typed, clear);
            } catch (const Error& error) {
                // A failed save is reported by throwing; the store's own error is checked below to
                // stay empty.
                thrown = error.description();
            }
        }

        if (refused) {
            // The keyring step fails before the file is written, so its bytes are unchanged.
            QVERIFY2(thrown.startsWith(QStringLiteral("无法保存到钥匙串：")), qPrintable(thrown));
            QCOMPARE(readFile(profiles()), file);
        } else {
            // Otherwise the file write fails, the message names servers.json and the folder is
            // still in place.
            QVERIFY2(thrown.contains(QStringLiteral("servers.json")), qPrintable(thrown));
            QVERIFY(QFileInfo(profiles()).isDir());
        }
        QCOMPARE(store->servers(), saved ? QList<Server>{server} : QList<Server>{});
        QCOMPARE(store->selectedServer(), selected);
        QCOMPARE(serversChanged.size(), 0);
        QCOMPARE(selectedChanged.size(), 0);
        QCOMPARE(Secrets::read(server.idString()), secret);
        // Known hosts exist exactly where trust created them, and none were deleted.
        QCOMPARE(QFileInfo::exists(knownHostsOf(server)), saved);
        QCOMPARE(readFile(knownHostsOf(server)), hostKeys);
        QVERIFY(!store->error());

        if (connected) {
            // Still connected with the record it was made with, and its next listing works.
            QCOMPARE(store->connected(), server);
            QCOMPARE(store->status(),
                     QStringLiteral("已连接 · ") + server.username + QLatin1Char('@') + server.host);
            store->refreshRemote();
            // The remote listing succeeds and lands in the user's home folder, so the session was
            // not torn down.
            QVERIFY(waitUntil([&] { return !store->remoteLoading(); }));
            QVERIFY2(!store->error(), qPrintable(store->error().value_or(QString())));
            QCOMPARE(store->remotePath(), TestHosts::homeOf(server.username));
        } else if (saved) {
            // The saved record connects as before: no new approval, the password still saved.
            store->connect(store->servers().constFirst());
            QVERIFY(
                waitUntil([&] { return isConnected(*store) || store->pendingTrust() || store->error(); }));
            QVERIFY2(!store->error(), qPrintable(store->error().value_or(QString())));
            QVERIFY(!store->pendingTrust());
            QCOMPARE(store->connected(), server);
        }
        Secrets::save(QString(), server.idString());
    }

    void knownHostsForgottenOnlyWhenMoved_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("port") << "port" << true;
        QTest::newRow("host") << "host" << true;
        // Changing just the letter case of the host counts as a move.
        QTest::newRow("host letter case") << "case" << true;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("user name") << "username" << false;
        QTest::newRow("login method") << "auth" << false;
        QTest::newRow("key path") << "keyPath" << false;
        QTest::newRow("start folder") << "initialPath" << false;
    }

    void knownHostsForgottenOnlyWhenMoved()
    {
        QFETCH(QString, field);
        QFETCH(bool, forgotten);
        const Server stored = record(QStringLiteral("moved"));
        auto store = storeWith({stored});
        // Any content will do; the case checks only whether the file exists.
        writeFile(knownHostsOf(stored), "keys\n");

        Server edited = stored;
        if (field == QLatin1String("port")) {
            edited.port = 2223;
        } else if (field == QLatin1String("host")) {
            edited.host = QStringLiteral("example.net");
        } else if (field == QLatin1String("case")) {
            edited.host = QStringLiteral("Example.org");
        } else if (field == QLatin1String("name")) {
            edited.name = QStringLiteral("other");
        } else if (field == QLatin1String("username")) {
            edited.username = QStringLiteral("admin");
        } else if (field == QLatin1String("auth")) {
            edited.auth = Server::Auth::key;
        } else if (field == QLatin1String("keyPath")) {
            edited.keyPath = QStringLiteral("~/.ssh/other");
        } else {
            edited.initialPath = QStringLiteral("/tmp");
        }
        // Of the fields tried, host and port changes delete the known-hosts file; in every row the
        // list holds just the edited record.
        store->save(edited, QString(), false);

        QCOMPARE(!QFileInfo::exists(knownHostsOf(stored)), forgotten);
        QCOMPARE(store->servers(), (QList<Server>{edited}));
    }

    void remove_data()
    {
        QTest::addColumn<int>("which"); // index into {a, b}; 2 for an id that is not saved
        QTest::addColumn<bool>("selectIt");
        QTest::newRow("selected server") << 0 << true;
        QTest::newRow("another server") << 1 << false;
        // An unsaved id still has its secret and known hosts removed, and the list is written
        // unchanged.
        QTest::newRow("unknown id") << 2 << false;
    }

    void remove()
    {
        QFETCH(int, which);
        QFETCH(bool, selectIt);
        const Server a = record(QStringLiteral("a"));
        const Server b = record(QStringLiteral("b"));
        const Server unknown = record(QStringLiteral("unknown"));
        const Server target = which == 0 ? a : which == 1 ? b : unknown;
        auto store = storeWith({a, b});
        // The selection is on the target in the first row and on a in the others.
        store->setSelectedServer(selectIt ? target.id : a.id);
        Secrets::save(QStringLiteral("secret"), target.idString());
        writeFile(knownHostsOf(target), "keys\n");

        store->remove(target);

        QList<Server> rest{a, b};
        // removeAll on a copy gives the expected list, which stays {a, b} for the unknown id.
        rest.removeAll(target);
        QCOMPARE(store->servers(), rest);
        QCOMPARE(onDisk(), rest);
        QVERIFY(!Secrets::read(target.idString()));
        QVERIFY(!QFileInfo::exists(knownHostsOf(target)));
        // The selection is cleared when the removed server was the selected one and stays on a
        // otherwise.
        QCOMPARE(store->selectedServer(), selectIt ? std::optional<QUuid>() : std::optional<QUuid>(a.id));
        QVERIFY(!store->error());
        QCOMPARE(store->status(), QStringLiteral("准备连接")); // no connection: no disconnection
    }

    void removeLastWritesEmptyArrayAndDuplicatesGo()
    {
        const Server a = record(QStringLiteral("a"));
        // Two records with one id; where save replaced just the first duplicate, remove drops
        // both.
        auto store = storeWith({a, a});
        store->remove(a);
        QVERIFY(store->servers().isEmpty());
        // An empty list is written as [] rather than the file being deleted.
        QCOMPARE(readFile(profiles()), QByteArray("[]"));
    }

    void failedRemoveChangesNothing()
    {
        const Server a = record(QStringLiteral("a"));
        auto store = storeWith({a});
        store->setSelectedServer(a.id);
        Secrets::save(QStringLiteral("secret"), a.idString());
        writeFile(knownHostsOf(a), "keys\n");
        // The file cannot be replaced: its name is taken by a folder.
        QFile::remove(profiles());
        QDir().mkpath(profiles() + QStringLiteral("/blocked"));

        // remove reports its failure through the store's error instead of throwing.
        store->remove(a);

        QVERIFY(store->error());
        QVERIFY2(store->error()->contains(QStringLiteral("servers.json")), qPrintable(*store->error()));
        QCOMPARE(store->servers(), (QList<Server>{a}));
        QCOMPARE(store->selectedServer(), a.id);
        // The failed file write leaves the secret and the host keys in place.
        QCOMPARE(Secrets::read(a.idString()), QStringLiteral("secret"));
        QVERIFY(QFileInfo::exists(knownHostsOf(a)));
        Secrets::save(QString(), a.idString());
    }

    // After a failed load the first write keeps the unreadable file beside itself.
    void brokenFileKeptOnNextWrite_data()
    {
        QTest::addColumn<bool>("viaRemove");
        QTest::addColumn<int>("taken"); // copies already there
        QTest::newRow("save") << false << 0;
        QTest::newRow("remove") << true << 0;
        QTest::newRow("save, two names taken") << false << 2;
    }

    void brokenFileKeptOnNextWrite()
    {
        QFETCH(bool, viaRemove);
        QFETCH(int, taken);
        // The id is not a UUID, so the load fails and the store treats this file as unreadable.
        const QByteArray broken = R"([{"id":"not-a-uuid","name":"lost"}])";
        writeProfiles(broken);
        const QStringList names{profiles() + QStringLiteral(".broken"),
                                profiles() + QStringLiteral(".broken.1"),
                                profiles() + QStringLiteral(".broken.2")};
        // Occupies the first taken copy names so the copy must go to the next free one; with taken
        // 2 it lands in servers.json.broken.2.
        for (int i = 0; i < taken; ++i) {
            writeFile(names[i], "older");
        }
        auto store = startedStore();
        QVERIFY(store->error()->startsWith(QStringLiteral("读取服务器列表失败：")));

        const Server a = record(QStringLiteral("a"));
        if (viaRemove) {
            store->remove(a);
            // Removing an unknown id from the empty list may leave the load error in place.
            QVERIFY(!store->error() || store->error()->startsWith(QStringLiteral("读取服务器列表失败：")));
        } else {
            store->save(a, QString(), false);
        }

        const QString copy = names[taken];
        QCOMPARE(readFile(copy), broken);
        // The copy is readable and writable by its owner alone.
        QCOMPARE(modeOf(copy), 0600u);
        for (int i = 0; i < taken; ++i) {
            QCOMPARE(readFile(names[i]), QByteArray("older"));
        }
        QCOMPARE(onDisk(), viaRemove ? QList<Server>{} : QList<Server>{a});

        // Only the first write after the failed load copies.
        store->save(record(QStringLiteral("b")), QString(), false);
        // A second write makes no further copy: with taken 0 the name servers.json.broken.1 stays
        // free.
        QVERIFY(!QFileInfo::exists(names.value(taken + 1)));
    }

    void brokenFileCopyFailureStopsTheWrite()
    {
        // Root reads every file, so the copy is made to fail by the file-size limit: the copy of the
        // large broken file exceeds it, while the small new list would not.
        const QByteArray broken = "[" + QByteArray(64 * 1024, ' ') + "garbage";
        // The broken file is over 64 KiB, four times the limit set below.
        writeProfiles(broken);
        auto store = startedStore();
        QVERIFY(store->error());
        // The load error is cleared so the error checked later can come from the remove alone.
        store->setError(std::nullopt);
        const Server a = record(QStringLiteral("a"));

        struct rlimit before
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it
        // makes the write fail with an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = before;
        // Only the soft limit is lowered, so restoring the old value is permitted.
        limited.rlim_cur = 16 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limited);

        QString thrown;
        try {
            store->save(a, QString(), false);
        } catch (const Error& error) {
            thrown = error.description();
        }
        // Runs under the same limit: it too has to copy first, fails, and records the failure as
        // the store's error.
        store->remove(a);

        ::setrlimit(RLIMIT_FSIZE, &before);
        // Both the limit and the handler are back to their old values before any check can end the
        // case.
        std::signal(SIGXFSZ, previousHandler);

        // The message starts with the copy's path and a full-width colon, naming the copy rather
        // than the list.
        QVERIFY2(thrown.startsWith(profiles() + QStringLiteral(".broken：")), qPrintable(thrown));
        QCOMPARE(store->error(), thrown);
        QCOMPARE(readFile(profiles()), broken);
        // The failed copy leaves no partial file behind.
        QVERIFY(!QFileInfo::exists(profiles() + QStringLiteral(".broken")));
        // The list stays empty: the save neither wrote nor kept a.
        QVERIFY(store->servers().isEmpty());

        // Once the copy can be made, the write goes ahead.
        store->save(a, QString(), false);
        // With the limit gone the copy holds the whole broken file and the new list is written.
        QCOMPARE(readFile(profiles() + QStringLiteral(".broken")), broken);
        QCOMPARE(onDisk(), (QList<Server>{a}));
    }

    void chosen()
    {
        const Server a = record(QStringLiteral("a"));
        auto store = storeWith({a});
        // Nothing is chosen while no server is selected.
        QVERIFY(!store->chosen());
        store->setSelectedServer(QUuid::createUuid());
        // A selected id that is not in the list also yields no chosen server.
        QVERIFY(!store->chosen());
        QSignalSpy chosenChanged(store.get(), &Store::chosenChanged);
        store->setSelectedServer(a.id);
        QCOMPARE(store->chosen(), a);
        // Selecting a listed id emits chosenChanged once.
        QCOMPARE(chosenChanged.size(), 1);
    }
};

PELVAR_TEST_MAIN(StoreServersTest)
#include "tst_store_servers.moc"
