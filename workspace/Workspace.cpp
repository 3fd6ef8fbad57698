/*
 * Holds the window's tab list, the failures to show, and the state of a terminal connection
 * request, and runs the long actions as detached coroutines. Every setter assigns and emits even
 * when the value is unchanged. Saving, closing a tab, opening remote text and connecting all await
 * dialogs or I/O, so each coroutine keeps a QPointer to the workspace and returns if the workspace
 * is gone after an await. Connection requests are matched by the token m_requestID:
 * cancelConnection() replaces the token, so the late result of an older request is dropped.
 */
#include "Workspace.h"

#include "Detached.h"
#include "Dialogs.h"
#include "Error.h"
#include "RemoteDocumentSource.h"
#include "Store.h"
#include "TerminalSession.h"
#include "TextDocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

// Created by shared() on first use and reset to null by destroyShared(), so shared() may create it
// again afterwards.
Workspace* sharedInstance = nullptr;

// The text the user sees for a failure.
QString describe(const std::exception& failure)
{
    // The program's Error type supplies its own description; any other exception falls back to
    // what(), read as UTF-8.
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

Workspace::Workspace(QObject* parent) : QObject(parent), m_requestID(QUuid::createUuid())
{
    // The files tab comes first and close() refuses it, so index 0 always holds a tab to fall back
    // on.
    const auto files = std::make_shared<WorkspaceTab>();
    m_tabs = {files};
    m_selected = files->id();
}

Workspace::~Workspace()
{
    // The request's task checks a guard after its await; cancelling ends its scan now.
    if (m_connectTask) {
        m_connectTask->cancel();
    }
}

Workspace* Workspace::shared()
{
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!sharedInstance) {
        sharedInstance = new Workspace;
    }
    return sharedInstance;
}

void Workspace::destroyShared()
{
    // Deleting null does nothing, so destroyShared() may run before shared() or twice.
    delete sharedInstance;
    sharedInstance = nullptr;
}

// ---- published state ----

void Workspace::setTabs(const QList<WorkspaceTabPtr>& value)
{
    m_tabs = value;
    Q_EMIT tabsChanged();
}

void Workspace::setSelected(const QUuid& value)
{
    // Ids of tabs that do not exist are ignored without a signal.
    if (!tab(value)) {
        return;
    }
    m_selected = value;
    Q_EMIT selectedChanged();
}

void Workspace::setError(const std::optional<QString>& value)
{
    m_error = value;
    Q_EMIT errorChanged();
}

void Workspace::setSaveFailures(const QStringList& value)
{
    m_saveFailures = value;
    Q_EMIT saveFailuresChanged();
}

void Workspace::reportSaveFailure(const QString& message)
{
    // Goes through the setter so observers hear of it; new failures go last and
    // dismissSaveFailure() drops the first, so failures are shown oldest first.
    setSaveFailures(m_saveFailures + QStringList{message});
}

void Workspace::dismissSaveFailure()
{
    if (!m_saveFailures.isEmpty()) {
        setSaveFailures(m_saveFailures.mid(1));
    }
}

void Workspace::setQuickSSH(bool value)
{
    m_quickSSH = value;
    Q_EMIT quickSSHChanged();
}

void Workspace::setPendingTrust(const std::optional<HostTrust>& value)
{
    m_pendingTrust = value;
    Q_EMIT pendingTrustChanged();
}

void Workspace::setConnecting(bool value)
{
    m_connecting = value;
    Q_EMIT connectingChanged();
}

void Workspace::setWindow(QWidget* window)
{
    m_window = window;
}

void Workspace::setLocalFolder(std::function<QString()> folder)
{
    m_localFolder = std::move(folder);
}

QString Workspace::localFolder() const
{
    return m_localFolder ? m_localFolder() : QString();
}

WorkspaceTabPtr Workspace::active() const
{
    return tab(m_selected);
}

WorkspaceTabPtr Workspace::tab(const QUuid& id) const
{
    for (const WorkspaceTabPtr& candidate : m_tabs) {
        if (candidate->id() == id) {
            return candidate;
        }
    }
    return nullptr;
}

// ---- tabs ----

void Workspace::add(const WorkspaceTabPtr& tab)
{
    // The folder is looked up at save time through a guarded pointer; a document that outlives the
    // workspace gets an empty folder.
    if (const auto& document = tab->document()) {
        document->setDefaultFolder(
            [self = QPointer<Workspace>(this)] { return self ? self->localFolder() : QString(); });
    }
    QList<WorkspaceTabPtr> list = m_tabs;
    list.append(tab);
    // The list is published before the selection, because setSelected() ignores an id that tab()
    // cannot find yet.
    setTabs(list);
    setSelected(tab->id());
}

