#include "Store.h"

#include "AppError.h"
#include "Detached.h"
#include "Error.h"
#include "LocalListing.h"
#include "Paths.h"
#include "SSHService.h"
#include "Secrets.h"
#include "ServerFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kLoadFailed = QStringLiteral("读取服务器列表失败：");
const QString kLinkRefused = QStringLiteral("为避免复制链接目标，请选择实际文件或目录。");
const QString kDestinationExists = QStringLiteral("目标存在同名文件，请先重命名后传输。");
const QString kInvalidName = QStringLiteral("文件名无效，无法传输。");
const QString kNameNotUtf8 = QStringLiteral("文件名不是有效的 UTF-8，无法传输。");
const QString kNotPlainFile = QStringLiteral("只能传输普通文件或文件夹。");

// The text the user sees for a failure.
QString describe(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

// A name that stays directly inside the folder it is joined to.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Stores the secret typed for a server; an empty one deletes its item, and that deletion's outcome does
// not fail the save. Throws the keyring's refusal to store.
void storeSecret(const QString& id, const QString& secret)
{
    if (!secret.isEmpty()) {
        Secrets::save(secret, id);
        return;
    }
    try {
        Secrets::save(QString(), id);
    } catch (const Error&) {
        // A deletion's outcome does not fail the save.
    }
}

// Puts back the secret a failed save had replaced: the one held before, or no item when there was none.
// The save then fails with the error of its write, which is the one the user is shown.
void restoreSecret(const QString& id, const std::optional<QString>& before)
{
    try {
        Secrets::save(before.value_or(QString()), id);
    } catch (const Error&) {
        // The write's failure is reported; a keyring refusing now keeps the secret of the failed save.
    }
}

// A local item that sftp cannot copy as it is: a link (it would copy the target) or a FIFO, socket
// or device (opening a FIFO blocks sftp). A path that is gone is left to sftp, which names it.
void refuseLocalSpecialFile(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        throw AppError(kLinkRefused);
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        throw AppError(kNotPlainFile);
    }
}

// The local destination exists, also as a symbolic link whose target is missing.
bool localDestinationExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

Store::Store(QObject* parent)
    : QObject(parent), m_localPath(QDir::homePath()), m_status(QStringLiteral("准备连接")),
      m_generation(QUuid::createUuid()), m_navigationID(QUuid::createUuid())
{}

Store::~Store()
{
    // The tasks check a guard after every await; cancelling ends their child processes now.
    for (const CancellationPtr& task : {m_connectionTask, m_navigationTask, m_transferTask}) {
        if (task) {
            task->cancel();
        }
    }
}

// ---- published state ----

void Store::setServers(const QList<Server>& value)
{
    m_servers = value;
    Q_EMIT serversChanged();
    Q_EMIT chosenChanged();
}

void Store::setSelectedServer(const std::optional<QUuid>& value)
{
    m_selectedServer = value;
    Q_EMIT selectedServerChanged();
    Q_EMIT chosenChanged();
}

void Store::setConnected(const std::optional<Server>& value)
{
    m_connected = value;
    Q_EMIT connectedChanged();
}

void Store::setLocalPath(const QString& value)
{
    m_localPath = value;
    Q_EMIT localPathChanged();
}

void Store::setRemotePath(const QString& value)
{
    m_remotePath = value;
    Q_EMIT remotePathChanged();
}

void Store::setLocalFiles(const QList<FileEntry>& value)
{
    m_localFiles = value;
    Q_EMIT localFilesChanged();
}

void Store::setRemoteFiles(const QList<FileEntry>& value)
{
    m_remoteFiles = value;
    Q_EMIT remoteFilesChanged();
}

void Store::setLocalSelection(const QSet<QString>& value)
{
    m_localSelection = value;
    Q_EMIT localSelectionChanged();
}

void Store::setRemoteSelection(const QSet<QString>& value)
{
    m_remoteSelection = value;
    Q_EMIT remoteSelectionChanged();
}

