/*
 * Drives a MainWindow built offscreen over a fresh Store and Workspace for every test: init wipes
 * the support folder, builds the three objects and waits for the window to become active, and
 * cleanup stops every terminal tab's session before destroying them, window first. Tests push
 * state into the store or workspace (errors, pending host keys, quick connect, selection,
 * documents) or press keys, then poll with waitUntil and settle until the matching page, sheet or
 * alert is on screen. press() sends a key to whatever widget holds the focus, so a focused
 * terminal gets it just as it would get typing. Terminal tabs run a shell that prints each control
 * key as ^X, so what reached the child can be read off its screen, and remote saves go through an
 * ssh script that sleeps a second, so a save is still running while the test leaves its tab or
 * opens a sheet. AlertRecorder counts every message box shown, and ScriptedDialogs supplies queued
 * answers to the window's questions and panels.
 */
#include "CodeTextView.h"
#include "ContentView.h"
#include "DetailPage.h"
#include "FileWorkbenchPage.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "Paths.h"
#include "PlainButton.h"
#include "PlainMessageBox.h"
#include "RawTextEditor.h"
#include "RemoteDocumentSource.h"
#include "SSHQuickConnect.h"
#include "ScriptedDialogs.h"
#include "Server.h"
#include "ServerEditor.h"
#include "ServerSidebar.h"
#include "Store.h"
#include "StoreFixture.h"
#include "TabBar.h"
#include "TabChip.h"
#include "TerminalLaunch.h"
#include "TerminalSession.h"
#include "TestHosts.h"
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
#include <QListWidget>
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
    // The environment is three fixed variables: TERM gives the child a known terminal type, PATH
    // lets sh find stty and cat, and LANG sets a UTF-8 locale.
    TerminalLaunch::Environment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // stty -icanon and -echo hand each byte to cat at once with no echo, -isig keeps Ctrl+C and
    // Ctrl+Z from raising signals, and -ixon keeps Ctrl+S and Ctrl+Q from pausing output, so every
    // control key reaches cat; "ready" is what focusedTerminal waits for, and cat -vT prints each
    // control byte visibly, Ctrl+W as ^W and Tab as ^I.
    return TerminalLaunch(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("stty -icanon -echo -isig -ixon; echo ready; exec cat -vT")},
        environment, QDir::tempPath());
}

// ssh that waits a second before it starts: a save to the server is surely still running meanwhile.
const QByteArray kSlowSsh = "#!/bin/sh\nsleep 1\nexec /usr/bin/ssh \"$@\"\n";
// The failure of a remote save whose file another program changed.
const QString kChangedRemotely =
    QStringLiteral("远程文件已被其他程序修改。请另存为本机文件，重新打开远程文件后再合并修改。");

// Every message box that comes on screen: its title and its message.
class AlertRecorder : public QObject
{
public:
    // Installed on the application, the filter sees the Show event of every object, so boxes
    // opened by any part of the window are caught; the destructor removes it when the recorder's
    // scope ends.
    AlertRecorder() { qApp->installEventFilter(this); }
    ~AlertRecorder() override { qApp->removeEventFilter(this); }
    // No copies: the filter registered on qApp is this one object.
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    // Each entry is (text, informativeText) in the order the boxes appeared; the window's alert
    // puts its title in text and the failure in informativeText.
    QList<QPair<QString, QString>> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Show counts, so a box hidden and shown again is recorded twice, which lets a test
        // assert that a failure appeared exactly once.
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shown.append({box->text(), box->informativeText()});
            }
        }
        // Passes the event on unfiltered: the recorder watches and never swallows anything.
        return QObject::eventFilter(watched, event);
    }
};