void Workspace::newText()
{
    add(std::make_shared<WorkspaceTab>(std::make_shared<TextDocument>(QString())));
}

void Workspace::newLocalTerminal()
{
    add(std::make_shared<WorkspaceTab>(std::make_shared<TerminalSession>()));
}

void Workspace::openText(const QUrl& url)
{
    for (const WorkspaceTabPtr& candidate : std::as_const(m_tabs)) {
        const auto& document = candidate->document();
        // Only documents with a URL can match, so a new unsaved text with an empty URL is never
        // chosen.
        if (document && !document->url().isEmpty() && document->url() == url) {
            setSelected(candidate->id());
            return;
        }
    }
    std::shared_ptr<TextDocument> document;
    // Constructing the document reads the file and may throw; the failure goes to error and no tab
    // is added.
    try {
        document = std::make_shared<TextDocument>(url);
    } catch (const std::exception& failure) {
        setError(describe(failure));
        return;
    }
    add(std::make_shared<WorkspaceTab>(document));
}

void Workspace::pickText()
{
    const std::optional<QString> path = Dialogs::openFile(m_window, QString(), localFolder());
    if (path) {
        openText(QUrl::fromLocalFile(*path));
    }
}

WorkspaceTabPtr Workspace::findRemote(const QString& path, const Server& server) const
{
    for (const WorkspaceTabPtr& candidate : m_tabs) {
        const auto& document = candidate->document();
        if (!document || !document->remote()) {
            continue;
        }
        const RemoteDocumentSource& source = *document->remote();
        if (source.path == path && source.service.server == server) {
            return candidate;
        }
    }
    return nullptr;
}

QCoro::Task<void> Workspace::openRemoteText(QString path, SSHService service)
{
    QPointer<Workspace> self(this);
    if (const WorkspaceTabPtr open = findRemote(path, service.server)) {
        setSelected(open->id());
        co_return;
    }
    // A failing read propagates to whoever awaits this task, and no tab is added.
    const QByteArray data = co_await service.readTextFile(path);
    if (!self) {
        co_return;
    }
    // Another open of the same file may have added its tab while this read ran.
    if (const WorkspaceTabPtr open = findRemote(path, service.server)) {
        setSelected(open->id());
        co_return;
    }
    const auto document = std::make_shared<TextDocument>(RemoteDocumentSource(service, path), data);
    add(std::make_shared<WorkspaceTab>(document));
}

void Workspace::save(bool as)
{
    const WorkspaceTabPtr current = active();
    if (!current || !current->document()) {
        return;
    }
    Detached::start(runSave(current->document(), as));
}

QCoro::Task<void> Workspace::runSave(std::shared_ptr<TextDocument> document, bool as)
{
    QPointer<Workspace> self(this);
    try {
        // The document's shared_ptr, held by this coroutine, keeps it alive even if its tab closes
        // during the save; dialogs use the window as parent while it exists.
        co_await document->save(as, self ? self->m_window.data() : nullptr);
    } catch (const std::exception& failure) {
        if (self) {
            reportSaveFailure(describe(failure));
        }
    }
}

void Workspace::close(const WorkspaceTabPtr& tab)
{
    if (!tab || tab->kind() == WorkspaceTab::Kind::files) {
        return;
    }
    Detached::start(closeAfterApproval(tab));
}

