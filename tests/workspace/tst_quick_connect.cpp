/*
 * Tests the quick-connect sheet with QtTest: how it filters and shows saved servers, which server
 * it chooses, how it reacts when the server editor closes, and what its keys and buttons do while
 * a connection request is idle, connecting, awaiting approval or failed. Each test builds its own
 * Store, Workspace and FakeEditors and presents a sheet over a fresh top-level window through
 * present(), then drives it with simulated mouse and key events. The tests check both the sheet's
 * widgets and the Workspace's flags. FakeEditors replaces the real editor, so a test decides what
 * the store holds at the moment the editor reports its close. Tests that really connect use the
 * WorkspaceFixture host helpers and poll with waitUntil, because the outcome of a connection
 * arrives later.
 */
#include "BusyIndicator.h"
#include "SSHQuickConnect.h"
#include "ServerEditorOpener.h"
#include "Store.h"
#include "TestMain.h"
#include "TrustPrompt.h"
#include "TrustPromptPresenter.h"
#include "WorkspaceFixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

using namespace WorkspaceFixture;

namespace {

// Stands in for the main window's server editor: remembers what it was opened for and closes when
// the test says so.
class FakeEditors final : public ServerEditorOpener
{
public:
    // Keeps the close callback instead of running it, so the test can change the store first and
    // call close() later; onOpen lets a test put a real widget over the given parent at open time.
    void openServerEditor(QWidget* parent, const Server& server, std::function<void()> closed) override
    {
        parents.append(parent);
        opened.append(server);
        m_closed = std::move(closed);
        if (onOpen) {
            onOpen(parent);
        }
    }
    // Runs the callback kept by the last open at most once: a second close, or one reached again
    // from inside the callback, finds nothing to run.
    void close()
    {
        // A moved-from std::function is left in an unspecified state, so it is explicitly cleared
        // before the call rather than relied on to be empty.
        auto closed = std::move(m_closed);
        m_closed = nullptr;
        if (closed) {
            closed();
        }
    }

    // One entry per open, in order; the tests open once and read first().
    QList<Server> opened;
    QList<QWidget*> parents;
    // Runs after each open, with the parent the editor was opened over.
    std::function<void(QWidget*)> onOpen;

private:
    // Only the latest open's callback is kept; a second open without a close would replace it.
    std::function<void()> m_closed;
};

// Fills only the fields the sheet shows or searches, with port 22 and password login unless given.
Server makeServer(const QString& name, const QString& host, const QString& user, qint64 port = 22,
                  Server::Auth auth = Server::Auth::password)
{
    Server server;
    server.name = name;
    server.host = host;
    server.username = user;
    server.port = port;
    server.auth = auth;
    return server;
}

QStringList titles(const QList<Server>& servers)
{
    QStringList result;
    for (const Server& server : servers) {
        result.append(server.title());
    }
    return result;
}

// Reads the rows as the list widget shows them, so each check can compare the widget with
// matches().
QStringList rowTitles(QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i) {
        result.append(list->item(i)->text());
    }
    return result;
}

} // namespace

// The quick-connect sheet: its rules, its buttons and its keys in each state of a request.
class QuickConnectTest : public QObject
{
    Q_OBJECT

private:
    // Built once in initTestCase; each test copies it into its own Store, so no test sees
    // another's edits.
    QList<Server> m_servers;
    // Owns the current test's window; the sheet is its child and goes with it when cleanup()
    // resets it.
    std::unique_ptr<QWidget> m_window;

    // A sheet over a fresh window, on screen, as the main window presents it.
    QPointer<SSHQuickConnect> present(Store& store, Workspace& workspace, FakeEditors& editors)
    {
        // Assigning a new window destroys any earlier one, and any sheet over it, first.
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
        // Raised before the sheet exists, as the main window does; the tests expect it to fall
        // back to false when the sheet closes after a cancel or a finished connection.
        workspace.setQuickSSH(true);
        QPointer<SSHQuickConnect> sheet = new SSHQuickConnect(&store, &workspace, &editors, m_window.get());
        // Opened and activated so simulated keys reach the sheet; the short settle lets queued
        // events run before the test reads its state.
        sheet->open();
        sheet->activateWindow();
        settle(50);
        return sheet;
    }

