#pragma once

#include "Cancellation.h"
#include "HostTrust.h"
#include "MetaTypes.h"
#include "SSHService.h"
#include "Server.h"
#include "WorkspaceTab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;
class TextDocument;

// The window's one tab list with its selected tab, the last failure of a tab or terminal action, the
// save failures waiting for the window's alert, and the state of a terminal connection request. Lives
// on the main thread; every published property tells its observers of every assignment, also when the
// value stays equal. The first tab is always the file workbench tab; new tabs are appended and
// selected; `selected` always names a tab.
class Workspace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<WorkspaceTabPtr> tabs READ tabs WRITE setTabs NOTIFY tabsChanged)
    Q_PROPERTY(QUuid selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QStringList saveFailures READ saveFailures WRITE setSaveFailures NOTIFY saveFailuresChanged)
    Q_PROPERTY(bool quickSSH READ quickSSH WRITE setQuickSSH NOTIFY quickSSHChanged)
    Q_PROPERTY(std::optional<HostTrust> pendingTrust READ pendingTrust WRITE setPendingTrust NOTIFY
                   pendingTrustChanged)
    Q_PROPERTY(bool connecting READ connecting WRITE setConnecting NOTIFY connectingChanged)

public:
    // The file workbench tab alone, selected; every other field at its initial value.
    explicit Workspace(QObject* parent = nullptr);
    // Releases the tabs (their documents and sessions) and cancels a running connection request.
    // Running terminals are not asked about: the application stops them through approveCloseAll().
    ~Workspace() override;

    // The application's one workspace, made on first use (on the main thread). The application deletes
    // it with destroyShared() after its window and before the QApplication: never left to static
    // destruction, since it owns terminal widgets. Tests make their own instances instead.
    static Workspace* shared();
    static void destroyShared();

    const QList<WorkspaceTabPtr>& tabs() const { return m_tabs; }
    const QUuid& selected() const { return m_selected; }
    const std::optional<QString>& error() const { return m_error; }
    // Failed saves that the window's alert tells, oldest first: those of the menu's save commands, and
    // those of a text page that is gone. Each stays until its alert is dismissed. Kept apart from
    // error, which the quick-connect sheet shows as a failed connection.
    const QStringList& saveFailures() const { return m_saveFailures; }
    bool quickSSH() const { return m_quickSSH; }
    const std::optional<HostTrust>& pendingTrust() const { return m_pendingTrust; }
    bool connecting() const { return m_connecting; }

    void setTabs(const QList<WorkspaceTabPtr>& value);
    // A chip's select action; an id that names no tab is ignored, so `selected` always names a tab.
    void setSelected(const QUuid& value);
    void setError(const std::optional<QString>& value);
    void setSaveFailures(const QStringList& value);
    // Appends a save failure behind those already waiting.
    void reportSaveFailure(const QString& message);
    // The oldest save failure has been shown and dismissed.
    void dismissSaveFailure();
    void setQuickSSH(bool value);
    void setPendingTrust(const std::optional<HostTrust>& value);
    void setConnecting(bool value);

    // The window that parents the workspace's dialogs (open panel, alerts, the texts' close questions);
    // the main window sets itself. None by default.
    void setWindow(QWidget* window);
    QWidget* window() const { return m_window; }
    // The local pane's current folder, where the open panel and the save panel of a text without a
    // folder of its own start; the application hands it. Without it, the panels' own default.
    void setLocalFolder(std::function<QString()> folder);
    QString localFolder() const;

    // The selected tab, if any tab has the selected id.
    WorkspaceTabPtr active() const;
    // The tab with this id.
    WorkspaceTabPtr tab(const QUuid& id) const;

    // Appends the tab and selects it.
    void add(const WorkspaceTabPtr& tab);
    void newText();
    // A local-shell terminal tab; its child starts when its page is first shown.
    void newLocalTerminal();
    // Selects the tab of an open text of this local file URL, else reads the file into a new tab; a
    // failure goes to error. Never throws.
    void openText(const QUrl& url);
    // An open panel, then openText().
    void pickText();
    // Selects the tab of the same remote path opened from an equal server record, else reads the file
    // and adds a tab. Throws the read's or the decoding's failure to the caller.
    QCoro::Task<void> openRemoteText(QString path, SSHService service);
    // Starts a save of the active text in the background; a failure goes to saveFailures.
    void save(bool as = false);
    // Starts the close of the tab after its approval, in the background. Does nothing for the file
    // workbench tab, and nothing while an approval to close this tab is already running.
    void close(const WorkspaceTabPtr& tab);
    // The close approval for the window and for quitting: every modified text is asked, then running
    // terminals are confirmed in one dialog. On approval the pending connection request is dropped
    // and every terminal stopped; the tabs stay. True when the window may close.
    QCoro::Task<bool> approveCloseAll();
    // The questions of approveCloseAll() alone, in the same order: true when both approve. Nothing is
    // stopped or dropped (a session manager asks before a checkpoint too, and the session may go on).
    QCoro::Task<bool> askCloseAll();
    // What an approval to close all ends: the pending connection request is dropped and every
    // terminal stopped; the tabs stay.
    void endSessions();

    // Terminal connection requests.
    void connectTerminal(const Server& server);
    void cancelConnection();
    void approveTrust();
    // Keeps a pending request (its scan running, or its keys awaiting approval) in step with the
    // store's saved servers: once the saved record of its server names another host or port, or the
    // server is removed, the request is cancelled, so keys of the old address are never filed under
    // the server, nor any under a server that is gone.
    void followServers(const Store& store);

Q_SIGNALS:
    void tabsChanged();
    void selectedChanged();
    void errorChanged();
    void saveFailuresChanged();
    void quickSSHChanged();
    void pendingTrustChanged();
    void connectingChanged();

private:
    WorkspaceTabPtr findRemote(const QString& path, const Server& server) const;
    QCoro::Task<void> runSave(std::shared_ptr<TextDocument> document, bool as);
    QCoro::Task<void> closeAfterApproval(WorkspaceTabPtr tab);
    QCoro::Task<bool> approveTexts();
    bool approveTerminals();
    QCoro::Task<void> runRequest(Server server, QUuid token, CancellationPtr task);
    void failRequest(const std::exception& failure, const QUuid& token, const CancellationPtr& task);
    void launchSSH(const Server& server);
    void cancelIfMoved(const QList<Server>& servers);

    // Published.
    QList<WorkspaceTabPtr> m_tabs;
    QUuid m_selected;
    std::optional<QString> m_error;
    QStringList m_saveFailures;
    bool m_quickSSH = false;
    std::optional<HostTrust> m_pendingTrust;
    bool m_connecting = false;

    // Private: the latest request's task handle (kept after it ends) and the request token.
    CancellationPtr m_connectTask;
    QUuid m_requestID;
    // The server of the latest request, as the request was made for it.
    std::optional<Server> m_requestServer;

    // Tabs whose close approval runs: a second request for one of them does nothing.
    QSet<QUuid> m_closing;
    QPointer<QWidget> m_window;
    std::function<QString()> m_localFolder;
};
