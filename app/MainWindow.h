#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class ContentView;
class QAction;
class QMenu;
class QToolBar;
class Store;
class WindowCloseGuard;
class Workspace;

// The one window, "Pelvar SSH": the content view, its toolbar (hidden-files toggle and refresh) and
// the menu commands, with the keys of the table below. Closing it and "退出" go through one approval
// gate (modified texts, running terminals); Ctrl+W closes the current tab, not the window. A plain
// Ctrl+letter key has the same letter with Ctrl+Shift as a second key, which also works while a
// terminal has the focus (it keeps the plain ones for its shell); "保存" has none.
//
//   文件   新建文本页 Ctrl+N, Ctrl+Shift+N · 打开文本文件… Ctrl+O, Ctrl+Shift+O
//          新建本机终端 Ctrl+Shift+T · 新建 SSH 终端… Ctrl+Shift+K
//          保存 Ctrl+S · 另存为… Ctrl+Shift+S (only for a text tab) · 退出 Ctrl+Q, Ctrl+Shift+Q
//   标签页 关闭当前标签页 Ctrl+W, Ctrl+Shift+W (not on the file workbench tab)
//   toolbar 刷新 Ctrl+R, Ctrl+Shift+R
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(Store& store, Workspace& workspace, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* contentView() const { return m_content; }
    QToolBar* toolbar() const { return m_toolbar; }
    WindowCloseGuard* closeGuard() const { return m_guard; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* tabMenu() const { return m_tabMenu; }

    QAction* newTextAction() const { return m_newText; }
    QAction* openTextAction() const { return m_openText; }
    QAction* newLocalTerminalAction() const { return m_newLocalTerminal; }
    QAction* newSSHTerminalAction() const { return m_newSSHTerminal; }
    QAction* saveAction() const { return m_save; }
    QAction* saveAsAction() const { return m_saveAs; }
    QAction* quitAction() const { return m_quit; }
    QAction* closeTabAction() const { return m_closeTab; }

    // Shows the window in front (a minimized one restored), with the dialogs open on it in front of it
    // (those that went with it when it closed shown again), and gives it the keyboard.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* command(QMenu* menu, const QString& text, const QStringList& keys);
    void buildMenus();
    void buildToolbar();
    void updateCommands();
    // The sheets and alerts open on the window go with it when it closes.
    void hideSheets();

    Workspace& m_workspace;
    ContentView* m_content;
    WindowCloseGuard* m_guard;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_tabMenu = nullptr;
    QAction* m_newText = nullptr;
    QAction* m_openText = nullptr;
    QAction* m_newLocalTerminal = nullptr;
    QAction* m_newSSHTerminal = nullptr;
    QAction* m_save = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_closeTab = nullptr;
    QList<QPointer<QWidget>> m_hiddenSheets;
};
