/*
 * Drives the file workbench's connection header through each connection state against a loopback
 * sshd, clicking its buttons and checking the title, the status text and which controls are
 * visible. A single RemoteFolder holding a.txt is made once for the whole case and serves as the
 * initial path of every saved server. Before each test the application folder is cleared and a
 * fresh Window is built, so saved servers and the selection never carry over. Each test saves a
 * server, then connects, cancels, trusts or fails, and waits on the store's connected, busy and
 * error state before it reads the header.
 */
#include "AppFixture.h"
#include "BusyIndicator.h"
#include "ConnectionHeader.h"
#include "TestMain.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace AppFixture;
using namespace StoreFixture;

namespace {

// ssh that takes two seconds before it starts: the connection attempt is surely running meanwhile.
const QByteArray kSlowSsh = "#!/bin/sh\nsleep 2\nexec /usr/bin/ssh \"$@\"\n";

// The controls the header shows, left to right.
QStringList shownControls(const ConnectionHeader* header)
{
    // isHidden reports only the widget's own hidden flag, so the list does not depend on whether
    // the window itself is on screen.
    QStringList shown;
    if (!header->spinner()->isHidden()) {
        shown.append(QStringLiteral("spinner"));
    }
    // The order is fixed (spinner first, then cancel, connect, terminal, disconnect) because tests
    // compare exact lists; hidden controls are left out.
    for (const QPushButton* button : {header->cancelButton(), header->connectButton(),
                                      header->terminalButton(), header->disconnectButton()}) {
        if (!button->isHidden()) {
            shown.append(button->text());
        }
    }
    return shown;
}

} // namespace

// The connection header in each state of the workbench connection, against the loopback sshd.
class ConnectionHeaderTest : public QObject
{
    Q_OBJECT

private:
    // Built in init and reset in cleanup, so w() and header() are valid only inside a test
    // function.
    std::unique_ptr<Window> m_window;
    // Lives for the whole case: created in initTestCase and released in cleanupTestCase.
    std::unique_ptr<RemoteFolder> m_remote;

    Window& w() { return *m_window; }
    ConnectionHeader* header() { return w().view->fileWorkbench()->header(); }

