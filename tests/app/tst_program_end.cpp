// How the application ends: the session manager's request, its end of the program, the quit keys over
// the host-key sheets, and a transfer run that outlives the window.

#include "ContentView.h"
#include "EventLoopWait.h"
#include "MainWindow.h"
#include "PelvarApp.h"
#include "ProgramEnd.h"
#include "ScriptedDialogs.h"
#include "SessionRequest.h"
#include "StoreFixture.h"
#include "TestMain.h"
#include "TextDocument.h"
#include "TrustPrompt.h"
#include "TrustPromptPresenter.h"
#include "WindowCloseGuard.h"
#include "WindowSheets.h"
#include "WorkbenchTrustSheet.h"
#include "Workspace.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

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
