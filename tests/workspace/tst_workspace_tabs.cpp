/*
 * Qt Test cases that drive a Workspace through its tab life cycle. They cover the file workbench
 * tab that a new workspace holds, new text and terminal tabs being appended and selected, and
 * closing that moves the selection left and asks about modified texts or running terminals. They
 * also cover opening local and remote texts, which reuses matching tabs, saves that act on the
 * active text only, and approveCloseAll, which asks each modified text in turn and then the
 * running terminals together. Dialog answers come from ScriptedDialogs or the local ModalDialogs;
 * both queue button texts and record each Alert shown. Closes and tasks finish asynchronously, so
 * tests call settle, waitUntil or TestTasks::wait before checking. The suite shares one temporary
 * folder, one remote folder and one Server record trusted in initTestCase, while each test builds
 * its own Workspace.
 */
#include "Dialogs.h"
#include "RemoteDocumentSource.h"
#include "ScriptedDialogs.h"
#include "TerminalLaunch.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "WorkspaceFixture.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace WorkspaceFixture;

namespace {

// Answers alerts like a modal dialog does: the event loop keeps running while the alert is up (for a
// while), then the scripted answer is given. Only this shows what runs inside a dialog's own loop.
class ModalDialogs final : public DialogPresenter
{
public:
    // Registering in the constructor and unregistering in the destructor ties the scripted answers
    // to this object's scope, so a test's alerts go to it only while it lives.
    ModalDialogs() { Dialogs::setPresenter(this); }
    ~ModalDialogs() override { Dialogs::setPresenter(nullptr); }
    // A copy's destructor would reset the global presenter while the original was still in use, so
    // copying is deleted.
    ModalDialogs(const ModalDialogs&) = delete;
    ModalDialogs& operator=(const ModalDialogs&) = delete;

    // Queues a button text; each later alert consumes the oldest queued text.
    void answerAlert(const QString& text) { m_answers.append(text); }

    // Records the alert, then runs the event loop for 300 ms before answering, so timers and
    // queued calls fire while the alert is up, as they would in a modal dialog's own loop.
    int alert(QWidget*, const Alert& alert) override
    {
        m_alerts.append(alert);
        settle(300);
        // With nothing queued, the last button is chosen, e.g. index 2 for three buttons; with no
        // buttons this gives -1.
        if (m_answers.isEmpty()) {
            return int(alert.buttons.size()) - 1;
        }
        // The queued text is matched against button texts; a text that names no button yields -1.
        const QString text = m_answers.takeFirst();
        for (int i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons.at(i).text == text) {
                return i;
            }
        }
        return -1;
    }
    // File panels always come back cancelled here; only alerts are scripted through this
    // presenter.
    std::optional<QString> openFile(QWidget*, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&) override
    {
        return std::nullopt;
    }

    const QList<Alert>& alerts() const { return m_alerts; }

private:
    QStringList m_answers;
    QList<Alert> m_alerts;
};

// Builds the question asked before closing a modified text, e.g. title "notes.txt" gives
// 保存“notes.txt”的修改？; the tests compare alert messages to it exactly.
QString closeQuestion(const QString& title)
{
    return QStringLiteral("保存“") + title + QStringLiteral("”的修改？");
}

// Keeps only each alert's message, in the order shown, so whole sequences compare with one
// QCOMPARE.
QStringList messages(const QList<Alert>& alerts)
{
    QStringList result;
    for (const Alert& alert : alerts) {
        result.append(alert.message);
    }
    return result;
}

// Lets the close request started by Workspace::close() run to its end.
void settleClose()
{
    settle(200);
}

} // namespace

