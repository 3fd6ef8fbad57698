#pragma once

#include "FileEntry.h"
#include "MetaTypes.h"
#include "Server.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class DetailPage;
class FileWorkbenchPage;
class QAction;
class QSplitter;
class ServerSidebar;
class Store;
class TabBar;
class WindowSheets;
class Workspace;

// The content of the one window. It observes the workbench store and the workspace and keeps the
// window's own state for as long as it exists: the server open in the editor sheet, the server
// awaiting deletion, the filter texts of both file panes and the flag of a remote text being
// fetched. Every property notifies on every assignment, also when the value stays equal.
class ContentView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(std::optional<Server> editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(
        std::optional<Server> deleteServer READ deleteServer WRITE setDeleteServer NOTIFY deleteServerChanged)
    Q_PROPERTY(QString localQuery READ localQuery WRITE setLocalQuery NOTIFY localQueryChanged)
    Q_PROPERTY(QString remoteQuery READ remoteQuery WRITE setRemoteQuery NOTIFY remoteQueryChanged)
    Q_PROPERTY(bool previewLoading READ previewLoading WRITE setPreviewLoading NOTIFY previewLoadingChanged)

public:
    // The store and the workspace outlive the view: the application owns both.
    ContentView(Store& store, Workspace& workspace, QWidget* parent = nullptr);
    ~ContentView() override;

    Store& store() const { return m_store; }
    Workspace& workspace() const { return m_workspace; }

    const std::optional<Server>& editing() const { return m_editing; }
    const std::optional<Server>& deleteServer() const { return m_deleteServer; }
    const QString& localQuery() const { return m_localQuery; }
    const QString& remoteQuery() const { return m_remoteQuery; }
    bool previewLoading() const { return m_previewLoading; }

    void setEditing(const std::optional<Server>& value);
    void setDeleteServer(const std::optional<Server>& value);
    void setLocalQuery(const QString& value);
    void setRemoteQuery(const QString& value);
    void setPreviewLoading(bool value);

    // The filter text of one pane.
    const QString& query(bool local) const { return local ? m_localQuery : m_remoteQuery; }
    void setQuery(bool local, const QString& value);

    // The file workbench page: the connection header, both file panes and the transfer footer.
    FileWorkbenchPage* fileWorkbench() const { return m_fileWorkbench; }

    // The body: the server sidebar beside the detail column (tab bar, divider, the active tab's page),
    // the window's sheets and alerts, and the two toolbar actions the window shows.
    QSplitter* splitView() const { return m_split; }
    ServerSidebar* sidebar() const { return m_sidebar; }
    TabBar* tabBar() const { return m_tabBar; }
    DetailPage* detailPage() const { return m_detail; }
    WindowSheets* sheets() const { return m_sheets; }
    // "隐藏文件": checkable, two-way bound to Store::showHidden.
    QAction* hiddenFilesAction() const { return m_hiddenFiles; }
    // "刷新" (Ctrl+R, Ctrl+Shift+R): lists the local folder again, then the remote one.
    QAction* refreshAction() const { return m_refresh; }

    // The entries a pane shows: hidden names only while the store shows hidden files, and only names
    // containing the filter text. Order kept.
    QList<FileEntry> visible(const QList<FileEntry>& entries, const QString& query) const;

    // Opens a pane entry: lists a folder, opens a local file as a text tab, or fetches a remote file
    // into a text tab (one at a time; a request meanwhile is dropped). Failures go where they belong.
    void open(const FileEntry& entry, bool local);

Q_SIGNALS:
    void editingChanged();
    void deleteServerChanged();
    void localQueryChanged();
    void remoteQueryChanged();
    void previewLoadingChanged();

private:
    QCoro::Task<void> openRemote(FileEntry entry, Server server);
    void buildBody();
    QWidget* buildDetailColumn();
    void buildToolbarActions();

    Store& m_store;
    Workspace& m_workspace;

    std::optional<Server> m_editing;
    std::optional<Server> m_deleteServer;
    QString m_localQuery;
    QString m_remoteQuery;
    bool m_previewLoading = false;

    FileWorkbenchPage* m_fileWorkbench = nullptr;
    QSplitter* m_split = nullptr;
    ServerSidebar* m_sidebar = nullptr;
    TabBar* m_tabBar = nullptr;
    DetailPage* m_detail = nullptr;
    WindowSheets* m_sheets = nullptr;
    QAction* m_hiddenFiles = nullptr;
    QAction* m_refresh = nullptr;
};
