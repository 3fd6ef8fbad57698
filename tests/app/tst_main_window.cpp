#include "CodeTextView.h"
#include "ContentView.h"
#include "DetailPage.h"
#include "FileWorkbenchPage.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "Paths.h"
#include "PlainButton.h"
#include "RawTextEditor.h"
#include "SSHQuickConnect.h"
#include "ScriptedDialogs.h"
#include "Server.h"
#include "ServerEditor.h"
#include "ServerSidebar.h"
#include "Store.h"
#include "TabBar.h"
#include "TabChip.h"
#include "TerminalLaunch.h"
#include "TerminalSession.h"
#include "TestMain.h"
#include "TestTasks.h"
#include "TextDocument.h"
#include "TextPage.h"
#include "TrustPrompt.h"
#include "TrustPromptPresenter.h"
#include "WindowCloseGuard.h"
#include "WindowSheets.h"
#include "WorkbenchTrustSheet.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <memory>
#include <qtermwidget.h>

using namespace MainWindowFixture;

namespace {

// A terminal child that shows every control key it gets as ^X: no line editing, no echo.
TerminalLaunch rawKeysLaunch()
{
    TerminalLaunch::Environment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return TerminalLaunch(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("stty -icanon -echo -isig; echo ready; exec cat -v")},
        environment, QDir::tempPath());
}

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return texts;
}

} // namespace

