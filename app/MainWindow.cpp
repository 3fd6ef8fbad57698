#include "MainWindow.h"

#include "ContentView.h"
#include "WindowCloseGuard.h"
#include "Workspace.h"
#include "WorkspaceTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <utility>

MainWindow::MainWindow(Store& store, Workspace& workspace, QWidget* parent)
    : QMainWindow(parent), m_workspace(workspace), m_content(new ContentView(store, workspace, this)),
      m_guard(new WindowCloseGuard(workspace, this))
{
    setWindowTitle(QStringLiteral("Pelvar SSH"));
    setCentralWidget(m_content);
    resize(1200, 780);
    setContextMenuPolicy(Qt::NoContextMenu); // no menu that hides the toolbar
    buildToolbar();
    buildMenus();
    connect(&m_workspace, &Workspace::tabsChanged, this, &MainWindow::updateCommands);
    connect(&m_workspace, &Workspace::selectedChanged, this, &MainWindow::updateCommands);
    updateCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildToolbar()
{
    m_toolbar = new QToolBar(QStringLiteral("工具栏"), this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->toggleViewAction()->setVisible(false);
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addAction(m_content->hiddenFilesAction());
    m_toolbar->addAction(m_content->refreshAction());
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

// A menu command with the designed literal keys, the menu showing the first; the window carries it
// too, so its keys work wherever the focus is in the window. A focused terminal keeps plain
// Ctrl+letter keys for itself, so such a command gets the letter with Ctrl+Shift as a second key.
QAction* MainWindow::command(QMenu* menu, const QString& text, const QStringList& keys)
{
    QAction* action = menu->addAction(text);
    QList<QKeySequence> shortcuts;
    for (const QString& key : keys) {
        shortcuts.append(QKeySequence(key));
    }
    action->setShortcuts(shortcuts);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
}

void MainWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    m_newText = command(m_fileMenu, QStringLiteral("新建文本页"),
                        {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+Shift+N")});
    m_openText = command(m_fileMenu, QStringLiteral("打开文本文件…"),
                         {QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+Shift+O")});
    m_newLocalTerminal =
        command(m_fileMenu, QStringLiteral("新建本机终端"), {QStringLiteral("Ctrl+Shift+T")});
    m_newSSHTerminal =
        command(m_fileMenu, QStringLiteral("新建 SSH 终端…"), {QStringLiteral("Ctrl+Shift+K")});
    m_fileMenu->addSeparator();
    // No second key: Ctrl+Shift+S is "另存为…", and a terminal tab has nothing to save.
    m_save = command(m_fileMenu, QStringLiteral("保存"), {QStringLiteral("Ctrl+S")});
    m_saveAs = command(m_fileMenu, QStringLiteral("另存为…"), {QStringLiteral("Ctrl+Shift+S")});
    m_fileMenu->addSeparator();
    m_quit = command(m_fileMenu, QStringLiteral("退出"),
                     {QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+Shift+Q")});
    m_quit->setMenuRole(QAction::NoRole);
    // The quit keys belong to the whole application: a sheet that cannot be dismissed carries them too.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);

    m_tabMenu = menuBar()->addMenu(QStringLiteral("标签页"));
    m_closeTab = command(m_tabMenu, QStringLiteral("关闭当前标签页"),
                         {QStringLiteral("Ctrl+W"), QStringLiteral("Ctrl+Shift+W")});

    connect(m_newText, &QAction::triggered, this, [this] { m_workspace.newText(); });
    connect(m_openText, &QAction::triggered, this, [this] { m_workspace.pickText(); });
    connect(m_newLocalTerminal, &QAction::triggered, this, [this] { m_workspace.newLocalTerminal(); });
    connect(m_newSSHTerminal, &QAction::triggered, this, [this] { m_workspace.setQuickSSH(true); });
    connect(m_save, &QAction::triggered, this, [this] { m_workspace.save(false); });
    connect(m_saveAs, &QAction::triggered, this, [this] { m_workspace.save(true); });
    connect(m_quit, &QAction::triggered, m_guard, &WindowCloseGuard::requestQuit);
    connect(m_closeTab, &QAction::triggered, this, [this] {
        if (const WorkspaceTabPtr active = m_workspace.active()) {
            m_workspace.close(active);
        }
    });
}

// The enabled states follow the active tab.
void MainWindow::updateCommands()
{
    const WorkspaceTabPtr active = m_workspace.active();
    const bool text = active && active->document();
    m_save->setEnabled(text);
    m_saveAs->setEnabled(text);
    m_closeTab->setEnabled(!active || active->kind() != WorkspaceTab::Kind::files);
}

void MainWindow::present()
{
    if (windowState() & Qt::WindowMinimized) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    const QList<QPointer<QWidget>> sheets = std::exchange(m_hiddenSheets, {});
    for (QWidget* sheet : sheets) {
        if (sheet) {
            sheet->show();
        }
    }
    raise();
    activateWindow();
    // The dialogs open on it stay in front of it, the topmost one with the keyboard, even where no
    // window manager keeps them there.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible() && window->isModal()) {
            window->raise();
        }
    }
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog != this) {
        dialog->raise();
        dialog->activateWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_guard->allowClose(this)) {
        hideSheets();
        event->accept();
        return;
    }
    event->ignore();
}

// A window of its own stays on screen when its parent window closes; a sheet of a window that is gone
// would be left alone on the screen.
void MainWindow::hideSheets()
{
    QList<QPair<int, QWidget*>> sheets; // with their depth below this window
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window == this || !window->isVisible()) {
            continue;
        }
        int depth = 1;
        for (QWidget* below = window->parentWidget(); below; below = below->parentWidget(), ++depth) {
            if (below == this) {
                sheets.append({depth, window});
                break;
            }
        }
    }
    // Shown again parents first, as they were opened.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, sheet] : std::as_const(sheets)) {
        m_hiddenSheets.append(sheet);
        sheet->hide();
    }
}
