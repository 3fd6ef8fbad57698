/*
 * Runs the whole application on a real X server (the xcb platform) against the loopback sshd and
 * the keyring. userSession drives a user's path through the window's own widgets: it adds a server
 * in the editor sheet, connects and approves the host key, browses, downloads and uploads, edits
 * and saves a remote text, and runs a command in an SSH terminal. editedHostAsksAgain checks that
 * editing the connected server's host disconnects and asks about the new key, and that a terminal
 * request waiting for keys is dropped when its server is saved elsewhere. realExecutable starts
 * the built binary, first as ssh's askpass helper and then as the windowed application. The remote
 * and local fixture folders are made once and shared by the tests, and userSession changes their
 * contents.
 */
#include "CodeTextView.h"
#include "ConnectionHeader.h"
#include "ContentView.h"
#include "DetailPage.h"
#include "FilePane.h"
#include "FileTableModel.h"
#include "FileTableView.h"
#include "FileWorkbenchPage.h"
#include "MainWindow.h"
#include "PelvarApp.h"
#include "RawTextEditor.h"
#include "SSHService.h"
#include "Secrets.h"
#include "ServerEditor.h"
#include "ServerSidebar.h"
#include "Store.h"
#include "StoreFixture.h"
#include "TerminalScreen.h"
#include "TerminalSession.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "TrustPromptPresenter.h"
#include "WindowSheets.h"
#include "WorkbenchTrustSheet.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <memory>
#include <qtermwidget.h>

using namespace StoreFixture;