void Store::setTransfers(const QList<Transfer>& value)
{
    m_transfers = value;
    Q_EMIT transfersChanged();
}

void Store::setBusy(bool value)
{
    m_busy = value;
    Q_EMIT busyChanged();
}

void Store::setRemoteLoading(bool value)
{
    m_remoteLoading = value;
    Q_EMIT remoteLoadingChanged();
}

void Store::setShowHidden(bool value)
{
    m_showHidden = value;
    Q_EMIT showHiddenChanged();
}

void Store::setError(const std::optional<QString>& value)
{
    m_error = value;
    Q_EMIT errorChanged();
}

void Store::setPendingTrust(const std::optional<HostTrust>& value)
{
    m_pendingTrust = value;
    Q_EMIT pendingTrustChanged();
}

void Store::setStatus(const QString& value)
{
    m_status = value;
    Q_EMIT statusChanged();
}

std::optional<Server> Store::chosen() const
{
    if (!m_selectedServer) {
        return std::nullopt;
    }
    for (const Server& server : m_servers) {
        if (server.id == *m_selectedServer) {
            return server;
        }
    }
    return std::nullopt;
}

bool Store::transferRunning() const
{
    return m_transferTask != nullptr;
}

QString Store::profilesURL() const
{
    return Paths::support() + QStringLiteral("/servers.json");
}

// ---- saved servers ----

void Store::init()
{
    loadServers();
    refreshLocal();
}

void Store::loadServers()
{
    try {
        Paths::prepare();
        if (!QFileInfo::exists(profilesURL())) {
            return;
        }
        setServers(ServerFile::load(profilesURL()));
    } catch (const Error& failure) {
        m_keepBrokenFile = true;
        setError(kLoadFailed + failure.description());
    }
}

// After a failed load the list in memory is not the file's: before the first write replaces the file,
// a copy of it is kept. A failed copy stops the write.
void Store::keepBrokenFileOnce()
{
    if (!m_keepBrokenFile) {
        return;
    }
    const QFileInfo file(profilesURL());
    if (file.exists() || file.isSymLink()) {
        ServerFile::keepBrokenCopy(profilesURL());
    }
    m_keepBrokenFile = false;
}

void Store::save(const Server& given, const QString& secret, bool clearSecret)
{
    const Server server = given; // the caller's record may be an element of servers, replaced below
    server.validate();

    QList<Server> list = m_servers;
    auto found = std::find_if(list.begin(), list.end(), [&](const Server& s) { return s.id == server.id; });
    const bool storedMoved = found != list.end() && movedHost(*found, server);
    const bool connectionMoved = connectionConcerns(server.id) && (storedMoved || heldRecordMoved(server));
    // The keyring is touched for a typed secret, the clear flag or a changed login method; an empty
    // secret then deletes the stored one.
    const bool authChanged = found != list.end() && found->auth != server.auth;
    const bool secretChanges = !secret.isEmpty() || clearSecret || authChanged;
    if (found == list.end()) {
        list.append(server);
    } else {
        *found = server;
    }

    writeServers(list, server.idString(), secretChanges ? std::optional<QString>(secret) : std::nullopt);
    if (storedMoved) {
        // A changed host or port invalidates the approved host keys, once the file names the new one.
        QFile::remove(SSHService(server).knownHosts());
    }
    if (connectionMoved) {
        // The connection, or the attempt, goes on with the old address: its known-hosts file is gone,
        // so every later step would fail, and keys scanned from the old address (or about to be) would
        // be filed under this server for the new one. It ends; the next connection asks again.
        disconnect();
    }
    setServers(list);
    setSelectedServer(server.id);
}

// Writes the list, and the secret when one is given. Nothing has changed when this throws: the secret
// goes first, so a keyring that refuses stops it before the file is written, and a failed write puts
// the secret back as it was.
void Store::writeServers(const QList<Server>& list, const QString& id, const std::optional<QString>& secret)
{
    const std::optional<QString> before = secret ? Secrets::read(id) : std::nullopt;
    if (secret) {
        storeSecret(id, *secret);
    }
    try {
        keepBrokenFileOnce();
        ServerFile::write(profilesURL(), list);
    } catch (...) {
        if (secret) {
            restoreSecret(id, before);
        }
        throw;
    }
}

