/*
 * Opens and closes the window's modal sheets from the state of the view, the store and the
 * workspace: quick connect, server editor, workbench host-key trust, error alert and delete
 * confirmation. Each state signal queues the matching sync method through later, so a sheet
 * follows the state after the current event has ended. A SheetGate decides whether a sheet may
 * open now; when the open sheet closes it calls syncAll, so the waiting sheets get their turn in a
 * fixed order. Closing a sheet because its state went away goes through closeQuietly, so the
 * handlers for a user's dismissal do not write back.
 */
#include "WindowSheets.h"

#include "ContentView.h"
#include "PlainMessageBox.h"
#include "SSHQuickConnect.h"
#include "ServerEditor.h"
#include "SheetGate.h"
#include "Store.h"
#include "TrustPromptPresenter.h"
#include "WorkbenchTrustSheet.h"
#include "Workspace.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

WindowSheets::WindowSheets(ContentView& view, Store& store, Workspace& workspace)
    : QObject(&view), m_view(view), m_store(store), m_workspace(workspace),
      m_gate(new SheetGate(
          &view, [this] { syncAll(); }, this)),
      m_errorAlert(new ErrorAlert(&view, QStringLiteral("操作未完成")))
{
    // A dismissal of the alert clears what it showed.
    connect(m_errorAlert, &ErrorAlert::dismissed, this, &WindowSheets::errorAlertClosed);
    // The terminal host-key sheet shows over the main window only while the quick-connect sheet
    // (which shows it over itself) is closed.
    m_terminalTrust =
        new TrustPromptPresenter(&m_workspace, &m_view, [this] { return !m_workspace.quickSSH(); });

    connect(&m_workspace, &Workspace::quickSSHChanged, this, [this] {
        later(&WindowSheets::syncQuickConnect);
        later(&WindowSheets::syncErrorAlert);
        // Queued like the other syncs, so the presenter sees the quick-connect state after this
        // event.
        QMetaObject::invokeMethod(m_terminalTrust, &TrustPromptPresenter::sync, Qt::QueuedConnection);
    });
    connect(&m_view, &ContentView::editingChanged, this, [this] { later(&WindowSheets::syncEditor); });
    connect(&m_store, &Store::pendingTrustChanged, this,
            [this] { later(&WindowSheets::syncWorkbenchTrust); });
    connect(&m_store, &Store::errorChanged, this, [this] { later(&WindowSheets::syncErrorAlert); });
    connect(&m_workspace, &Workspace::errorChanged, this, [this] { later(&WindowSheets::syncErrorAlert); });
    connect(&m_workspace, &Workspace::saveFailuresChanged, this,
            [this] { later(&WindowSheets::syncErrorAlert); });
    connect(&m_view, &ContentView::deleteServerChanged, this,
            [this] { later(&WindowSheets::syncDeleteAlert); });

    // State that already holds at construction opens its sheet once the event loop runs.
    later(&WindowSheets::syncQuickConnect);
    later(&WindowSheets::syncEditor);
    later(&WindowSheets::syncWorkbenchTrust);
    later(&WindowSheets::syncErrorAlert);
    later(&WindowSheets::syncDeleteAlert);
}

WindowSheets::~WindowSheets() = default;

void WindowSheets::later(void (WindowSheets::*sync)())
{
    // Several signals in one turn queue several calls; each sync checks whether its sheet is
    // already open, so repeated calls open nothing twice.
    QMetaObject::invokeMethod(this, sync, Qt::QueuedConnection);
}

// The sheets that waited for the one that has just closed; the first whose state holds opens.
void WindowSheets::syncAll()
{
    // The order decides which waiting sheet opens first: quick connect, then the editor, the trust
    // sheet and the delete alert.
    syncQuickConnect();
    syncEditor();
    syncWorkbenchTrust();
    syncDeleteAlert();
}

void WindowSheets::closeQuietly(QDialog* dialog)
{
    if (!dialog) {
        return;
    }
    // Without this, finished would reach the handlers that clear the view's editing or answer the
    // delete request.
    QObject::disconnect(dialog, nullptr, this, nullptr); // no dismissal by the user: nothing written back
    dialog->done(QDialog::Rejected);
    // Deleted on a later turn, after done() has delivered its signals.
    dialog->deleteLater();
}

// ---- quick connect ----

void WindowSheets::syncQuickConnect()
{
    if (!m_workspace.quickSSH() || m_quickConnect || !m_gate->mayOpen()) {
        return; // the sheet closes itself when quickSSH is cleared
    }
    m_quickConnect = new SSHQuickConnect(&m_store, &m_workspace, this, &m_view);
    m_quickConnect->open();
}

void WindowSheets::openServerEditor(QWidget* parent, const Server& server, std::function<void()> closed)
{
    // Each editor opened here deletes itself when finished; the callback is optional.
    auto* editor = new ServerEditor(m_store, server, parent);
    // Only an editor that finishes is reported: one destroyed with its presenter has nobody to tell
    // (the presenter's own part is gone by then).
    connect(editor, &QDialog::finished, editor, [editor, closed] {
        if (closed) {
            closed();
        }
        editor->deleteLater();
    });
    editor->open();
}

// ---- server editor ----