QCoro::Task<void> Workspace::closeAfterApproval(WorkspaceTabPtr tab)
{
    QPointer<Workspace> self(this);
    // Waiting one turn lets close() return before any dialog opens.
    co_await Detached::nextTurn();
    // A second request while this tab's approval runs would ask again inside the first dialog's loop;
    // a request for a tab that is gone already has nothing to ask about.
    if (!self || m_closing.contains(tab->id()) || !this->tab(tab->id())) {
        co_return;
    }
    m_closing.insert(tab->id());
    // Release removes the id from m_closing on every exit of the coroutine, including a refused
    // approval, so a later close request asks again.
    struct Release
    {
        QPointer<Workspace> workspace;
        QUuid id;
        ~Release()
        {
            if (workspace) {
                workspace->m_closing.remove(id);
            }
        }
    } release{self, tab->id()};

    if (tab->document()) {
        const bool approved = co_await tab->document()->approveClose(m_window);
        if (!self || !approved) {
            co_return;
        }
    }
    if (!this->tab(tab->id())) {
        co_return; // another request removed it first
    }
    // The terminal is asked synchronously, after the text's approval if both apply, and is stopped
    // only once it has approved.
    if (tab->terminal()) {
        if (!tab->terminal()->approveClose()) {
            co_return;
        }
        tab->terminal()->stop();
    }
    if (m_selected == tab->id()) {
        // The left neighbour of the closed tab is selected: closing the tab at index 3 selects
        // index 2. The files tab at index 0 never closes, so index - 1 is at least 0, and qMax
        // covers an id that was not found.
        qsizetype index = 0;
        for (qsizetype i = 0; i < m_tabs.size(); ++i) {
            if (m_tabs.at(i)->id() == tab->id()) {
                index = i;
                break;
            }
        }
        setSelected(m_tabs.at(qMax<qsizetype>(0, index - 1))->id());
    }
    QList<WorkspaceTabPtr> list;
    for (const WorkspaceTabPtr& candidate : std::as_const(m_tabs)) {
        if (candidate->id() != tab->id()) {
            list.append(candidate);
        }
    }
    setTabs(list);
}

// ---- close approval for the window and for quitting ----

QCoro::Task<bool> Workspace::approveCloseAll()
{
    QPointer<Workspace> self(this);
    const bool approved = co_await askCloseAll();
    if (!self || !approved) {
        co_return false;
    }
    endSessions();
    co_return true;
}

QCoro::Task<bool> Workspace::askCloseAll()
{
    QPointer<Workspace> self(this);
    // Texts are asked first; a refusal there returns before the terminals' alert is shown.
    const bool texts = co_await approveTexts();
    if (!self || !texts) {
        co_return false;
    }
    co_return approveTerminals();
}

void Workspace::endSessions()
{
    cancelConnection();
    // The loop runs over a copy, so m_tabs may change during stop() without disturbing it.
    const QList<WorkspaceTabPtr> current = m_tabs;
    for (const WorkspaceTabPtr& candidate : current) {
        if (candidate->terminal()) {
            candidate->terminal()->stop();
        }
    }
}

// Asks every text of the tabs in tab order. The window stays live while a save chosen in a dialog
// runs, so a text already answered may be edited again, or a new text opened: after the walk, every
// modified text that was not answered, or whose text changed since its answer, is asked again, until a
// pass asks nothing.
QCoro::Task<bool> Workspace::approveTexts()
{
    QPointer<Workspace> self(this);
    // Texts are keyed by address; keeping every answered document in kept stops a new document
    // from taking a freed address and being taken for one already answered.
    QHash<const TextDocument*, QString> answered;
    std::vector<std::shared_ptr<TextDocument>> kept; // keeps the keys of answered alive

    const QList<WorkspaceTabPtr> snapshot = m_tabs;
    for (const WorkspaceTabPtr& candidate : snapshot) {
        const std::shared_ptr<TextDocument> document = candidate->document();
        if (!document) {
            continue;
        }
        const bool approved = co_await document->approveClose(m_window);
        if (!self || !approved) {
            co_return false;
        }
        answered.insert(document.get(), document->text());
        kept.push_back(document);
    }

    // Example: A is answered, then edited while B's save dialog is open; the next pass finds A
    // modified with text unlike its answer and asks again. A pass that asks nothing leaves asked
    // false and ends the loop.
    for (bool asked = true; asked;) {
        asked = false;
        const QList<WorkspaceTabPtr> current = m_tabs;
        for (const WorkspaceTabPtr& candidate : current) {
            const std::shared_ptr<TextDocument> document = candidate->document();
            // Unmodified texts need no answer, even if they were never asked.
            if (!document || !document->modified()) {
                continue;
            }
            const auto found = answered.constFind(document.get());
            if (found != answered.constEnd() && *found == document->text()) {
                continue;
            }
            asked = true;
            const bool approved = co_await document->approveClose(m_window);
            if (!self || !approved) {
                co_return false;
            }
            answered.insert(document.get(), document->text());
            kept.push_back(document);
        }
    }
    co_return true;
}