    // Returns the value it saved so tests can compare it with the store's chosen server.
    Server savedServer(const QString& name)
    {
        Server server = TestHosts::passwordServer();
        server.name = name;
        server.initialPath = m_remote->path();
        w().store.save(server, QString(), false);
        return server;
    }

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("header"));
        m_remote->write(QStringLiteral("a.txt"), "a");
    }
    void init()
    {
        // Clearing before the Window is built means its store starts without servers saved by an
        // earlier test.
        clearApplicationFolder();
        m_window = std::make_unique<Window>();
    }
    void cleanup() { m_window.reset(); }
    void cleanupTestCase() { m_remote.reset(); }

    // Both rows must behave as if nothing were chosen: no selection at all, and a fresh random id
    // that matches no saved server.
    void connectWithoutChosenServerOpensTheEditor_data()
    {
        QTest::addColumn<bool>("staleSelection");
        QTest::newRow("nothing selected") << false;
        QTest::newRow("selected id no longer saved") << true;
    }

    void connectWithoutChosenServerOpensTheEditor()
    {
        QFETCH(bool, staleSelection);
        if (staleSelection) {
            w().store.setSelectedServer(QUuid::createUuid());
        }
        QCOMPARE(header()->titleLabel()->text(), QStringLiteral("文件工作台"));
        QCOMPARE(header()->statusLabel()->text(), QStringLiteral("准备连接"));
        QCOMPARE(shownControls(header()), QStringList{QStringLiteral("连接服务器")});

        // With no usable server, connect opens the editor with defaults (port 22, the current user
        // name, password auth) and starts no connection, so the store stays idle.
        QTest::mouseClick(header()->connectButton(), Qt::LeftButton);
        QVERIFY(w().view->editing());
        QCOMPARE(w().view->editing()->port, 22);
        QCOMPARE(w().view->editing()->username, Server::currentUserName());
        QCOMPARE(w().view->editing()->auth, Server::Auth::password);
        QVERIFY(!w().store.busy());
    }

    void connectCancelConnectTerminalDisconnect()
    {
        const Server server = savedServer(QString()); // the title falls back to the host
        // The host key is known beforehand, so the connection goes ahead without the fingerprint
        // wait that untrustedServerWaitsWithConnectShown gets by removing the known-hosts file.
        trust(server);
        QCOMPARE(w().store.chosen(), server);
        {
            // The override lasts only for this block: while the script sleeps, the attempt is
            // still running, so spinner, cancel and the "正在连接 …" status can be checked. The
            // connect after the block uses the real ssh.
            ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
            QTest::mouseClick(header()->connectButton(), Qt::LeftButton);
            QCOMPARE(shownControls(header()),
                     (QStringList{QStringLiteral("spinner"), QStringLiteral("取消")}));
            QCOMPARE(header()->statusLabel()->text(),
                     QStringLiteral("正在连接 ") + server.host + QChar(0x2026));

            QTest::mouseClick(header()->cancelButton(), Qt::LeftButton);
            QCOMPARE(header()->statusLabel()->text(), QStringLiteral("未连接"));
            QCOMPARE(shownControls(header()), QStringList{QStringLiteral("连接服务器")});
        }

        QTest::mouseClick(header()->connectButton(), Qt::LeftButton);
        // Waits for success or for an error, so a failure ends the wait early; connected alone is
        // not enough, busy must also have cleared.
        QVERIFY(waitUntil([&] { return (w().store.connected() && !w().store.busy()) || w().store.error(); }));
        QVERIFY(!w().store.error());
        QCOMPARE(shownControls(header()), (QStringList{QStringLiteral("终端"), QStringLiteral("断开")}));
        QCOMPARE(header()->titleLabel()->text(), server.host);
        QCOMPARE(header()->statusLabel()->text(),
                 QStringLiteral("已连接 · ") + server.username + QLatin1Char('@') + server.host);
        QVERIFY(header()->disconnectButton()->isEnabled());
        QVERIFY(header()->terminalButton()->isEnabled());

        // "终端" asks the workspace for a terminal of the connected server: a trusted one opens at once.
        QTest::mouseClick(header()->terminalButton(), Qt::LeftButton);
        // The workspace starts with one tab, so a second tab means the terminal was added.
        QVERIFY(waitUntil([&] { return w().workspace.tabs().size() == 2 || w().workspace.error(); }));
        QVERIFY(!w().workspace.error());
        QCOMPARE(w().workspace.tabs().constLast()->kind(), WorkspaceTab::Kind::terminal);
        QCOMPARE(w().workspace.active(), w().workspace.tabs().constLast());

        QTest::mouseClick(header()->disconnectButton(), Qt::LeftButton);
        QCOMPARE(header()->titleLabel()->text(), QStringLiteral("文件工作台"));
        QCOMPARE(header()->statusLabel()->text(), QStringLiteral("未连接"));
        QCOMPARE(shownControls(header()), QStringList{QStringLiteral("连接服务器")});
    }

    void untrustedServerWaitsWithConnectShown()
    {
        const Server server = savedServer(QStringLiteral("<i>名字</i>"));
        // Without this server's known-hosts file, the host key is unknown and the store stops at
        // pendingTrust instead of connecting.
        QFile::remove(SSHService(server).knownHosts());
        QTest::mouseClick(header()->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return w().store.pendingTrust() || w().store.error(); }));
        QVERIFY(!w().store.error());
        QCOMPARE(header()->statusLabel()->text(), QStringLiteral("等待确认服务器指纹"));
        QCOMPARE(shownControls(header()), QStringList{QStringLiteral("连接服务器")});

        // Approving resumes the attempt at once: spinner and cancel are shown right after the
        // call, before any wait.
        w().store.approveTrust();
        QCOMPARE(shownControls(header()), (QStringList{QStringLiteral("spinner"), QStringLiteral("取消")}));
        QVERIFY(waitUntil([&] { return (w().store.connected() && !w().store.busy()) || w().store.error(); }));
        QVERIFY(!w().store.error());
        // A name from data is shown as it is.
        QCOMPARE(header()->titleLabel()->text(), QStringLiteral("<i>名字</i>"));
        // Plain-text format is what makes the markup in the name appear literally instead of as
        // italics.
        QCOMPARE(header()->titleLabel()->textFormat(), Qt::PlainText);
    }

    void failedConnectionShowsConnectAgain()
    {
        Server server = savedServer(QStringLiteral("broken"));
        server.port = 1; // nothing listens there
        // Saved again so the store's chosen server carries the unreachable port.
        w().store.save(server, QString(), false);
        QTest::mouseClick(header()->connectButton(), Qt::LeftButton);
        // Only busy is awaited, since a failed attempt ends not busy with the error set.
        QVERIFY(waitUntil([&] { return !w().store.busy(); }));
        QCOMPARE(header()->statusLabel()->text(), QStringLiteral("连接失败"));
        QVERIFY(w().store.error());
        QCOMPARE(shownControls(header()), QStringList{QStringLiteral("连接服务器")});
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ConnectionHeaderTest)
#include "tst_connection_header.moc"
