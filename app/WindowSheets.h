#pragma once

#include "ErrorAlert.h"
#include "SSHQuickConnect.h"
#include "ServerEditor.h"
#include "ServerEditorOpener.h"
#include "WorkbenchTrustSheet.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class ContentView;
class QDialog;
class QWidget;
class SheetGate;
class Store;
class TrustPromptPresenter;
class Workspace;

// The sheets and alerts of the main window, each shown while its state says so: the quick-connect
// sheet (Workspace::quickSSH), the terminal host-key sheet (Workspace::pendingTrust while the
// quick-connect sheet is closed), the server editor (ContentView::editing), the workbench trust sheet
// (Store::pendingTrust), the operation error alert (Store::error, else Workspace::error while the
// quick-connect sheet is closed, else the oldest of Workspace::saveFailures) and the delete-server
// alert (ContentView::deleteServer). A sheet whose item gets another id is replaced; one whose state
// is cleared is closed (done()). They are opened with open() from queued calls, never inside a
// notification. One at a time: a sheet or alert whose state comes while another is on screen waits
// until that one has closed. Also opens the server editor for the quick-connect sheet.
class WindowSheets : public QObject, public ServerEditorOpener
{
    Q_OBJECT

public:
    // The sheets are shown over the view's window.
    WindowSheets(ContentView& view, Store& store, Workspace& workspace);
    ~WindowSheets() override;

    void openServerEditor(QWidget* parent, const Server& server, std::function<void()> closed) override;

    SSHQuickConnect* quickConnect() const { return m_quickConnect; }
    TrustPromptPresenter* terminalTrust() const { return m_terminalTrust; }
    ServerEditor* serverEditor() const { return m_editor; }
    WorkbenchTrustSheet* workbenchTrust() const { return m_workbenchTrust; }
    QMessageBox* errorAlert() const { return m_errorAlert->box(); }
    QMessageBox* deleteAlert() const { return m_deleteAlert; }

    // Where the text of the operation error alert comes from.
    enum class ErrorSource
    {
        none,
        store,
        workspace,
        saveFailure,
    };
    // What the operation error alert shows, or shows next: a save failure on screen stays until it is
    // dismissed; otherwise the store's error, else the workspace's (while the quick-connect sheet is
    // closed), else the oldest save failure, else nothing.
    ErrorSource errorSource() const;
    QString errorMessage() const;
    bool errorAlertWanted() const;

private:
    void later(void (WindowSheets::*sync)());
    void syncAll();
    void syncQuickConnect();
    void syncEditor();
    void syncWorkbenchTrust();
    void syncErrorAlert();
    void syncDeleteAlert();
    void errorAlertClosed();
    void deleteAlertClosed(bool removeIt);
    void closeQuietly(QDialog* dialog);

    ContentView& m_view;
    Store& m_store;
    Workspace& m_workspace;
    SheetGate* m_gate;
    QPointer<SSHQuickConnect> m_quickConnect;
    TrustPromptPresenter* m_terminalTrust = nullptr;
    QPointer<ServerEditor> m_editor;
    QUuid m_editorServer;
    QPointer<WorkbenchTrustSheet> m_workbenchTrust;
    ErrorAlert* m_errorAlert;
    ErrorSource m_errorShown = ErrorSource::none; // what the operation error alert was last given
    QPointer<QMessageBox> m_deleteAlert;
};
