// How the application ends: the session manager's request, its end of the program, the quit keys over
// the host-key sheets, and a transfer run that outlives the window.

#include "CodeTextView.h"
#include "ContentView.h"
#include "DetailPage.h"
#include "EditorInput.h"
#include "EventLoopWait.h"
#include "MainWindow.h"
#include "PelvarApp.h"
#include "ProgramEnd.h"
#include "RawTextEditor.h"
#include "ScriptedDialogs.h"
#include "SessionRequest.h"
#include "StoreFixture.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "TrustPrompt.h"
#include "TrustPromptPresenter.h"
#include "WindowCloseGuard.h"
#include "WindowSheets.h"
#include "WorkbenchTrustSheet.h"
#include "Workspace.h"

#include "ProcessTable.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace StoreFixture;

namespace {

// The session manager's side, scripted: whether it lets the program ask, and what the program answered.
class ScriptedSession : public SessionRequest
{
public:
    explicit ScriptedSession(bool interaction) : m_interaction(interaction) {}
    bool allowsInteraction() override { return m_interaction; }
    void cancel() override { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    bool m_interaction;
    bool m_cancelled = false;
};

HostTrust someTrust()
{
    Server server;
    server.host = QStringLiteral("192.0.2.7");
    return HostTrust(server, "192.0.2.7 ssh-ed25519 AAAA\n",
                     QStringLiteral("256 SHA256:abc 192.0.2.7 (ED25519)\n"));
}

// A terminal whose job runs until it is stopped.
TerminalLaunch runningJob()
{
    TerminalLaunch::Environment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return TerminalLaunch(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec sleep 1000")}, environment,
                          QDir::tempPath());
}

// The ssh under this process's sftp: killing it breaks the transfer's connection.
qint64 transferConnection()
{
    const QList<ProcessTable::Process> processes = ProcessTable::all();
    for (const ProcessTable::Process& sftp : processes) {
        if (sftp.parent != ::getpid() || !sftp.command.contains("sftp")) {
            continue;
        }
        for (const ProcessTable::Process& ssh : processes) {
            if (ssh.parent == sftp.pid && ssh.state != 'Z') {
                return ssh.pid;
            }
        }
    }
    return 0;
}

// The key goes where the keyboard is, as a user's would: shortcuts included.
void pressOn(QWidget* window, const QString& key)
{
    window->activateWindow();
    QVERIFY(waitUntil([&] { return QApplication::activeWindow() == window; }, 5000));
    const QKeySequence sequence(key);
    QTest::keySequence(window, sequence);
}

} // namespace

class ProgramEndTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PelvarApp> m_app;
    int m_ends = 0;

    Workspace& workspace() const { return m_app->workspace(); }
    MainWindow& window() const { return m_app->window(); }
    ProgramEnd& end() const { return m_app->programEnd(); }

    std::shared_ptr<TextDocument> modifiedText()
    {
        workspace().newText();
        const std::shared_ptr<TextDocument> document = workspace().active()->document();
        document->setText(QStringLiteral("not saved yet"));
        return document;
    }

    std::shared_ptr<TerminalSession> runningTerminal()
    {
        auto session = std::make_shared<TerminalSession>(QStringLiteral("任务"), runningJob());
        workspace().add(std::make_shared<WorkspaceTab>(session));
        if (!waitUntil([&] { return session->running(); })) {
            return nullptr;
        }
        return session;
    }

    // The session manager asks, the user answers "不保存" and "关闭会话", and the session may end.
    void approveTheSessionEnd(ScriptedDialogs& dialogs)
    {
        dialogs.answerAlert(QStringLiteral("不保存"));
        dialogs.answerAlert(QStringLiteral("关闭会话"));
        ScriptedSession session(true);
        end().answerSession(session);
        QVERIFY(!session.cancelled());
        QVERIFY(dialogs.allAnswersUsed());
    }

    // The view of the text on screen, once it has the keyboard.
    CodeTextView* focusedTextView()
    {
        CodeTextView* found = nullptr;
        window().activateWindow();
        waitUntil([&] {
            auto* page = qobject_cast<TextPage*>(window().contentView()->detailPage()->currentPage());
            found = page ? page->editor()->textView() : nullptr;
            return found && QApplication::focusWidget() == found;
        });
        return found;
    }

