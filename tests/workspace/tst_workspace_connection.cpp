/*
 * Exercises how a Workspace turns a terminal connection request for a loopback sshd into a
 * terminal tab, a pending host-key approval, or an error. A server that is not yet trusted is
 * scanned first, and connecting() stays true while that runs. A later request, a cancel, closing
 * all, or saving or removing the server with another address drops the request, so a scan outcome
 * that arrives afterwards changes nothing. Approving the pending HostTrust records the scanned
 * address in the server's known-hosts file and opens the tab. The last tests cover TrustPrompt,
 * which shows the keys, and TrustPromptPresenter, which keeps one prompt in step with the
 * workspace's pending trust.
 */
#include "ScriptedDialogs.h"
#include "Store.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TrustPrompt.h"
#include "TrustPromptPresenter.h"
#include "WorkspaceFixture.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <qtermwidget.h>

using namespace WorkspaceFixture;

// Terminal connection requests against the loopback sshd, and the host-key prompt.
class WorkspaceConnectionTest : public QObject
{
    Q_OBJECT

private:
    static bool settled(const Workspace& workspace)
    {
        // True once the request has stopped with one of its three outcomes: a key awaiting
        // approval, an error, or a tab beyond the single one the tests expect before any
        // connection. Tests pass this to waitUntil instead of relying on a fixed delay.
        return !workspace.connecting() &&
               (workspace.pendingTrust() || workspace.error() || workspace.tabs().size() > 1);
    }

    // The addresses a known-hosts text names, as ssh-keyscan writes them ("host" or "[host]:port").
    static QSet<QString> addressesIn(const QByteArray& keys)
    {
        QSet<QString> addresses;
        for (const QByteArray& line : keys.split('\n')) {
            const QByteArray entry = line.trimmed();
            if (!entry.isEmpty() && !entry.startsWith('#')) {
                addresses.insert(QString::fromUtf8(entry.split(' ').constFirst()));
            }
        }
        return addresses;
    }

    static QSet<QString> knownAddresses(const Server& server)
    {
        // Reads the known-hosts file SSHService keeps for this server, so tests can check exactly
        // which addresses an approval wrote.
        return addressesIn(readFile(SSHService(server).knownHosts()));
    }

    static QString addressOf(const Server& server)
    {
        return server.port == 22 ? server.host : QStringLiteral("[%1]:%2").arg(server.host).arg(server.port);
    }

    static HostTrust fakeTrust(qint64 port, const QString& fingerprint)
    {
        Server server;
        server.host = QStringLiteral("example.test");
        server.port = port;
        server.username = QStringLiteral("me");
        // A HostTrust built by hand with a fixed keys text and the given fingerprint, so the
        // prompt tests need no scan and no network.
        return HostTrust(server, "example.test ssh-ed25519 AAAA\n", fingerprint);
    }

private Q_SLOTS:
    void initTestCase() { clearApplicationFolder(); }