void WindowSheets::syncEditor()
{
    const std::optional<Server> editing = m_view.editing();
    // Editing cleared or moved to another server: the old editor closes quietly, and one for the
    // new server may open below.
    if (m_editor && (!editing || editing->id != m_editorServer)) {
        closeQuietly(m_editor);
        m_editor = nullptr;
    }
    if (!editing || m_editor || !m_gate->mayOpen()) {
        return;
    }
    m_editorServer = editing->id;
    m_editor = new ServerEditor(m_store, *editing, &m_view);
    ServerEditor* editor = m_editor;
    // The check keeps a late finished from an older editor from clearing the state of a newer one.
    connect(editor, &QDialog::finished, this, [this, editor] {
        editor->deleteLater();
        if (m_editor == editor) {
            m_editor = nullptr;
            // Clearing the view's editing queues syncEditor, which then finds nothing to open.
            m_view.setEditing(std::nullopt);
        }
    });
    editor->open();
}

// ---- workbench trust ----

void WindowSheets::syncWorkbenchTrust()
{
    const std::optional<HostTrust> trust = m_store.pendingTrust();
    // A pending trust with another id replaces the sheet on screen.
    if (m_workbenchTrust && (!trust || trust->id != m_workbenchTrust->trust().id)) {
        closeQuietly(m_workbenchTrust);
        m_workbenchTrust = nullptr;
    }
    if (!trust || m_workbenchTrust || !m_gate->mayOpen()) {
        return;
    }
    m_workbenchTrust = new WorkbenchTrustSheet(
        *trust, [this] { m_store.rejectTrust(); }, [this] { m_store.approveTrust(); }, &m_view);
    m_workbenchTrust->open();
}

// ---- operation error alert ----

WindowSheets::ErrorSource WindowSheets::errorSource() const
{
    // A save failure on screen stays while failures remain. Example: a store error that comes
    // while it shows waits until the failure is dismissed.
    const bool failureOnScreen = m_errorShown == ErrorSource::saveFailure && m_errorAlert->box();
    if (failureOnScreen && !m_workspace.saveFailures().isEmpty()) {
        return ErrorSource::saveFailure; // what comes meanwhile waits behind it
    }
    if (m_store.error()) {
        return ErrorSource::store;
    }
    // The workspace's error waits while quick connect is open; the quickSSH change queues
    // syncErrorAlert again once it closes.
    if (m_workspace.error() && !m_workspace.quickSSH()) {
        return ErrorSource::workspace;
    }
    if (!m_workspace.saveFailures().isEmpty()) {
        return ErrorSource::saveFailure;
    }
    return ErrorSource::none;
}

bool WindowSheets::errorAlertWanted() const
{
    return errorSource() != ErrorSource::none;
}

QString WindowSheets::errorMessage() const
{
    switch (errorSource()) {
    case ErrorSource::store:
        return *m_store.error();
    case ErrorSource::workspace:
        return *m_workspace.error();
    case ErrorSource::saveFailure:
        return m_workspace.saveFailures().constFirst();
    case ErrorSource::none:
        break;
    }
    return QString();
}

void WindowSheets::syncErrorAlert()
{
    // Recorded so that errorAlertClosed knows which source to clear.
    m_errorShown = errorSource();
    // With no source the alert is given nothing to show.
    m_errorAlert->follow(m_errorShown == ErrorSource::none ? std::nullopt
                                                           : std::optional<QString>(errorMessage()));
}

// "好" or any other dismissal clears what the alert showed: one save failure, or the store's error
// together with the workspace's. The next one waiting then shows.
void WindowSheets::errorAlertClosed()
{
    const ErrorSource shown = m_errorShown;
    // Reset first: clearing the errors below emits signals whose queued sync computes the next
    // source afresh.
    m_errorShown = ErrorSource::none;
    if (shown == ErrorSource::saveFailure) {
        m_workspace.dismissSaveFailure();
        return;
    }
    m_store.setError(std::nullopt);
    m_workspace.setError(std::nullopt);
}

// ---- delete-server alert ----

void WindowSheets::syncDeleteAlert()
{
    // closeQuietly accepts null, so this holds with no alert open too.
    if (!m_view.deleteServer()) {
        closeQuietly(m_deleteAlert);
        m_deleteAlert = nullptr;
        return;
    }
    if (m_deleteAlert || !m_gate->mayOpen()) {
        return;
    }
    m_deleteAlert = PlainMessageBox::make(&m_view, QStringLiteral("删除服务器收藏？"),
                                          QStringLiteral("同时移除已保存的密码和指纹。"));
    QPushButton* cancel = m_deleteAlert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* remove = m_deleteAlert->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    // Return answers "取消", as Escape does: deleting takes a click on "删除".
    cancel->setAutoDefault(false);
    remove->setAutoDefault(false);
    // Return and Escape both pick cancel.
    m_deleteAlert->setDefaultButton(cancel);
    m_deleteAlert->setEscapeButton(cancel);
    QMessageBox* box = m_deleteAlert;
    connect(box, &QDialog::finished, this,
            [this, box, remove] { deleteAlertClosed(box->clickedButton() == remove); });
    box->open();
}

void WindowSheets::deleteAlertClosed(bool removeIt)
{
    // Cleared first, so the sync queued by clearing the request below finds no alert to close.
    if (m_deleteAlert) {
        m_deleteAlert->deleteLater();
        m_deleteAlert = nullptr;
    }
    const std::optional<Server> server = m_view.deleteServer();
    if (removeIt && server) {
        m_store.remove(*server);
    }
    // The request is always cleared, removed or not, so the alert does not open again.
    m_view.setDeleteServer(std::nullopt);
}