    // What the user does in the program after an approval, as it reaches the program.
    void input(const QString& what)
    {
        if (what == QStringLiteral("click")) {
            QTest::mouseClick(&window(), Qt::LeftButton);
            return;
        }
        if (what == QStringLiteral("key")) {
            QTest::keyClick(&window(), Qt::Key_Shift);
            return;
        }
        CodeTextView* view = focusedTextView();
        QVERIFY(view);
        if (what == QStringLiteral("drop")) {
            QVERIFY(EditorInput::dropText(view, view->cursorRect().center(), QStringLiteral("拖入")));
            QVERIFY(view->toPlainText().contains(QStringLiteral("拖入")));
            return;
        }
        // What an input method sends: a committed "é" (a dead key, or a finished pinyin), a composition
        // still being typed, or nothing (a reset when the focus moves).
        QInputMethodEvent event;
        if (what == QStringLiteral("committed")) {
            event.setCommitString(QStringLiteral("é"));
        } else if (what == QStringLiteral("composing")) {
            event = QInputMethodEvent(QStringLiteral("ni"), {});
        }
        QApplication::sendEvent(view, &event);
        if (what == QStringLiteral("committed")) {
            QVERIFY(view->toPlainText().contains(QStringLiteral("é")));
        }
    }

    static void sessionEnds()
    {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    }

private Q_SLOTS:
    void init()
    {
        clearApplicationFolder();
        m_ends = 0;
        m_app = std::make_unique<PelvarApp>();
        end().setEnd([this] { ++m_ends; });
        qApp->installEventFilter(&end());
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
    }
    void cleanup()
    {
        m_app.reset();
        QApplication::processEvents();
    }

    // A session manager asks before it ends the session: the program asks the user only while the
    // session manager waits for it, refuses only when the user says so, and ends nothing itself.
    void answersTheSessionManager_data()
    {
        QTest::addColumn<bool>("interaction");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing to ask") << true << false << QString() << false;
        QTest::newRow("no interaction granted") << false << true << QString() << false;
        QTest::newRow("取消") << true << true << QStringLiteral("取消") << true;
        QTest::newRow("不保存") << true << true << QStringLiteral("不保存") << false;
    }
    void answersTheSessionManager()
    {
        QFETCH(bool, interaction);
        QFETCH(bool, modified);
        QFETCH(QString, answer);
        QFETCH(bool, refused);
        ScriptedDialogs dialogs;
        const std::shared_ptr<TextDocument> document = modified ? modifiedText() : nullptr;
        if (!answer.isEmpty()) {
            dialogs.answerAlert(answer);
        }

        ScriptedSession session(interaction);
        end().answerSession(session);
        QCOMPARE(session.cancelled(), refused);
        QCOMPARE(dialogs.alerts().size(), answer.isEmpty() ? 0 : 1);
        QVERIFY(dialogs.allAnswersUsed());
        QCOMPARE(m_ends, 0);
        QVERIFY(window().isVisible());
        if (document) {
            QVERIFY(document->modified());
        }
    }

    // The session manager then ends the program (the application's Quit event): it ends at once, the
    // window goes, and nothing is asked a second time, also about the text the user chose not to save.
    void sessionEndAsksNothingMore()
    {
        ScriptedDialogs dialogs;
        modifiedText();
        dialogs.answerAlert(QStringLiteral("不保存"));
        ScriptedSession session(true);
        end().answerSession(session);
        QVERIFY(!session.cancelled());

        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QCOMPARE(m_ends, 1);
        QVERIFY(!window().isVisible());
        QCOMPARE(dialogs.alerts().size(), 1);
        EventLoopWait::settle(200);
        QCOMPARE(dialogs.alerts().size(), 1);
        QCOMPARE(m_ends, 1);
    }

