/*
 * Tests the server record. It covers the defaults of a new record, field-wise equality and the
 * display title. It also covers input validation with its exact user-facing messages, the raw text
 * of the authentication kind, and JSON encoding and decoding. Two fixtures feed the cases:
 * valid(), a minimal record that passes validation, and record(), a complete JSON object that each
 * decoding case alters by one key. Validation and decoding failures are matched by exception type,
 * and validation messages by their exact text.
 */
#include "AppError.h"
#include "PlatformError.h"
#include "Server.h"
#include "TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

class ServerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    // Only host and username are set; every other field keeps the default checked in newRecord.
    static Server valid()
    {
        Server server;
        server.host = QStringLiteral("example.org");
        server.username = QStringLiteral("deploy");
        return server;
    }

    static QJsonObject record()
    {
        // All eight stored keys with a lowercase id, which decoding accepts and encoding writes
        // back in upper case.
        return QJsonDocument::fromJson(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","host":"h",
            "port":2222,"username":"u","auth":"key","keyPath":"~/.ssh/id","initialPath":"/srv"})")
            .object();
    }

private Q_SLOTS:
    void newRecord()
    {
        // Each default record draws a fresh id, so two of them are never equal even though all
        // other fields match.
        const Server a;
        const Server b;
        QCOMPARE(a.port, 22);
        QCOMPARE(a.auth, Server::Auth::password);
        QVERIFY(!a.username.isEmpty());
        QCOMPARE(a.username, Server::currentUserName());
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(!(a == b));
    }

    void equalityCoversEveryField()
    {
        Server a = valid();
        Server b = a;
        QVERIFY(a == b);
        b.initialPath = QStringLiteral("/tmp");
        QVERIFY(!(a == b));
    }

    void title()
    {
        Server server = valid();
        QCOMPARE(server.title(), QStringLiteral("example.org"));
        // The name wins whenever it is non-empty, even if it is only spaces; otherwise the host is
        // used, and with both empty the title is empty.
        server.name = QStringLiteral("  ");
        QCOMPARE(server.title(), QStringLiteral("  "));
        server.name.clear();
        server.host.clear();
        QCOMPARE(server.title(), QString());
    }

    void validate_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("message");

        const QString bad = QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");
        const QString noKey = QStringLiteral("找不到指定的私钥文件。");
        // An empty message means the row must pass validation.
        const QString ok;
        auto row = [](const char* name, const char* host, qint64 port, const char* user, const char* auth,
                      const QString& key, const QString& message) {
            QTest::newRow(name) << QString::fromUtf8(host) << port << QString::fromUtf8(user)
                                << QString::fromUtf8(auth) << key << message;
        };
        row("plain", "example.org", 22, "deploy", "password", {}, ok);
        row("empty host", "", 22, "deploy", "password", {}, bad);
        // A host that starts with a hyphen could be read as an ssh option, so it is rejected.
        row("host leading hyphen", "-oProxyCommand=x", 22, "deploy", "password", {}, bad);
        // A bare IPv6 address passes, but brackets, a zone suffix, a scheme, spaces, "@" and
        // non-ASCII text are all rejected.
        row("ipv6 bare", "::1", 22, "deploy", "password", {}, ok);
        row("ipv6 bracketed", "[::1]", 22, "deploy", "password", {}, bad);
        row("host underscore", "my_host", 22, "deploy", "password", {}, ok);
        row("host url", "ssh://example.org", 22, "deploy", "password", {}, bad);
        row("host space", "a b", 22, "deploy", "password", {}, bad);
        row("host at", "u@h", 22, "deploy", "password", {}, bad);
        row("host percent", "fe80::1%eth0", 22, "deploy", "password", {}, bad);
        row("host non-ascii", "bücher.de", 22, "deploy", "password", {}, bad);
        // Ports are accepted from 1 to 65535 inclusive.
        row("port 0", "h", 0, "deploy", "password", {}, bad);
        row("port negative", "h", -22, "deploy", "password", {}, bad);
        row("port 1", "h", 1, "deploy", "password", {}, ok);
        row("port 65535", "h", 65535, "deploy", "password", {}, ok);
        row("port 65536", "h", 65536, "deploy", "password", {}, bad);
        row("empty user", "h", 22, "", "password", {}, bad);
        // User names may use letters, digits, underscore, dot and hyphen, but must not start with
        // a hyphen.
        row("user leading hyphen", "h", 22, "-l", "password", {}, bad);
        row("user underscore dot", "h", 22, "web_1.x-y", "password", {}, ok);
        row("user colon", "h", 22, "a:b", "password", {}, bad);
        row("user space", "h", 22, "a b", "password", {}, bad);
        // The key path is checked only for key authentication and only for existence: an empty
        // path and a folder both pass.
        row("key without path", "h", 22, "u", "key", {}, ok);
        row("key path is a folder", "h", 22, "u", "key", QStringLiteral("/tmp"), ok);
        row("key path missing", "h", 22, "u", "key", QStringLiteral("/nonexistent/id_ed25519"), noKey);
        // A tilde path is expanded before the existence check.
        row("key path tilde missing", "h", 22, "u", "key", QStringLiteral("~/no-such-key-here"), noKey);
        row("password ignores key path", "h", 22, "u", "password", QStringLiteral("/nonexistent"), ok);
        // Host errors are reported before key errors.
        row("bad host before missing key", "", 22, "u", "key", QStringLiteral("/nonexistent"), bad);
    }

    void validate()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, user);
        QFETCH(QString, auth);
        QFETCH(QString, keyPath);
        QFETCH(QString, message);
        // Every row uses "password" or "key", so the dereferenced optional always holds a value.
        Server server(QUuid::createUuid(), {}, host, port, user, *Server::authFromRawValue(auth), keyPath,
                      {});
        // The copy shows that validate never modifies the record, whether it passes or throws.
        const Server before = server;
        try {
            server.validate();
            // Fails when validation passes on a row that expects a message.
            QCOMPARE(QString(), message);
        } catch (const AppError& error) {
            QCOMPARE(error.description(), message);
        }
        QVERIFY(server == before);
    }

    void validateDanglingKeyLink()
    {
        QVERIFY(m_folder.isValid());
        const QString link = m_folder.filePath(QStringLiteral("dangling"));
        // The link points at a file that was never created.
        QVERIFY(QFile::link(m_folder.filePath(QStringLiteral("gone")), link));
        Server server = valid();
        server.auth = Server::Auth::key;
        server.keyPath = link;
        // The existence check follows the link, so a dangling link counts as a missing key.
        QVERIFY_EXCEPTION_THROWN(server.validate(), AppError);
    }

    void authRawValues()
    {
        QCOMPARE(Server::rawValue(Server::Auth::password), QStringLiteral("password"));
        QCOMPARE(Server::rawValue(Server::Auth::key), QStringLiteral("key"));
        // Parsing is exact: case differences and surrounding spaces give an empty optional.
        QVERIFY(!Server::authFromRawValue(QStringLiteral("Password")));
        QVERIFY(!Server::authFromRawValue(QStringLiteral(" key")));
    }

    void jsonRoundTrip()
    {
        const Server server = Server::fromJson(record());
        // The lowercase id from the record comes back upper-case.
        QCOMPARE(server.idString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(server.port, 2222);
        QCOMPARE(server.auth, Server::Auth::key);
        QCOMPARE(server.keyPath, QStringLiteral("~/.ssh/id"));
        const QJsonObject written = server.toJson();
        // Exactly the eight known keys are written, nothing more.
        QCOMPARE(written.keys().size(), 8);
        QCOMPARE(written.value(QStringLiteral("id")).toString(),
                 QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(written.value(QStringLiteral("auth")).toString(), QStringLiteral("key"));
        // The port must be written as a JSON integer, not as text or a fraction.
        QCOMPARE(QJsonDocument(written).toJson(QJsonDocument::Compact).contains("\"port\":2222"), true);
        QVERIFY(Server::fromJson(written) == server);
    }

    void jsonDecodingFailures_data()
    {
        QTest::addColumn<QString>("key");
        // An undefined value removes the key; any other value replaces it.
        QTest::addColumn<QJsonValue>("value"); // undefined removes the key
        QTest::newRow("no initialPath") << QStringLiteral("initialPath") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null name") << QStringLiteral("name") << QJsonValue();
        QTest::newRow("auth other case") << QStringLiteral("auth") << QJsonValue(QStringLiteral("Key"));
        QTest::newRow("auth other") << QStringLiteral("auth") << QJsonValue(QStringLiteral("agent"));
        QTest::newRow("port text") << QStringLiteral("port") << QJsonValue(QStringLiteral("22"));
        QTest::newRow("port fraction") << QStringLiteral("port") << QJsonValue(22.5);
        // A number this large is beyond any integer port and must fail instead of being truncated.
        QTest::newRow("port too big") << QStringLiteral("port") << QJsonValue(1e19);
        QTest::newRow("id braces") << QStringLiteral("id")
                                   << QJsonValue(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
        QTest::newRow("id not uuid") << QStringLiteral("id") << QJsonValue(QStringLiteral("server-1"));
        QTest::newRow("host number") << QStringLiteral("host") << QJsonValue(7);
    }

    void jsonDecodingFailures()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject object = record();
        if (value.isUndefined()) {
            object.remove(key);
        } else {
            object.insert(key, value);
        }
        // Every row must throw PlatformError: a missing or null field, wrong letter case, a wrong
        // type or an out-of-range number all count.
        QVERIFY_EXCEPTION_THROWN(Server::fromJson(object), PlatformError);
    }

    void jsonExtraKeysAndLooseValues()
    {
        QJsonObject object = record();
        object.insert(QStringLiteral("color"), QStringLiteral("red"));
        // Decoding checks only types, so an empty host and port 0 are accepted here even though
        // validate would reject them.
        object.insert(QStringLiteral("host"), QString());
        object.insert(QStringLiteral("port"), 0);
        const Server server = Server::fromJson(object);
        QCOMPARE(server.host, QString());
        QCOMPARE(server.port, 0);
        // Unknown keys are ignored on reading and are not written back.
        QVERIFY(!server.toJson().contains(QStringLiteral("color")));
    }
};

PELVAR_TEST_MAIN(ServerTest)
#include "tst_server.moc"