// Flattens a menu into its action texts in order, a separator written as "—", so a whole menu
// layout compares as one list.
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
    // What a key does in keysFromEveryTab.
    enum Effect
    {
        Shell, // reaches the terminal's child as a control character, and nothing else
        // The place's tab closes after its one question is answered.
        CloseTab,
        // The close guard decides once, refused, at the text's save question.
        QuitApproval,
        // A new text tab opens and becomes active.
        NewText,
        // The open panel is shown once.
        OpenPanel,
        // The store emits localFilesChanged once.
        Refresh,
        // No visible effect at all.
        Nothing,
    };

    // Created in init and reset in cleanup in reverse order, window first, because the window is
    // built from references to the store and the workspace.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<MainWindow> m_window;

    // Valid only between init and cleanup, while m_window exists.
    ContentView& view() const { return *m_window->contentView(); }
    // The owner of the window's sheets and alerts; the sheet accessors used here return null while
    // their sheet is closed, except terminalTrust(), whose presenter stays while its prompt() goes
    // null.
    WindowSheets& sheets() const { return *view().sheets(); }

    // The password login's test server, saved, with its host key approved.
    Server trustedServer()
    {
        const Server server = TestHosts::passwordServer();
        // Saved so it appears in the store's list, where the quick-connect sheet shows it as row
        // 0; StoreFixture::trust records its host key so an ssh connection to it does not stop at
        // a host-key question.
        m_store->save(server, QString(), false);
        StoreFixture::trust(server);
        return server;
    }

    WorkspaceTabPtr addTerminal()
    {
        // A local terminal tab titled "键" running rawKeysLaunch; the workspace makes it the active
        // tab, which focusedTerminal relies on.
        auto session = std::make_shared<TerminalSession>(QStringLiteral("键"), rawKeysLaunch());
        auto tab = std::make_shared<WorkspaceTab>(session);
        m_workspace->add(tab);
        return tab;
    }

    // The terminal of the active tab, running and focused.
    QTermWidget* focusedTerminal(const WorkspaceTabPtr& tab)
    {
        // Both waits are needed: keys sent before "ready" appears could reach the shell before
        // stty has turned line editing off, and press() targets the focused widget, so the
        // terminal or one of its children must hold the focus.
        QTermWidget* terminal = tab->terminal()->view();
        if (!waitUntil([&] { return screenText(terminal).contains(QStringLiteral("ready")); })) {
            qWarning("terminal did not start: %s", qPrintable(screenText(terminal)));
            // On either timeout it warns with what is on screen and returns null; every caller
            // wraps the result in QVERIFY.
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

    // Null whenever the detail page shows something other than a text page, such as the file
    // workbench.
    TextPage* currentTextPage() const { return qobject_cast<TextPage*>(view().detailPage()->currentPage()); }

    // The user leaves the text's tab for the file workbench.
    void leaveForTheWorkbench()
    {
        // The tests take the first tab to be the file workbench.
        const QUuid workbench = m_workspace->tabs().constFirst()->id();
        // A click on the chip's title, as a user would make, so the text page is torn down the way
        // leaving a tab really does it.
        QTest::mouseClick(view().tabBar()->chip(workbench)->titleButton(), Qt::LeftButton);
    }

    // A remote text open in a new tab and edited, whose file on the server then becomes `later`: its
    // save to the server fails.
    std::shared_ptr<TextDocument> openEditedRemoteText(const StoreFixture::RemoteFolder& remote,
                                                       const Server& server, const QString& name,
                                                       const QByteArray& later)
    {
        // Order matters: the document starts from "original", which matches the server; the server
        // file is then overwritten and the text edited, so the document's save finds the file
        // changed and fails.
        remote.write(name, "original");
        // The server is only wrapped here, not saved or approved: callers pass the one from
        // trustedServer.
        const auto document = std::make_shared<TextDocument>(
            RemoteDocumentSource(SSHService(server), remote.file(name)), "original");
        m_workspace->add(std::make_shared<WorkspaceTab>(document));
        remote.write(name, later);
        document->setText(QStringLiteral("mine"));
        return document;
    }

    // The window's alert "操作未完成" comes with this message, keeps it until "好", and goes.
    bool dismissWindowAlert(const QString& message)
    {
        // Polled because the alert may wait behind another sheet or come only once an asynchronous
        // save ends.
        if (!waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); })) {
            qWarning("no window alert for: %s", qPrintable(message));
            return false;
        }
        // A pause before checking, so a message that would replace the alert's text has arrived
        // and a wrong one is caught.
        settle(200);
        QMessageBox* alert = sheets().errorAlert();
        // Title and message are both compared; a mismatch warns with what is on screen and returns
        // false, so the caller's QVERIFY fails.
        if (alert->text() != QStringLiteral("操作未完成") || alert->informativeText() != message) {
            qWarning("the window alert shows %s / %s, expected %s", qPrintable(alert->text()),
                     qPrintable(alert->informativeText()), qPrintable(message));
            return false;
        }
        // Guarded pointer, since the alert may be deleted once "好" is clicked; the wait below ends
        // when it is gone or hidden.
        QPointer<QMessageBox> shown = alert;
        QTest::mouseClick(alert->buttons().constFirst(), Qt::LeftButton);
        return waitUntil([&] { return !shown || !shown->isVisible(); });
    }

    void press(const QString& keys)
    {
        // Parses portable text such as "Ctrl+Shift+W"; only the first chord is sent.
        const QKeySequence sequence(keys);
        // The focused widget receives the key, so shortcut handling starts from it as it does for
        // a user; with no focus the window takes it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        // One value packs key and modifiers: for "Ctrl+Shift+W", masking off KeyboardModifierMask
        // leaves Qt::Key_W and the mask keeps Control|Shift, which QTest sends as one click.
        const int combined = sequence[0];
        QTest::keyClick(target, Qt::Key(combined & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    }

private Q_SLOTS:
    void init()
    {
        // Removes everything an earlier test saved under the support folder, so each test starts
        // from an empty store.
        QDir(Paths::support()).removeRecursively();
        m_store = std::make_unique<Store>();
        m_workspace = std::make_unique<Workspace>();
        m_window = std::make_unique<MainWindow>(*m_store, *m_workspace);
        m_workspace->setWindow(m_window.get());
        m_store->init();
        m_window->present();
        // Focus, key clicks and the focus checks in later tests need an active window; if it never
        // activates, init fails and the test function is not run.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        // Every terminal tab's session is stopped first, so no shell child outlives the test.
        for (const WorkspaceTabPtr& tab : m_workspace->tabs()) {
            if (tab->terminal()) {
                tab->terminal()->stop();
            }
        }
        // Reverse of creation: the window, built over the workspace and the store, goes before
        // them.
        m_window.reset();
        m_workspace.reset();
        m_store.reset();
    }

    void windowFrame()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Pelvar SSH"));
        QCOMPARE(m_window->size(), QSize(1200, 780));
        QCOMPARE(view().minimumSize(), QSize(1000, 650));
        // The toolbar can be neither dragged nor hidden from its context menu.
        QVERIFY(!m_window->toolbar()->isMovable());
        QVERIFY(!m_window->toolbar()->toggleViewAction()->isVisible());
        QCOMPARE(m_window->toolbar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(view().hiddenFilesAction()->text(), QStringLiteral("隐藏文件"));
        QCOMPARE(view().hiddenFilesAction()->toolTip(), QStringLiteral("显示隐藏文件"));
        QVERIFY(view().hiddenFilesAction()->isCheckable());
        QVERIFY(!view().hiddenFilesAction()->isChecked());
        // Triggering the action writes through to the store, and clearing the store's flag
        // unchecks the action, so the binding runs both ways.
        view().hiddenFilesAction()->trigger();
        QVERIFY(m_store->showHidden());
        m_store->setShowHidden(false);
        QVERIFY(!view().hiddenFilesAction()->isChecked());
    }

    void menuTable()
    {
        QStringList menus;
        // Top-level menus by title, in order.
        for (const QAction* action : m_window->menuBar()->actions()) {
            menus.append(action->text());
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("文件"), QStringLiteral("标签页")}));
        // The File menu's exact order, separators included.
        QCOMPARE(actionTexts(m_window->fileMenu()),
                 (QStringList{QStringLiteral("新建文本页"), QStringLiteral("打开文本文件…"),
                              QStringLiteral("新建本机终端"), QStringLiteral("新建 SSH 终端…"),
                              QStringLiteral("—"), QStringLiteral("保存"), QStringLiteral("另存为…"),
                              QStringLiteral("—"), QStringLiteral("退出")}));
        QCOMPARE(actionTexts(m_window->tabMenu()), QStringList{QStringLiteral("关闭当前标签页")});

        // The menus show the first key; a plain Ctrl+letter has that letter with Ctrl+Shift second.
        const QList<QPair<QAction*, QStringList>> keys = {
            {m_window->newTextAction(), {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+Shift+N")}},
            {m_window->openTextAction(), {QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+Shift+O")}},
            {m_window->newLocalTerminalAction(), {QStringLiteral("Ctrl+Shift+T")}},
            {m_window->newSSHTerminalAction(), {QStringLiteral("Ctrl+Shift+K")}},
            {m_window->saveAction(), {QStringLiteral("Ctrl+S")}},
            {m_window->saveAsAction(), {QStringLiteral("Ctrl+Shift+S")}},
            {m_window->quitAction(), {QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+Shift+Q")}},
            {m_window->closeTabAction(), {QStringLiteral("Ctrl+W"), QStringLiteral("Ctrl+Shift+W")}},
            {view().refreshAction(), {QStringLiteral("Ctrl+R"), QStringLiteral("Ctrl+Shift+R")}},
        };
        // For each action the whole shortcut list is compared, then shortcut() alone, which is the
        // list's first entry and the key the menu shows.
        for (const auto& [action, key] : keys) {
            QStringList shown;
            for (const QKeySequence& shortcut : action->shortcuts()) {
                shown.append(shortcut.toString(QKeySequence::PortableText));
            }
            QCOMPARE(shown, key);
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), key.constFirst());
        }
        // The new-page menu repeats the first group without keys of its own.
        QCOMPARE(
            actionTexts(view().tabBar()->newPageMenu()),
            (QStringList{QStringLiteral("新建文本页"), QStringLiteral("打开文本文件…"), QStringLiteral("—"),
                         QStringLiteral("新建本机终端"), QStringLiteral("新建 SSH 终端…")}));
        // None of the new-page menu's actions carries a key, so its copies of the File menu's
        // commands never compete for one.
        for (const QAction* action : view().tabBar()->newPageMenu()->actions()) {
            QVERIFY(action->shortcut().isEmpty());
        }
    }

    void enabledStatesFollowTheActiveTab()
    {
        // Save, Save As and Close Tab, read together.
        auto enabled = [this] {
            return QList<bool>{m_window->saveAction()->isEnabled(), m_window->saveAsAction()->isEnabled(),
                               m_window->closeTabAction()->isEnabled()};
        };
        // Only the file workbench is open, and it can be neither saved nor closed.
        QCOMPARE(enabled(), (QList<bool>{false, false, false}));
        m_workspace->newText();
        // A text tab: all three on.
        QCOMPARE(enabled(), (QList<bool>{true, true, true}));
        addTerminal();
        // A terminal: only close, with nothing to save.
        QCOMPARE(enabled(), (QList<bool>{false, false, true}));
        // Back on the workbench every action turns off again, so the states follow the selection,
        // not which tabs exist.
        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QCOMPARE(enabled(), (QList<bool>{false, false, false}));
    }

    void keysReachTheirCommands()
    {
        // The top-level widget count before, so the new text can be shown to add no window.
        const int windows = QApplication::topLevelWidgets().size();
        press(QStringLiteral("Ctrl+N"));
        QCOMPARE(m_workspace->tabs().size(), 2);
        QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::text);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows); // a tab, no window

        // Counts refreshes: each Ctrl+R should emit localFilesChanged exactly once.
        QSignalSpy listed(m_store.get(), &Store::localFilesChanged);
        press(QStringLiteral("Ctrl+R"));
        QCOMPARE(listed.size(), 1);

        // Closes the unmodified text just opened, with no question; polled, since the close may
        // finish later.
        press(QStringLiteral("Ctrl+W"));
        QVERIFY(waitUntil([&] { return m_workspace->tabs().size() == 1; }));

        // Sets the workspace's quickSSH flag; the sheet follows it, and closes once the flag is
        // cleared.
        press(QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(m_workspace->quickSSH());
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
    }

    // With a terminal focused, plain Ctrl keys go to the shell; Ctrl+Shift keys stay the window's.
    void focusedTerminalKeepsPlainControlKeys()
    {
        // Tabs: the workbench and this terminal.
        const WorkspaceTabPtr tab = addTerminal();
        QTermWidget* terminal = focusedTerminal(tab);
        QVERIFY(terminal);
        // A refresh, had Ctrl+R reached the window, would show here.
        QSignalSpy listed(m_store.get(), &Store::localFilesChanged);

        press(QStringLiteral("Ctrl+W"));
        press(QStringLiteral("Ctrl+R"));
        // Both bytes arrive side by side because the shell does no line editing.
        QVERIFY2(waitUntil([&] { return screenText(terminal).contains(QStringLiteral("^W^R")); }),
                 qPrintable(screenText(terminal)));
        // Time for a window shortcut, had one fired as well, to take effect before the counts are
        // read.
        settle(200);
        // Still two tabs: Ctrl+W closed nothing.
        QCOMPARE(m_workspace->tabs().size(), 2);
        QCOMPARE(listed.size(), 0);

        // Ctrl+Shift+T stays the window's with the terminal focused, and opens a second terminal.
        press(QStringLiteral("Ctrl+Shift+T"));
        QCOMPARE(m_workspace->tabs().size(), 3);
        QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::terminal);
        QVERIFY(m_workspace->active() != tab);
    }

    // Each row: the key, its modifiers, and how cat -v prints what the terminal sent for it.
    void tabKeysStayInTheTerminal_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("shown");
        // Tab is byte 9, printed ^I.
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << QStringLiteral("^I");
        // As the desktop delivers Shift+Tab: Backtab with Shift.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
                                   << QStringLiteral("^[[Z");
        // Shift+Tab is the sequence ESC [ Z, which cat -v prints as ^[[Z; both ways the desktop
        // may report the key must produce it.
        QTest::newRow("Shift+Tab as Tab with Shift")
            << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << QStringLiteral("^[[Z");
    }

    // Tab and Shift+Tab go to the program in a focused terminal; the focus stays there, and the keys
    // typed next go there too (a Space on the tab's close button would close the tab).
    void tabKeysStayInTheTerminal()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, shown);
        // Tabs: the workbench and this terminal.
        const WorkspaceTabPtr tab = addTerminal();
        QTermWidget* terminal = focusedTerminal(tab);
        QVERIFY(terminal);
        QWidget* focus = QApplication::focusWidget();
        // Sent twice, so a first key that moved the focus would send the second one elsewhere.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        // The focus has not left the widget that held it before the keys.
        QCOMPARE(QApplication::focusWidget(), focus);
        // Sent to the focused widget: had Tab moved the focus onto a tab's close button, this
        // Space would close the tab.
        press(QStringLiteral("Space"));
        press(QStringLiteral("X"));
        const QString expected = shown + shown + QStringLiteral(" x");
        QVERIFY2(waitUntil([&] { return screenText(terminal).contains(expected); }),
                 qPrintable(screenText(terminal)));
        QCOMPARE(QApplication::focusWidget(), focus);
        // The workbench and the terminal: no tab closed.
        QCOMPARE(m_workspace->tabs().size(), 2);
    }

    // place is the tab that holds the focus, keys is passed to press(), effect is an Effect stored
    // as int.
    void keysFromEveryTab_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("effect");
        // A focused terminal: the plain keys belong to its shell, the second keys to the window.
        for (const char* letter : {"W", "Q", "N", "O", "R"}) {
            // Five rows, one per letter, each expected to reach the shell.
            const QString keys = QStringLiteral("Ctrl+") + QLatin1String(letter);
            QTest::addRow("terminal, %s", qPrintable(keys))
                << QStringLiteral("terminal") << keys << int(Shell);
        }
        // The Ctrl+Shift form of each of those letters, with the window command it triggers.
        const QList<QPair<QString, Effect>> second = {
            {QStringLiteral("Ctrl+Shift+W"), CloseTab}, {QStringLiteral("Ctrl+Shift+Q"), QuitApproval},
            {QStringLiteral("Ctrl+Shift+N"), NewText},  {QStringLiteral("Ctrl+Shift+O"), OpenPanel},
            {QStringLiteral("Ctrl+Shift+R"), Refresh},
        };
        // Three places times five keys give fifteen rows, twenty with the terminal rows above.
        for (const char* name : {"terminal", "text", "files"}) {
            const QString place = QLatin1String(name);
            for (const auto& [keys, effect] : second) {
                // The file workbench tab never closes.
                const Effect expected =
                    place == QStringLiteral("files") && effect == CloseTab ? Nothing : effect;
                // Row names such as "files, Ctrl+Shift+W".
                QTest::addRow("%s, %s", qPrintable(place), qPrintable(keys))
                    << place << keys << int(expected);
            }
        }
    }

    // A window with a modified text and a running terminal; the key pressed where the place's tab has
    // the focus.
    void keysFromEveryTab()
    {
        QFETCH(QString, place);
        QFETCH(QString, keys);
        QFETCH(int, effect);
        // Answers are queued before the key, since the questions and panels are modal and take
        // their answers as they appear.
        ScriptedDialogs dialogs;
        // The text is modified so that closing or quitting asks about it.
        m_workspace->newText();
        const WorkspaceTabPtr textTab = m_workspace->active();
        textTab->document()->setText(QStringLiteral("changed"));
        // The tabs are now the workbench, the text and the terminal: the three the counts below
        // start from.
        const WorkspaceTabPtr terminalTab = addTerminal();
        QTermWidget* terminal = focusedTerminal(terminalTab);
        QVERIFY(terminal);
        // The terminal already holds the focus; the other places select their own tab instead.
        WorkspaceTabPtr placeTab = terminalTab;
        if (place == QStringLiteral("text")) {
            placeTab = textTab;
            m_workspace->setSelected(textTab->id());
            // The text page must hold the focus before the key, or the key would go to a widget of
            // the old page.
            QVERIFY(waitUntil([&] {
                QWidget* page = view().detailPage()->currentPage();
                return qobject_cast<TextPage*>(page) && page->isAncestorOf(QApplication::focusWidget());
            }));
        } else if (place == QStringLiteral("files")) {
            // The workbench is selected; the key goes to whatever then holds the focus, or to the
            // window.
            placeTab = m_workspace->tabs().constFirst();
            m_workspace->setSelected(placeTab->id());
        }
        // Spies created after setup, so only the key's effects are counted.
        QSignalSpy listed(m_store.get(), &Store::localFilesChanged);
        QSignalSpy decided(m_window->closeGuard(), &WindowCloseGuard::decided);
        switch (Effect(effect)) {
        // The text asks whether to save, the terminal whether to close its session; the workbench
        // never reaches this case, since its row expects Nothing.
        case CloseTab:
            dialogs.answerAlert(place == QStringLiteral("text") ? QStringLiteral("不保存")
                                                                : QStringLiteral("关闭会话"));
            break;
        case QuitApproval:
            dialogs.answerAlert(QStringLiteral("取消")); // the text's question comes first
            break;
        // The open panel is answered with no file, so nothing opens and the tab count stays three.
        case OpenPanel:
            dialogs.answerPanel(std::nullopt);
            break;
        default:
            break;
        }

        press(keys);

        switch (Effect(effect)) {
        case Shell:
            // The shell prints the keys' last letter after a caret: "Ctrl+O" shows as ^O.
            QVERIFY2(
                waitUntil([&] { return screenText(terminal).contains(QStringLiteral("^") + keys.back()); }),
                qPrintable(screenText(terminal)));
            // Time for a window action, had one fired as well, to show in the checks below.
            settle(200);
            break;
        case CloseTab:
            // The place's tab, text or terminal, is gone after its one question.
            QVERIFY(waitUntil([&] { return m_workspace->tabs().size() == 2; }));
            QVERIFY(!m_workspace->tabs().contains(placeTab));
            QCOMPARE(dialogs.alerts().size(), 1);
            break;
        case QuitApproval:
            QVERIFY(waitUntil([&] { return decided.size() == 1; }));
            // The single decided signal's first argument: false, the quit was refused.
            QCOMPARE(decided.constFirst().constFirst().toBool(), false);
            // Refused at the text's question, the check stops there and the terminal is never
            // asked.
            QCOMPARE(dialogs.alerts().size(), 1);
            QCOMPARE(dialogs.alerts().constFirst().message, QStringLiteral("保存“未命名文本”的修改？"));
            QVERIFY(m_window->isVisible());
            break;
        case NewText:
            // The workbench, the text, the terminal and the new text.
            QCOMPARE(m_workspace->tabs().size(), 4);
            QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::text);
            QVERIFY(m_workspace->active() != textTab);
            break;
        case OpenPanel:
            // Counted as shown although it was answered with no file.
            QCOMPARE(dialogs.panelsShown(), 1);
            break;
        case Refresh:
            QCOMPARE(listed.size(), 1);
            break;
        case Nothing:
            // Nothing to wait for; the pause lets a wrongly fired action show up in the checks
            // below.
            settle(200);
            break;
        }
        // Nothing but the expected effect.
        QCOMPARE(m_workspace->tabs().size(), effect == NewText ? 4 : effect == CloseTab ? 2 : 3);
        // Each spy and counter must stay at zero unless it belongs to this row's effect.
        QCOMPARE(listed.size(), effect == Refresh ? 1 : 0);
        QCOMPARE(dialogs.panelsShown(), effect == OpenPanel ? 1 : 0);
        QCOMPARE(decided.size(), effect == QuitApproval ? 1 : 0);
        // These effects ask nothing; the other rows answered their questions above.
        if (effect == Shell || effect == Nothing || effect == NewText || effect == Refresh) {
            QVERIFY(dialogs.alerts().isEmpty());
        }
        // A key that belongs to the window must not reach the child too: its screen shows no caret
        // at all.
        if (effect != Shell) {
            QVERIFY2(!screenText(terminal).contains(QLatin1Char('^')), qPrintable(screenText(terminal)));
        }
        // Every queued answer was used, so each expected dialog really appeared.
        QVERIFY(dialogs.allAnswersUsed());
    }

    // Qt fires neither of two enabled actions with one key: on every kind of tab, each key is one
    // enabled action's.
    void enabledKeysAreUnique()
    {
        m_workspace->newText();
        const QUuid textTab = m_workspace->selected();
        addTerminal();
        const QUuid terminalTab = m_workspace->selected();
        // The workbench, the text and the terminal in turn, since each kind of tab enables a
        // different set of actions.
        for (const QUuid& tab : {m_workspace->tabs().constFirst()->id(), textTab, terminalTab}) {
            m_workspace->setSelected(tab);
            // A short pause so the new selection's state is applied before enabled states are
            // read.
            settle(50);
            QMap<QString, QString> owners;
            // Every action owned anywhere under the window.
            for (const QAction* action : m_window->findChildren<QAction*>()) {
                if (!action->isEnabled()) {
                    continue;
                }
                for (const QKeySequence& shortcut : action->shortcuts()) {
                    const QString key = shortcut.toString(QKeySequence::PortableText);
                    // A repeated key fails, naming the key and both actions that claim it.
                    QVERIFY2(!owners.contains(key),
                             qPrintable(key + QStringLiteral(": ") + owners.value(key) +
                                        QStringLiteral(", ") + action->text()));
                    owners.insert(key, action->text());
                }
            }
            // Quit keeps its second key enabled on every kind of tab.
            QVERIFY(owners.contains(QStringLiteral("Ctrl+Shift+Q")));
        }
    }

    // A page shown again is built afresh and gives its editor the focus.
    void detailPageFollowsTheActiveTab()
    {
        DetailPage* detail = view().detailPage();
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        // A new text is selected at once, and its page replaces the workbench.
        m_workspace->newText();
        const QUuid textTab = m_workspace->selected();
        auto* first = qobject_cast<TextPage*>(detail->currentPage());
        QVERIFY(first);
        // Guarded, so the page's deletion can be observed.
        QPointer<TextPage> firstPage = first;
        QVERIFY(waitUntil([&] { return first->isAncestorOf(QApplication::focusWidget()); }));

        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        // Leaving the tab destroyed its page rather than hiding it.
        QVERIFY(!firstPage);
        m_workspace->setSelected(textTab);
        auto* second = qobject_cast<TextPage*>(detail->currentPage());
        QVERIFY(second);
        // The rebuilt page comes up without an error.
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
        // Three line endings, CRLF, CR and LF, which must survive undo, redo and save unchanged.
        const QByteArray bytes = "alpha\r\nbeta\rgamma\n";
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        // Opening the file makes its tab active; the wait below covers the page and its focus.
        m_workspace->openText(QUrl::fromLocalFile(file));
        const WorkspaceTabPtr textTab = m_workspace->active();
        QVERIFY(textTab && textTab->document());
        TextDocument* document = textTab->document().get();
        DetailPage* detail = view().detailPage();
        // Returns the text view only while it holds the focus, so one wait covers both the rebuilt
        // page and its focus.
        const auto focusedView = [&] {
            auto* page = qobject_cast<TextPage*>(detail->currentPage());
            CodeTextView* textView = page ? page->editor()->textView() : nullptr;
            return textView && QApplication::focusWidget() == textView ? textView : nullptr;
        };
        QVERIFY(waitUntil([&] { return focusedView(); }));
        // Kept to show that the switch below destroys this page.
        QPointer<TextPage> firstPage = qobject_cast<TextPage*>(detail->currentPage());

        // Typed at the start of the text, before "alpha".
        QTest::keyClicks(focusedView(), QStringLiteral("abc"));
        press(QStringLiteral("Tab"));
        const QString edited = QStringLiteral("abc alpha\r\nbeta\rgamma\n"); // Tab at column 3: one space
        QCOMPARE(document->text(), edited);

        TabBar* bar = view().tabBar();
        // Clicks on chips, the way a user switches tabs.
        QTest::mouseClick(bar->chip(m_workspace->tabs().constFirst()->id())->titleButton(), Qt::LeftButton);
        QCOMPARE(detail->currentPage(), static_cast<QWidget*>(view().fileWorkbench()));
        QTest::mouseClick(bar->chip(textTab->id())->titleButton(), Qt::LeftButton);
        // The first page is gone, so the undo history used below cannot have lived in its widgets.
        QVERIFY(!firstPage);
        QVERIFY(waitUntil([&] { return focusedView(); }));

        // The first undo takes back only the Tab's space.
        press(QStringLiteral("Ctrl+Z"));
        QCOMPARE(document->text(), QStringLiteral("abcalpha\r\nbeta\rgamma\n"));
        // The second takes back all of "abc" at once, leaving the original bytes and an unmodified
        // document.
        press(QStringLiteral("Ctrl+Z"));
        QCOMPARE(document->text().toUtf8(), bytes);
        QVERIFY(!document->modified());
        press(QStringLiteral("Ctrl+Z")); // nothing left to undo
        QCOMPARE(document->text().toUtf8(), bytes);

        // Every key the desktop gives redo puts a step back.
        const QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
        // The desktop gives redo at least one key.
        QVERIFY(!redoKeys.isEmpty());
        for (const QKeySequence& redo : redoKeys) {
            press(redo.toString(QKeySequence::PortableText));
            QCOMPARE(document->text(), QStringLiteral("abcalpha\r\nbeta\rgamma\n"));
            press(redo.toString(QKeySequence::PortableText));
            QCOMPARE(document->text(), edited);
            // Back to the original before the next redo key is tried.
            press(QStringLiteral("Ctrl+Z"));
            press(QStringLiteral("Ctrl+Z"));
            QCOMPARE(document->text().toUtf8(), bytes);
        }
        // Two redos restore the edited text before it is saved.
        press(redoKeys.constFirst().toString(QKeySequence::PortableText));
        press(redoKeys.constFirst().toString(QKeySequence::PortableText));
        // The save writes the edited text; the file must hold exactly its bytes, the CR and CRLF
        // endings included.
        QVERIFY(TestTasks::wait(document->save()));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), edited.toUtf8());
    }

    // A save started from the text page's button whose failure arrives once the page is gone, or whose
    // alert waits behind the quick-connect sheet while "连接" (at once, or after the host-key approval)
    // adds the terminal's tab and so takes the page away, is told once the window is free: one alert,
    // the window's, with the failure.
    void saveFailureOutlivesItsPage_data()
    {
        // What the user does while the save is running.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the user left the tab") << QStringLiteral("leave");
        QTest::newRow("behind quick connect, connected") << QStringLiteral("connect");
        QTest::newRow("behind quick connect, host key approved") << QStringLiteral("approve");
    }

    void saveFailureOutlivesItsPage()
    {
        QFETCH(QString, meanwhile);
        // A folder on the test server's account holding this test's files.
        const StoreFixture::RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("window"));
        remote.write(QStringLiteral("page.txt"), "original");
        // Saved with its host key approved, so the save's ssh connection does not stop at a
        // host-key question.
        const Server server = trustedServer();
        // The document starts from "original", matching the server file.
        const auto document = std::make_shared<TextDocument>(
            RemoteDocumentSource(SSHService(server), remote.file(QStringLiteral("page.txt"))), "original");
        m_workspace->add(std::make_shared<WorkspaceTab>(document));
        // The new tab's text page, guarded so its destruction can be observed.
        QPointer<TextPage> page = qobject_cast<TextPage*>(view().detailPage()->currentPage());
        QVERIFY(page);
        // Another program changes the server file, so the save of "mine" must fail.
        remote.write(QStringLiteral("page.txt"), "changed by someone else");
        document->setText(QStringLiteral("mine"));
        const QString failure = kChangedRemotely;

        // Created before the save, so every box shown from here on is counted.
        AlertRecorder alerts;
        // With this in scope the save's ssh goes through kSlowSsh, holding the save open for a
        // second.
        const StoreFixture::ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // The save has started before the user does anything else.
        QVERIFY(waitUntil([&] { return document->saving(); }));
        if (meanwhile == QStringLiteral("leave")) {
            const QUuid workbench = m_workspace->tabs().constFirst()->id();
            QTest::mouseClick(view().tabBar()->chip(workbench)->titleButton(), Qt::LeftButton);
            // Leaving the tab destroyed the page while its save was still running.
            QVERIFY(!page);
            QVERIFY(waitUntil([&] { return !document->saving(); }));
        } else {
            // The sheet opens while the save still runs.
            m_workspace->setQuickSSH(true);
            QVERIFY(
                waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
            SSHQuickConnect* quick = sheets().quickConnect();
            // The save ends with the sheet open.
            QVERIFY(waitUntil([&] { return !document->saving(); }));
            settle(200);
            // The page still exists and holds the failure.
            QVERIFY(page && page->error());
            QVERIFY(!page->errorAlert()); // held back while the sheet is open
            if (meanwhile == QStringLiteral("approve")) {
                QVERIFY(QFile::remove(SSHService(server).knownHosts())); // the terminal asks first
            }
            // Row 0 is the saved test server; connecting to it opens a terminal tab.
            quick->list()->setCurrentRow(0);
            QCOMPARE(quick->chosen(), server);
            // Connecting adds the terminal's tab, which takes away the text page and the alert it
            // held back.
            QTest::mouseClick(quick->connectButton(), Qt::LeftButton);
            if (meanwhile == QStringLiteral("approve")) {
                // With the known-hosts file removed, the terminal's host-key prompt comes up and
                // must be approved before the tab is added.
                QVERIFY(waitUntil([&] { return quick->trustPresenter()->prompt() != nullptr; }));
                QTest::mouseClick(quick->trustPresenter()->prompt()->approveButton(), Qt::LeftButton);
            }
            QVERIFY(waitUntil([&] { return !page; }));
            // The new terminal tab is the active one.
            QCOMPARE(m_workspace->active()->kind(), WorkspaceTab::Kind::terminal);
        }

        // The failure now shows in the window's own alert.
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        // Time for a second box to appear, had the failure been shown twice.
        settle(300);
        QCOMPARE(sheets().errorAlert()->text(), QStringLiteral("操作未完成"));
        QCOMPARE(sheets().errorAlert()->informativeText(), failure);
        // Exactly one message box in the whole test, the window's, with the failure.
        QCOMPARE(alerts.shown, (QList<QPair<QString, QString>>{{QStringLiteral("操作未完成"), failure}}));
        QTest::mouseClick(sheets().errorAlert()->buttons().constFirst(), Qt::LeftButton);
        settle(300);
        // Dismissing the alert leaves no workspace error behind.
        QVERIFY(!m_workspace->error());
        QCOMPARE(alerts.shown.size(), 1);
        // The failed save left the edits unsaved.
        QVERIFY(document->modified());
    }

    // A save failure whose page is gone and a store failure (a refresh of a local folder that was
    // deleted) are both told, one after the other in the order they came: the alert on screen keeps its
    // message, and its "好" clears only what it showed.
    void storeFailureAndSaveFailureAreBothShown_data()
    {
        // Which failure reaches the window first.
        QTest::addColumn<bool>("saveFailsFirst");
        QTest::newRow("the refresh fails first") << false;
        QTest::newRow("the save fails first") << true;
    }

    void storeFailureAndSaveFailureAreBothShown()
    {
        QFETCH(bool, saveFailsFirst);
        const StoreFixture::RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("window"));
        const Server server = trustedServer();
        QTemporaryDir local;
        // A readable local folder listed once without error, so a later refresh has a folder to
        // fail on.
        m_store->refreshLocal(local.path());
        QVERIFY(!m_store->error());
        const auto document =
            openEditedRemoteText(remote, server, QStringLiteral("page.txt"), "changed by someone else");
        const QString saveFailure = kChangedRemotely;

        AlertRecorder alerts;
        const StoreFixture::ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        // A remote save from the page's button; with the slow ssh it is still running when the tab
        // is left below.
        QTest::mouseClick(currentTextPage()->saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return document->saving(); }));
        leaveForTheWorkbench();
        // Waiting for the save's alert puts it on screen before the refresh fails; otherwise the
        // refresh fails first, while the save still runs.
        if (saveFailsFirst) {
            QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        }
        // The refresh fails; with the save's alert on screen it stands for any store failure that
        // arrives meanwhile.
        QVERIFY(local.remove());
        // Refreshes the listed folder, now removed, which sets the store's error before trigger
        // returns.
        view().refreshAction()->trigger();
        QVERIFY(m_store->error());
        // The store's own wording becomes the expected message.
        const QString refreshFailure = *m_store->error();
        QVERIFY(waitUntil([&] { return !document->saving(); }));

        // The failures are expected in the order they came.
        const QList<QString> expected = saveFailsFirst ? QList<QString>{saveFailure, refreshFailure}
                                                       : QList<QString>{refreshFailure, saveFailure};
        // Each is checked and dismissed in turn; the next is checked only after the previous one's
        // "好".
        for (const QString& message : expected) {
            QVERIFY(dismissWindowAlert(message));
        }
        settle(300);
        // No third alert follows.
        QVERIFY(!sheets().errorAlert());
        const QString title = QStringLiteral("操作未完成");
        // Two boxes in all, in order, both the window's.
        QCOMPARE(alerts.shown,
                 (QList<QPair<QString, QString>>{{title, expected.at(0)}, {title, expected.at(1)}}));
        // The dismissals cleared the store's error as well.
        QVERIFY(!m_store->error());
        QVERIFY(document->modified());
    }

    // Two texts saved and both tabs left, both saves failing at about the same time, for different
    // reasons: two alerts, one after the other, in the order the failures came.
    void twoSaveFailuresAreBothShown()
    {
        const StoreFixture::RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("window"));
        const Server server = trustedServer();
        const QString changed = kChangedRemotely;
        // The failure of a save whose server file no longer holds UTF-8 text.
        const QString notText = QStringLiteral("该文件不是 UTF-8 文本，请下载后使用其他应用打开。");

        AlertRecorder alerts;
        const StoreFixture::ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        QStringList failedInTurn; // the failures in the order their saves ended
        // Records a document's failure message when its saving flag turns off, so failedInTurn
        // lists the failures in the order the saves ended.
        const auto follow = [&](const std::shared_ptr<TextDocument>& document, const QString& failure) {
            TextDocument* watched = document.get();
            // The document is the context object, so the connection goes when the document does;
            // failedInTurn is captured by reference and outlives both saves.
            connect(watched, &TextDocument::savingChanged, watched, [&failedInTurn, watched, failure] {
                if (!watched->saving()) {
                    failedInTurn.append(failure);
                }
            });
        };
        // The first text's server file is changed by another program.
        const auto first =
            openEditedRemoteText(remote, server, QStringLiteral("first.txt"), "changed by someone else");
        follow(first, changed);
        QTest::mouseClick(currentTextPage()->saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return first->saving(); }));
        // The second's server file becomes three bytes with a NUL in the middle; the explicit
        // length keeps the NUL and the "b" after it, which a plain C string would cut off.
        const auto second =
            openEditedRemoteText(remote, server, QStringLiteral("second.txt"), QByteArray("a\0b", 3));
        follow(second, notText);
        // currentTextPage is now the second text's page, since its tab was just added.
        QTest::mouseClick(currentTextPage()->saveButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return second->saving(); }));
        // Both pages go while both saves run.
        leaveForTheWorkbench();
        QVERIFY(waitUntil([&] { return !first->saving() && !second->saving(); }));
        // Each save ended once.
        QCOMPARE(failedInTurn.size(), 2);

        // The alerts must follow that same order.
        for (const QString& message : std::as_const(failedInTurn)) {
            QVERIFY(dismissWindowAlert(message));
        }
        settle(300);
        // No third alert follows.
        QVERIFY(!sheets().errorAlert());
        const QString title = QStringLiteral("操作未完成");
        QCOMPARE(alerts.shown,
                 (QList<QPair<QString, QString>>{{title, failedInTurn.at(0)}, {title, failedInTurn.at(1)}}));
        // Neither failed save cleared its edits.
        QVERIFY(first->modified());
        QVERIFY(second->modified());
    }

    // A save failure while the quick-connect sheet is open is no failed connection: the sheet's alert
    // shows only the connection's failure, and the save's waits for the window's alert until the sheet
    // closes. Its page is gone, or the save came from the menu's "保存" (whose failures the page never
    // shows).
    void saveFailureWaitsForTheQuickConnectSheet_data()
    {
        // Whether the save comes from Ctrl+S or from the page's button.
        QTest::addColumn<bool>("fromTheMenu");
        QTest::newRow("the page's button, tab left") << false;
        QTest::newRow("the menu's save") << true;
    }

    void saveFailureWaitsForTheQuickConnectSheet()
    {
        QFETCH(bool, fromTheMenu);
        const StoreFixture::RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("window"));
        const Server server = trustedServer();
        Server broken = server; // a record that was never validated: its connection fails at once
        broken.id = QUuid::createUuid();
        broken.name = QStringLiteral("Broken");
        // The empty host is what makes the connection fail at once.
        broken.host.clear();
        // Keeps the saved test server as row 0 and puts the broken record at row 1.
        m_store->setServers({m_store->servers().constFirst(), broken});
        const auto document =
            openEditedRemoteText(remote, server, QStringLiteral("page.txt"), "changed by someone else");
        // The text page of the tab just opened.
        QPointer<TextPage> page = currentTextPage();
        QVERIFY(page);
        const QString saveFailure = kChangedRemotely;
        // The quick-connect sheet's message for a record with no valid host.
        const QString connectFailure =
            QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");

        AlertRecorder alerts;
        const StoreFixture::ProgramOverride slow(QStringLiteral("/usr/bin/ssh"), kSlowSsh);
        if (fromTheMenu) {
            // Ctrl+S saves the active text, whose page stays on screen.
            press(QStringLiteral("Ctrl+S"));
        } else {
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        }
        QVERIFY(waitUntil([&] { return document->saving(); }));
        // With the button, the tab is left so the page goes before the save ends.
        if (!fromTheMenu) {
            leaveForTheWorkbench();
            QVERIFY(!page);
        }
        // Quick connect opens while the save still runs.
        press(QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        // Guarded: closing the sheet may delete it.
        QPointer<SSHQuickConnect> quick = sheets().quickConnect();
        QVERIFY(waitUntil([&] { return !document->saving(); }));
        // Time for a misdirected alert, had there been one, to show.
        settle(300);
        QVERIFY(!quick->errorAlert());
        QVERIFY(!sheets().errorAlert());
        // No message box of any kind yet.
        QVERIFY(alerts.shown.isEmpty());
        // The page survives only in the menu case.
        QCOMPARE(bool(page), fromTheMenu);
        if (page) {
            // Even the page that survives shows no error for a save from the menu.
            QVERIFY(!page->error());
        }

        // A failed connection still shows in the sheet's own alert, and only there.
        quick->list()->setCurrentRow(1);
        QCOMPARE(quick->chosen(), broken);
        // Connects to the broken record; the sheet reports the failure at once.
        QTest::mouseClick(quick->connectButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return quick->errorAlert() && quick->errorAlert()->isVisible(); }));
        settle(200);
        // The sheet's alert carries its own title, not the window's.
        QCOMPARE(quick->errorAlert()->text(), QStringLiteral("终端连接未完成"));
        QCOMPARE(quick->errorAlert()->informativeText(), connectFailure);
        // Dismissing it removes the sheet's alert.
        QTest::mouseClick(quick->errorAlert()->buttons().constFirst(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !quick->errorAlert(); }));
        settle(300);
        // The save's failure still waits, and the sheet stays open.
        QVERIFY(!sheets().errorAlert());
        QVERIFY(quick->isVisible());

        // The sheet closes; the save's failure follows in the window's alert.
        QTest::mouseClick(quick->cancelButton(), Qt::LeftButton);
        // Cancel closes the sheet and clears the workspace's quickSSH flag.
        QVERIFY(waitUntil([&] { return !quick || !quick->isVisible(); }));
        QVERIFY(!m_workspace->quickSSH());
        // Only now does the window's alert show the save's failure.
        QVERIFY(dismissWindowAlert(saveFailure));
        settle(300);
        QVERIFY(!sheets().errorAlert());
        // Two boxes in all: the connection's in the sheet, then the save's in the window.
        QCOMPARE(alerts.shown,
                 (QList<QPair<QString, QString>>{{QStringLiteral("终端连接未完成"), connectFailure},
                                                 {QStringLiteral("操作未完成"), saveFailure}}));
        QVERIFY(!m_workspace->error());
        QVERIFY(document->modified());
    }

    // "保存" clicked and the tab left in the same turn of the event loop: the save is done, and a
    // failure is told in the window's alert.
    void saveClickedAsItsTabIsLeft_data()
    {
        // Whether another program rewrites the file before the save.
        QTest::addColumn<bool>("changedOnDisk");
        QTest::newRow("written") << false;
        QTest::newRow("changed by another program") << true;
    }

    void saveClickedAsItsTabIsLeft()
    {
        QFETCH(bool, changedOnDisk);
        // A local file, so the save needs no ssh and finishes within the waits below.
        const QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/note.txt");
        StoreFixture::writeFile(path, "old");
        // Opening the file makes its tab active.
        m_workspace->openText(QUrl::fromLocalFile(path));
        const std::shared_ptr<TextDocument> document = m_workspace->active()->document();
        QVERIFY(document);
        document->setText(QStringLiteral("new"));
        // Rewritten after opening, so the save finds the file changed on disk.
        if (changedOnDisk) {
            StoreFixture::writeFile(path, "changed by someone else");
        }

        AlertRecorder alerts;
        QPointer<TextPage> page = currentTextPage();
        QVERIFY(page);
        // No wait between the click and the leave: both happen in one turn of the event loop.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        leaveForTheWorkbench();
        // The page is gone at once, while its save may still be pending.
        QVERIFY(!page);

        if (changedOnDisk) {
            const QString failure =
                QStringLiteral("文件已被其他程序修改或移除。请使用“另存为”保留你的编辑。");
            // The local file's failure reaches the window's alert.
            QVERIFY(dismissWindowAlert(failure));
            settle(300);
            QCOMPARE(alerts.shown, (QList<QPair<QString, QString>>{{QStringLiteral("操作未完成"), failure}}));
            // The failed save wrote nothing: the other program's content stays.
            QCOMPARE(StoreFixture::readFile(path), QByteArray("changed by someone else"));
            QVERIFY(document->modified());
        } else {
            // A successful save leaves the document unmodified and the file holding "new".
            QVERIFY(waitUntil([&] { return !document->modified(); }));
            QCOMPARE(StoreFixture::readFile(path), QByteArray("new"));
            settle(300);
            // No box appears for a save that succeeds.
            QVERIFY(alerts.shown.isEmpty());
        }
    }

    // The store's error comes first; one dismissal clears both. The workspace's error waits while the
    // quick-connect sheet is open.
    void operationErrorAlert()
    {
        // Both errors at once; the store's is expected on screen first.
        m_store->setError(QStringLiteral("store <b>failed</b>"));
        m_workspace->setError(QStringLiteral("workspace failed"));
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        QMessageBox* alert = sheets().errorAlert();
        QCOMPARE(alert->text(), QStringLiteral("操作未完成"));
        // The message is shown as given, markup and all.
        QCOMPARE(alert->informativeText(), QStringLiteral("store <b>failed</b>"));
        QVERIFY(alert->width() >= PlainMessageBox::kMinimumWidth); // as wide as the desktop's alerts
        // Every label of the box renders plain text, so the <b> tags show literally.
        for (QLabel* label : alert->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // A single button, "好".
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().constFirst()->text(), QStringLiteral("好"));
        // One click clears both errors, not only the store's that was shown.
        alert->buttons().constFirst()->click();
        QVERIFY(!m_store->error());
        QVERIFY(!m_workspace->error());
        settle(100);
        // No second alert follows for the workspace's error.
        QVERIFY(!sheets().errorAlert());

        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        // Nothing is pending while the sheet is up, so no alert is wanted.
        QVERIFY(!sheets().errorAlertWanted());
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
        // Held back while the sheet was open, shown once it is closed.
        m_workspace->setQuickSSH(true);
        // Set while the sheet is open.
        m_workspace->setError(QStringLiteral("held"));
        settle(100);
        // Held back: no alert while the sheet is up.
        QVERIFY(!sheets().errorAlert());
        m_workspace->setQuickSSH(false);
        // Closing the sheet leaves the error pending, and it then shows.
        QVERIFY(m_workspace->error());
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        QCOMPARE(sheets().errorAlert()->informativeText(), QStringLiteral("held"));
        // Escape dismisses like "好" and clears the workspace error.
        QTest::keyClick(sheets().errorAlert(), Qt::Key_Escape);
        QVERIFY(!m_workspace->error());
    }

    // A message that arrives while the alert is up replaces its text, still as plain text.
    void errorAlertFollowsANewMessage()
    {
        // An alert is raised first, so the next message arrives while it is on screen.
        m_store->setError(QString());
        QVERIFY(waitUntil([&] { return sheets().errorAlert() && sheets().errorAlert()->isVisible(); }));
        // The new message carries markup, to check that the replaced text is plain too.
        m_store->setError(QStringLiteral("<b>later</b>"));
        // The same alert, polled until its text changes.
        QVERIFY(waitUntil(
            [&] { return sheets().errorAlert()->informativeText() == QStringLiteral("<b>later</b>"); }));
        for (QLabel* label : sheets().errorAlert()->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // Return dismisses it and clears the store's error.
        QTest::keyClick(sheets().errorAlert(), Qt::Key_Return);
        QVERIFY(!m_store->error());
    }

    void workbenchTrustSheetIgnoresReturnAndEscape()
    {
        // Host ::1 on port 2222, which the sentence below shows as "::1:2222".
        Server server;
        server.host = QStringLiteral("::1");
        server.port = 2222;
        // The fingerprint carries markup, so plain-text rendering can be checked.
        HostTrust trust(server, "keys", QStringLiteral("256 SHA256:abc <b>x</b> (ED25519)\n"));
        // A pending host key in the store brings up the workbench trust sheet.
        m_store->setPendingTrust(trust);
        QVERIFY(
            waitUntil([&] { return sheets().workbenchTrust() && sheets().workbenchTrust()->isVisible(); }));
        WorkbenchTrustSheet* sheet = sheets().workbenchTrust();
        QCOMPARE(sheet->sentenceLabel()->text(),
                 QStringLiteral("首次连接 ::1:2222。请与服务器管理员提供的指纹核对，确认后保存。"));
        // Compared with trust.fingerprint, not the literal above, so whatever HostTrust makes of
        // that text is what must show.
        QCOMPARE(sheet->fingerprintLabel()->text(), trust.fingerprint);
        QCOMPARE(sheet->fingerprintLabel()->textFormat(), Qt::PlainText);
        // No button is default or auto-default, so Return has nothing to press.
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        // Even with the approve button focused, neither Return nor Escape, sent to the sheet or to
        // the button, answers it.
        sheet->approveButton()->setFocus();
        QTest::keyClick(sheet, Qt::Key_Return);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTest::keyClick(sheet->approveButton(), Qt::Key_Return);
        QTest::keyClick(sheet->approveButton(), Qt::Key_Escape);
        // close() is refused as well.
        sheet->close();
        settle(100);
        // Still on screen, and the host key still pending.
        QVERIFY(sheet->isVisible());
        QVERIFY(m_store->pendingTrust());

        // A new scan replaces the sheet; "取消" refuses the keys and the sheet closes.
        HostTrust next(server, "keys", QStringLiteral("other\n"));
        // A new pending host key replaces the sheet's; the wait compares ids, so the new one is
        // known to be the one shown.
        m_store->setPendingTrust(next);
        QVERIFY(waitUntil(
            [&] { return sheets().workbenchTrust() && sheets().workbenchTrust()->trust().id == next.id; }));
        // Cancel refuses the keys: the store's status changes at once and the sheet goes.
        sheets().workbenchTrust()->cancelButton()->click();
        QCOMPARE(m_store->status(), QStringLiteral("已取消连接"));
        QVERIFY(waitUntil([&] { return !sheets().workbenchTrust(); }));
    }

    // Return and Escape answer "取消"; only a click on "删除" removes the server.
    void deleteServerAlert()
    {
        // A server with only a host, saved so there is one to delete.
        Server server;
        server.host = QStringLiteral("127.0.0.1");
        m_store->save(server, QString(), false);
        // Both keys are tried in turn, each on a fresh alert.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            // Asking to delete a server brings up the alert.
            view().setDeleteServer(server);
            QVERIFY(waitUntil([&] { return sheets().deleteAlert() && sheets().deleteAlert()->isVisible(); }));
            QCOMPARE(sheets().deleteAlert()->text(), QStringLiteral("删除服务器收藏？"));
            QCOMPARE(sheets().deleteAlert()->informativeText(),
                     QStringLiteral("同时移除已保存的密码和指纹。"));
            // Either key closes the alert and clears the pending deletion, keeping the server.
            QTest::keyClick(sheets().deleteAlert(), Qt::Key(key));
            QVERIFY(!view().deleteServer());
            QCOMPARE(m_store->servers().size(), 1);
            // Lets the closed alert go before the next one opens.
            settle(50);
        }
        view().setDeleteServer(server);
        QVERIFY(waitUntil([&] { return sheets().deleteAlert() && sheets().deleteAlert()->isVisible(); }));
        // Only the button whose text is "删除" is clicked.
        for (QAbstractButton* button : sheets().deleteAlert()->buttons()) {
            if (button->text() == QStringLiteral("删除")) {
                button->click();
            }
        }
        // The click cleared the pending deletion and removed the only server.
        QVERIFY(!view().deleteServer());
        QVERIFY(m_store->servers().isEmpty());
    }

    // The sidebar's add button opens the editor for a new record; closing it clears editing.
    void serverEditorSheet()
    {
        // The sidebar's add sets editing at once; the sheet follows it.
        view().sidebar()->addButton()->click();
        QVERIFY(view().editing());
        QVERIFY(waitUntil([&] { return sheets().serverEditor() && sheets().serverEditor()->isVisible(); }));
        // Escape closes the editor without saving anything.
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
        // "填写新连接…" opens the editor as a child of the quick-connect sheet, which is how findChild
        // finds it below.
        quick->newButton()->click();
        ServerEditor* editor = nullptr;
        QVERIFY(waitUntil([&] {
            editor = quick->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        // Only host and user are filled in, enough for the save to add a record.
        editor->hostField()->setText(QStringLiteral("127.0.0.1"));
        editor->userField()->setText(QStringLiteral("someone"));
        QPointer<ServerEditor> shown = editor;
        // Saving adds the record at once: the count is read right after the click.
        editor->saveButton()->click();
        QCOMPARE(m_store->servers().size(), 1);
        QVERIFY(waitUntil([&] { return !shown || !shown->isVisible(); }));
        // The editor closes but the sheet it came from stays.
        QVERIFY(quick->isVisible());
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return !sheets().quickConnect(); }));
    }

    // A presenter that goes away with the server editor still open is not told about the editor's end:
    // it is being destroyed. The quick-connect sheet closed under its editor takes the editor with it.
    void presenterGoneWithItsEditorOpen()
    {
        // A widget that sets *gone in its destructor body, which runs before QWidget's destructor
        // deletes its children, the editor among them.
        struct Presenter : QWidget
        {
            bool* gone = nullptr;
            ~Presenter() override { *gone = true; }
        };
        bool gone = false;
        // Set by the callback to whether the presenter's destruction had already begun when the
        // callback ran.
        bool toldAfterGone = false;
        auto* presenter = new Presenter;
        presenter->gone = &gone;
        presenter->show();
        // The editor's end callback records gone at the moment it runs.
        sheets().openServerEditor(presenter, Server(), [&] { toldAfterGone = gone; });
        QVERIFY(waitUntil([&] {
            auto* editor = presenter->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        // Deleting the presenter deletes the editor after gone is set, so a callback run then
        // would set toldAfterGone.
        delete presenter;
        // The callback did not run during the presenter's destruction.
        QVERIFY(!toldAfterGone);

        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return sheets().quickConnect() && sheets().quickConnect()->isVisible(); }));
        SSHQuickConnect* quick = sheets().quickConnect();
        // An editor opened from the quick-connect sheet.
        quick->newButton()->click();
        QPointer<ServerEditor> editor;
        QVERIFY(waitUntil([&] {
            editor = quick->findChild<ServerEditor*>();
            return editor && editor->isVisible();
        }));
        // The sheet is closed under its open editor.
        m_workspace->setQuickSSH(false);
        // The sheet and its editor both go.
        QVERIFY(waitUntil([&] { return !sheets().quickConnect() && !editor; }));
        // Nothing saved, and editing is not left set.
        QVERIFY(!view().editing());
        QVERIFY(m_store->servers().isEmpty());
    }

    // The terminal host-key sheet shows over the main window only while the quick-connect sheet is closed.
    void terminalTrustSheetOverTheWindow()
    {
        Server server;
        server.host = QStringLiteral("127.0.0.1");
        // A pending host key on the workspace brings up the terminal's host-key prompt over the
        // window.
        m_workspace->setPendingTrust(HostTrust(server, "keys", QStringLiteral("fingerprint\n")));
        QVERIFY(waitUntil([&] {
            return sheets().terminalTrust()->prompt() && sheets().terminalTrust()->prompt()->isVisible();
        }));
        // Opening quick connect takes the prompt away.
        m_workspace->setQuickSSH(true);
        QVERIFY(waitUntil([&] { return !sheets().terminalTrust()->prompt(); }));
        // Closing it brings the prompt back, the host key still pending.
        m_workspace->setQuickSSH(false);
        QVERIFY(waitUntil([&] { return sheets().terminalTrust()->prompt() != nullptr; }));
        // Cancel clears the workspace's pending host key.
        sheets().terminalTrust()->prompt()->cancelButton()->click();
        QVERIFY(!m_workspace->pendingTrust());
        QVERIFY(waitUntil([&] { return !sheets().terminalTrust()->prompt(); }));
    }

    // One sheet at a time: a sheet or alert whose state comes while another is on screen waits until
    // that one has closed, then opens.
    void oneSheetAtATime_data()
    {
        // first is brought up first, second while first is on screen.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("workbench trust waits for the editor") << "editor"
                                                              << "workbench trust";
        QTest::newRow("terminal trust waits for the editor") << "editor"
                                                             << "terminal trust";
        QTest::newRow("error alert waits for the editor") << "editor"
                                                          << "error alert";
        QTest::newRow("error alert waits for the workbench trust") << "workbench trust"
                                                                   << "error alert";
        QTest::newRow("workbench trust waits for the error alert") << "error alert"
                                                                   << "workbench trust";
        QTest::newRow("workbench trust waits for the delete alert") << "delete alert"
                                                                    << "workbench trust";
    }

    void oneSheetAtATime()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Server server;
        server.host = QStringLiteral("127.0.0.1");
        // A saved server, which the trust and delete rows need.
        m_store->save(server, QString(), false);

        // Sets the store, workspace or view state that opens each named sheet.
        const auto bring = [&](const QString& what) {
            if (what == QStringLiteral("editor")) {
                view().setEditing(Server());
            } else if (what == QStringLiteral("workbench trust")) {
                m_store->setPendingTrust(HostTrust(server, "keys", QStringLiteral("workbench\n")));
            } else if (what == QStringLiteral("terminal trust")) {
                m_workspace->setPendingTrust(HostTrust(server, "keys", QStringLiteral("terminal\n")));
            } else if (what == QStringLiteral("error alert")) {
                m_store->setError(QStringLiteral("无法连接到服务器。"));
            } else {
                view().setDeleteServer(server);
            }
        };
        // The named sheet if it exists and is visible, else null.
        const auto shown = [&](const QString& what) -> QDialog* {
            QDialog* dialog = nullptr;
            if (what == QStringLiteral("editor")) {
                dialog = sheets().serverEditor();
            } else if (what == QStringLiteral("workbench trust")) {
                dialog = sheets().workbenchTrust();
            } else if (what == QStringLiteral("terminal trust")) {
                dialog = sheets().terminalTrust()->prompt();
            } else if (what == QStringLiteral("error alert")) {
                dialog = sheets().errorAlert();
            } else {
                dialog = sheets().deleteAlert();
            }
            return dialog && dialog->isVisible() ? dialog : nullptr;
        };
        // Counts visible modal windows, to show that only one is up.
        const auto modalsOnScreen = [] {
            int count = 0;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                count += window->isVisible() && window->isModal() ? 1 : 0;
            }
            return count;
        };

        bring(first);
        QVERIFY(waitUntil([&] { return shown(first) != nullptr; }));
        // The second comes while the first is still on screen.
        bring(second);
        // Time for the second to appear, had it not been held back.
        settle(300);
        QVERIFY(!shown(second));
        QVERIFY(shown(first));
        // Exactly one modal on screen.
        QCOMPARE(modalsOnScreen(), 1);

        // The first one closes as its user closes it; the second one follows.
        QDialog* dialog = shown(first);
        // The workbench trust sheet ignores Escape, so it is cancelled by its button; every other
        // first sheet closes on Escape.
        if (first == QStringLiteral("workbench trust")) {
            sheets().workbenchTrust()->cancelButton()->click();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        // The held-back sheet opens only once the first has gone.
        QVERIFY(waitUntil([&] { return shown(second) != nullptr; }));
        QVERIFY(!shown(first));
        settle(100);
        // Still one modal at a time.
        QCOMPARE(modalsOnScreen(), 1);
    }

    // A vertical wheel scrolls the chip row sideways; no scroll bars.
    void tabRowScrollsSideways()
    {
        // 25 texts and the workbench make 26 chips.
        for (int i = 0; i < 25; ++i) {
            m_workspace->newText();
        }
        QScrollArea* scroller = view().tabBar()->scroller();
        QCOMPARE(scroller->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Waits until the row overflows its viewport.
        QVERIFY(waitUntil([&] { return scroller->horizontalScrollBar()->maximum() > 0; }));
        // Selecting the first chip brings the row back to its start.
        m_workspace->setSelected(m_workspace->tabs().constFirst()->id());
        QVERIFY(waitUntil([&] { return scroller->horizontalScrollBar()->value() == 0; }));
        const QPoint centre = scroller->viewport()->rect().center();
        // One notch of a vertical wheel: angle delta (0, -120), no pixel delta.
        QWheelEvent wheel(centre, scroller->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent straight to the viewport, so no cursor position is involved.
        QApplication::sendEvent(scroller->viewport(), &wheel);
        // The row moved sideways.
        QVERIFY(scroller->horizontalScrollBar()->value() > 0);
        QCOMPARE(view().tabBar()->chips().size(), 26);
        // The wheel changed no selection.
        QVERIFY(view().tabBar()->chips().constFirst()->isSelected());
    }

    // The selected chip is brought into view once the layout has placed it: a tab added to a row
    // that overflows shows its chip, without the row jumping back to its start; selecting an
    // earlier chip scrolls back to it.
    void selectedChipScrollsIntoView()
    {
        TabBar* bar = view().tabBar();
        QScrollArea* scroller = bar->scroller();
        QScrollBar* position = scroller->horizontalScrollBar();
        // A chip counts as in view only when its whole rectangle, mapped into the viewport, lies
        // inside it.
        const auto inView = [&](const QUuid& id) {
            const TabChip* chip = bar->chip(id);
            if (!chip || !chip->isVisible()) {
                return false;
            }
            const QRect placed(chip->mapTo(scroller->viewport(), QPoint(0, 0)), chip->size());
            return scroller->viewport()->rect().contains(placed);
        };
        // New texts until the row overflows; the count check stops the loop if it never does.
        while (position->maximum() == 0) {
            QVERIFY(m_workspace->tabs().size() < 60);
            m_workspace->newText();
            settle(20);
        }
        // Three more tabs, each added to a row that already overflows.
        for (int i = 0; i < 3; ++i) {
            const int before = position->value();
            // Every value the scroll bar takes while the tab is added.
            QSignalSpy moved(position, &QScrollBar::valueChanged);
            m_workspace->newText();
            const QUuid added = m_workspace->selected();
            // The new tab is selected and is the last one.
            QCOMPARE(added, m_workspace->tabs().constLast()->id());
            // Polled: the chip is brought into view once the layout has placed it.
            QVERIFY(waitUntil([&] { return inView(added); }, 5000));
            settle(100); // no later layout pass takes it away again
            QVERIFY(inView(added));
            // The last chip shows with the row scrolled fully to its end.
            QCOMPARE(position->value(), position->maximum());
            // It only ever moved forward: never back to the start on the way.
            QVERIFY(!moved.isEmpty());
            for (const QList<QVariant>& value : std::as_const(moved)) {
                QVERIFY2(value.constFirst().toInt() > before, qPrintable(value.constFirst().toString()));
            }
        }

        // The row scrolls instead of squeezing: every chip keeps its whole title.
        for (TabChip* chip : bar->chips()) {
            // Each chip is at least its preferred width.
            QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->shownTitle()));
        }

        const int atEnd = position->value();
        // tabs().at(1) is the first text after the workbench, scrolled out of view by now.
        const QUuid earlier = m_workspace->tabs().at(1)->id();
        QVERIFY(!inView(earlier));
        m_workspace->setSelected(earlier);
        QVERIFY(waitUntil([&] { return inView(earlier); }, 5000));
        // The row scrolled back toward its start.
        QVERIFY(position->value() < atEnd);
        // And forward again to the last chip.
        const QUuid last = m_workspace->tabs().constLast()->id();
        m_workspace->setSelected(last);
        QVERIFY(waitUntil([&] { return inView(last); }, 5000));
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
        // The terminal tab, selected, which a refused close must leave selected.
        const QUuid selected = m_workspace->selected();

        // Refused: the text's question answered "取消". A second close and a quit meanwhile start nothing.
        dialogs.answerAlert(QStringLiteral("取消"));
        // A second close while the first is still checking starts nothing.
        m_window->close();
        m_window->close();
        // Nor does a quit request made meanwhile.
        m_window->closeGuard()->requestQuit();
        // The check begun by the first close is still running.
        QVERIFY(m_window->closeGuard()->checking());
        QVERIFY(waitUntil([&] { return !m_window->closeGuard()->checking(); }));
        settle(100);
        // One question asked in all: the text's, refused.
        QCOMPARE(dialogs.alerts().size(), 1);
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_workspace->tabs().size(), 3);
        QCOMPARE(m_workspace->selected(), selected);
        // A refused close leaves the terminal running.
        QVERIFY(terminalTab->terminal()->running());

        // A refused terminal dialog refuses the quit too.
        dialogs.answerAlert(QStringLiteral("不保存"));
        // The text's question is answered "不保存", the terminal's "取消".
        dialogs.answerAlert(QStringLiteral("取消"));
        m_window->quitAction()->trigger();
        QVERIFY(waitUntil([&] { return !m_window->closeGuard()->checking(); }));
        // Three questions so far: one from the refused close, two from this quit.
        QCOMPARE(dialogs.alerts().size(), 3);
        // The terminal question gives the number of running sessions, one here.
        QCOMPARE(dialogs.alerts().last().message, QStringLiteral("关闭 1 个终端会话？"));
        QVERIFY(terminalTab->terminal()->running());

        // Approved quit: the event loop ends, the terminal is stopped, the tabs stay.
        dialogs.answerAlert(QStringLiteral("不保存"));
        // This time the terminal question is approved.
        dialogs.answerAlert(QStringLiteral("关闭会话"));
        QEventLoop loop;
        // Queued into the local loop, so the approved quit has a running event loop to end.
        QTimer::singleShot(0, m_window->quitAction(), &QAction::trigger);
        QTimer watchdog;
        bool timedOut = false;
        // If the quit never ends the loop, the watchdog ends it after ten seconds, and the test
        // fails instead of hanging.
        watchdog.singleShot(10000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        // Returns when the quit ends the loop, or when the watchdog does.
        loop.exec();
        QVERIFY(!timedOut);
        // The approved quit stopped the terminal.
        QVERIFY(!terminalTab->terminal()->running());
        QCOMPARE(m_workspace->tabs().size(), 3);
        // Answered "不保存", yet the text is still modified and its tab stays.
        QVERIFY(document->modified());

        // Approved window close: asked again about the text; the window closes.
        dialogs.answerAlert(QStringLiteral("不保存"));
        // One answer is queued: the text is asked about again, while the terminal is already
        // stopped.
        m_window->close();
        QVERIFY(waitUntil([&] { return !m_window->isVisible(); }));
        // Closing the window keeps the tabs.
        QCOMPARE(m_workspace->tabs().size(), 3);
        // The single queued answer was used.
        QVERIFY(dialogs.allAnswersUsed());
    }
};

// Runs MainWindowTest under a QApplication, which the widgets require.
PELVAR_TEST_MAIN_WITH(QApplication, MainWindowTest)
#include "tst_main_window.moc"