    // The session manager asks before a checkpoint too, and a logout may be called off by another
    // program: the same questions in the same order, but nothing stops. The session's end of the
    // program then asks nothing again and ends what the answers left running.
    void theSessionRequestStopsNothing()
    {
        ScriptedDialogs dialogs;
        const std::shared_ptr<TextDocument> document = modifiedText();
        const std::shared_ptr<TerminalSession> terminal = runningTerminal();
        QVERIFY(terminal);
        const qsizetype tabs = workspace().tabs().size();

        approveTheSessionEnd(dialogs);
        QCOMPARE(dialogs.alerts().size(), 2);
        QCOMPARE(dialogs.alerts().at(0).message, QStringLiteral("保存“未命名文本”的修改？"));
        QCOMPARE(dialogs.alerts().at(1).message, QStringLiteral("关闭 1 个终端会话？"));
        EventLoopWait::settle(200);
        QVERIFY(terminal->running());
        QVERIFY(document->modified());
        QCOMPARE(workspace().tabs().size(), tabs);
        QCOMPARE(m_ends, 0);
        QVERIFY(window().isVisible());

        sessionEnds();
        QCOMPARE(m_ends, 1);
        QCOMPARE(dialogs.alerts().size(), 2);
        QVERIFY(!terminal->running());
        QVERIFY(!window().isVisible());
    }