namespace {

// The terminal's visible screen as text.
QString screenText(QTermWidget* view)
{
    return TerminalScreen::text(view);
}

// Where the screenshots go: PELVAR_TEST_ARTIFACTS, else the working folder.
QString artifact(const QString& name)
{
    const QByteArray folder = qgetenv("PELVAR_TEST_ARTIFACTS");
    // An unset or empty variable falls back to the working folder; mkpath makes the folder if
    // needed, so saving the PNG does not fail on a missing directory.
    const QString base = folder.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(folder);
    QDir().mkpath(base);
    return base + QLatin1Char('/') + name;
}

// Commits text as an input method does (Chinese cannot be typed as key clicks).
void commitText(QWidget* target, const QString& text)
{
    // An input method event that carries only a commit string inserts the text as if composing had
    // finished; key clicks cannot produce these characters.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
}

void retype(QLineEdit* field, const QString& text)
{
    // Select all plus Backspace clears what the field already holds, such as the port field's
    // default, so it ends up holding exactly text.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// The whole application under a real X server (Xvfb) against the loopback sshd and the keyring: the
// window a user sees, driven through its own widgets; then the real executable started as a user would.
class EndToEndTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RemoteFolder> m_remote;
    // Made under a name with a space, so the local paths contain a space.
    std::unique_ptr<QTemporaryDir> m_local;

    // true gives the local pane and false the remote one.
    static FilePane* pane(PelvarApp& app, bool local)
    {
        return app.window().contentView()->fileWorkbench()->filePane(local);
    }

    // Double-clicks the row of the name in a pane, as a user opens an entry.
    static bool openInPane(PelvarApp& app, bool local, const QString& name)
    {
        // Looks the row up by entry name, scrolls it into view so its rectangle is on screen, then
        // clicks to select it and double-clicks to open it. Returns false, touching nothing, if no
        // row has that name.
        FilePane* filePane = pane(app, local);
        for (int row = 0; row < filePane->model()->rowCount(); ++row) {
            if (filePane->model()->entry(row).name == name) {
                const QModelIndex index = filePane->model()->index(row, 0);
                filePane->table()->scrollTo(index);
                const QPoint at = filePane->table()->visualRect(index).center();
                QTest::mouseClick(filePane->table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseDClick(filePane->table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                return true;
            }
        }
        return false;
    }

    // A single click selects the entry without opening it; unlike openInPane there is no
    // scrolling, so the row must already be visible.
    static bool selectInPane(PelvarApp& app, bool local, const QString& name)
    {
        FilePane* filePane = pane(app, local);
        for (int row = 0; row < filePane->model()->rowCount(); ++row) {
            if (filePane->model()->entry(row).name == name) {
                const QModelIndex index = filePane->model()->index(row, 0);
                QTest::mouseClick(filePane->table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  filePane->table()->visualRect(index).center());
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A real X server is required; the screenshots and the focus checks below rely on it.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("e2e"));
        m_remote->write(QStringLiteral("笔记.txt"), "第一行\n");
        m_remote->write(QStringLiteral("资料/download me.txt"), "from the server\n");
        m_local = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelvar local XXXXXX"));
        writeFile(m_local->filePath(QStringLiteral("上传.txt")), "to the server\n");
    }

    void cleanupTestCase() { m_remote.reset(); }

    void userSession()
    {
        PelvarApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        ContentView& view = *app.window().contentView();
        Store& store = app.store();
        Workspace& workspace = app.workspace();

        // Add a server through the editor sheet.
        view.sidebar()->addButton()->click();
        // The sheet is created and shown later, so the wait checks both that it exists and that it
        // is visible.
        QVERIFY(waitUntil(
            [&] { return view.sheets()->serverEditor() && view.sheets()->serverEditor()->isVisible(); }));
        ServerEditor* editor = view.sheets()->serverEditor();
        commitText(editor->nameField(), QStringLiteral("端到端"));
        QTest::keyClicks(editor->hostField(), TestHosts::host());
        retype(editor->portField(), QString::number(TestHosts::port()));
        retype(editor->userField(), TestHosts::passwordUser());
        QTest::keyClicks(editor->secretField(), TestHosts::password());
        QTest::keyClicks(editor->initialPathField(), m_remote->path());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // The sheet closes on a successful save; otherwise the wait fails and prints the editor's
        // error.
        QVERIFY2(waitUntil([&] { return !view.sheets()->serverEditor(); }),
                 qPrintable(editor->error().value_or(QString())));
        QCOMPARE(store.servers().size(), 1);
        const Server server = store.servers().constFirst();
        QCOMPARE(server.name, QStringLiteral("端到端"));
        // The password typed in the sheet is stored through Secrets under the server's id string.
        QCOMPARE(Secrets::read(server.idString()), TestHosts::password());

        // Connect: the host key is shown and approved.
        ConnectionHeader* header = view.fileWorkbench()->header();
        QVERIFY(header->connectButton()->isEnabled());
        header->connectButton()->click();
        // The host key was not trusted beforehand, so connecting must raise the workbench trust
        // sheet; the long timeout covers ssh start-up.
        QVERIFY2(waitUntil(
                     [&] {
                         return view.sheets()->workbenchTrust() &&
                                view.sheets()->workbenchTrust()->isVisible();
                     },
                     30000),
                 qPrintable(store.error().value_or(store.status())));
        QTest::mouseClick(view.sheets()->workbenchTrust()->approveButton(), Qt::LeftButton);
        QVERIFY2(waitUntil([&] { return store.connected().has_value() && !store.busy(); }, 30000),
                 qPrintable(store.error().value_or(store.status())));
        // Once connected, the remote pane sits at the server's initial path.
        QCOMPARE(store.remotePath(), m_remote->path());
        // Xvfb has no window manager to hand the focus back once a sheet closes.
        app.window().activateWindow();
        // Waits until the window is active, so the later clicks and key presses reach its widgets.
        QVERIFY(QTest::qWaitForWindowActive(&app.window()));

        // Browse: into the folder and back.
        QVERIFY(waitUntil([&] { return pane(app, false)->model()->rowCount() == 2; }));
        // The remote listing holds two rows, 笔记.txt and the folder 资料; the double-click moves into
        // the folder.
        QVERIFY(openInPane(app, false, QStringLiteral("资料")));
        QVERIFY(waitUntil([&] {
            return store.remotePath() == m_remote->file(QStringLiteral("资料")) && !store.remoteLoading();
        }));

        // Download a file into the local folder, then upload one into the remote folder.
        store.refreshLocal(m_local->path());
        // Inside 资料 the remote pane lists just download me.txt.
        QVERIFY(waitUntil([&] { return pane(app, false)->model()->rowCount() == 1; }));
        QVERIFY(selectInPane(app, false, QStringLiteral("download me.txt")));
        QVERIFY(pane(app, false)->transferButton()->isEnabled());
        pane(app, false)->transferButton()->click();
        // Done when nothing runs and at least one transfer is recorded; the last transfer's
        // finished flag tells success, and its state text is printed otherwise.
        QVERIFY(waitUntil([&] { return !store.transferRunning() && !store.transfers().isEmpty(); }, 30000));
        QVERIFY2(store.transfers().constLast().finished, qPrintable(store.transfers().constLast().state));
        QCOMPARE(readFile(m_local->filePath(QStringLiteral("download me.txt"))),
                 QByteArray("from the server\n"));

        // The local folder now holds 上传.txt and the downloaded file, so at least two rows.
        QVERIFY(waitUntil([&] { return pane(app, true)->model()->rowCount() >= 2; }));
        QVERIFY(selectInPane(app, true, QStringLiteral("上传.txt")));
        // The local selection holds absolute paths.
        QCOMPARE(store.localSelection(), QSet<QString>{m_local->filePath(QStringLiteral("上传.txt"))});
        // Enabled again once the remote folder is listed after the download.
        QVERIFY(waitUntil([&] { return pane(app, true)->transferButton()->isEnabled(); }));
        pane(app, true)->transferButton()->click();
        // Two transfers: the download and this upload, which lands in the current remote folder
        // 资料.
        QVERIFY(waitUntil([&] { return !store.transferRunning() && store.transfers().size() == 2; }, 30000));
        QVERIFY2(store.transfers().constLast().finished, qPrintable(store.transfers().constLast().state));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("资料/上传.txt"))), QByteArray("to the server\n"));

        // Open a remote text, edit it and save it to the server with Ctrl+S.
        store.refreshRemote(m_remote->path());
        // Back at the initial path, where 笔记.txt is listed again.
        QVERIFY(waitUntil([&] { return store.remotePath() == m_remote->path() && !store.remoteLoading(); }));
        QVERIFY(waitUntil([&] { return pane(app, false)->model()->rowCount() == 2; }));
        QVERIFY(openInPane(app, false, QStringLiteral("笔记.txt")));
        // Opening a text adds a workspace tab next to the workbench tab, making two.
        QVERIFY2(waitUntil([&] { return workspace.tabs().size() == 2; }, 30000),
                 qPrintable(store.error().value_or(QString())));
        const std::shared_ptr<TextDocument> document = workspace.active()->document();
        QVERIFY(document);
        QCOMPARE(document->text(), QStringLiteral("第一行\n"));
        // For a text, the detail page's current page is a TextPage.
        auto* page = qobject_cast<TextPage*>(view.detailPage()->currentPage());
        QVERIFY(page);
        // The page hands its editor the focus on the next turn; until then another widget of the page may
        // hold it. Type once the text view itself has it and shows the document's text.
        CodeTextView* textView = page->editor()->textView();
        QVERIFY(waitUntil([&] {
            return QApplication::focusWidget() == textView && textView->toPlainText() == document->text();
        }));
        // Ctrl+End moves past the file's trailing newline, so the typed text becomes the second
        // line, and the saved file ends without a newline.
        QTest::keyClick(textView, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(textView, QStringLiteral("second line"));
        QVERIFY2(waitUntil([&] { return document->modified(); }, 5000),
                 qPrintable(document->text() + QStringLiteral(" | ") + textView->toPlainText()));
        QTest::keyClick(textView, Qt::Key_S, Qt::ControlModifier);
        // Ctrl+S saves to the server; the wait ends when the document is neither modified nor
        // saving.
        QVERIFY2(waitUntil([&] { return !document->modified() && !document->saving(); }, 30000),
                 qPrintable(workspace.error().value_or(QString())));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("笔记.txt"))),
                 QStringLiteral("第一行\nsecond line").toUtf8());