    void trustedServerOpensItsTerminalTab()
    {
        Workspace workspace;
        const Server server = TestHosts::passwordServer();
        trust(server);
        workspace.setQuickSSH(true);

        // A trusted server skips the key prompt: connecting() is already true when this returns,
        // and settling must end in a tab rather than a pending trust.
        workspace.connectTerminal(server);
        QVERIFY(workspace.connecting());
        QVERIFY(waitUntil([&] { return settled(workspace); }));

        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.tabs().size(), 2);
        const WorkspaceTabPtr tab = workspace.tabs().last();
        QCOMPARE(tab->kind(), WorkspaceTab::Kind::terminal);
        QCOMPARE(tab->title(), QStringLiteral("SSH · test password"));
        QCOMPARE(tab->icon(), QStringLiteral("terminal"));
        QCOMPARE(workspace.selected(), tab->id());
        // Opening the tab also closes the quick-SSH sheet and ends the request.
        QVERIFY(!workspace.quickSSH());
        QVERIFY(!workspace.connecting());
        QVERIFY(!tab->terminal()->running()); // its child starts with its page
    }

    void untrustedServerWaitsForApproval_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("信任并连接") << true;
        // One row approves the pending key, the other cancels the whole request.
        QTest::newRow("取消") << false;
    }

    void untrustedServerWaitsForApproval()
    {
        QFETCH(bool, approve);
        Workspace workspace;
        const Server server = TestHosts::passwordServer();
        // Forgetting the server makes the request stop at a pending HostTrust carrying a SHA256
        // fingerprint, with no tab opened and nothing written.
        forget(server);
        workspace.setQuickSSH(true);

        workspace.connectTerminal(server);
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        QVERIFY(workspace.pendingTrust());
        QCOMPARE(workspace.pendingTrust()->server, server);
        QVERIFY(workspace.pendingTrust()->fingerprint.contains(QStringLiteral("SHA256:")));
        QVERIFY(!workspace.connecting());
        QVERIFY(!knowsHost(server));
        QCOMPARE(workspace.tabs().size(), 1);

        if (approve) {
            // Approval writes the key and opens the tab before returning, so the checks follow
            // without waiting.
            workspace.approveTrust();
            QVERIFY(knowsHost(server));
            QCOMPARE(workspace.tabs().size(), 2);
            QCOMPARE(workspace.selected(), workspace.tabs().last()->id());
            QVERIFY(!workspace.quickSSH());
        } else {
            workspace.cancelConnection();
            QVERIFY(!knowsHost(server));
            QCOMPARE(workspace.tabs().size(), 1);
            QVERIFY(workspace.quickSSH()); // the sheet stays open
        }
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.error(), std::nullopt);
    }

    void approveWithNothingPendingDoesNothing()
    {
        Workspace workspace;
        // With no trust pending, approving must neither emit tabsChanged nor set an error.
        QSignalSpy tabs(&workspace, &Workspace::tabsChanged);
        workspace.approveTrust();
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(workspace.error(), std::nullopt);
    }

    void cancelDuringTheScanDropsItsOutcome_data()
    {
        QTest::addColumn<QByteArray>("keyscan");
        QTest::newRow("scan succeeds later") << kSlowKeyscan;
        QTest::newRow("scan fails later") << kSlowFailingKeyscan;
    }

    void cancelDuringTheScanDropsItsOutcome()
    {
        QFETCH(QByteArray, keyscan);
        // While slow is alive, ssh-keyscan runs the row's script, so the request is still scanning
        // 300 ms later when it is cancelled.
        const ProgramOverride slow(QStringLiteral("/usr/bin/ssh-keyscan"), keyscan);
        Workspace workspace;
        const Server server = TestHosts::passwordServer();
        forget(server);

        workspace.connectTerminal(server);
        settle(300);
        QVERIFY(workspace.connecting());
        workspace.cancelConnection();
        QVERIFY(!workspace.connecting());

        // Gives the slow script's outcome time to arrive; whether it succeeds or fails, it must be
        // dropped rather than raise a prompt, an error or a tab.
        settle(3000);
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(!workspace.connecting());
        QCOMPARE(workspace.tabs().size(), 1);
    }

    void cancelBeforeTheRequestBeginsLeavesItUndone()
    {
        Workspace workspace;
        const Server server = TestHosts::passwordServer();
        trust(server);
        workspace.connectTerminal(server);
        // Cancelled before control returns to the event loop: even a trusted server, which would
        // otherwise open its tab, ends with none.
        workspace.cancelConnection();
        settle(300);
        QCOMPARE(workspace.tabs().size(), 1);
        QVERIFY(!workspace.connecting());
    }

    void secondRequestSupersedesTheFirst_data()
    {
        QTest::addColumn<QByteArray>("keyscan");
        QTest::addColumn<bool>("secondTrusted");
        QTest::newRow("first scan succeeds, second asks") << kSlowKeyscan << false;
        QTest::newRow("first scan fails, second opens its tab") << kSlowFailingKeyscan << true;
    }

    void secondRequestSupersedesTheFirst()
    {
        QFETCH(QByteArray, keyscan);
        QFETCH(bool, secondTrusted);
        Workspace workspace;
        const Server first = TestHosts::passwordServer();
        const Server second = TestHosts::keyServer();
        forget(first);
        if (secondTrusted) {
            trust(second);
        } else {
            forget(second);
        }
        {
            // The override lives only inside this block, so only the first request's scan is
            // slowed.
            const ProgramOverride slow(QStringLiteral("/usr/bin/ssh-keyscan"), keyscan);
            workspace.connectTerminal(first);
            settle(300);
            QVERIFY(workspace.connecting());
        }
        workspace.connectTerminal(second); // its own scan (if any) runs the real ssh-keyscan
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        settle(3000); // the first request's outcome arrives meanwhile and is dropped

        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(!workspace.connecting());
        if (secondTrusted) {
            QVERIFY(!workspace.pendingTrust());
            QCOMPARE(workspace.tabs().size(), 2);
            QCOMPARE(workspace.tabs().last()->title(), QStringLiteral("SSH · ") + second.title());
        } else {
            QVERIFY(workspace.pendingTrust());
            // The pending trust must belong to the second server; only the ids are compared.
            QCOMPARE(workspace.pendingTrust()->server.id, second.id);
            QCOMPARE(workspace.tabs().size(), 1);
        }
    }

    void failuresOfTheCurrentRequestReachError_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty host") << QString() << QString()
                                    << QStringLiteral(
                                           "请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");
        QTest::newRow("missing key") << QStringLiteral("127.0.0.1") << QStringLiteral("/nonexistent/key")
                                     << QStringLiteral("找不到指定的私钥文件。");
    }

    void failuresOfTheCurrentRequestReachError()
    {
        QFETCH(QString, host);
        QFETCH(QString, keyPath);
        QFETCH(QString, expected);
        Workspace workspace;
        Server server = TestHosts::passwordServer(false);
        server.host = host;
        // Only the missing-key row switches to key login, pointing at a file that does not exist.
        if (!keyPath.isEmpty()) {
            server.auth = Server::Auth::key;
            server.keyPath = keyPath;
        }
        workspace.setQuickSSH(true);
        workspace.connectTerminal(server);
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        // The message must match exactly; the failure leaves no prompt and no tab, and it keeps
        // the quick-SSH sheet open for another try.
        QCOMPARE(workspace.error(), std::optional<QString>(expected));
        QVERIFY(!workspace.connecting());
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.tabs().size(), 1);
        QVERIFY(workspace.quickSSH());
    }

    void scanFailureReachesError()
    {
        Workspace workspace;
        Server server = TestHosts::passwordServer(false);
        server.port = 1; // nothing listens there
        forget(server);
        workspace.connectTerminal(server);
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        QVERIFY(workspace.error());
        // The fixed message is followed by a newline and further text, so only its start is
        // compared.
        QVERIFY(workspace.error()->startsWith(
            QStringLiteral("无法获取服务器指纹。请检查网络、地址、端口或 VPN。\n")));
        QVERIFY(!knowsHost(server));
    }

    void sshLoginReachesTheServer()
    {
        Workspace workspace;
        const Server server = TestHosts::passwordServer();
        trust(server);
        workspace.connectTerminal(server);
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        QCOMPARE(workspace.tabs().size(), 2);
        const std::shared_ptr<TerminalSession> session = workspace.tabs().last()->terminal();

        const QString marker =
            QStringLiteral("reached-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The marker lands in the password user's home on this machine, which the loopback sshd
        // serves, so the test can see the remote command's effect directly.
        const QString markerPath = TestHosts::homeOf(TestHosts::passwordUser()) + QLatin1Char('/') + marker;
        session->start();
        QVERIFY(session->running());
        // The login asks the keyring through askpass; then the remote shell runs what is typed.
        for (int round = 0; round < 20 && !QFileInfo::exists(markerPath) && session->running(); ++round) {
            // The command is retried up to 20 times, waiting up to one second each, because typed
            // text may arrive before the remote shell is ready; the loop stops as soon as the file
            // appears or the session ends.
            session->view()->sendText(QStringLiteral("touch ") + marker + QStringLiteral("\r"));
            waitUntil([&] { return QFileInfo::exists(markerPath); }, 1000);
        }
        QVERIFY(QFileInfo::exists(markerPath));
        // Removed so repeated runs leave nothing behind in the user's home.
        QFile::remove(markerPath);

        ScriptedDialogs dialogs;
        // The close confirmation is answered with "关闭会话"; approveCloseAll must then resolve to
        // true and stop the running session.
        dialogs.answerAlert(QStringLiteral("关闭会话"));
        const bool approved = TestTasks::wait(workspace.approveCloseAll());
        QVERIFY(approved);
        QVERIFY(!session->running());
    }

    // The workbench is connected to a server whose host is then edited (the same sshd listens on both
    // loopback addresses). The connection ends, so the terminal button has no old record left to use;
    // a terminal for the server and a new workbench connection both scan and ask for the new address,
    // and the server's known-hosts file never holds a key of the old one.
    void editedHostOfTheConnectedServerAsksForTheNewAddress()
    {
        Store store;
        store.init();
        Workspace workspace;
        workspace.followServers(store);
        const Server server = TestHosts::passwordServer();
        // The edit below moves the host to ::1, so the starting host must be the IPv4 loopback for
        // the two addresses to differ.
        QCOMPARE(server.host, QStringLiteral("127.0.0.1"));
        store.save(server, QString(), false);
        trust(server);
        store.connect(server);
        QVERIFY(waitUntil([&] { return (store.connected() && !store.busy()) || store.error(); }));
        QVERIFY(store.connected());

        Server edited = server;
        edited.host = QStringLiteral("::1");
        store.save(edited, QString(), false);
        // Saving a new host for the connected server disconnects the workbench, and nothing yet
        // trusts ::1.
        QVERIFY(!store.connected());
        QCOMPARE(store.status(), QStringLiteral("未连接"));
        QVERIFY(!knowsHost(edited));

        // A terminal for the server asks about the new address.
        workspace.connectTerminal(*store.chosen());
        QVERIFY(waitUntil([&] { return settled(workspace); }));
        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(workspace.pendingTrust());
        QCOMPARE(workspace.pendingTrust()->server, edited);
        // The scanned keys name only the new address, never 127.0.0.1.
        QCOMPARE(addressesIn(workspace.pendingTrust()->keys), QSet<QString>{addressOf(edited)});

        // So does a new workbench connection; approved, it connects to the new address.
        store.connect(*store.chosen());
        QVERIFY(waitUntil([&] { return store.pendingTrust() || store.error(); }));
        QVERIFY(store.pendingTrust());
        QCOMPARE(store.pendingTrust()->server, edited);
        QCOMPARE(addressesIn(store.pendingTrust()->keys), QSet<QString>{addressOf(edited)});
        // Approving in the store leaves the new address as the only entry in the known-hosts file.
        store.approveTrust();
        QCOMPARE(knownAddresses(edited), QSet<QString>{addressOf(edited)});
        QVERIFY(waitUntil([&] { return (store.connected() && !store.busy()) || store.error(); }));
        QVERIFY2(!store.error(), qPrintable(store.error().value_or(QString())));
        QCOMPARE(*store.connected(), edited);

        // The workspace's own pending request is approved after the store's, and its terminal
        // launches with ::1 as the last argument.
        workspace.approveTrust();
        QCOMPARE(workspace.tabs().size(), 2);
        QCOMPARE(workspace.tabs().last()->terminal()->launch().arguments.constLast(), edited.host);
        // The terminal button of the reconnected workbench opens at once with the new address.
        workspace.connectTerminal(*store.connected());
        // Because the store's approval already recorded ::1, this request settles on a third tab
        // rather than a prompt, and the file still holds only the new address.
        QVERIFY(waitUntil([&] { return settled(workspace) && workspace.tabs().size() == 3; }));
        QCOMPARE(workspace.tabs().last()->terminal()->launch().arguments.constLast(), edited.host);
        QCOMPARE(knownAddresses(edited), QSet<QString>{addressOf(edited)});
    }

    // A terminal request whose server is saved with another host or port, or removed, while its scan
    // runs or its keys wait is cancelled: no prompt, no tab, no known-hosts file. Other edits leave it
    // waiting.
    void savingTheRequestsServerWithAnotherAddressCancelsIt_data()
    {
        QTest::addColumn<bool>("awaitApproval");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("scanning, new host") << false << QStringLiteral("host") << true;
        QTest::newRow("scanning, new port") << false << QStringLiteral("port") << true;
        QTest::newRow("awaiting approval, new host") << true << QStringLiteral("host") << true;
        QTest::newRow("awaiting approval, new port") << true << QStringLiteral("port") << true;
        QTest::newRow("awaiting approval, new name") << true << QStringLiteral("name") << false;
        QTest::newRow("awaiting approval, another server moved") << true << QStringLiteral("other") << false;
        QTest::newRow("scanning, removed") << false << QStringLiteral("removed") << true;
        QTest::newRow("awaiting approval, removed") << true << QStringLiteral("removed") << true;
        QTest::newRow("awaiting approval, another server removed")
            << true << QStringLiteral("other removed") << false;
    }

    void savingTheRequestsServerWithAnotherAddressCancelsIt()
    {
        QFETCH(bool, awaitApproval);
        QFETCH(QString, change);
        QFETCH(bool, cancels);
        // The slow scan is needed only for rows that cancel while scanning; emplacing it into the
        // optional keeps the override alive for the whole test.
        std::optional<ProgramOverride> slow;
        if (!awaitApproval) {
            slow.emplace(QStringLiteral("/usr/bin/ssh-keyscan"), kSlowKeyscan);
        }
        Store store;
        store.init();
        Workspace workspace;
        workspace.followServers(store);
        const Server server = TestHosts::passwordServer();
        const Server other = TestHosts::keyServer();
        store.save(server, QString(), false);
        store.save(other, QString(), false);
        // Forgetting the server makes the request scan and then wait for approval rather than open
        // a tab.
        forget(server);

        workspace.connectTerminal(server);
        if (awaitApproval) {
            QVERIFY(waitUntil([&] { return settled(workspace); }));
            QVERIFY(workspace.pendingTrust());
        } else {
            settle(300);
            QVERIFY(workspace.connecting());
        }

        // Rows starting with "other" edit the second server; the "name" row and both "removed"
        // rows take the rename branch, and for removals the renamed record is then deleted.
        Server edited = change.startsWith(QLatin1String("other")) ? other : server;
        if (change == QLatin1String("host") || change == QLatin1String("other")) {
            edited.host = QStringLiteral("::1");
        } else if (change == QLatin1String("port")) {
            edited.port = server.port + 1;
        } else {
            edited.name = QStringLiteral("renamed");
        }
        if (change.endsWith(QLatin1String("removed"))) {
            store.remove(edited);
            QCOMPARE(store.error(), std::nullopt);
        } else {
            store.save(edited, QString(), false);
        }

        if (!cancels) {
            // A rename, or a change to another server, keeps the request: approval opens the tab
            // and writes only the original address.
            QVERIFY(workspace.pendingTrust());
            workspace.approveTrust();
            QCOMPARE(workspace.tabs().size(), 2);
            QCOMPARE(knownAddresses(server), QSet<QString>{addressOf(server)});
            return;
        }
        QVERIFY(!workspace.connecting());
        QVERIFY(!workspace.pendingTrust());
        workspace.approveTrust();           // nothing waits any more
        settle(awaitApproval ? 300 : 3000); // a running scan ends meanwhile; its outcome is dropped
        QVERIFY(!workspace.pendingTrust());
        QVERIFY(!workspace.connecting());
        QCOMPARE(workspace.error(), std::nullopt);
        QCOMPARE(workspace.tabs().size(), 1);
        QVERIFY(!knowsHost(server));
    }

    // ---- the host-key prompt ----

    void promptSentenceWritesThePortPlainly_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("expected");
        // Unlike known-hosts naming, the sentence spells out host:port even for port 22.
        QTest::newRow("22") << qint64(22)
                            << QStringLiteral("首次连接 example.test:22。请核对服务器指纹，确认后保存。");
        QTest::newRow("2222") << qint64(2222)
                              << QStringLiteral("首次连接 example.test:2222。请核对服务器指纹，确认后保存。");
    }

    void promptSentenceWritesThePortPlainly()
    {
        QFETCH(qint64, port);
        QFETCH(QString, expected);
        TrustPrompt prompt(fakeTrust(port, QStringLiteral("x")), {}, {});
        QCOMPARE(TrustPrompt::sentence(prompt.trust().server), expected);
        bool found = false;
        // The sentence must also appear verbatim as the text of one of the prompt's labels.
        for (QLabel* label : prompt.findChildren<QLabel*>()) {
            found = found || label->text() == expected;
        }
        QVERIFY(found);
        // The prompt keeps a width of 580 whatever the port.
        QCOMPARE(prompt.width(), 580);
    }

    void promptShowsEveryKeyLineSelectable()
    {
        // The third line carries HTML tags, which must show as typed and not be rendered as
        // markup.
        const QString fingerprint = QStringLiteral("256 SHA256:aaa example.test (ED25519)\n"
                                                   "3072 SHA256:bbb example.test (RSA)\n"
                                                   "<b>256</b> SHA256:ccc example.test (ECDSA)\n");
        TrustPrompt prompt(fakeTrust(22, fingerprint), {}, {});
        QLabel* box = prompt.fingerprintLabel();
        QCOMPARE(box->text(), fingerprint);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        prompt.show();
        box->setFocus();
        box->setSelection(0, int(fingerprint.size()));
        // Clearing the clipboard first means stale content cannot pass; copying the full selection
        // must yield the exact text, newlines included.
        QApplication::clipboard()->clear();
        QTest::keySequence(box, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), fingerprint);
    }

    void promptFollowsThePendingScanAndRefusesKeys()
    {
        Workspace workspace;
        QWidget window;
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // The presenter watches the workspace and shows a prompt over window while a trust is
        // pending.
        TrustPromptPresenter presenter(&workspace, &window);

        const HostTrust first = fakeTrust(22, QStringLiteral("256 SHA256:first"));
        // Setting the pending trust directly skips any scan.
        workspace.setPendingTrust(first);
        QVERIFY(waitUntil([&] { return presenter.prompt() && presenter.prompt()->isVisible(); }, 5000));
        QPointer<TrustPrompt> prompt = presenter.prompt();
        QCOMPARE(prompt->trust().id, first.id);

        // Return, Escape and the window's close button leave it open.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            // Each key goes both to the prompt and to its approve button; none of them may
            // approve, close the prompt or clear the request.
            QTest::keyClick(prompt, Qt::Key(key));
            QTest::keyClick(prompt->approveButton(), Qt::Key(key));
            settle(50);
            QVERIFY(prompt && prompt->isVisible());
            QVERIFY(workspace.pendingTrust());
        }
        // close() is refused as well, and neither button is auto-default, so Return has no default
        // button to press.
        prompt->close();
        settle(50);
        QVERIFY(prompt && prompt->isVisible());
        QVERIFY(!prompt->approveButton()->autoDefault() && !prompt->cancelButton()->autoDefault());

        // The same scan notified again keeps the prompt; a new scan replaces it.
        workspace.setPendingTrust(first);
        settle(50);
        // The same id keeps the very same prompt object.
        QCOMPARE(presenter.prompt(), prompt.data());
        const HostTrust second = fakeTrust(2222, QStringLiteral("256 SHA256:second"));
        workspace.setPendingTrust(second);
        QVERIFY(waitUntil([&] { return presenter.prompt() && presenter.prompt()->trust().id == second.id; },
                          5000));
        QVERIFY(waitUntil([&] { return !prompt; }, 5000)); // the first one is closed and deleted

        // "取消" drops the request, which closes the prompt.
        QTest::mouseClick(presenter.prompt()->cancelButton(), Qt::LeftButton);
        QVERIFY(!workspace.pendingTrust());
        QVERIFY(waitUntil([&] { return !presenter.prompt(); }, 5000));
    }

    void approveCloseAllDropsAPendingScanAndItsPrompt()
    {
        Workspace workspace;
        QWidget window;
        window.show();
        TrustPromptPresenter presenter(&workspace, &window);
        const Server server = TestHosts::passwordServer();
        forget(server);
        workspace.connectTerminal(server);
        // A real scan runs here, and the prompt appears once its keys are pending.
        QVERIFY(waitUntil([&] { return presenter.prompt() != nullptr; }));

        // Closing all while the prompt is up clears the pending trust, takes the prompt down and
        // saves no key.
        const bool approved = TestTasks::wait(workspace.approveCloseAll());
        QVERIFY(approved);
        QVERIFY(!workspace.pendingTrust());
        QVERIFY(waitUntil([&] { return !presenter.prompt(); }, 5000));
        QVERIFY(!knowsHost(server));
    }
};

// Runs under a QApplication rather than a core application, since the prompt tests create widgets
// and use the clipboard.
PELVAR_TEST_MAIN_WITH(QApplication, WorkspaceConnectionTest)
#include "tst_workspace_connection.moc"