    // An end of the session that no approved request came before is a quit like any other: it asks,
    // and "取消" keeps everything. An approval counts until the user's next input of any kind (a key, a
    // click, an input method's text, a drop), or until a later request is refused.
    void aBareSessionEndAsks_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("nothing to ask") << QString() << false << QString() << true;
        QTest::newRow("取消") << QString() << true << QStringLiteral("取消") << false;
        QTest::newRow("不保存") << QString() << true << QStringLiteral("不保存") << true;
        QTest::newRow("approved, then a click")
            << QStringLiteral("click") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then a key")
            << QStringLiteral("key") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then refused")
            << QStringLiteral("refused") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then input-method text")
            << QStringLiteral("committed") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then a composition")
            << QStringLiteral("composing") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then a drop")
            << QStringLiteral("drop") << true << QStringLiteral("取消") << false;
        QTest::newRow("approved, then an empty input-method event")
            << QStringLiteral("no text") << true << QString() << true;
    }
    void aBareSessionEndAsks()
    {
        QFETCH(QString, before);
        QFETCH(bool, modified);
        QFETCH(QString, answer);
        QFETCH(bool, ends);
        ScriptedDialogs dialogs;
        const std::shared_ptr<TextDocument> document = modified ? modifiedText() : nullptr;
        if (!before.isEmpty()) {
            dialogs.answerAlert(QStringLiteral("不保存"));
            ScriptedSession session(true);
            end().answerSession(session);
            QVERIFY(!session.cancelled());
            if (before == QStringLiteral("refused")) {
                dialogs.answerAlert(QStringLiteral("取消"));
                ScriptedSession again(true);
                end().answerSession(again);
                QVERIFY(again.cancelled());
            } else {
                input(before);
                QVERIFY(!QTest::currentTestFailed());
            }
        }
        const QString written = document ? document->text() : QString();
        const qsizetype asked = dialogs.alerts().size();
        if (!answer.isEmpty()) {
            dialogs.answerAlert(answer);
        }

        sessionEnds();
        QVERIFY(waitUntil([&] { return !window().closeGuard()->checking(); }));
        EventLoopWait::settle(100);
        QCOMPARE(dialogs.alerts().size(), asked + (answer.isEmpty() ? 0 : 1));
        QVERIFY(dialogs.allAnswersUsed());
        QCOMPARE(m_ends, ends ? 1 : 0);
        QCOMPARE(window().isVisible(), !ends);
        if (document) {
            QVERIFY(document->modified());
            QCOMPARE(document->text(), written);
            QCOMPARE(workspace().active()->document(), document);
        }
    }

    // Over the terminal's host-key question the quit keys run the approval: the question goes with the
    // pending connection, as with 取消. Escape still does nothing there.
    void quitKeysOverTheTerminalHostKeyQuestion()
    {
        workspace().setPendingTrust(someTrust());
        TrustPromptPresenter* presenter = window().contentView()->sheets()->terminalTrust();
        QVERIFY(waitUntil([&] { return presenter->prompt() && presenter->prompt()->isVisible(); }));
        TrustPrompt* prompt = presenter->prompt();

        pressOn(prompt, QStringLiteral("Escape"));
        EventLoopWait::settle(100);
        QVERIFY(prompt->isVisible());
        QCOMPARE(m_ends, 0);

        pressOn(prompt, QStringLiteral("Ctrl+Shift+Q"));
        QVERIFY(waitUntil([&] { return m_ends == 1; }));
        QVERIFY(!workspace().pendingTrust());
        QVERIFY(waitUntil([&] { return !presenter->prompt(); }));
        QVERIFY(!window().isVisible());
    }

    // Over the workbench's host-key sheet the quit keys run the approval too; the sheet goes with the
    // window and the workbench connection is left alone: the window comes back with the sheet.
    void quitKeysOverTheWorkbenchHostKeySheet()
    {
        m_app->store().setPendingTrust(someTrust());
        WindowSheets* sheets = window().contentView()->sheets();
        QVERIFY(waitUntil([&] { return sheets->workbenchTrust() && sheets->workbenchTrust()->isVisible(); }));
        WorkbenchTrustSheet* sheet = sheets->workbenchTrust();

        pressOn(sheet, QStringLiteral("Ctrl+Q"));
        QVERIFY(waitUntil([&] { return m_ends == 1; }));
        QVERIFY(!window().isVisible());
        QVERIFY(!sheet->isVisible());
        QVERIFY(m_app->store().pendingTrust());

        window().present();
        QVERIFY(window().isVisible());
        QVERIFY(sheet->isVisible());
    }

    // An item that fails while the program waits without its window brings the window back with the
    // failed row; the program no longer ends by itself once the run is over.
    void aFailedTransferBringsTheWindowBack()
    {
        QTemporaryDir local;
        RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("program-end"));
        const QString name = QStringLiteral("大文件.bin");
        QFile large(local.filePath(name));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(2048) * 1024 * 1024));
        large.close();
        Server server = TestHosts::passwordServer();
        server.initialPath = remote.path();
        trust(server);
        Store& store = m_app->store();
        store.refreshLocal(local.path());
        store.connect(server);
        QVERIFY(waitUntil([&] { return (store.connected() && !store.busy()) || store.error(); }));
        QVERIFY(!store.error());
        QVERIFY(waitUntil([&] { return namesOf(store.localFiles()) == QStringList{name}; }));

        store.transfer(true, QList<FileEntry>{store.localFiles().constFirst()});
        window().quitAction()->trigger();
        QVERIFY(waitUntil([&] { return !window().isVisible(); }));
        QVERIFY(store.transferRunning());
        qint64 connection = 0;
        QVERIFY(waitUntil([&] { return (connection = transferConnection()) != 0; }));
        QVERIFY(waitUntil([&] { return QFileInfo(remote.file(name)).size() > 0; }));
        QVERIFY(!window().isVisible());
        QCOMPARE(::kill(pid_t(connection), SIGKILL), 0);

        QVERIFY(waitUntil([&] { return window().isVisible(); }));
        QVERIFY(waitUntil([&] { return !store.transferRunning(); }));
        const Transfer row = store.transfers().constLast();
        QVERIFY2(row.failed && row.state.startsWith(QStringLiteral("失败：")), qPrintable(row.state));
        EventLoopWait::settle(300);
        QCOMPARE(m_ends, 0);
        QVERIFY(window().isVisible());
        store.disconnect();
    }

    // While the window is gone (a transfer run keeps the program), an alert that comes waits for the
    // window: none stands alone on the screen. It opens once the window is back.
    void noAlertWithoutTheWindow()
    {
        window().quitAction()->trigger();
        QVERIFY(waitUntil([&] { return m_ends == 1; }));
        QVERIFY(!window().isVisible());
        m_app->store().setError(QStringLiteral("连接中断、超时或命令执行失败。"));
        EventLoopWait::settle(200);
        QMessageBox* alert = window().contentView()->sheets()->errorAlert();
        QVERIFY(!alert || !alert->isVisible());

        window().present();
        QVERIFY(waitUntil([&] {
            QMessageBox* shown = window().contentView()->sheets()->errorAlert();
            return shown && shown->isVisible() &&
                   shown->informativeText() == QStringLiteral("连接中断、超时或命令执行失败。");
        }));
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ProgramEndTest)
#include "tst_program_end.moc"