        // An SSH terminal to the connected server, running a command.
        workspace.setSelected(workspace.tabs().constFirst()->id());
        // Asked from the workbench tab, the terminal request adds a third tab for the connected
        // server.
        header->terminalButton()->click();
        QVERIFY2(waitUntil([&] { return workspace.tabs().size() == 3; }, 30000),
                 qPrintable(workspace.error().value_or(QString())));
        const std::shared_ptr<TerminalSession> session = workspace.active()->terminal();
        QVERIFY(session);
        QTermWidget* terminal = session->view();
        QVERIFY(waitUntil([&] { return session->running(); }));
        // The keyboard focus may be on a child of the terminal widget, so either case counts; a
        // '$' on screen is taken as the shell prompt.
        QVERIFY(waitUntil(
            [&] { return terminal->isAncestorOf(QApplication::focusWidget()) || terminal->hasFocus(); }));
        QVERIFY2(waitUntil([&] { return screenText(terminal).contains(QLatin1Char('$')); }, 30000),
                 qPrintable(screenText(terminal)));
        // Keys go to the focus widget, which is where the terminal takes input. The remote shell
        // expands $((6*7)) to 42, so "e2e-42" appears only in the command's output, not in the
        // echoed command line.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo e2e-$((6*7))"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("e2e-42")); }, 30000),
                 qPrintable(screenText(terminal)));

        const QString shot = artifact(QStringLiteral("end_to_end_window.png"));
        // Gives the window time to repaint before grabbing it.
        settle(300);
        QVERIFY(app.window().grab().save(shot, "PNG"));
        qInfo("screenshot: %s", qPrintable(shot));
        session->stop();
    }

    // The host of the connected server edited in its editor sheet (the same sshd listens on both loopback
    // addresses): the workbench disconnects and asks about the new address when it connects again, and
    // a terminal request waiting for a server's keys is dropped once that server is saved elsewhere.
    void editedHostAsksAgain()
    {
        PelvarApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        ContentView& view = *app.window().contentView();
        Store& store = app.store();
        Workspace& workspace = app.workspace();
        ConnectionHeader* header = view.fileWorkbench()->header();
        Server server = TestHosts::passwordServer();
        server.name = QStringLiteral("改地址");
        server.initialPath = m_remote->path();
        // Saved and trusted through the store directly, skipping the editor sheet.
        store.save(server, QString(), false);
        trust(server);
        header->connectButton()->click();
        QVERIFY2(waitUntil([&] { return store.connected().has_value() && !store.busy(); }, 30000),
                 qPrintable(store.error().value_or(store.status())));
        QVERIFY(!header->terminalButton()->isHidden());

        // ("编辑…" as in the sidebar.) The sheet opens from the view's editing state.
        view.setEditing(server); // the sidebar's "编辑…"
        QVERIFY(waitUntil(
            [&] { return view.sheets()->serverEditor() && view.sheets()->serverEditor()->isVisible(); }));
        ServerEditor* editor = view.sheets()->serverEditor();
        // "::1" is the IPv6 loopback, where the same sshd listens.
        retype(editor->hostField(), QStringLiteral("::1"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QVERIFY2(waitUntil([&] { return !view.sheets()->serverEditor(); }),
                 qPrintable(editor->error().value_or(QString())));
        // The chosen server keeps its id but has the new host, and saving it dropped the
        // connection.
        const Server edited = *store.chosen();
        QCOMPARE(edited.id, server.id);
        QCOMPARE(edited.host, QStringLiteral("::1"));
        QVERIFY(!store.connected());
        QCOMPARE(store.status(), QStringLiteral("未连接"));
        // The header catches up with the store later, so the hidden terminal button is awaited.
        QVERIFY(waitUntil([&] { return header->terminalButton()->isHidden(); }));

        header->connectButton()->click();
        QVERIFY2(waitUntil(
                     [&] {
                         return view.sheets()->workbenchTrust() &&
                                view.sheets()->workbenchTrust()->isVisible();
                     },
                     30000),
                 qPrintable(store.error().value_or(store.status())));
        // The trust sheet's sentence is built from the edited server and names the new address.
        QCOMPARE(view.sheets()->workbenchTrust()->sentenceLabel()->text(),
                 WorkbenchTrustSheet::sentence(edited));
        QVERIFY(view.sheets()->workbenchTrust()->sentenceLabel()->text().contains(QStringLiteral("::1")));
        settle(300);
        const QString shot = artifact(QStringLiteral("end_to_end_edited_host.png"));
        // grabWindow(0) captures the whole screen, sheet included, unlike the window grab used in
        // userSession.
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG"));
        qInfo("screenshot: %s", qPrintable(shot));
        QTest::mouseClick(view.sheets()->workbenchTrust()->approveButton(), Qt::LeftButton);
        QVERIFY2(waitUntil([&] { return store.connected().has_value() && !store.busy(); }, 30000),
                 qPrintable(store.error().value_or(store.status())));
        QCOMPARE(*store.connected(), edited);
        QVERIFY(readFile(SSHService(edited).knownHosts()).startsWith("[::1]:"));
        QVERIFY(!readFile(SSHService(edited).knownHosts()).contains("127.0.0.1"));

        // A terminal request for another server waits for its keys over the window, until that server
        // is saved with another port.
        app.window().activateWindow();
        const Server other = TestHosts::keyServer();
        store.save(other, QString(), false);
        // A terminal request for a server whose key is not yet trusted makes the terminal trust
        // prompt appear.
        workspace.connectTerminal(other);
        QVERIFY(waitUntil([&] { return view.sheets()->terminalTrust()->prompt() != nullptr; }, 30000));
        Server moved = other;
        moved.port = other.port + 1;
        // Saving the server with another port drops the waiting request: pendingTrust clears at
        // once, the prompt goes away, no known-hosts file is written, no tab is added, and the
        // workbench connection is left alone.
        store.save(moved, QString(), false);
        QVERIFY(!workspace.pendingTrust());
        QVERIFY(waitUntil([&] { return !view.sheets()->terminalTrust()->prompt(); }));
        QVERIFY(!QFileInfo::exists(SSHService(other).knownHosts()));
        QCOMPARE(workspace.tabs().size(), 1);
        QCOMPARE(*store.connected(), edited);
    }

    // The real executable: it starts its window with the saved server, and answers ssh as askpass.
    void realExecutable()
    {
        // The macro gives the path of the built executable.
        const QString executable = QStringLiteral(PELVAR_EXECUTABLE);
        Server server = TestHosts::passwordServer();
        {
            // The store lives only in this block, so it is gone before either process starts and
            // reads the saved server.
            Store store;
            store.init();
            store.save(server, QString(), false);
        }
        QProcess askpass;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // In askpass mode the executable takes the credential id from PELVAR_CREDENTIAL and the
        // prompt as an argument, as ssh passes it. It must print the password and a newline and
        // exit with 0.
        environment.insert(QStringLiteral("PELVAR_CREDENTIAL"), server.idString());
        askpass.setProcessEnvironment(environment);
        askpass.start(executable, {QStringLiteral("--askpass"), QStringLiteral("Password:")});
        QVERIFY(askpass.waitForFinished(10000));
        QCOMPARE(askpass.exitCode(), 0);
        QCOMPARE(askpass.readAllStandardOutput(), (TestHosts::password() + QLatin1Char('\n')).toUtf8());

        QProcess application;
        // The child's stderr is forwarded to the test's own output.
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.start(executable, QStringList());
        QVERIFY(application.waitForStarted(10000));
        // Still running after three seconds means start-up did not exit; the whole screen is
        // captured, and terminate then asks the process to quit.
        settle(3000);
        QCOMPARE(application.state(), QProcess::Running);
        const QString shot = artifact(QStringLiteral("end_to_end_executable.png"));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG"));
        qInfo("screenshot: %s", qPrintable(shot));
        application.terminate();
        QVERIFY(application.waitForFinished(10000));
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, EndToEndTest)
#include "tst_end_to_end.moc"