bool Workspace::approveTerminals()
{
    int running = 0;
    for (const WorkspaceTabPtr& candidate : std::as_const(m_tabs)) {
        if (candidate->terminal() && candidate->terminal()->running()) {
            ++running;
        }
    }
    if (running == 0) {
        return true;
    }
    Alert alert;
    // With two running sessions the message counts 2.
    alert.message = QStringLiteral("关闭 ") + QString::number(running) + QStringLiteral(" 个终端会话？");
    alert.informative = QStringLiteral("终端中运行的任务可能被中断。");
    alert.buttons = {{QStringLiteral("关闭会话"), AlertButton::Role::Accept},
                     {QStringLiteral("取消"), AlertButton::Role::Cancel}};
    // Index 0 is the first button, the accepting one; cancelling or any other answer refuses.
    return Dialogs::alert(m_window, alert) == 0;
}

// ---- terminal connection requests ----

void Workspace::cancelConnection()
{
    // The new token makes every running request compare unequal, even one whose cancellation has
    // not taken effect yet.
    m_requestID = QUuid::createUuid();
    if (m_connectTask) {
        m_connectTask->cancel();
    }
    setConnecting(false);
    setPendingTrust(std::nullopt);
}

void Workspace::connectTerminal(const Server& given)
{
    const Server server = given; // the caller's record may change under the request
    cancelConnection();
    m_requestServer = server;
    setConnecting(true);
    // The token is read after cancelConnection(), so this request carries the newest id.
    const QUuid token = m_requestID;
    m_connectTask = Cancellation::create();
    Detached::start(runRequest(server, token, m_connectTask));
}

QCoro::Task<void> Workspace::runRequest(Server server, QUuid token, CancellationPtr task)
{
    QPointer<Workspace> self(this);
    co_await Detached::nextTurn();
    // The request begins a turn after it was made: a cancellation in between leaves it undone.
    if (!self || m_requestID != token || task->isCancelled()) {
        co_return;
    }
    try {
        server.validate();
        const SSHService service(server);
        // When the service's known-hosts file already exists, the terminal opens without a scan
        // and nothing waits for approval.
        if (QFileInfo::exists(service.knownHosts())) {
            launchSSH(server);
            setConnecting(false);
            co_return;
        }
        const HostTrust trust = co_await service.scanHost(task);
        task->check();
        if (!self) {
            co_return;
        }
        // A newer request or a cancellation may have replaced the token during the scan; this
        // result is then dropped.
        if (m_requestID == token) {
            setPendingTrust(trust);
            setConnecting(false);
        }
    } catch (const std::exception& failure) {
        if (self) {
            failRequest(failure, token, task);
        }
    }
}

void Workspace::failRequest(const std::exception& failure, const QUuid& token, const CancellationPtr& task)
{
    // Only the current, uncancelled request shows its failure.
    if (m_requestID != token || task->isCancelled()) {
        return; // superseded or cancelled: dropped without a trace
    }
    setError(describe(failure));
    setConnecting(false);
}

void Workspace::launchSSH(const Server& server)
{
    const auto session = std::make_shared<TerminalSession>(server);
    add(std::make_shared<WorkspaceTab>(session));
    setQuickSSH(false);
}

void Workspace::approveTrust()
{
    if (!m_pendingTrust) {
        return;
    }
    // The value is copied before it is cleared, since clearing empties the optional it lives in.
    const HostTrust trust = *m_pendingTrust;
    setPendingTrust(std::nullopt);
    try {
        // Writing the keys can throw; the failure then goes to error and no terminal opens.
        SSHService(trust.server).trust(trust.keys);
        launchSSH(trust.server);
    } catch (const std::exception& failure) {
        setError(describe(failure));
    }
}

void Workspace::followServers(const Store& store)
{
    // Connecting with the store as sender ends the connection when the store is destroyed.
    connect(&store, &Store::serversChanged, this,
            [this, source = &store] { cancelIfMoved(source->servers()); });
}

void Workspace::cancelIfMoved(const QList<Server>& servers)
{
    // The request in flight, or the one whose keys wait: a finished request holds no server any more.
    std::optional<Server> held;
    // Keys awaiting approval take precedence; otherwise the server of a running request counts,
    // and with neither nothing is held.
    if (m_pendingTrust) {
        held = m_pendingTrust->server;
    } else if (m_connecting) {
        held = m_requestServer;
    }
    if (!held) {
        return;
    }
    const auto saved = std::find_if(servers.cbegin(), servers.cend(),
                                    [&](const Server& server) { return server.id == held->id; });
    // A removed server: nothing may be written or opened for it.
    if (saved == servers.cend() || Store::movedHost(*held, *saved)) {
        cancelConnection();
    }
}