// The main window offscreen: menus and keys, the detail page, sheets and alerts, the close gate.
class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<MainWindow> m_window;

    ContentView& view() const { return *m_window->contentView(); }
    WindowSheets& sheets() const { return *view().sheets(); }

    WorkspaceTabPtr addTerminal()
    {
        auto session = std::make_shared<TerminalSession>(QStringLiteral("键"), rawKeysLaunch());
        auto tab = std::make_shared<WorkspaceTab>(session);
        m_workspace->add(tab);
        return tab;
    }

    // The terminal of the active tab, running and focused.
    QTermWidget* focusedTerminal(const WorkspaceTabPtr& tab)
    {
        QTermWidget* terminal = tab->terminal()->view();
        if (!waitUntil([&] { return screenText(terminal).contains(QStringLiteral("ready")); })) {
            qWarning("terminal did not start: %s", qPrintable(screenText(terminal)));
            return nullptr;
        }
        if (!waitUntil([&] {
                QWidget* focus = QApplication::focusWidget();
                return focus && (focus == terminal || terminal->isAncestorOf(focus));
            })) {
            qWarning("terminal not focused");
            return nullptr;
        }
        return terminal;
    }

    void press(const QString& keys)
    {
        const QKeySequence sequence(keys);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        const int combined = sequence[0];
        QTest::keyClick(target, Qt::Key(combined & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    }

private Q_SLOTS:
    void init()
    {
        QDir(Paths::support()).removeRecursively();
        m_store = std::make_unique<Store>();
        m_workspace = std::make_unique<Workspace>();
        m_window = std::make_unique<MainWindow>(*m_store, *m_workspace);
        m_workspace->setWindow(m_window.get());
        m_store->init();
        m_window->present();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        for (const WorkspaceTabPtr& tab : m_workspace->tabs()) {
            if (tab->terminal()) {
                tab->terminal()->stop();
            }
        }
        m_window.reset();
        m_workspace.reset();
        m_store.reset();
    }

    void windowFrame()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Pelvar SSH"));
        QCOMPARE(m_window->size(), QSize(1200, 780));
        QCOMPARE(view().minimumSize(), QSize(1000, 650));
        QVERIFY(!m_window->toolbar()->isMovable());
        QVERIFY(!m_window->toolbar()->toggleViewAction()->isVisible());
        QCOMPARE(m_window->toolbar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(view().hiddenFilesAction()->text(), QStringLiteral("隐藏文件"));
        QCOMPARE(view().hiddenFilesAction()->toolTip(), QStringLiteral("显示隐藏文件"));
        QVERIFY(view().hiddenFilesAction()->isCheckable());
        QVERIFY(!view().hiddenFilesAction()->isChecked());
        view().hiddenFilesAction()->trigger();
        QVERIFY(m_store->showHidden());
        m_store->setShowHidden(false);
        QVERIFY(!view().hiddenFilesAction()->isChecked());
    }

    void menuTable()
    {
        QStringList menus;
        for (const QAction* action : m_window->menuBar()->actions()) {
            menus.append(action->text());
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("文件"), QStringLiteral("标签页")}));
        QCOMPARE(actionTexts(m_window->fileMenu()),
                 (QStringList{QStringLiteral("新建文本页"), QStringLiteral("打开文本文件…"),
                              QStringLiteral("新建本机终端"), QStringLiteral("新建 SSH 终端…"),
                              QStringLiteral("—"), QStringLiteral("保存"), QStringLiteral("另存为…"),
                              QStringLiteral("—"), QStringLiteral("退出")}));
        QCOMPARE(actionTexts(m_window->tabMenu()), QStringList{QStringLiteral("关闭当前标签页")});

        const QList<QPair<QAction*, QString>> keys = {
            {m_window->newTextAction(), QStringLiteral("Ctrl+N")},
            {m_window->openTextAction(), QStringLiteral("Ctrl+O")},
            {m_window->newLocalTerminalAction(), QStringLiteral("Ctrl+Shift+T")},
            {m_window->newSSHTerminalAction(), QStringLiteral("Ctrl+Shift+K")},
            {m_window->saveAction(), QStringLiteral("Ctrl+S")},
            {m_window->saveAsAction(), QStringLiteral("Ctrl+Shift+S")},
            {m_window->quitAction(), QStringLiteral("Ctrl+Q")},
            {m_window->closeTabAction(), QStringLiteral("Ctrl+W")},
            {view().refreshAction(), QStringLiteral("Ctrl+R")},
        };
        for (const auto& [action, key] : keys) {
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), key);
        }
        // The new-page menu repeats the first group without keys of its own.
        QCOMPARE(
            actionTexts(view().tabBar()->newPageMenu()),
            (QStringList{QStringLiteral("新建文本页"), QStringLiteral("打开文本文件…"), QStringLiteral("—"),
                         QStringLiteral("新建本机终端"), QStringLiteral("新建 SSH 终端…")}));
        for (const QAction* action : view().tabBar()->newPageMenu()->actions()) {
            QVERIFY(action->shortcut().isEmpty());
        }
    }

    void enabledStatesFollowTheActiveTab()
    {
        auto enabled = [this] {
            return QList<bool>{m_window->saveAction()->isEnabled(), m_window->saveAsAction()->isEnabled(),
                               m_window->closeTabAction()->isEnabled()};
        };
        QCOMPARE(enabled(), (QList<bool>{false, false, false}));
        m_workspace->newText();
        QCOMPARE(enabled(), (QList<bool>{true, true, true}));
        addTerminal();
        QCOMPARE(enabled(), (QList<bool>{false, false, true}));
        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QCOMPARE(enabled(), (QList<bool>{false, false, false}));
    }

    void keysReachTheirCommands()
    {
        const int windows = QApplication::topLevelWidgets().size();
        press(QStringLiteral("Ctrl+N"));
        QCOMPARE(m_workspace->tabs().size(), 2);
        QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::text);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows); // a tab, no window

        QSignalSpy listed(m_store.get(), &Store::localFilesChanged);
        press(QStringLiteral("Ctrl+R"));
        QCOMPARE(listed.size(), 1);

        press(QStringLiteral("Ctrl+W"));
        QVERIFY(waitUntil([&] { return m_workspace->tabs().size() == 1; }));

        press(QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(m_workspace->quickSSH());
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
    }

    // With a terminal focused, plain Ctrl keys go to the shell; Ctrl+Shift keys stay the window's.
    void focusedTerminalKeepsPlainControlKeys()
    {
        const WorkspaceTabPtr tab = addTerminal();
        QTermWidget* terminal = focusedTerminal(tab);
        QVERIFY(terminal);
        QSignalSpy listed(m_store.get(), &Store::localFilesChanged);

        press(QStringLiteral("Ctrl+W"));
        press(QStringLiteral("Ctrl+R"));
        QVERIFY2(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("^W^R")); }),
                 qPrintable(screenText(terminal)));
        settle(200);
        QCOMPARE(m_workspace->tabs().size(), 2);
        QCOMPARE(listed.size(), 0);

        press(QStringLiteral("Ctrl+Shift+T"));
        QCOMPARE(m_workspace->tabs().size(), 3);
        QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::terminal);
        QVERIFY(m_workspace->active() != tab);
    }

    // A page shown again is built afresh and gives its editor the focus.
    void detailPageFollowsTheActiveTab()
    {
        DetailPage* detail = view().detailPage();
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        m_workspace->newText();
        const QUuid textTab = m_workspace->selected();
        auto* first = qobject_cast<TextPage*>(detail->currentPage());
        QVERIFY(first);
        QPointer<TextPage> firstPage = first;
        QVERIFY(waitUntil([&] { return first->isAncestorOf(QApplication::focusWidget()); }));

        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        QVERIFY(!firstPage);
        m_workspace->setSelected(textTab);
        auto* second = qobject_cast<TextPage*>(detail->currentPage());
        QVERIFY(second);
        QVERIFY(!second->error());
        QVERIFY(waitUntil([&] { return second->isAncestorOf(QApplication::focusWidget()); }));
        m_workspace->setSelected(textTab); // the same tab again: the page stays
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(second));
    }

    // Typing and an indentation are undone and redone with the window's keys after a switch to the
    // file workbench and back, which builds the text's page again; the text stays byte for byte.
    void undoAndRedoAfterATabSwitch()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("undo.txt"));
        const QByteArray bytes = "alpha\r\nbeta\rgamma\n";
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        m_workspace->openText(QUrl::fromLocalFile(file));
        const WorkspaceTabPtr textTab = m_workspace->active();
        QVERIFY(textTab && textTab->document());
        TextDocument* document = textTab->document().get();
        DetailPage* detail = view().detailPage();
        const auto focusedView = [&] {
            auto* page = qobject_cast<TextPage*>(detail->currentPage());
            CodeTextView* textView = page ? page->editor()->textView() : nullptr;
            return textView && QApplication::focusWidget() == textView ? textView : nullptr;
        };
        QVERIFY(waitUntil([&] { return focusedView(); }));
        QPointer<TextPage> firstPage = qobject_cast<TextPage*>(detail->currentPage());

        QTest::keyClicks(focusedView(), QStringLiteral("abc"));
        press(QStringLiteral("Tab"));
        const QString edited = QStringLiteral("abc alpha\r\nbeta\rgamma\n"); // Tab at column 3: one space
        QCOMPARE(document->text(), edited);

        TabBar* bar = view().tabBar();
        QTest::mouseClick(bar->chip(m_workspace->tabs().constFirst()->id())->titleButton(), Qt::LeftButton);
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        QTest::mouseClick(bar->chip(textTab->id())->titleButton(), Qt::LeftButton);
        QVERIFY(!firstPage);
        QVERIFY(waitUntil([&] { return focusedView(); }));

        press(QStringLiteral("Ctrl+Z"));
        QCOMPARE(document->text(), QStringLiteral("abcalpha\r\nbeta\rgamma\n"));
        press(QStringLiteral("Ctrl+Z"));
        QCOMPARE(document->text().toUtf8(), bytes);
        QVERIFY(!document->modified());
        press(QStringLiteral("Ctrl+Z")); // nothing left to undo
        QCOMPARE(document->text().toUtf8(), bytes);

        // Every key the desktop gives redo puts a step back.
        const QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
        QVERIFY(!redoKeys.isEmpty());
        for (const QKeySequence& redo : redoKeys) {
            press(redo.toString(QKeySequence::PortableText));
            QCOMPARE(document->text(), QStringLiteral("abcalpha\r\nbeta\rgamma\n"));
            press(redo.toString(QKeySequence::PortableText));
            QCOMPARE(document->text(), edited);
            press(QStringLiteral("Ctrl+Z"));
            press(QStringLiteral("Ctrl+Z"));
            QCOMPARE(document->text().toUtf8(), bytes);
        }
        press(redoKeys.constFirst().toString(QKeySequence::PortableText));
        press(redoKeys.constFirst().toString(QKeySequence::PortableText));
        QVERIFY(TestTasks::wait(document->save()));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), edited.toUtf8());
    }

    // The store's error comes first; one dismissal clears both. The workspace's error waits while the
    // quick-connect sheet is open.
    void operationErrorAlert()
    {
        m_store->setError(QStringLiteral("store <b>failed</b>"));
        m_workspace->setError(QStringLiteral("workspace failed"));
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        QMessageBox* alert = sheets().errorAlert();
        QCOMPARE(alert->text(), QStringLiteral("操作未完成"));
        QCOMPARE(alert->informativeText(), QStringLiteral("store <b>failed</b>"));
        for (QLabel* label : alert->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().constFirst()->text(), QStringLiteral("好"));
        alert->buttons().constFirst()->click();
        QVERIFY(!m_store->error());
        QVERIFY(!m_workspace->error());
        settle(100);
        QVERIFY(!sheets().errorAlert());

        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        QVERIFY(!sheets().errorAlertWanted());
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
        // Held back while the sheet was open, shown once it is closed.
        m_workspace->setQuickSSH(true);
        m_workspace->setError(QStringLiteral("held"));
        settle(100);
        QVERIFY(!sheets().errorAlert());
        m_workspace->setQuickSSH(false);
        QVERIFY(m_workspace->error());
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        QCOMPARE(sheets().errorAlert()->informativeText(), QStringLiteral("held"));
        QTest::keyClick(sheets().errorAlert(), Qt::Key_Escape);
        QVERIFY(!m_workspace->error());
    }

    // A message that arrives while the alert is up replaces its text, still as plain text.
    void errorAlertFollowsANewMessage()
    {
        m_store->setError(QString());
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        m_store->setError(QStringLiteral("<b>later</b>"));
        QVERIFY(waitUntil(
            [&] { return sheets().errorAlert()->informativeText() == QStringLiteral("<b>later</b>"); }));
        for (QLabel* label : sheets().errorAlert()->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QTest::keyClick(sheets().errorAlert(), Qt::Key_Return);
        QVERIFY(!m_store->error());
    }

    void workbenchTrustSheetIgnoresReturnAndEscape()
    {
        Server server;
        server.host = QStringLiteral("::1");
        server.port = 2222;
        HostTrust trust(server, "keys", QStringLiteral("256 SHA256:abc <b>x</b> (ED25519)\n"));
        m_store->setPendingTrust(trust);
        QVERIFY(
            waitUntil([&] { return sheets().workbenchTrust() && sheets().workbenchTrust()->isVisible(); }));
        WorkbenchTrustSheet* sheet = sheets().workbenchTrust();
        QCOMPARE(sheet->sentenceLabel()->text(),
                 QStringLiteral("首次连接 ::1:2222。请与服务器管理员提供的指纹核对，确认后保存。"));
        QCOMPARE(sheet->fingerprintLabel()->text(), trust.fingerprint);
        QCOMPARE(sheet->fingerprintLabel()->textFormat(), Qt::PlainText);
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        sheet->approveButton()->setFocus();
        QTest::keyClick(sheet, Qt::Key_Return);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTest::keyClick(sheet->approveButton(), Qt::Key_Return);
        QTest::keyClick(sheet->approveButton(), Qt::Key_Escape);
        sheet->close();
        settle(100);
        QVERIFY(sheet->isVisible());
        QVERIFY(m_store->pendingTrust());

        // A new scan replaces the sheet; "取消" refuses the keys and the sheet closes.
        HostTrust next(server, "keys", QStringLiteral("other\n"));
        m_store->setPendingTrust(next);
        QVERIFY(waitUntil(
            [&] { return sheets().workbenchTrust() && sheets().workbenchTrust()->trust().id == next.id; }));
        sheets().workbenchTrust()->cancelButton()->click();
        QCOMPARE(m_store->status(), QStringLiteral("已取消连接"));
        QVERIFY(waitUntil([&] { return !sheets().workbenchTrust(); }));
    }

    // Return and Escape answer "取消"; only a click on "删除" removes the server.
    void deleteServerAlert()
    {
        Server server;
        server.host = QStringLiteral("127.0.0.1");
        m_store->save(server, QString(), false);
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            view().setDeleteServer(server);
            QVERIFY(waitUntil([&] { return sheets().deleteAlert() && sheets().deleteAlert()->isVisible(); }));
            QCOMPARE(sheets().deleteAlert()->text(), QStringLiteral("删除服务器收藏？"));
            QCOMPARE(sheets().deleteAlert()->informativeText(),
                     QStringLiteral("同时移除已保存的密码和指纹。"));
            QTest::keyClick(sheets().deleteAlert(), Qt::Key(key));
            QVERIFY(!view().deleteServer());
            QCOMPARE(m_store->servers().size(), 1);
            settle(50);
        }
        view().setDeleteServer(server);
        QVERIFY(waitUntil([&] { return sheets().deleteAlert() && sheets().deleteAlert()->isVisible(); }));
        for (QAbstractButton* button : sheets().deleteAlert()->buttons()) {
            if (button->text() == QStringLiteral("删除")) {
                button->click();
            }
        }
        QVERIFY(!view().deleteServer());
        QVERIFY(m_store->servers().isEmpty());
    }

    // The sidebar's add button opens the editor for a new record; closing it clears editing.
    void serverEditorSheet()
    {
        view().sidebar()->addButton()->click();
        QVERIFY(view().editing());
        QVERIFY(waitUntil([&] { return sheets().serverEditor() && sheets().serverEditor()->isVisible(); }));
        QTest::keyClick(sheets().serverEditor(), Qt::Key_Escape);
        QVERIFY(!view().editing());
        QVERIFY(m_store->servers().isEmpty());
    }

    // The quick-connect sheet's "填写新连接…" opens the server editor over that sheet, on the same store.
    void quickConnectOpensTheServerEditor()
    {
        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        SSHQuickConnect* quick = sheets().quickConnect();
        quick->newButton()->click();
        ServerEditor* editor = nullptr;
        QVERIFY(waitUntil([&] {
            editor = quick->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        editor->hostField()->setText(QStringLiteral("127.0.0.1"));
        editor->userField()->setText(QStringLiteral("someone"));
        QPointer<ServerEditor> shown = editor;
        editor->saveButton()->click();
        QCOMPARE(m_store->servers().size(), 1);
        QVERIFY(waitUntil([&] { return !shown || !shown->isVisible(); }));
        QVERIFY(quick->isVisible());
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
    }

    // A presenter that goes away with the server editor still open is not told about the editor's end:
    // it is being destroyed. The quick-connect sheet closed under its editor takes the editor with it.
    void presenterGoneWithItsEditorOpen()
    {
        struct Presenter : QWidget
        {
            bool* gone = nullptr;
            ~Presenter() override { *gone = true; }
        };
        bool gone = false;
        bool toldAfterGone = false;
        auto* presenter = new Presenter;
        presenter->gone = &gone;
        presenter->show();
        sheets().openServerEditor(presenter, Server(), [&] { toldAfterGone = gone; });
        QVERIFY(waitUntil([&] {
            auto* editor = presenter->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        delete presenter;
        QVERIFY(!toldAfterGone);

        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        SSHQuickConnect* quick = sheets().quickConnect();
        quick->newButton()->click();
        QPointer<ServerEditor> editor;
        QVERIFY(waitUntil([&] {
            editor = quick->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect() && !editor; }));
        QVERIFY(!view().editing());
        QVERIFY(m_store->servers().isEmpty());
    }

    // The terminal host-key sheet shows over the main window only while the quick-connect sheet is closed.
    void terminalTrustSheetOverTheWindow()
    {
        Server server;
        server.host = QStringLiteral("127.0.0.1");
        m_workspace->setPendingTrust(HostTrust(server, "keys", QStringLiteral("fingerprint\n")));
        QVERIFY(waitUntil([&] {
            return sheets().terminalTrust()->prompt() && sheets().terminalTrust()->prompt()->isVisible();
        }));
        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return !sheets().terminalTrust()->prompt(); }));
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return sheets().terminalTrust()->prompt() != nullptr; }));
        sheets().terminalTrust()->prompt()->cancelButton()->click();
        QVERIFY(!m_workspace->pendingTrust());
        QVERIFY(waitUntil([&] { return !sheets().terminalTrust()->prompt(); }));
    }

    // A vertical wheel scrolls the chip row sideways; no scroll bars.
    void tabRowScrollsSideways()
    {
        for (int i = 0; i < 25; ++i) {
            m_workspace->newText();
        }
        QScrollArea* scroller = view().tabBar()->scroller();
        QCOMPARE(scroller->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(waitUntil([&] { return scroller->horizontalScrollBar()->maximum() > 0; }));
        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QVERIFY(waitUntil([&] { return scroller->horizontalScrollBar()->value() == 0; }));
        const QPoint centre = scroller->viewport()->rect().center();
        QWheelEvent wheel(centre, scroller->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroller->viewport(), &wheel);
        QVERIFY(scroller->horizontalScrollBar()->value() > 0);
        QCOMPARE(view().tabBar()->chips().size(), 26);
        QVERIFY(view().tabBar()->chips().constFirst()->isSelected());
    }

    // Closing the window and quitting run one approval at a time, over modified texts and running
    // terminals; a refusal keeps everything, an approval stops the terminals and keeps the tabs.
    void closeAndQuitThroughOneGate()
    {
        ScriptedDialogs dialogs;
        m_workspace->newText();
        const std::shared_ptr<TextDocument> document = m_workspace->active()->document();
        document->setText(QStringLiteral("changed"));
        const WorkspaceTabPtr terminalTab = addTerminal();
        QVERIFY(focusedTerminal(terminalTab));
        const QUuid selected = m_workspace->selected();

        // Refused: the text's question answered "取消". A second close and a quit meanwhile start nothing.
        dialogs.answerAlert(QStringLiteral("取消"));
        m_window->close();
        m_window->close();
        m_window->closeGuard()->requestQuit();
        QVERIFY(m_window->closeGuard()->checking());
        QVERIFY(waitUntil([&] { return !m_window->closeGuard()->checking(); }));
        settle(100);
        QCOMPARE(dialogs.alerts().size(), 1);
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_workspace->tabs().size(), 3);
        QCOMPARE(m_workspace->selected(), selected);
        QVERIFY(terminalTab->terminal()->running());

        // A refused terminal dialog refuses the quit too.
        dialogs.answerAlert(QStringLiteral("不保存"));
        dialogs.answerAlert(QStringLiteral("取消"));
        m_window->quitAction()->trigger();
        QVERIFY(waitUntil([&] { return !m_window->closeGuard()->checking(); }));
        QCOMPARE(dialogs.alerts().size(), 3);
        QCOMPARE(dialogs.alerts().last().message, QStringLiteral("关闭 1 个终端会话？"));
        QVERIFY(terminalTab->terminal()->running());

        // Approved quit: the event loop ends, the terminal is stopped, the tabs stay.
        dialogs.answerAlert(QStringLiteral("不保存"));
        dialogs.answerAlert(QStringLiteral("关闭会话"));
        QEventLoop loop;
        QTimer::singleShot(0, m_window->quitAction(), &QAction::trigger);
        QTimer watchdog;
        bool timedOut = false;
        watchdog.singleShot(10000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        QVERIFY(!timedOut);
        QVERIFY(!terminalTab->terminal()->running());
        QCOMPARE(m_workspace->tabs().size(), 3);
        QVERIFY(document->modified());

        // Approved window close: asked again about the text; the window closes.
        dialogs.answerAlert(QStringLiteral("不保存"));
        m_window->close();
        QVERIFY(waitUntil([&] { return !m_window->isVisible(); }));
        QCOMPARE(m_workspace->tabs().size(), 3);
        QVERIFY(dialogs.allAnswersUsed());
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, MainWindowTest)
#include "tst_main_window.moc"