    // Covers both outcomes of a close: hidden but not yet deleted, and already deleted, which
    // nulls the QPointer.
    static bool gone(const QPointer<SSHQuickConnect>& sheet) { return !sheet || !sheet->isVisible(); }

private Q_SLOTS:
    void initTestCase()
    {
        clearApplicationFolder();
        // Each server feeds the filter rows: a named one, a nameless one with key login and port
        // 2222, an accented name and a full-width letter.
        m_servers = {
            makeServer(QStringLiteral("Alpha"), QStringLiteral("alpha.example"), QStringLiteral("root")),
            makeServer(QString(), QStringLiteral("10.0.0.5"), QStringLiteral("deploy"), 2222,
                       Server::Auth::key),
            makeServer(QStringLiteral("Café"), QStringLiteral("c1.local"), QStringLiteral("barista")),
            makeServer(QStringLiteral("Ｗide"), QStringLiteral("w1.local"), QStringLiteral("ops"))};
    }

    void cleanup() { m_window.reset(); }

    void searchFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Listed in store order; every row expects matches in that order.
        const QStringList all = {QStringLiteral("Alpha"), QStringLiteral("10.0.0.5"), QStringLiteral("Café"),
                                 QStringLiteral("Ｗide")};
        // An empty query hides nothing.
        QTest::newRow("empty") << QString() << all;
        // A single space matches every server although the query is not trimmed, so the searched
        // text holds a space for every server.
        QTest::newRow("one space matches all") << QStringLiteral(" ") << all;
        QTest::newRow("capitals") << QStringLiteral("ALPHA") << QStringList{QStringLiteral("Alpha")};
        // "Alpha alp" spans the name and the host, so the fields are searched as one joined text.
        QTest::newRow("across the join")
            << QStringLiteral("Alpha alp") << QStringList{QStringLiteral("Alpha")};
        QTest::newRow("user name") << QStringLiteral("deploy") << QStringList{QStringLiteral("10.0.0.5")};
        // A nameless server still matches its host written twice.
        QTest::newRow("nameless: host twice")
            << QStringLiteral("10.0.0.5 10.0.0.5") << QStringList{QStringLiteral("10.0.0.5")};
        // Accents are not folded: "cafe" finds nothing.
        QTest::newRow("accent kept") << QStringLiteral("cafe") << QStringList();
        QTest::newRow("accent, other case") << QStringLiteral("CAFÉ") << QStringList{QStringLiteral("Café")};
        // A decomposed "e" plus combining acute still matches the composed "é" in "Café".
        QTest::newRow("decomposed accent")
            << QStringLiteral("Cafe\u0301") << QStringList{QStringLiteral("Café")};
        // Full-width letters are not folded to ASCII.
        QTest::newRow("full width kept") << QStringLiteral("Wide") << QStringList();
        // The port and the login method's label appear in the row detail but are not searched.
        QTest::newRow("port not searched") << QStringLiteral("2222") << QStringList();
        QTest::newRow("login method not searched") << QStringLiteral("密钥") << QStringList();
        // A trailing space after "root" must follow it in the searched text; here nothing does.
        QTest::newRow("not trimmed") << QStringLiteral("root ") << QStringList();
    }

    // The sheet is neither parented nor shown here: filtering works without presentation.
    void searchFilter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Store store;
        store.setServers(m_servers);
        Workspace workspace;
        FakeEditors editors;
        SSHQuickConnect sheet(&store, &workspace, &editors);
        sheet.setQuery(query);
        QCOMPARE(titles(sheet.matches()), expected);
        QCOMPARE(rowTitles(sheet.list()), expected);
    }

    // The port is written as plain digits ("2222"), and the row detail ends with the login
    // method's label, which differs between key and password servers.
    void rowsAndDetailWritePortsPlainly()
    {
        const Server server = m_servers.at(1);
        QCOMPARE(SSHQuickConnect::rowDetail(server), QStringLiteral("deploy@10.0.0.5:2222 · 密钥"));
        QCOMPARE(SSHQuickConnect::rowDetail(m_servers.at(0)), QStringLiteral("root@alpha.example:22 · 密码"));
        QCOMPARE(SSHQuickConnect::detailLine(server),
                 QStringLiteral("主机 10.0.0.5 · 端口 2222 · 用户 deploy"));
    }

    void appearanceRule_data()
    {
        QTest::addColumn<bool>("withServers");
        QTest::addColumn<int>("storeSelection"); // -1 none, -2 an id no server has
        QTest::addColumn<int>("expected");       // -1 nothing chosen
        // Row 2 selected in the store is the one chosen.
        QTest::newRow("sidebar selection") << true << 2 << 2;
        // With no store selection the first server is chosen.
        QTest::newRow("no sidebar selection: first") << true << -1 << 0;
        // An id no server has chooses nothing instead of falling back to the first.
        QTest::newRow("unknown sidebar selection") << true << -2 << -1;
        QTest::newRow("no servers") << false << -1 << -1;
    }

    void appearanceRule()
    {
        QFETCH(bool, withServers);
        QFETCH(int, storeSelection);
        QFETCH(int, expected);
        Store store;
        Workspace workspace;
        FakeEditors editors;
        if (withServers) {
            store.setServers(m_servers);
        }
        if (storeSelection >= 0) {
            store.setSelectedServer(m_servers.at(storeSelection).id);
        } else if (storeSelection == -2) {
            store.setSelectedServer(QUuid::createUuid());
        }
        // The sheet takes the store's selection at presentation.
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);

        if (expected < 0) {
            QVERIFY(!sheet->chosen());
            QVERIFY(sheet->detailLabel()->isHidden());
            QVERIFY(!sheet->editButton()->isEnabled());
            QVERIFY(!sheet->connectButton()->isEnabled());
        } else {
            QCOMPARE(sheet->chosen()->id, m_servers.at(expected).id);
            QVERIFY(!sheet->detailLabel()->isHidden());
            QCOMPARE(sheet->detailLabel()->text(), SSHQuickConnect::detailLine(m_servers.at(expected)));
            QVERIFY(sheet->connectButton()->isEnabled());
            QCOMPARE(sheet->list()->selectedItems().size(), 1);
            QCOMPARE(sheet->list()->selectedItems().first()->text(), m_servers.at(expected).title());
        }
        // Creating a server and cancelling stay possible whatever is chosen.
        QVERIFY(sheet->newButton()->isEnabled());
        QVERIFY(sheet->cancelButton()->isEnabled());
        // The sheet never writes the store's selection: it is still absent only in the -1 rows.
        QCOMPARE(store.selectedServer().has_value(), storeSelection != -1); // only read
    }

    // Café is selected in the store; the steps below narrow, empty and clear the search.
    void searchRule()
    {
        Store store;
        store.setServers(m_servers);
        store.setSelectedServer(m_servers.at(2).id);
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);

        // A selection that still matches stays, though it is not the first match.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("a"));
        QCOMPARE(sheet->query(), QStringLiteral("a"));
        QVERIFY(sheet->matches().first().id != m_servers.at(2).id);
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(2).id));

        // Nothing matches: nothing chosen.
        sheet->searchField()->setText(QStringLiteral("zzz"));
        QCOMPARE(sheet->list()->count(), 0);
        QCOMPARE(sheet->selected(), std::nullopt);
        QVERIFY(sheet->detailLabel()->isHidden());
        QVERIFY(!sheet->editButton()->isEnabled());
        QVERIFY(!sheet->connectButton()->isEnabled());

        // Cleared again: the first server.
        sheet->searchField()->clear();
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(0).id));
        QVERIFY(sheet->connectButton()->isEnabled());
    }

    // A single click selects; a double-click must neither connect nor touch the store.
    void clicksOnlySelect()
    {
        Store store;
        store.setServers(m_servers);
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QListWidget* list = sheet->list();
        // Row 3 is "Ｗide"; the click lands just inside its bottom-right corner, so the whole row
        // rect selects.
        const QRect row = list->visualItemRect(list->item(3));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          row.topLeft() + QPoint(row.width() - 5, row.height() - 3));
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(3).id));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        settle(50);
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(3).id));
        QVERIFY(!workspace.connecting());
        // A Workspace starts with one tab; a finished connection adds a second.
        QCOMPARE(workspace.tabs().size(), 1);
        QCOMPARE(store.selectedServer(), std::nullopt);
    }

    // A selection the user clears in the list chooses nothing: no detail line, "编辑连接…" and "连接"
    // disabled, Return connects nothing. The sheet's height follows the detail line both ways.
    void clearingTheListSelectionChoosesNothing_data()
    {
        // Both ways toggle the selected row off in a single-selection list.
        QTest::addColumn<bool>("withMouse"); // Ctrl+click on the row, else Ctrl+Space
        QTest::newRow("Ctrl+click") << true;
        QTest::newRow("Ctrl+Space") << false;
    }

    void clearingTheListSelectionChoosesNothing()
    {
        QFETCH(bool, withMouse);
        Store store;
        store.setServers(m_servers);
        store.setSelectedServer(m_servers.at(1).id);
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QListWidget* list = sheet->list();
        // Row 1 is the nameless server, which the store selected.
        const QPoint row = list->visualItemRect(list->item(1)).center();
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(1).id));
        // The width stays 610 with or without the detail line; only the height changes.
        QCOMPARE(sheet->width(), 610);
        const int withDetail = sheet->height();

        auto clear = [&] {
            if (withMouse) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
            } else {
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
            }
        };
        clear();
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(sheet->selected(), std::nullopt);
        QVERIFY(!sheet->chosen());
        QVERIFY(sheet->detailLabel()->isHidden());
        QVERIFY(!sheet->editButton()->isEnabled());
        QVERIFY(!sheet->connectButton()->isEnabled());
        QVERIFY(sheet->newButton()->isEnabled());
        // The height shrinks after the event, so it is polled rather than read at once.
        QVERIFY(waitUntil([&] { return sheet->height() < withDetail; }, 2000));
        const int withoutDetail = sheet->height();

        // Return with nothing chosen starts no request, sets no error and keeps the sheet open.
        pressKey(sheet, Qt::Key_Return);
        QVERIFY(!workspace.connecting());
        settle(100);
        QCOMPARE(workspace.error(), std::nullopt);
        QCOMPARE(workspace.tabs().size(), 1);
        QVERIFY(sheet->isVisible());

        // Selected again through the list: chosen, and the sheet takes its first height again.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(sheet->selected(), std::optional<QUuid>(m_servers.at(1).id));
        QVERIFY(!sheet->detailLabel()->isHidden());
        QVERIFY(sheet->connectButton()->isEnabled());
        // The height returns exactly to the height it had with the detail line.
        QVERIFY(waitUntil([&] { return sheet->height() == withDetail; }, 2000));
        clear();
        QVERIFY(waitUntil([&] { return sheet->height() == withoutDetail; }, 2000));
        QCOMPARE(sheet->width(), 610);
        QCOMPARE(store.selectedServer(), std::optional<QUuid>(m_servers.at(1).id)); // only read
    }

    void editorClosedRule_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("outcome"); // "cancel", "save new", "save chosen", "save other"
        QTest::addColumn<QString>("query");
        QTest::newRow("new, cancelled")
            << QStringLiteral("填写新连接…") << QStringLiteral("cancel") << QStringLiteral("Alpha");
        QTest::newRow("new, saved") << QStringLiteral("填写新连接…") << QStringLiteral("save new")
                                    << QStringLiteral("Alpha");
        QTest::newRow("edit, cancelled")
            << QStringLiteral("编辑连接…") << QStringLiteral("cancel") << QStringLiteral("Café");
        QTest::newRow("edit of the sidebar's server, saved")
            << QStringLiteral("编辑连接…") << QStringLiteral("save chosen") << QStringLiteral("Café");
        QTest::newRow("edit of another server, saved")
            << QStringLiteral("编辑连接…") << QStringLiteral("save other") << QStringLiteral("Alpha");
    }

    // Café is selected in the store; each row picks a search, presses a button and simulates what
    // the editor's save would leave in the store.
    void editorClosedRule()
    {
        QFETCH(QString, button);
        QFETCH(QString, outcome);
        QFETCH(QString, query);
        Store store;
        store.setServers(m_servers);
        store.setSelectedServer(m_servers.at(2).id); // Café
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        // "Alpha" hides Café, so in those rows the edit button acts on a server other than the
        // store's selection.
        sheet->searchField()->setText(query);
        const std::optional<QUuid> before = sheet->selected();

        // The button is found by its label, and the label is checked so a renamed button fails
        // here.
        QPushButton* pressed =
            button == QStringLiteral("填写新连接…") ? sheet->newButton() : sheet->editButton();
        QCOMPARE(pressed->text(), button);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCOMPARE(editors.opened.size(), 1);
        // The editor opens over the sheet, not over the main window.
        QCOMPARE(editors.parents.first(), sheet.data());
        QVERIFY(sheet->editing());
        if (button == QStringLiteral("填写新连接…")) {
            // A new server is blank and not one of the list.
            QVERIFY(!m_servers.contains(editors.opened.first()));
            QCOMPARE(editors.opened.first().host, QString());
        } else {
            // Editing hands the editor the chosen server.
            QCOMPARE(editors.opened.first(), *sheet->chosen());
        }

        // What the editor's save does to the store: the saved server becomes its selection.
        std::optional<QUuid> saved;
        // Appends a new server and makes it the store's selection, as a save of a new server
        // would.
        if (outcome == QStringLiteral("save new")) {
            Server added = editors.opened.first();
            added.name = QStringLiteral("Zeta");
            added.host = QStringLiteral("zeta.example");
            QList<Server> list = store.servers();
            list.append(added);
            store.setServers(list);
            store.setSelectedServer(added.id);
            saved = added.id;
        } else if (outcome == QStringLiteral("save chosen")) {
            QList<Server> list = store.servers();
            list[2].name = QStringLiteral("Renamed"); // no longer matches the search
            store.setServers(list);
            store.setSelectedServer(list.at(2).id);
        } else if (outcome == QStringLiteral("save other")) {
            store.setSelectedServer(editors.opened.first().id);
            saved = editors.opened.first().id;
        }
        // The sheet reacts to the close by reading the store as it stands now.
        editors.close();
        QVERIFY(!sheet->editing());

        // Where saved is set the store's selection differs from Café, the one it held when the
        // editor opened: the sheet takes it and clears the search; otherwise selection and search
        // stay.
        if (saved) {
            QCOMPARE(sheet->selected(), saved);
            QCOMPARE(sheet->query(), QString());
            QCOMPARE(sheet->searchField()->text(), QString());
            QVERIFY(sheet->connectButton()->isEnabled());
            QVERIFY(!sheet->detailLabel()->isHidden());
        } else {
            QCOMPARE(sheet->selected(), before);
            QCOMPARE(sheet->query(), query);
        }
        if (outcome == QStringLiteral("save chosen")) {
            // Hidden by the search, yet still chosen: its detail line stays and "连接" connects it.
            QVERIFY(!rowTitles(sheet->list()).contains(QStringLiteral("Renamed")));
            QCOMPARE(sheet->chosen()->name, QStringLiteral("Renamed"));
            QVERIFY(!sheet->detailLabel()->isHidden());
            QVERIFY(sheet->connectButton()->isEnabled());
        }
    }

    // The main window's editor is a dialog over the sheet that reports its close also when it goes
    // away with the sheet: that report comes while the sheet is being destroyed.
    void sheetDestroyedWithItsEditorOpen()
    {
        Store store;
        store.setServers(m_servers);
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QPointer<QDialog> editor;
        // A real dialog child of the sheet reports its close through its destroyed signal, so the
        // callback runs while Qt deletes the sheet's children.
        editors.onOpen = [&](QWidget* parent) {
            editor = new QDialog(parent);
            QObject::connect(editor, &QObject::destroyed, [&editors] { editors.close(); });
            editor->open();
        };
        QTest::mouseClick(sheet->newButton(), Qt::LeftButton);
        QVERIFY(editor && editor->isVisible());
        // A different store selection ensures the callback would have something to take if it
        // reached the sheet.
        store.setSelectedServer(m_servers.at(1).id); // the report would take this selection
        // Deleting the sheet deletes the dialog with it; passing means the callback during
        // teardown did not crash.
        delete sheet.data();
        QVERIFY(!editor);
        QVERIFY(!sheet);
    }

    // ---- the states of a request, with their keys ----

    void escapeWhileIdleCancelsAndCloses()
    {
        Store store;
        store.setServers(m_servers);
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        pressKey(sheet, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return gone(sheet); }, 5000));
        QVERIFY(!workspace.quickSSH());
        // The sheet is deleted later, not at close, so deferred deletions are flushed before
        // checking the QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!sheet); // made anew for each presentation
    }

    // An empty store: closing works even with nothing chosen.
    void closeButtonAllowedWhileIdle()
    {
        Store store;
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        sheet->close();
        QVERIFY(waitUntil([&] { return gone(sheet); }, 5000));
        QVERIFY(!workspace.quickSSH());
    }

    void returnConnectsTheChosenServer()
    {
        // The slow key scan keeps the request in the connecting state long enough to test its
        // keys.
        const ProgramOverride slow(QStringLiteral("/usr/bin/ssh-keyscan"), kSlowKeyscan);
        Server server = TestHosts::passwordServer(false);
        // The host is made unknown so the request will need approval.
        forget(server);
        Store store;
        store.setServers({server});
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        // Only "连接" is the default button, and no other button takes Return when focused, so
        // Return always means connect.
        QVERIFY(sheet->connectButton()->isDefault());
        QVERIFY(!sheet->cancelButton()->autoDefault() && !sheet->newButton()->autoDefault() &&
                !sheet->editButton()->autoDefault());

        pressKey(sheet, Qt::Key_Return);
        QVERIFY(workspace.connecting());
        settle(50);
        // Connecting: spinner; only "取消" usable; Return does nothing more; the close button is refused.
        QVERIFY(!sheet->spinner()->isHidden());
        QVERIFY(!sheet->newButton()->isEnabled());
        QVERIFY(!sheet->editButton()->isEnabled());
        QVERIFY(!sheet->connectButton()->isEnabled());
        QVERIFY(sheet->cancelButton()->isEnabled());
        // A second Return starts no second request, and the close button is refused while
        // connecting.
        pressKey(sheet, Qt::Key_Return);
        sheet->close();
        settle(50);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(workspace.connecting());

        // Escape while connecting runs "取消": the request is dropped and the sheet closes.
        pressKey(sheet, Qt::Key_Escape);
        QVERIFY(!workspace.connecting());
        QVERIFY(waitUntil([&] { return gone(sheet); }, 5000));
        QVERIFY(!workspace.quickSSH());
        // The slow scan finishes after the cancel; its result must be dropped, leaving no prompt
        // and no error.
        settle(3000); // the scan ends later: nothing of it shows
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.error(), std::nullopt);
    }

    void promptCoversTheSheetWhileAwaitingApproval()
    {
        Server server = TestHosts::passwordServer(false);
        forget(server);
        Store store;
        store.setServers({server});
        Workspace workspace;
        FakeEditors editors;
        // No slow scan here: the request reaches the approval stage.
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->trustPresenter()->prompt() != nullptr; }));
        QPointer<TrustPrompt> prompt = sheet->trustPresenter()->prompt();
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->parentWidget(), sheet.data());
        // Awaiting approval is not counted as connecting.
        QVERIFY(!workspace.connecting());

        // Return and Escape reach the prompt, which stays; the sheet refuses its close button.
        prompt->activateWindow();
        // The keys are held as ints in the initializer list and cast back to Qt::Key for keyClick.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            QTest::keyClick(prompt, Qt::Key(key));
            settle(50);
            QVERIFY(prompt && prompt->isVisible());
            QVERIFY(sheet->isVisible());
            QVERIFY(workspace.pendingTrust());
        }
        sheet->close();
        settle(50);
        QVERIFY(sheet->isVisible());

        // The prompt's "取消": back to the sheet with the same selection.
        const std::optional<QUuid> selected = sheet->selected();
        // Cancelling the prompt keeps the host unknown and the quick-connect flag raised.
        QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !prompt; }, 5000));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->selected(), selected);
        QVERIFY(workspace.quickSSH());
        QVERIFY(!knowsHost(server));

        // Again, and approve: the terminal tab opens and the sheet closes.
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->trustPresenter()->prompt() != nullptr; }));
        // Approving records the host, opens the second tab and closes the sheet.
        QTest::mouseClick(sheet->trustPresenter()->prompt()->approveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return gone(sheet); }, 5000));
        QVERIFY(knowsHost(server));
        QCOMPARE(workspace.tabs().size(), 2);
        QVERIFY(!workspace.quickSSH());
    }

    void failureShowsItsAlertAndEscapeDismissesIt()
    {
        // An empty host makes the request fail with the validation alert.
        Server invalid = makeServer(QStringLiteral("Broken"), QString(), QStringLiteral("me"));
        Store store;
        store.setServers({invalid});
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->errorAlert() && sheet->errorAlert()->isVisible(); }, 5000));
        QPointer<QMessageBox> alert = sheet->errorAlert();
        QCOMPARE(alert->text(), QStringLiteral("终端连接未完成"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。"));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("好"));

        alert->activateWindow();
        // Escape dismisses the alert, clears the Workspace's error and re-enables "连接".
        QTest::keyClick(alert, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !alert || !alert->isVisible(); }, 5000));
        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(sheet->connectButton()->isEnabled());

        // Again, and Return presses "好".
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->errorAlert() && sheet->errorAlert()->isVisible(); }, 5000));
        sheet->errorAlert()->activateWindow();
        QTest::keyClick(sheet->errorAlert(), Qt::Key_Return);
        // After Return the alert is gone entirely, not merely hidden.
        QVERIFY(waitUntil([&] { return !sheet->errorAlert(); }, 5000));
        QCOMPARE(workspace.error(), std::nullopt);
        QVERIFY(sheet->isVisible());
    }

    // The alert follows the error while it is shown; a message label the box makes only then (the
    // first message was empty) shows its text verbatim as well.
    void failureAlertMessageStaysPlainWhenItChanges()
    {
        Store store;
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        // An empty error still opens the alert, with an empty message.
        workspace.setError(QString());
        QVERIFY(waitUntil([&] { return sheet->errorAlert() && sheet->errorAlert()->isVisible(); }, 5000));
        // Rich-text markup that must show literally, not be rendered.
        const QString markup = QStringLiteral("<b>host</b> &amp; key");
        workspace.setError(markup);
        QVERIFY(waitUntil([&] { return sheet->errorAlert()->informativeText() == markup; }, 5000));
        bool found = false;
        // Searches every label in the box, because the label holding the message is created only
        // when the text first becomes non-empty.
        for (QLabel* label : sheet->errorAlert()->findChildren<QLabel*>()) {
            if (label->text() == markup) {
                found = true;
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
        QVERIFY(found);
    }

    void trustedServerClosesTheSheetWithItsTab()
    {
        const Server server = TestHosts::passwordServer(false);
        // The host is known in advance, so no prompt appears and the tab opens directly.
        trust(server);
        Store store;
        store.setServers({server});
        Workspace workspace;
        FakeEditors editors;
        QPointer<SSHQuickConnect> sheet = present(store, workspace, editors);
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
        // A real connection can take a while, hence the longer wait.
        QVERIFY(waitUntil([&] { return gone(sheet); }, 10000));
        QCOMPARE(workspace.tabs().size(), 2);
        QVERIFY(!workspace.quickSSH());
        QCOMPARE(workspace.error(), std::nullopt);
    }
};

// A full QApplication is needed because the tests create and show widgets.
PELVAR_TEST_MAIN_WITH(QApplication, QuickConnectTest)
#include "tst_quick_connect.moc"