bool Store::movedHost(const Server& before, const Server& after)
{
    return before.host != after.host || before.port != after.port;
}

// A record of the server that the workbench holds (the keys awaiting approval were scanned for it, or
// it is connected with it) names another address than the one being saved.
bool Store::heldRecordMoved(const Server& server) const
{
    const auto moved = [&](const Server& held) {
        return held.id == server.id && movedHost(held, server);
    };
    return (m_pendingTrust && moved(m_pendingTrust->server)) || (m_connected && moved(*m_connected));
}

void Store::remove(const Server& given)
{
    const Server server = given; // the caller's record may be an element of servers, replaced below
    QList<Server> list;
    for (const Server& s : std::as_const(m_servers)) {
        if (s.id != server.id) {
            list.append(s);
        }
    }
    try {
        keepBrokenFileOnce();
        ServerFile::write(profilesURL(), list);
    } catch (const Error& failure) {
        setError(failure.description());
        return;
    }
    if (connectionConcerns(server.id)) {
        disconnect();
    }
    try {
        Secrets::save(QString(), server.idString());
    } catch (const Error&) {
        // The item may be gone already; the removal completes.
    }
    QFile::remove(SSHService(server).knownHosts());
    setServers(list);
    if (m_selectedServer == server.id) {
        setSelectedServer(std::nullopt);
    }
}

// The workbench is connected to the server, runs an attempt for it, or holds its host keys for approval.
bool Store::connectionConcerns(const QUuid& id) const
{
    return (m_connected && m_connected->id == id) || (m_busy && m_attemptServer == id) ||
           (m_pendingTrust && m_pendingTrust->server.id == id);
}

// ---- connection ----

void Store::disconnect()
{
    m_generation = QUuid::createUuid();
    m_navigationID = QUuid::createUuid();
    if (m_connectionTask) {
        m_connectionTask->cancel();
    }
    if (m_navigationTask) {
        m_navigationTask->cancel();
    }
    cancelTransfers();
    setBusy(false);
    setRemoteLoading(false);
    setConnected(std::nullopt);
    setRemoteFiles({});
    setRemoteSelection({});
    setRemotePath(QString());
    setPendingTrust(std::nullopt);
    setStatus(QStringLiteral("未连接"));
}

void Store::connect(const Server& given)
{
    const Server server = given; // the caller's record may be connected, which disconnect() clears
    disconnect();
    setSelectedServer(server.id);
    setBusy(true);
    setStatus(QStringLiteral("正在连接 ") + server.title() + QChar(0x2026));
    const QUuid token = m_generation;
    m_attemptServer = server.id;
    m_connectionTask = Cancellation::create();
    Detached::start(runAttempt(server, token, m_connectionTask));
}

QCoro::Task<void> Store::runAttempt(Server server, QUuid token, CancellationPtr task)
{
    QPointer<Store> self(this);
    co_await Detached::nextTurn();
    if (!self) {
        co_return;
    }
    try {
        const SSHService service(server);
        if (QFileInfo::exists(service.knownHosts())) {
            co_await finishConnect(server, token, task);
            co_return;
        }
        const HostTrust trust = co_await service.scanHost(task);
        task->check();
        if (!self) {
            co_return;
        }
        if (m_generation == token) {
            setPendingTrust(trust);
            setBusy(false);
            setStatus(QStringLiteral("等待确认服务器指纹"));
        }
    } catch (const std::exception& failure) {
        if (self) {
            failAttempt(failure, token, task);
        }
    }
}

void Store::failAttempt(const std::exception& failure, const QUuid& token, const CancellationPtr& task)
{
    if (m_generation != token || task->isCancelled()) {
        return; // superseded or cancelled: dropped without a trace
    }
    setBusy(false);
    setStatus(QStringLiteral("连接失败"));
    setError(describe(failure));
}