// Tabs: opening, selecting and closing them, and the close approval for the window and for quitting.
class WorkspaceTabsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the local files the tests write; initTestCase checks that it was created.
    QTemporaryDir m_folder;
    // Remote folder "tabs" on the password test host, created in initTestCase and reset in
    // cleanupTestCase.
    std::unique_ptr<RemoteFolder> m_remote;
    // Server record used for every remote open and trusted once in initTestCase, before any test
    // opens through it.
    Server m_server;

    // Writes data to name inside the temporary folder and returns the full path for
    // QUrl::fromLocalFile or readFile.
    QString localFile(const QString& name, const QByteArray& data)
    {
        const QString path = m_folder.path() + QLatin1Char('/') + name;
        writeFile(path, data);
        return path;
    }

    // A remote text opened in the workspace, its tab selected.
    std::shared_ptr<TextDocument> openRemote(Workspace& workspace, const QString& name,
                                             const QByteArray& data)
    {
        // The content is written before opening so the open reads it.
        m_remote->write(name, data);
        TestTasks::wait(workspace.openRemoteText(m_remote->file(name), SSHService(m_server)));
        // Relies on a successful remote open selecting its tab, so active() is the opened text.
        return workspace.active()->document();
    }

    // A terminal tab whose child runs now.
    static std::shared_ptr<TerminalSession> runningTerminal(Workspace& workspace)
    {
        // newLocalTerminal leaves the child unstarted (newTabsAreAppendedAndSelected checks this),
        // so the session is started here for the close prompts that only running terminals get.
        workspace.newLocalTerminal();
        const std::shared_ptr<TerminalSession> session = workspace.active()->terminal();
        session->start();
        return session;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Starts from a cleared application folder before the remote folder and server are set up.
        clearApplicationFolder();
        QVERIFY(m_folder.isValid());
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("tabs"));
        m_server = TestHosts::passwordServer();
        trust(m_server);
    }

    void cleanupTestCase() { m_remote.reset(); }

    void newWorkspaceHoldsTheFileWorkbenchAlone()
    {
        Workspace workspace;
        QCOMPARE(workspace.tabs().size(), 1);
        const WorkspaceTabPtr files = workspace.tabs().first();
        QCOMPARE(files->kind(), WorkspaceTab::Kind::files);
        QCOMPARE(files->title(), QStringLiteral("文件工作台"));
        QCOMPARE(files->icon(), QStringLiteral("folder"));
        QCOMPARE(workspace.selected(), files->id());
        QCOMPARE(workspace.active(), files);
        // quickSSH, connecting, pendingTrust and error all start empty in a fresh workspace.
        QVERIFY(!workspace.quickSSH() && !workspace.connecting() && !workspace.pendingTrust() &&
                !workspace.error());

        // A select of an id no tab has is ignored: the selection always names a tab.
        workspace.setSelected(QUuid::createUuid());
        QCOMPARE(workspace.selected(), files->id());
    }

    void sharedWorkspaceIsMadeOnFirstUseAndDeletedByItsOwner()
    {
        // The first call creates the shared workspace; later calls return the same pointer until
        // destroyShared.
        Workspace* first = Workspace::shared();
        QCOMPARE(Workspace::shared(), first);
        QPointer<Workspace> watched(first);
        Workspace::destroyShared();
        // The QPointer going null shows that destroyShared deleted the object rather than only
        // forgetting it.
        QVERIFY(!watched);
        Workspace* second = Workspace::shared();
        QVERIFY(second);
        QCOMPARE(second->tabs().size(), 1);
        // Deleted again so later tests do not find a shared workspace left over from this one.
        Workspace::destroyShared();
    }

    void newTabsAreAppendedAndSelected()
    {
        Workspace workspace;
        QSignalSpy tabs(&workspace, &Workspace::tabsChanged);
        QSignalSpy selected(&workspace, &Workspace::selectedChanged);
        workspace.newText();
        workspace.newLocalTerminal();
        QCOMPARE(workspace.tabs().size(), 3);
        QCOMPARE(workspace.tabs().at(1)->kind(), WorkspaceTab::Kind::text);
        QCOMPARE(workspace.tabs().at(1)->title(), QStringLiteral("未命名文本"));
        QCOMPARE(workspace.tabs().at(1)->icon(), QStringLiteral("doc.text"));
        QCOMPARE(workspace.tabs().at(2)->kind(), WorkspaceTab::Kind::terminal);
        QCOMPARE(workspace.tabs().at(2)->title(), QStringLiteral("本机终端"));
        QVERIFY(!workspace.tabs().at(2)->terminal()->running()); // started by its page
        QCOMPARE(workspace.selected(), workspace.tabs().at(2)->id());
        // One tabsChanged and one selectedChanged per added tab: two additions give two of each.
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(selected.count(), 2);
    }

    void theFileWorkbenchTabNeverCloses()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        // Closing the workbench tab is ignored with no prompt, even though a dialog presenter is
        // ready to answer.
        workspace.close(workspace.tabs().first());
        settleClose();
        QCOMPARE(workspace.tabs().size(), 1);
        QVERIFY(dialogs.alerts().isEmpty());
    }

    void closingMovesTheSelectionLeft()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.newText();
        workspace.newText();
        workspace.newText();
        // Snapshot of [workbench, text 1, text 2, text 3]; indices into it stay fixed while tabs
        // close.
        const QList<WorkspaceTabPtr> tabs = workspace.tabs();

        workspace.close(tabs.at(3)); // selected: its left neighbour becomes selected
        settleClose();
        QCOMPARE(workspace.tabs().size(), 3);
        QCOMPARE(workspace.selected(), tabs.at(2)->id());

        workspace.setSelected(tabs.at(1)->id()); // the selected second tab: the file workbench
        // After the first close the tabs are [workbench, text 1, text 2]; closing the selected
        // text 1 selects its left neighbour at index 0.
        workspace.close(tabs.at(1));
        settleClose();
        QCOMPARE(workspace.selected(), tabs.at(0)->id());

        // text 2 is not selected, so closing it leaves the selection on the workbench and only the
        // workbench remains.
        workspace.close(tabs.at(2)); // not selected: the selection stays
        settleClose();
        QCOMPARE(workspace.tabs().size(), 1);
        QCOMPARE(workspace.selected(), tabs.at(0)->id());
        QVERIFY(dialogs.alerts().isEmpty()); // unmodified texts close without asking
    }

    void closeAsksAModifiedText_data()
    {
        // Each row gives the button answered and whether the tab is gone afterwards.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("不保存") << QStringLiteral("不保存") << true;
        QTest::newRow("取消") << QStringLiteral("取消") << false;
    }

    void closeAsksAModifiedText()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.newText();
        const WorkspaceTabPtr text = workspace.active();
        text->document()->setText(QStringLiteral("draft"));
        workspace.setSelected(workspace.tabs().first()->id()); // closing does not select the tab asked about
        dialogs.answerAlert(answer);
        workspace.close(text);
        settleClose();
        // Exactly one alert is shown, the modified-text question under the untitled title,
        // whichever answer is given.
        QCOMPARE(messages(dialogs.alerts()), QStringList{closeQuestion(QStringLiteral("未命名文本"))});
        QCOMPARE(workspace.tab(text->id()) == nullptr, closed);
        // Whether the close goes through or is cancelled, the selection stays on the workbench.
        QCOMPARE(workspace.selected(), workspace.tabs().first()->id());
    }

    void closeAsksARunningTerminal_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        // A running terminal's prompt has its own confirm button, 关闭会话, in place of the text
        // prompt's buttons.
        QTest::newRow("关闭会话") << QStringLiteral("关闭会话") << true;
        QTest::newRow("取消") << QStringLiteral("取消") << false;
    }

    void closeAsksARunningTerminal()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        ScriptedDialogs dialogs;
        Workspace workspace;
        const std::shared_ptr<TerminalSession> session = runningTerminal(workspace);
        QVERIFY(session->running());
        // The child's pid is kept so its exit can be checked after the session is closed.
        const qint64 pid = session->childProcessId();
        const WorkspaceTabPtr tab = workspace.active();
        dialogs.answerAlert(answer);
        workspace.close(tab);
        settleClose();
        QCOMPARE(dialogs.alerts().size(), 1);
        QCOMPARE(dialogs.alerts().first().message, QStringLiteral("关闭“本机终端”？"));
        QCOMPARE(workspace.tab(tab->id()) == nullptr, closed);
        // Closing stops the session, and a cancelled close leaves it running.
        QCOMPARE(session->running(), !closed);
        if (closed) {
            // The child may take a moment to exit after the close, so this polls for up to 10 s.
            QVERIFY(waitUntil([&] { return !processRunning(pid); }, 10000));
            QCOMPARE(workspace.selected(), workspace.tabs().first()->id());
        } else {
            // After a cancel the session is stopped here so no child outlives the test.
            session->stop();
        }
    }

    void closeOfARemovedTabDoesNothing()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.newText();
        workspace.newText();
        // Index 1 is the first of the two new texts; it is modified so its own close asks once.
        const WorkspaceTabPtr first = workspace.tabs().at(1);
        first->document()->setText(QStringLiteral("left unsaved"));
        dialogs.answerAlert(QStringLiteral("不保存"));
        workspace.close(first);
        settleClose();
        // Selecting the remaining text means any selection change by the stale close would show in
        // the spy.
        workspace.setSelected(workspace.tabs().at(1)->id());
        // Spies are attached only now, so they count just the second close of the already removed
        // tab.
        QSignalSpy tabs(&workspace, &Workspace::tabsChanged);
        QSignalSpy selected(&workspace, &Workspace::selectedChanged);
        workspace.close(first);
        settleClose();
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(dialogs.alerts().size(), 1); // its own close asked once; the late request asks nothing
    }

    // A second close request while the first one's dialog is up would ask again inside that dialog's
    // loop; it does nothing instead.
    void closeRequestDuringItsApprovalDoesNothing_data()
    {
        // Covers both kinds of prompt: a modified text and a running terminal.
        QTest::addColumn<bool>("terminal");
        QTest::newRow("text") << false;
        QTest::newRow("terminal") << true;
    }

    void closeRequestDuringItsApprovalDoesNothing()
    {
        QFETCH(bool, terminal);
        // ModalDialogs keeps the event loop running for 300 ms per alert, long enough for the 100
        // ms timer below to fire during the prompt.
        ModalDialogs dialogs;
        Workspace workspace;
        std::shared_ptr<TerminalSession> session;
        if (terminal) {
            session = runningTerminal(workspace);
            dialogs.answerAlert(QStringLiteral("关闭会话"));
        } else {
            workspace.newText();
            workspace.active()->document()->setText(QStringLiteral("draft"));
            dialogs.answerAlert(QStringLiteral("不保存"));
        }
        const WorkspaceTabPtr tab = workspace.active();
        // This timer's close runs while the first close's alert is still up, i.e. inside its
        // approval.
        QTimer::singleShot(100, &workspace, [&workspace, tab] { workspace.close(tab); }); // inside the dialog
        workspace.close(tab);
        // Waits for the first close to remove the tab after its scripted answer.
        QVERIFY(waitUntil([&] { return !workspace.tab(tab->id()); }, 5000));
        // Extra settling gives a wrongly accepted second request time to show its own alert before
        // the count is checked.
        settle(500);
        QCOMPARE(dialogs.alerts().size(), 1);
        // Only the workbench is left, so the second request also closed no other tab.
        QCOMPARE(workspace.tabs().size(), 1);
        if (session) {
            QVERIFY(!session->running());
        }
    }

    // ---- opening texts ----

    void openTextSelectsAnOpenFileWithoutReadingItAgain()
    {
        Workspace workspace;
        const QString path = localFile(QStringLiteral("notes.txt"), "first");
        // A local open goes through synchronously: the tab exists and is selected as soon as
        // openText returns.
        workspace.openText(QUrl::fromLocalFile(path));
        QCOMPARE(workspace.tabs().size(), 2);
        const WorkspaceTabPtr opened = workspace.active();
        QCOMPARE(opened->title(), QStringLiteral("notes.txt"));
        workspace.newText();

        // The file changes on disk before the second open; the unchanged text below shows the
        // second open reused the tab without rereading.
        writeFile(path, "changed on disk");
        workspace.openText(QUrl::fromLocalFile(path));
        // Three tabs: workbench, notes.txt and the untitled text; no duplicate was added.
        QCOMPARE(workspace.tabs().size(), 3);
        QCOMPARE(workspace.selected(), opened->id());
        QCOMPARE(opened->document()->text(), QStringLiteral("first"));
        QCOMPARE(workspace.error(), std::nullopt);
    }

    void openTextFailureGoesToError_data()
    {
        QTest::addColumn<QByteArray>("data");  // empty: no file at all
        QTest::addColumn<QString>("expected"); // empty: the platform's text, whatever it is
        QTest::newRow("missing file") << QByteArray() << QString();
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3)
                                  << QStringLiteral("此文件不是 UTF-8 文本，请使用其他应用打开。");
        QTest::newRow("invalid UTF-8")
            << QByteArray("\xff\xfe") << QStringLiteral("此文件不是 UTF-8 文本，请使用其他应用打开。");
    }

    void openTextFailureGoesToError()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        Workspace workspace;
        workspace.newText();
        const QUuid selected = workspace.selected();
        // An empty data row uses a path that is never written, so the open fails because the file
        // is missing.
        const QString path = data.isEmpty() ? m_folder.path() + QStringLiteral("/missing.txt")
                                            : localFile(QStringLiteral("bad.txt"), data);
        workspace.openText(QUrl::fromLocalFile(path));
        // A local open failure is stored in error, while the tabs and selection stay as they were.
        QVERIFY(workspace.error());
        if (!expected.isEmpty()) {
            QCOMPARE(*workspace.error(), expected);
        }
        QCOMPARE(workspace.tabs().size(), 2);
        QCOMPARE(workspace.selected(), selected);
    }

    void pickTextOpensTheChosenFile()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        // std::nullopt answers the panel as cancelled, so the first pickText opens nothing.
        dialogs.answerPanel(std::nullopt);
        workspace.pickText();
        QCOMPARE(workspace.tabs().size(), 1);
        dialogs.answerPanel(localFile(QStringLiteral("picked.txt"), "picked"));
        workspace.pickText();
        QCOMPARE(workspace.tabs().size(), 2);
        QCOMPARE(workspace.active()->title(), QStringLiteral("picked.txt"));
    }

    // The open panel, and the save panel of a text without a folder of its own, start in the local
    // folder the workspace is given, as it is when the panel opens; a local text's save panel starts in
    // the text's own folder. Each with the proposed name.
    void panelsStartInTheLocalFolder()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        // The folder the workspace is given is read through this variable, which changes before
        // the later panels open.
        QString pane = m_folder.filePath(QStringLiteral("pane"));
        const QString first = pane;
        // The lambda captures pane by reference, so the workspace sees each later value of pane at
        // the moment it asks.
        workspace.setLocalFolder([&pane] { return pane; });
        // Cancels one save-as panel and returns true once exactly one more panel was shown and the
        // save is no longer running, or false after 5 s.
        auto saveAs = [&] {
            const int shown = dialogs.panelsShown();
            dialogs.answerPanel(std::nullopt);
            workspace.save(true);
            return waitUntil(
                [&] {
                    return dialogs.panelsShown() == shown + 1 && !workspace.active()->document()->saving();
                },
                5000);
        };

        dialogs.answerPanel(std::nullopt);
        workspace.pickText();
        workspace.newText();
        // The folder changes after the open panel and before each save panel, so the save panels
        // must read it anew.
        pane = m_folder.filePath(QStringLiteral("moved on"));
        QVERIFY(saveAs());
        // A remote text has no local folder of its own, so its save panel is expected to start in
        // the given folder.
        openRemote(workspace, QStringLiteral("远程.txt"), "remote");
        QVERIFY(saveAs());
        workspace.openText(QUrl::fromLocalFile(localFile(QStringLiteral("own.txt"), "own")));
        QVERIFY(saveAs());
        // Expected in order: the open panel at the first folder; the untitled save in the moved
        // folder with 未命名.txt; the remote text's name in the moved folder; own.txt in its own
        // folder.
        QCOMPARE(dialogs.panelPaths(),
                 (QStringList{first, pane + QStringLiteral("/未命名.txt"), pane + QStringLiteral("/远程.txt"),
                              m_folder.filePath(QStringLiteral("own.txt"))}));
        QCOMPARE(workspace.error(), std::nullopt);
    }

    void remoteTextIsMatchedByPathAndTheWholeServerRecord()
    {
        Workspace workspace;
        const std::shared_ptr<TextDocument> document =
            openRemote(workspace, QStringLiteral("a.txt"), "remote");
        QCOMPARE(document->text(), QStringLiteral("remote"));
        const QUuid opened = workspace.selected();
        workspace.newText();

        {
            // ssh is replaced by kNoSsh for this block only; the second open of the same path and
            // server is expected to select the existing tab and add none.
            const ProgramOverride noSsh(QStringLiteral("/usr/bin/ssh"), kNoSsh);
            TestTasks::wait(
                workspace.openRemoteText(m_remote->file(QStringLiteral("a.txt")), SSHService(m_server)));
        }
        QCOMPARE(workspace.selected(), opened);
        QCOMPARE(workspace.tabs().size(), 3);

        // A copy that differs only in name counts as another server, so the same path opens a new
        // tab.
        Server renamed = m_server;
        renamed.name = QStringLiteral("other name");
        TestTasks::wait(
            workspace.openRemoteText(m_remote->file(QStringLiteral("a.txt")), SSHService(renamed)));
        QCOMPARE(workspace.tabs().size(), 4);
        QVERIFY(workspace.selected() != opened);
        // A remote tab's title joins the file name and the server name with " · ".
        QCOMPARE(workspace.active()->title(), QStringLiteral("a.txt · other name"));
    }

    void twoOpensOfOneRemoteFileMakeOneTab()
    {
        Workspace workspace;
        m_remote->write(QStringLiteral("twice.txt"), "twice");
        const QString path = m_remote->file(QStringLiteral("twice.txt"));
        // Both opens start before either finishes, yet only one tab results.
        auto first = workspace.openRemoteText(path, SSHService(m_server));
        auto second = workspace.openRemoteText(path, SSHService(m_server));
        TestTasks::wait(std::move(first));
        TestTasks::wait(std::move(second));
        QCOMPARE(workspace.tabs().size(), 2);
        // The single remote tab, last in the list, ends up selected.
        QCOMPARE(workspace.selected(), workspace.tabs().last()->id());
    }

    void remoteOpenFailureIsThrownToTheCaller()
    {
        Workspace workspace;
        m_remote->write(QStringLiteral("binary.bin"), QByteArray("a\0b", 3));
        // A remote open failure comes back through the task as a non-empty message, not through
        // error.
        const QString missing = TestTasks::failureOf(
            workspace.openRemoteText(m_remote->file(QStringLiteral("none.txt")), SSHService(m_server)));
        QVERIFY(!missing.isEmpty());
        const QString binary = TestTasks::failureOf(
            workspace.openRemoteText(m_remote->file(QStringLiteral("binary.bin")), SSHService(m_server)));
        QVERIFY(!binary.isEmpty());
        // Neither failed open adds a tab.
        QCOMPARE(workspace.tabs().size(), 1);
        QCOMPARE(workspace.error(), std::nullopt);
    }

    // ---- saving the active text ----

    void saveActsOnTheActiveTextOnly()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.newLocalTerminal();
        // Save with a terminal active, and then with the workbench active, shows no panel and sets
        // no error.
        workspace.save(true);
        workspace.setSelected(workspace.tabs().first()->id());
        workspace.save(false);
        settle(200);
        QCOMPARE(dialogs.panelsShown(), 0);
        QCOMPARE(workspace.error(), std::nullopt);

        const QString path = localFile(QStringLiteral("saved.txt"), "old");
        workspace.openText(QUrl::fromLocalFile(path));
        workspace.active()->document()->setText(QStringLiteral("new"));
        workspace.save();
        // Saving clears modified once the write is done; the file then holds the new text.
        QVERIFY(waitUntil([&] { return !workspace.active()->document()->modified(); }, 5000));
        QCOMPARE(readFile(path), QByteArray("new"));

        // Changed by another program: the save fails into the save failures for the window's alert,
        // not into error, which the quick-connect sheet shows as a failed connection.
        writeFile(path, "other");
        workspace.active()->document()->setText(QStringLiteral("mine"));
        workspace.save();
        // The failed save reports through saveFailures; the file keeps the other program's
        // content.
        QVERIFY(waitUntil([&] { return !workspace.saveFailures().isEmpty(); }, 5000));
        QCOMPARE(workspace.saveFailures(),
                 QStringList{QStringLiteral("文件已被其他程序修改或移除。请使用“另存为”保留你的编辑。")});
        QCOMPARE(workspace.error(), std::nullopt);
        QCOMPARE(readFile(path), QByteArray("other"));
    }

    // ---- close approval for the window and for quitting ----

    void approvalAsksEveryTextInTurn_data()
    {
        // Each row gives the answers in order, whether the approval succeeds and how many text
        // questions are shown.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<int>("asked");
        QTest::newRow("all 不保存") << QStringList{QStringLiteral("不保存"), QStringLiteral("不保存"),
                                                   QStringLiteral("不保存")}
                                    << true << 3;
        // A cancel on the second text stops the approval, so the third text is never asked.
        QTest::newRow("second 取消") << QStringList{QStringLiteral("不保存"), QStringLiteral("取消")} << false
                                     << 2;
        QTest::newRow("first 保存") << QStringList{QStringLiteral("保存"), QStringLiteral("不保存"),
                                                   QStringLiteral("不保存")}
                                    << true << 3;
        // 保存 for the untitled text needs a save panel; the panel is cancelled, so the approval is
        // refused after all three questions.
        QTest::newRow("保存 of the untitled text, panel cancelled")
            << QStringList{QStringLiteral("不保存"), QStringLiteral("不保存"), QStringLiteral("保存")}
            << false << 3;
    }

    void approvalAsksEveryTextInTurn()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, approved);
        QFETCH(int, asked);
        ScriptedDialogs dialogs;
        Workspace workspace;
        const QString first = localFile(QStringLiteral("first.txt"), "1");
        const QString second = localFile(QStringLiteral("second.txt"), "2");
        workspace.openText(QUrl::fromLocalFile(first));
        workspace.active()->document()->setText(QStringLiteral("1 edited"));
        workspace.openText(QUrl::fromLocalFile(second));
        workspace.active()->document()->setText(QStringLiteral("2 edited"));
        workspace.newText();
        workspace.active()->document()->setText(QStringLiteral("3"));
        // Index 1 is first.txt; it is selected again after runningTerminal selects the terminal,
        // to check that approval leaves the selection alone.
        const QUuid selected = workspace.tabs().at(1)->id();
        workspace.setSelected(selected);
        const std::shared_ptr<TerminalSession> terminal = runningTerminal(workspace);
        workspace.setSelected(selected);
        for (const QString& answer : answers) {
            dialogs.answerAlert(answer);
        }
        // The cancelled panel is queued only for the row whose last answer needs one.
        if (answers.last() == QStringLiteral("保存")) {
            dialogs.answerPanel(std::nullopt);
        }
        if (approved) {
            // The terminal prompt comes after the texts only when every text was approved, so its
            // answer is queued only then.
            dialogs.answerAlert(QStringLiteral("关闭会话"));
        }

        QCOMPARE(TestTasks::wait(workspace.approveCloseAll()), approved);
        const QStringList expected = QStringList{closeQuestion(QStringLiteral("first.txt")),
                                                 closeQuestion(QStringLiteral("second.txt")),
                                                 closeQuestion(QStringLiteral("未命名文本"))}
                                         .mid(0, asked);
        QCOMPARE(messages(dialogs.alerts()).mid(0, asked), expected);
        // When approved, one alert more than the text questions: the running terminal's
        // confirmation.
        QCOMPARE(dialogs.alerts().size(), asked + (approved ? 1 : 0));
        // first.txt is written only when its question was answered 保存.
        QCOMPARE(readFile(first),
                 answers.first() == QStringLiteral("保存") ? QByteArray("1 edited") : QByteArray("1"));
        QCOMPARE(terminal->running(), !approved);
        // Approval removes no tabs: workbench, three texts and the terminal make five.
        QCOMPARE(workspace.tabs().size(), 5);
        QCOMPARE(workspace.selected(), selected);
        // Stopped here because a refused approval leaves the terminal running.
        terminal->stop();
    }

    void approvalConfirmsRunningTerminalsAndStopsThemAll_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("关闭会话") << QStringLiteral("关闭会话");
        QTest::newRow("取消") << QStringLiteral("取消");
    }

    void approvalConfirmsRunningTerminalsAndStopsThemAll()
    {
        QFETCH(QString, answer);
        const bool approve = answer == QStringLiteral("关闭会话");
        ScriptedDialogs dialogs;
        Workspace workspace;
        QList<std::shared_ptr<TerminalSession>> running;
        QList<qint64> children;
        for (int i = 0; i < 3; ++i) {
            running.append(runningTerminal(workspace));
            QVERIFY(running.last()->running());
            children.append(running.last()->childProcessId());
        }
        // A session built directly around /bin/true and added with add(), so it has already ended
        // when the approval runs.
        const auto ended = std::make_shared<TerminalSession>(
            QStringLiteral("ended"), TerminalLaunch(QStringLiteral("/bin/true"), {},
                                                    TerminalLaunch::baseEnvironment(), QDir::homePath()));
        workspace.add(std::make_shared<WorkspaceTab>(ended));
        ended->start();
        QVERIFY(waitUntil([&] { return !ended->running(); }, 5000));

        dialogs.answerAlert(answer);
        // A single alert covers all running terminals, and its answer decides the whole approval.
        QCOMPARE(TestTasks::wait(workspace.approveCloseAll()), approve);
        QCOMPARE(dialogs.alerts().size(), 1);
        // The count is 3: the ended session is not counted among the running terminals.
        QCOMPARE(dialogs.alerts().first().message, QStringLiteral("关闭 3 个终端会话？"));
        QCOMPARE(dialogs.alerts().first().informative, QStringLiteral("终端中运行的任务可能被中断。"));
        QCOMPARE(workspace.tabs().size(), 5);
        for (const auto& session : running) {
            QCOMPARE(session->running(), !approve);
        }
        if (approve) {
            // An approval also sets the already ended session's status to closed.
            QCOMPARE(ended->status(), QStringLiteral("会话已关闭"));
            // No child is left behind.
            QVERIFY(waitUntil(
                [&] {
                    return std::none_of(children.begin(), children.end(),
                                        [](qint64 pid) { return processRunning(pid); });
                },
                10000));
        } else {
            // A refused approval leaves the terminals running, so they are stopped here.
            for (const auto& session : running) {
                session->stop();
            }
        }
    }

    void approvalWithNothingToAskStopsAndDropsAll()
    {
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.newText();
        workspace.newLocalTerminal();
        const std::shared_ptr<TerminalSession> neverStarted = workspace.active()->terminal();
        // ssh-keyscan is replaced by kSlowKeyscan, so the connection to the forgotten server is
        // still in progress when the approval runs, as checked just below.
        const ProgramOverride slow(QStringLiteral("/usr/bin/ssh-keyscan"), kSlowKeyscan);
        Server server = TestHosts::passwordServer(false);
        forget(server);
        workspace.connectTerminal(server);
        settle(200);
        QVERIFY(workspace.connecting());

        // Nothing needs a question (an unmodified text, an unstarted terminal, a pending
        // connection), so the approval succeeds with no alert.
        QVERIFY(TestTasks::wait(workspace.approveCloseAll()));
        QVERIFY(dialogs.alerts().isEmpty());
        QVERIFY(!workspace.connecting());
        // The terminal that never started is still marked closed.
        QCOMPARE(neverStarted->status(), QStringLiteral("会话已关闭"));
        // After 2.5 s no trust prompt has appeared, so the connection cancelled by the approval
        // did not surface later.
        settle(2500);
        QVERIFY(!workspace.pendingTrust());
        QCOMPARE(workspace.tabs().size(), 3);
    }

    // While a server save chosen in the approval runs, the window stays live: a text answered before
    // can be edited again and a new text opened. Those are asked again before the approval answers.
    void textsEditedDuringAnApprovalSaveAreAskedAgain_data()
    {
        QTest::addColumn<bool>("editAnswered");
        QTest::addColumn<bool>("openNew");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("approved");
        const QString local = closeQuestion(QStringLiteral("local.txt"));
        // The remote title includes the test server's name, matching the "file · server" form.
        const QString remote = closeQuestion(QStringLiteral("remote.txt · test password"));
        const QString untitled = closeQuestion(QStringLiteral("未命名文本"));
        const QString no = QStringLiteral("不保存");
        const QString save = QStringLiteral("保存");
        const QString cancel = QStringLiteral("取消");
        // local.txt is answered 不保存 and the remote text 保存; nothing changes meanwhile, so the
        // approval succeeds after two questions.
        QTest::newRow("nothing edited meanwhile")
            << false << false << QStringList{no, save} << QStringList{local, remote} << true;
        QTest::newRow("answered text edited, refused again")
            << true << false << QStringList{no, save, cancel} << QStringList{local, remote, local} << false;
        QTest::newRow("answered text edited, approved again")
            << true << false << QStringList{no, save, no} << QStringList{local, remote, local} << true;
        QTest::newRow("new text opened meanwhile") << false << true << QStringList{no, save, cancel}
                                                   << QStringList{local, remote, untitled} << false;
        QTest::newRow("both") << true << true << QStringList{no, save, no, no}
                              << QStringList{local, remote, local, untitled} << true;
    }

    void textsEditedDuringAnApprovalSaveAreAskedAgain()
    {
        QFETCH(bool, editAnswered);
        QFETCH(bool, openNew);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, approved);
        ScriptedDialogs dialogs;
        Workspace workspace;
        workspace.openText(QUrl::fromLocalFile(localFile(QStringLiteral("local.txt"), "local")));
        const std::shared_ptr<TextDocument> local = workspace.active()->document();
        local->setText(QStringLiteral("local edited"));
        const std::shared_ptr<TextDocument> remote =
            openRemote(workspace, QStringLiteral("remote.txt"), "remote");
        remote->setText(QStringLiteral("remote edited"));

        // What the user does while the remote text uploads.
        QObject::connect(remote.get(), &TextDocument::savingChanged, &workspace, [&] {
            if (!remote->saving()) {
                return;
            }
            if (editAnswered) {
                local->setText(QStringLiteral("local edited again"));
            }
            if (openNew) {
                workspace.newText();
                workspace.active()->document()->setText(QStringLiteral("new"));
            }
        });
        for (const QString& answer : answers) {
            dialogs.answerAlert(answer);
        }

        // TestTasks::wait returns the approval result after any repeated questions.
        QCOMPARE(TestTasks::wait(workspace.approveCloseAll()), approved);
        // The exact questions in order show which texts were asked again after the upload.
        QCOMPARE(messages(dialogs.alerts()), asked);
        // The remote save chosen in the approval finishes and uploads its text, whatever is
        // answered later.
        QVERIFY(!remote->modified());
        QCOMPARE(readFile(m_remote->file(QStringLiteral("remote.txt"))), QByteArray("remote edited"));
    }
};

// The Q_OBJECT test class is declared in this source file, so its moc output is included right
// after.
PELVAR_TEST_MAIN_WITH(QApplication, WorkspaceTabsTest)
#include "tst_workspace_tabs.moc"
