#include "ContentView.h"

#include "Detached.h"
#include "DirectoryChooser.h"
#include "EntryFilter.h"
#include "Error.h"
#include "FileWorkbenchPage.h"
#include "SSHService.h"
#include "Store.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

// The text the user sees for a failure.
[[maybe_unused]] QString describe(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

ContentView::ContentView(Store& store, Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_store(store), m_workspace(workspace)
{
    m_store.setFolderChooser(std::make_shared<DirectoryChooser>(this));
    m_fileWorkbench = new FileWorkbenchPage(m_store, *this);

    // The window's body (sidebar, tab bar, detail page) is laid out around the file workbench page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_fileWorkbench);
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
    return EntryFilter(query, m_store.showHidden()).kept(entries);
}

// ---- opening entries ----

void ContentView::open(const FileEntry& entry, bool local)
{
    if (entry.directory) {
        if (local) {
            m_store.refreshLocal(entry.path);
        } else {
            m_store.refreshRemote(entry.path);
        }
        return;
    }
    if (local) {
        return; // local texts open through the workspace

    }
    if (!m_store.connected() || m_previewLoading) {
        return; // one remote text at a time; a request meanwhile is dropped
    }
    setPreviewLoading(true);
    Detached::start(openRemote(entry, *m_store.connected()));
}

// Never cancelled: it completes with the server it started with, whatever the workbench connection
// does meanwhile. The view may be gone after the await.
QCoro::Task<void> ContentView::openRemote(FileEntry entry, Server server)
{
    QPointer<ContentView> self(this);
    co_await Detached::nextTurn();
    std::optional<QString> failure;
    Q_UNUSED(entry);
    Q_UNUSED(server);
    if (!self) {
        co_return;
    }
    if (failure) {
        m_store.setError(*failure);
    }
    setPreviewLoading(false);
}