QCoro::Task<void> Store::finishConnect(Server server, QUuid token, CancellationPtr task)
{
    QPointer<Store> self(this);
    const SSHService service(server);
    const SSHService::Listing listing = co_await service.list(server.initialPath, task);
    task->check();
    if (!self || m_generation != token) {
        co_return;
    }
    setConnected(server);
    setRemotePath(listing.directory);
    setRemoteFiles(listing.entries);
    setRemoteSelection({});
    setBusy(false);
    setStatus(QStringLiteral("已连接 · ") + server.username + QLatin1Char('@') + server.host);
}

void Store::approveTrust()
{
    if (!m_pendingTrust) {
        return;
    }
    const HostTrust trust = *m_pendingTrust;
    setPendingTrust(std::nullopt);
    try {
        SSHService(trust.server).trust(trust.keys);
    } catch (const Error& failure) {
        setError(failure.description());
        return;
    }
    connect(trust.server);
}

void Store::rejectTrust()
{
    setPendingTrust(std::nullopt);
    setStatus(QStringLiteral("已取消连接"));
}

// ---- browsing ----

void Store::refreshLocal(const std::optional<QString>& path)
{
    const QString target = path.value_or(m_localPath);
    QList<FileEntry> entries;
    try {
        entries = FileEntry::sorted(LocalListing::list(target));
    } catch (const Error& failure) {
        setError(failure.description());
        return;
    }
    setLocalPath(target);
    setLocalFiles(entries);
    setLocalSelection({});
}

void Store::refreshRemote(const std::optional<QString>& path)
{
    if (!m_connected) {
        return;
    }
    // Copied now: an observer of the change below may disconnect.
    const Server server = *m_connected;
    if (m_navigationTask) {
        m_navigationTask->cancel();
    }
    m_navigationID = QUuid::createUuid();
    const QUuid request = m_navigationID;
    const QUuid token = m_generation;
    const QString target = path.value_or(m_remotePath);
    const CancellationPtr task = Cancellation::create();
    m_navigationTask = task;
    setRemoteLoading(true);
    Detached::start(runListing(server, target, request, token, task));
}

QCoro::Task<void> Store::runListing(Server server, QString target, QUuid request, QUuid token,
                                    CancellationPtr task)
{
    QPointer<Store> self(this);
    co_await Detached::nextTurn();
    if (!self) {
        co_return;
    }
    try {
        const SSHService service(server);
        const SSHService::Listing listing = co_await service.list(target, task);
        task->check();
        if (!self) {
            co_return;
        }
        if (m_navigationID == request && m_generation == token) {
            setRemotePath(listing.directory);
            setRemoteFiles(listing.entries);
            setRemoteSelection({});
        }
    } catch (const std::exception& failure) {
        if (!self) {
            co_return;
        }
        if (m_navigationID == request && !task->isCancelled()) {
            setError(describe(failure));
        }
    }
    if (m_navigationID == request) {
        setRemoteLoading(false);
    }
}

void Store::pickLocalFolder()
{
    if (!m_folderChooser) {
        qWarning("Store::pickLocalFolder: no folder chooser is set");
        return;
    }
    const std::optional<QString> folder = m_folderChooser->chooseFolder(m_localPath);
    if (folder) {
        refreshLocal(*folder);
    }
}

void Store::setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    m_folderChooser = std::move(chooser);
}

// ---- transfer run ----

void Store::transfer(bool upload, const std::optional<QList<FileEntry>>& entries)
{
    if (!m_connected || m_transferTask) {
        return;
    }
    // Copied now: an observer of the rows below may disconnect.
    const Server server = *m_connected;
    const QList<FileEntry> items = transferItems(upload, entries);
    if (items.isEmpty()) {
        return;
    }
    const QString folder = upload ? m_remotePath : m_localPath;
    const QString direction = upload ? QStringLiteral("上传") : QStringLiteral("下载");
    QList<Job> jobs;
    for (const FileEntry& item : items) {
        const QString destination = Paths::join(folder, item.name);
        const Transfer row(item.name, direction, destination);
        m_transfers.append(row);
        Q_EMIT transfersChanged();
        jobs.append(Job{row.id, item, destination});
    }
    const QUuid token = m_generation;
    const CancellationPtr task = Cancellation::create();
    setTransferTask(task);
    Detached::start(runTransfers(jobs, upload, server, token, task));
}

