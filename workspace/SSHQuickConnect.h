#pragma once

#include "ErrorAlert.h"
#include "Server.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

class BusyIndicator;
class QLabel;
class QLineEdit;
class QListWidget;

class QPushButton;
class ServerEditorOpener;
class Store;
class TrustPromptPresenter;
class Workspace;

// The quick-connect sheet: search the saved servers, pick one and connect an SSH terminal to it. A
// window-modal dialog, made anew for each presentation while Workspace::quickSSH is true (open() it);
// it closes itself when the workspace clears quickSSH, and any dismissal sets quickSSH to false. It
// deletes itself once closed. While open it presents the workspace's pending host-key scan in a
// TrustPrompt over itself and the workspace's error in its alert "终端连接未完成".
//
// Keys: while idle or connecting, Escape runs "取消"; Return presses "连接" when it is enabled. Only the
// window's close button is refused while a request runs or a scan awaits approval.
class SSHQuickConnect : public QDialog
{
    Q_OBJECT

public:
    // The store and the workspace outlive the sheet; so does the editor opener (the main window).
    SSHQuickConnect(Store* store, Workspace* workspace, ServerEditorOpener* editors,
                    QWidget* parent = nullptr);
    ~SSHQuickConnect() override;

    // View-local state of this presentation.
    const std::optional<QUuid>& selected() const { return m_selected; }
    const QString& query() const { return m_query; }
    const std::optional<Server>& editing() const { return m_editing; }
    void setSelected(const std::optional<QUuid>& id);
    void setQuery(const QString& query);

    // The saved server whose id is selected, looked up among all saved servers.
    std::optional<Server> chosen() const;
    // The saved servers that pass the search, in the store's order.
    QList<Server> matches() const;
    // The search filter of one server.
    static bool matches(const Server& server, const QString& query);
    // "<user>@<host>:<port> · 密钥|密码"
    static QString rowDetail(const Server& server);
    // "主机 <host> · 端口 <port> · 用户 <user>"
    static QString detailLine(const Server& server);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* newButton() const { return m_newButton; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* connectButton() const { return m_connectButton; }
    BusyIndicator* spinner() const { return m_spinner; }
    // The failure alert on screen, if any.
    QMessageBox* errorAlert() const { return m_errorAlert->box(); }
    TrustPromptPresenter* trustPresenter() const { return m_trustPresenter; }

public Q_SLOTS:
    // The window's close button and Escape end here: refused while a request runs or a scan is pending.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void connectState();
    bool dismissalRefused() const;
    void dismiss();
    void appear();
    void applySearchRule();
    void editorClosed();
    void openEditor(const Server& server);
    void cancelAction();
    void connectAction();
    void reloadList();
    void updateControls();
    void syncErrorAlert();
    void followQuickSSH();

    QPointer<Store> m_store;
    QPointer<Workspace> m_workspace;
    ServerEditorOpener* m_editors;

    // View-local state.
    std::optional<QUuid> m_selected;
    std::optional<Server> m_editing;
    QString m_query;
    std::optional<QUuid> m_selectionBeforeEditing;
    bool m_appeared = false;
    bool m_reloading = false;
    // Released with the members, before the child widgets are deleted: callbacks that may run then test it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);

    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_newButton = nullptr;
    QPushButton* m_editButton = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_connectButton = nullptr;
    TrustPromptPresenter* m_trustPresenter = nullptr;
    ErrorAlert* m_errorAlert;
};
