#pragma once

#include "Cancellation.h"
#include "FileEntry.h"
#include "FolderChooser.h"
#include "HostTrust.h"
#include "MetaTypes.h"
#include "Server.h"
#include "Transfer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The state behind the file workbench: the saved servers, the workbench connection with its host-key
// approval, the local and the remote pane, and the transfer list. Lives on the main thread; every
// published property tells its observers of every assignment and every change in place, also when
// the value stays equal. Long operations run as tasks on the main thread; the connection token
// (generation) and the listing token (navigationID) drop the results of superseded requests.
class Store : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Server> servers READ servers WRITE setServers NOTIFY serversChanged)
    Q_PROPERTY(std::optional<QUuid> selectedServer READ selectedServer WRITE setSelectedServer NOTIFY
                   selectedServerChanged)
    Q_PROPERTY(std::optional<Server> connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY localPathChanged)
    Q_PROPERTY(QString remotePath READ remotePath WRITE setRemotePath NOTIFY remotePathChanged)
    Q_PROPERTY(QList<FileEntry> localFiles READ localFiles WRITE setLocalFiles NOTIFY localFilesChanged)
    Q_PROPERTY(QList<FileEntry> remoteFiles READ remoteFiles WRITE setRemoteFiles NOTIFY remoteFilesChanged)
    Q_PROPERTY(
        QSet<QString> localSelection READ localSelection WRITE setLocalSelection NOTIFY localSelectionChanged)
    Q_PROPERTY(QSet<QString> remoteSelection READ remoteSelection WRITE setRemoteSelection NOTIFY
                   remoteSelectionChanged)
    Q_PROPERTY(QList<Transfer> transfers READ transfers WRITE setTransfers NOTIFY transfersChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(bool remoteLoading READ remoteLoading WRITE setRemoteLoading NOTIFY remoteLoadingChanged)
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::optional<HostTrust> pendingTrust READ pendingTrust WRITE setPendingTrust NOTIFY
                   pendingTrustChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(std::optional<Server> chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(bool transferRunning READ transferRunning NOTIFY transferRunningChanged)
    Q_PROPERTY(QString profilesURL READ profilesURL CONSTANT)

public:
    // Every field takes its initial value; nothing is read yet (see init()).
    explicit Store(QObject* parent = nullptr);
    // Cancels the running tasks: their child processes end and nothing of theirs reaches a freed store.
    ~Store() override;

    // Prepares the application folder, loads the saved-server file and lists the local folder. Never
    // fails: a failed load is shown in error. Called once, after the observers are connected.
    void init();

    const QList<Server>& servers() const { return m_servers; }
    const std::optional<QUuid>& selectedServer() const { return m_selectedServer; }
    const std::optional<Server>& connected() const { return m_connected; }
    const QString& localPath() const { return m_localPath; }
    const QString& remotePath() const { return m_remotePath; }
    const QList<FileEntry>& localFiles() const { return m_localFiles; }
    const QList<FileEntry>& remoteFiles() const { return m_remoteFiles; }
    const QSet<QString>& localSelection() const { return m_localSelection; }
    const QSet<QString>& remoteSelection() const { return m_remoteSelection; }
    const QList<Transfer>& transfers() const { return m_transfers; }
    bool busy() const { return m_busy; }
    bool remoteLoading() const { return m_remoteLoading; }
    bool showHidden() const { return m_showHidden; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<HostTrust>& pendingTrust() const { return m_pendingTrust; }
    const QString& status() const { return m_status; }

    void setServers(const QList<Server>& value);
    void setSelectedServer(const std::optional<QUuid>& value);
    void setConnected(const std::optional<Server>& value);
    void setLocalPath(const QString& value);
    void setRemotePath(const QString& value);
    void setLocalFiles(const QList<FileEntry>& value);
    void setRemoteFiles(const QList<FileEntry>& value);
    void setLocalSelection(const QSet<QString>& value);
    void setRemoteSelection(const QSet<QString>& value);
    void setTransfers(const QList<Transfer>& value);
    void setBusy(bool value);
    void setRemoteLoading(bool value);
    void setShowHidden(bool value);
    void setError(const std::optional<QString>& value);
    void setPendingTrust(const std::optional<HostTrust>& value);
    void setStatus(const QString& value);

    // The first saved server whose id is selectedServer.
    std::optional<Server> chosen() const;
    // True while a transfer run holds its handle.
    bool transferRunning() const;
    // The path of the saved-server file "servers.json" in the application folder.
    QString profilesURL() const;

    // Saved servers. save() throws the first failure, and a save that fails has changed nothing (the
    // file, the secret, the approved host keys, the connection); remove() shows its failure in error. A
    // save that gives the server of the workbench connection (or of its attempt) another host or port
    // ends the connection, as removing that server does.
    void save(const Server& server, const QString& secret, bool clearSecret);
    void remove(const Server& server);
    // The two records of one server name different addresses (host or port): its approved host keys
    // no longer hold.
    static bool movedHost(const Server& before, const Server& after);

    // The connection: connect() returns at once, its outcome shows in the published fields.
    void connect(const Server& server);
    void disconnect();
    void approveTrust();
    void rejectTrust();

    // Browsing. refreshLocal() lists at once on the calling (main) thread; refreshRemote() starts a
    // listing and returns; pickLocalFolder() asks the folder chooser.
    void refreshLocal(const std::optional<QString>& path = std::nullopt);
    void refreshRemote(const std::optional<QString>& path = std::nullopt);
    void pickLocalFolder();
    // The chooser pickLocalFolder() asks; set by the application (and by tests).
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser);

    // The transfer run: one request's items one after another; a request while a run goes is ignored.
    void transfer(bool upload, const std::optional<QList<FileEntry>>& entries = std::nullopt);
    void cancelTransfers();

Q_SIGNALS:
    void serversChanged();
    void selectedServerChanged();
    void connectedChanged();
    void localPathChanged();
    void remotePathChanged();
    void localFilesChanged();
    void remoteFilesChanged();
    void localSelectionChanged();
    void remoteSelectionChanged();
    void transfersChanged();
    void busyChanged();
    void remoteLoadingChanged();
    void showHiddenChanged();
    void errorChanged();
    void pendingTrustChanged();
    void statusChanged();
    void chosenChanged();
    void transferRunningChanged();

private:
    struct Job
    {
        QUuid row;
        FileEntry item;
        QString destination;
    };

    void loadServers();
    void keepBrokenFileOnce();
    void writeServers(const QList<Server>& list, const QString& id, const std::optional<QString>& secret);
    bool heldRecordMoved(const Server& server) const;
    bool connectionConcerns(const QUuid& id) const;

    QCoro::Task<void> runAttempt(Server server, QUuid token, CancellationPtr task);
    QCoro::Task<void> finishConnect(Server server, QUuid token, CancellationPtr task);
    void failAttempt(const std::exception& failure, const QUuid& token, const CancellationPtr& task);

    QCoro::Task<void> runListing(Server server, QString target, QUuid request, QUuid token,
                                 CancellationPtr task);

    QList<FileEntry> transferItems(bool upload, const std::optional<QList<FileEntry>>& entries) const;
    QCoro::Task<void> runTransfers(QList<Job> jobs, bool upload, Server server, QUuid token,
                                   CancellationPtr task);
    QCoro::Task<void> transferItem(Job job, bool upload, Server server, CancellationPtr task);
    void endTransfers(const QUuid& token, const CancellationPtr& task);
    void updateTransfer(const QUuid& id, const QString& state, bool finished = false, bool failed = false);
    void setTransferTask(CancellationPtr task);

    // Published.
    QList<Server> m_servers;
    std::optional<QUuid> m_selectedServer;
    std::optional<Server> m_connected;
    QString m_localPath;
    QString m_remotePath;
    QList<FileEntry> m_localFiles;
    QList<FileEntry> m_remoteFiles;
    QSet<QString> m_localSelection;
    QSet<QString> m_remoteSelection;
    QList<Transfer> m_transfers;
    bool m_busy = false;
    bool m_remoteLoading = false;
    bool m_showHidden = false;
    std::optional<QString> m_error;
    std::optional<HostTrust> m_pendingTrust;
    QString m_status;

    // Private: the task handles (cancelling one cancels its task) and the tokens.
    CancellationPtr m_connectionTask;
    CancellationPtr m_navigationTask;
    CancellationPtr m_transferTask;
    QUuid m_generation;
    QUuid m_navigationID;

    // The server of the latest connection attempt: removing it, or saving it with another address,
    // while the attempt runs stops it.
    std::optional<QUuid> m_attemptServer;
    // The saved-server file could not be loaded: the next write first keeps a copy of it.
    bool m_keepBrokenFile = false;
    std::shared_ptr<FolderChooser> m_folderChooser;
};