// The given entries, else the source pane's selected entries in the pane's order.
QList<FileEntry> Store::transferItems(bool upload, const std::optional<QList<FileEntry>>& entries) const
{
    if (entries) {
        return *entries;
    }
    const QList<FileEntry>& files = upload ? m_localFiles : m_remoteFiles;
    const QSet<QString>& selection = upload ? m_localSelection : m_remoteSelection;
    QList<FileEntry> items;
    for (const FileEntry& entry : files) {
        if (selection.contains(entry.id())) {
            items.append(entry);
        }
    }
    return items;
}

QCoro::Task<void> Store::runTransfers(QList<Job> jobs, bool upload, Server server, QUuid token,
                                      CancellationPtr task)
{
    QPointer<Store> self(this);
    co_await Detached::nextTurn();
    for (const Job& job : std::as_const(jobs)) {
        if (!self) {
            co_return;
        }
        if (task->isCancelled()) {
            updateTransfer(job.row, QStringLiteral("已取消"), false, true);
            continue;
        }
        updateTransfer(job.row, QStringLiteral("传输中"));
        std::optional<QString> failure;
        try {
            co_await transferItem(job, upload, server, task);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!self) {
            co_return;
        }
        if (!failure) {
            updateTransfer(job.row, QStringLiteral("已完成"), true, false);
        } else if (task->isCancelled()) {
            updateTransfer(job.row, QStringLiteral("已取消（可能留下部分文件）"), false, true);
        } else {
            updateTransfer(job.row, QStringLiteral("失败：") + *failure, false, true);
        }
    }
    if (self) {
        endTransfers(token, task);
    }
}

QCoro::Task<void> Store::transferItem(Job job, bool upload, Server server, CancellationPtr task)
{
    if (!isPlainName(job.item.name)) {
        throw AppError(kInvalidName);
    }
    // The listing shows such a name repaired: its path names no file.
    if (job.item.nameRepaired) {
        throw AppError(kNameNotUtf8);
    }
    if (job.item.symlink) {
        throw AppError(kLinkRefused);
    }
    if (upload) {
        refuseLocalSpecialFile(job.item.path);
    }
    const SSHService service(server);
    bool exists = false;
    if (upload) {
        exists = co_await service.exists(job.destination, task);
    } else {
        exists = localDestinationExists(job.destination);
    }
    if (exists) {
        throw AppError(kDestinationExists);
    }
    co_await service.transfer(upload, job.item.path, job.destination, task);
}

void Store::endTransfers(const QUuid& token, const CancellationPtr& task)
{
    if (m_transferTask == task) {
        setTransferTask(nullptr);
    }
    refreshLocal();
    if (m_generation == token) {
        refreshRemote();
    }
}

void Store::updateTransfer(const QUuid& id, const QString& state, bool finished, bool failed)
{
    // Three successive changes; an observer may replace the list in between, so the row is found anew.
    const auto change = [&](const std::function<void(Transfer&)>& apply) {
        for (Transfer& row : m_transfers) {
            if (row.id == id) {
                apply(row);
                Q_EMIT transfersChanged();
                return;
            }
        }
    };
    change([&](Transfer& row) { row.state = state; });
    change([&](Transfer& row) { row.finished = finished; });
    change([&](Transfer& row) { row.failed = failed; });
}

void Store::setTransferTask(CancellationPtr task)
{
    m_transferTask = std::move(task);
    Q_EMIT transferRunningChanged();
}

void Store::cancelTransfers()
{
    if (m_transferTask) {
        m_transferTask->cancel();
    }
}
