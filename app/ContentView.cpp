/*
 * Builds the window's content: a splitter holding the server sidebar and a column with the tab
 * bar, a divider and the detail page, plus the two toolbar actions and the window sheets. It also
 * keeps the view-local properties. Opening an entry goes through open: folders are listed again
 * through the store, local files open as text tabs, and remote files start a detached openRemote
 * coroutine guarded by the previewLoading flag. The file workbench page is created before
 * buildBody, because the detail column hands it to DetailPage.
 */
#include "ContentView.h"

#include "Detached.h"
#include "DetailPage.h"
#include "DirectoryChooser.h"
#include "EntryFilter.h"
#include "Error.h"
#include "FileWorkbenchPage.h"
#include "SSHService.h"
#include "ServerSidebar.h"
#include "Store.h"
#include "Style.h"
#include "TabBar.h"
#include "WindowSheets.h"
#include "Workspace.h"

#include <QAction>
#include <QFrame>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>
#include <memory>

namespace {

// The text the user sees for a failure.
QString describe(const std::exception& failure)
{
    // An Error carries its own user-facing description; any other exception falls back to what(),
    // read as UTF-8.
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

ContentView::ContentView(Store& store, Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_store(store), m_workspace(workspace)
{
    // The chooser holds this view only through a QPointer, so a chooser the store still keeps
    // after the view is gone opens its dialog with no parent.
    m_store.setFolderChooser(std::make_shared<DirectoryChooser>(this));
    // Made before buildBody because buildDetailColumn passes m_fileWorkbench to DetailPage, which
    // would otherwise receive nullptr.
    m_fileWorkbench = new FileWorkbenchPage(m_store, *this);
    buildBody();
}

void ContentView::buildBody()
{
    setMinimumSize(1000, 650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    // The sidebar reports edit and delete requests through these two callbacks, which only set the
    // editing and deleteServer properties.
    m_sidebar = new ServerSidebar(
        m_store, [this](const Server& server) { setEditing(server); },
        [this](const Server& server) { setDeleteServer(server); }, m_split);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(buildDetailColumn());
    // Only the detail column grows when the window widens; the sidebar starts at 230 of the
    // initial 1200-pixel split and cannot be collapsed.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({230, 970});
    layout->addWidget(m_split);

    buildToolbarActions();
    m_sheets = new WindowSheets(*this, m_store, m_workspace);
}

QWidget* ContentView::buildDetailColumn()
{
    auto* column = new QWidget(m_split);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_tabBar = new TabBar(m_workspace, column);
    stack->addWidget(m_tabBar);
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    stack->addWidget(divider);
    m_detail = new DetailPage(m_workspace, m_fileWorkbench, column);
    stack->addWidget(m_detail, 1);
    return column;
}

void ContentView::buildToolbarActions()
{
    m_hiddenFiles = new QAction(Style::symbol(QStringLiteral("eye")), QStringLiteral("隐藏文件"), this);
    m_hiddenFiles->setCheckable(true);
    m_hiddenFiles->setChecked(m_store.showHidden());
    m_hiddenFiles->setToolTip(QStringLiteral("显示隐藏文件"));
    // The equality checks on both sides stop the two-way binding from looping. A store change sets
    // the check state, and setChecked with an unchanged state emits nothing, while a toggle that
    // finds the store already equal writes nothing.
    connect(m_hiddenFiles, &QAction::toggled, this, [this](bool on) {
        if (on != m_store.showHidden()) {
            m_store.setShowHidden(on);
        }
    });
    connect(&m_store, &Store::showHiddenChanged, this,
            [this] { m_hiddenFiles->setChecked(m_store.showHidden()); });

    m_refresh = new QAction(Style::symbol(QStringLiteral("arrow.clockwise")), QStringLiteral("刷新"), this);
    // The second key also works while a terminal has the focus (it keeps Ctrl+R for its shell).
    m_refresh->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl+R")), QKeySequence(QStringLiteral("Ctrl+Shift+R"))});
    m_refresh->setToolTip(QStringLiteral("刷新"));
    // Both panes are listed again on every trigger; refreshRemote is called even when no server is
    // connected.
    connect(m_refresh, &QAction::triggered, this, [this] {
        m_store.refreshLocal();
        m_store.refreshRemote();
    });
}

ContentView::~ContentView() = default;

// ---- view-local state ----

void ContentView::setEditing(const std::optional<Server>& value)
{
    m_editing = value;
    Q_EMIT editingChanged();
}

void ContentView::setDeleteServer(const std::optional<Server>& value)
{
    m_deleteServer = value;
    Q_EMIT deleteServerChanged();
}

void ContentView::setLocalQuery(const QString& value)
{
    m_localQuery = value;
    Q_EMIT localQueryChanged();
}

void ContentView::setRemoteQuery(const QString& value)
{
    m_remoteQuery = value;
    Q_EMIT remoteQueryChanged();
}

void ContentView::setPreviewLoading(bool value)
{
    m_previewLoading = value;
    Q_EMIT previewLoadingChanged();
}

void ContentView::setQuery(bool local, const QString& value)
{
    if (local) {
        setLocalQuery(value);
    } else {
        setRemoteQuery(value);
    }
}

QList<FileEntry> ContentView::visible(const QList<FileEntry>& entries, const QString& query) const
{
    // A new EntryFilter is built on each call with the store's current showHidden, so the result
    // always follows the store.
    return EntryFilter(query, m_store.showHidden()).kept(entries);
}

// ---- opening entries ----

void ContentView::open(const FileEntry& entry, bool local)
{
    // A folder is never opened as text: on either side it becomes the pane's new listing through
    // the store.
    if (entry.directory) {
        if (local) {
            m_store.refreshLocal(entry.path);
        } else {
            m_store.refreshRemote(entry.path);
        }
        return;
    }
    if (local) {
        // Local files open straight from a file URL without touching previewLoading, so several
        // can be opened in a row.
        m_workspace.openText(QUrl::fromLocalFile(entry.path));
        return;
    }
    if (!m_store.connected() || m_previewLoading) {
        return; // one remote text at a time; a request meanwhile is dropped
    }
    // Set before the coroutine starts, so a second request arriving while it is suspended is
    // already dropped; openRemote clears the flag on every path while the view still exists.
    setPreviewLoading(true);
    // The connected server is copied into the coroutine here, so a later disconnect or switch does
    // not change which server the text is fetched from.
    Detached::start(openRemote(entry, *m_store.connected()));
}

// Never cancelled: it completes with the server it started with, whatever the workbench connection
// does meanwhile, and also when the view goes away; a view or store that is gone is not written to.
QCoro::Task<void> ContentView::openRemote(FileEntry entry, Server server)
{
    // Guarded pointers are taken before the first suspension; after any co_await the view, store
    // or workspace may have been destroyed, and each is checked before use.
    QPointer<ContentView> self(this);
    QPointer<Store> store(&m_store);
    QPointer<Workspace> workspace(&m_workspace);
    co_await Detached::nextTurn();
    std::optional<QString> failure;
    if (workspace) {
        try {
            // The task is created inside the try block, so a throw while starting it is caught and
            // turned into failure text just like a throw while awaiting it.
            QCoro::Task<void> opening = workspace->openRemoteText(entry.path, SSHService(server));
            co_await std::move(opening);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    }
    // A failure reaches the store only if the store still exists; a workspace that is gone skips
    // the fetch and reports nothing.
    if (failure && store) {
        store->setError(*failure);
    }
    if (self) {
        // Cleared after failures too, so the next remote open is accepted.
        setPreviewLoading(false);
    }
}
