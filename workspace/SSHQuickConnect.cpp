/*
 * Runs one presentation of the quick-connect sheet. The constructor builds the widgets, wires them
 * to the Store and Workspace signals, and then fills the list. The selection id, the search query
 * and the edited record live in members. Changes go through setSelected or setQuery, which rebuild
 * the list with reloadList and refresh the detail line and buttons with updateControls.
 * Connecting, cancelling and errors are handed to the Workspace, whose error and quickSSH signals
 * arrive queued. finished() clears quickSSH and deletes the sheet.
 */
#include "SSHQuickConnect.h"


#include "BusyIndicator.h"
#include "Buttons.h"
#include "ServerEditorOpener.h"
#include "ServerRowDelegate.h"
#include "Store.h"
#include "Style.h"
#include "SymbolLabel.h"
#include "TrustPromptPresenter.h"
#include "Workspace.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The labels are fixed at kWidth minus both paddings, 610 - 48 = 562 px. With the layout margins
// this gives the fixed-size sheet its width.
constexpr int kWidth = 610;
constexpr int kPadding = 24;

// The list border uses the secondary colour at 15% opacity. The colour is read once, when the
// sheet is built.
QString borderStyle()
{
    const QColor line = Style::secondary();
    return QStringLiteral("QListWidget { border: 1px solid rgba(%1, %2, %3, 0.15); }")
        .arg(line.red())
        .arg(line.green())
        .arg(line.blue());
}

} // namespace

SSHQuickConnect::SSHQuickConnect(Store* store, Workspace* workspace, ServerEditorOpener* editors,
                                 QWidget* parent)
    : QDialog(parent), m_store(store), m_workspace(workspace), m_editors(editors),
      m_errorAlert(new ErrorAlert(this, QStringLiteral("终端连接未完成")))
{
    // Closing the alert clears the workspace's error, so the next syncErrorAlert does not bring
    // the alert back.
    connect(m_errorAlert, &ErrorAlert::dismissed, this, [this] {
        if (m_workspace) {
            m_workspace->setError(std::nullopt);
        }
    });
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("新建 SSH 终端"));
    buildLayout();
    connectState();
    reloadList();
    updateControls();
}

SSHQuickConnect::~SSHQuickConnect() = default;

void SSHQuickConnect::buildLayout()
{
    // The sheet takes the size of its content, 610 wide: it grows when the detail line shows and
    // shrinks back when it goes. The wrapping labels carry the content width.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(16);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    QFont titleFont = Style::font(Style::TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    stack->addWidget(
        new SymbolLabel(QStringLiteral("terminal"), QStringLiteral("新建 SSH 终端"), titleFont, this));

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("搜索名称、主机或用户名"));
    stack->addWidget(m_search);

    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new ServerRowDelegate(m_list));
    m_list->setFixedHeight(235);
    m_list->setStyleSheet(borderStyle());
    m_list->setUniformItemSizes(true);
    stack->addWidget(m_list);

    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Style::font(Style::TextStyle::Caption));
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detail->setWordWrap(true); // a long host wraps rather than widening the sheet
    m_detail->setFixedWidth(kWidth - 2 * kPadding);
    stack->addWidget(m_detail);

    auto* hint = new QLabel(
        QStringLiteral("使用已保存的钥匙串凭据。未保存密码时，可直接在终端输入；输入密码不会显示字符。"),
        this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFixedWidth(kWidth - 2 * kPadding);
    hint->setFont(Style::font(Style::TextStyle::Caption));
    Style::makeSecondary(hint);
    stack->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    m_newButton = new QPushButton(QStringLiteral("填写新连接…"), this);
    m_editButton = new QPushButton(QStringLiteral("编辑连接…"), this);
    m_spinner = new BusyIndicator(this);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_connectButton = new QPushButton(QStringLiteral("连接"), this);
    // Only "连接" stays a default button, so Return presses it rather than whichever button has
    // focus.
    for (QPushButton* button : {m_newButton, m_editButton, m_cancelButton}) {
        Buttons::makeNotAutoDefault(button);
    }
    Buttons::makeProminent(m_connectButton);
    m_connectButton->setDefault(true);
    buttons->addWidget(m_newButton);
    buttons->addWidget(m_editButton);
    buttons->addStretch(1);
    buttons->addWidget(m_spinner);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_connectButton);
    stack->addLayout(buttons);
}

void SSHQuickConnect::connectState()
{
    connect(m_search, &QLineEdit::textChanged, this, &SSHQuickConnect::setQuery);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // reloadList clears and refills the list, which fires this signal. The guard keeps that
        // rebuild from overwriting m_selected.
        if (m_reloading) {
            return;
        }
        // Both ways: a selection cleared in the list (Ctrl+click, Ctrl+Space) chooses nothing.
        const QList<QListWidgetItem*> items = m_list->selectedItems();
        // Only the first selected item counts; SingleSelection allows no more.
        m_selected = items.isEmpty()
                         ? std::nullopt
                         : std::optional<QUuid>(items.first()->data(ServerRowDelegate::IdRole).toUuid());
        updateControls();
    });
    connect(m_newButton, &QPushButton::clicked, this, [this] { openEditor(Server()); });
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<Server> server = chosen()) {
            openEditor(*server);
        }
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &SSHQuickConnect::cancelAction);
    connect(m_connectButton, &QPushButton::clicked, this, &SSHQuickConnect::connectAction);

    connect(m_store, &Store::serversChanged, this, [this] {
        reloadList();
        updateControls();
    });
    connect(m_workspace, &Workspace::connectingChanged, this, &SSHQuickConnect::updateControls);
    // Queued: the alert and the self-dismissal run from the event loop after the workspace's
    // change has returned, not inside it.
    connect(m_workspace, &Workspace::errorChanged, this, &SSHQuickConnect::syncErrorAlert,
            Qt::QueuedConnection);
    connect(m_workspace, &Workspace::quickSSHChanged, this, &SSHQuickConnect::followQuickSSH,
            Qt::QueuedConnection);
    connect(this, &QDialog::finished, this, [this] {
        if (m_workspace && m_workspace->quickSSH()) {
            m_workspace->setQuickSSH(false);
        }
        // deleteLater rather than delete, because finished is emitted from within done() while
        // this object is still running.
        deleteLater();
    });
    m_trustPresenter = new TrustPromptPresenter(m_workspace, this);
    // Queued so that an error the workspace already holds is shown once the event loop runs after
    // construction.
    QMetaObject::invokeMethod(this, &SSHQuickConnect::syncErrorAlert, Qt::QueuedConnection);
}

// ---- view-local state ----

void SSHQuickConnect::setSelected(const std::optional<QUuid>& id)
{
    m_selected = id;
    reloadList();
    updateControls();
}

void SSHQuickConnect::setQuery(const QString& query)
{
    m_query = query;
    // The blocker keeps setText from emitting textChanged and calling setQuery a second time. The
    // comparison skips the set when the text came from the field itself.
    if (m_search->text() != query) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(query);
    }
    applySearchRule();
}

std::optional<Server> SSHQuickConnect::chosen() const
{
    // A selected id whose server was removed from the store also gives nullopt, which disables
    // Edit and Connect.
    if (!m_selected || !m_store) {
        return std::nullopt;
    }
    for (const Server& server : m_store->servers()) {
        if (server.id == *m_selected) {
            return server;
        }
    }
    return std::nullopt;
}

QList<Server> SSHQuickConnect::matches() const
{
    QList<Server> result;
    if (!m_store) {
        return result;
    }
    for (const Server& server : m_store->servers()) {
        if (matches(server, m_query)) {
            result.append(server);
        }
    }
    return result;
}

bool SSHQuickConnect::matches(const Server& server, const QString& query)
{
    // An empty query lets every server through.
    if (query.isEmpty()) {
        return true;
    }
    // Title, host and username are joined with spaces, so one query can match in any of them or
    // span two, as "example.com root" does for host example.com and user root. NFC on both sides
    // makes composed and decomposed accents compare equal.
    const QString text = server.title() + QLatin1Char(' ') + server.host + QLatin1Char(' ') + server.username;
    return text.normalized(QString::NormalizationForm_C)
        .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

QString SSHQuickConnect::rowDetail(const Server& server)
{
    // Example: user root, host h, port 22 and key auth give "root@h:22 · 密钥".
    return server.username + QLatin1Char('@') + server.host + QLatin1Char(':') +
           QString::number(server.port) + QStringLiteral(" · ") +
           (server.auth == Server::Auth::key ? QStringLiteral("密钥") : QStringLiteral("密码"));
}

QString SSHQuickConnect::detailLine(const Server& server)
{
    return QStringLiteral("主机 ") + server.host + QStringLiteral(" · 端口 ") + QString::number(server.port) +
           QStringLiteral(" · 用户 ") + server.username;
}

// ---- rules ----

// When the sheet comes on screen: the sidebar's selection, else the first saved server.
void SSHQuickConnect::appear()
{
    // A selection already made, for example by setQuery during construction, is kept.
    if (m_selected || !m_store) {
        return;
    }
    if (m_store->selectedServer()) {
        setSelected(m_store->selectedServer());
    } else if (!m_store->servers().isEmpty()) {
        setSelected(m_store->servers().first().id);
    }
}

void SSHQuickConnect::applySearchRule()
{
    // The selection survives a search that still lists it. Otherwise the first match is selected,
    // or nothing when none matches. Example: with B selected and a query that leaves [A, C], A
    // becomes selected.
    const QList<Server> found = matches();
    for (const Server& server : found) {
        if (m_selected && server.id == *m_selected) {
            setSelected(m_selected); // redraws the list for the new search
            return;
        }
    }
    setSelected(found.isEmpty() ? std::nullopt : std::optional<QUuid>(found.first().id));
}

void SSHQuickConnect::openEditor(const Server& server)
{
    if (!m_editors || !m_store) {
        return;
    }
    // Remembered so that editorClosed can tell a save, which changes the store's selection, from a
    // cancel.
    m_selectionBeforeEditing = m_store->selectedServer();
    m_editing = server;
    updateControls();
    // An editor that goes away with the sheet reports its close while the sheet's children are deleted,
    // when a QPointer to the sheet is still set but the sheet is no longer whole.
    const std::weak_ptr<const bool> alive = m_alive;
    m_editors->openServerEditor(this, server, [this, alive] {
        if (!alive.expired()) {
            editorClosed();
        }
    });
}

// A server saved in the editor becomes the store's selection: take it here, with the search cleared.
void SSHQuickConnect::editorClosed()
{
    m_editing.reset();
    const std::optional<QUuid> now = m_store ? m_store->selectedServer() : std::nullopt;
    // Only a selection that changed and is set counts as a save; a cancelled editor leaves the
    // selection and query alone. Clearing the query makes sure the saved server is listed, and
    // applySearchRule keeps it selected.
    if (now != m_selectionBeforeEditing && now) {
        m_selected = now;
        setQuery(QString());
    }
    // Rebuilt even without a save, since the store's servers may have changed while the editor was
    // open.
    reloadList();
    updateControls();
}

void SSHQuickConnect::cancelAction()
{
    if (m_workspace) {
        // Cancel also stops a connection in progress before the sheet closes.
        m_workspace->cancelConnection();
    }
    dismiss();
}

void SSHQuickConnect::connectAction()
{
    const std::optional<Server> server = chosen();
    // Ignored while a connection runs, so pressing Connect twice starts only one.
    if (server && m_workspace && !m_workspace->connecting()) {
        m_workspace->connectTerminal(*server);
    }
}

// ---- drawing ----

void SSHQuickConnect::reloadList()
{
    m_reloading = true;
    m_list->clear();
    QListWidgetItem* current = nullptr;
    for (const Server& server : matches()) {
        auto* item = new QListWidgetItem(server.title(), m_list);
        item->setData(ServerRowDelegate::IdRole, server.id);
        item->setData(ServerRowDelegate::DetailRole, rowDetail(server));
        if (m_selected && server.id == *m_selected) {
            current = item;
        }
    }
    // A selection filtered out of the list leaves the list without a selection, while m_selected
    // stays as it was.
    if (current) {
        m_list->setCurrentItem(current);
        current->setSelected(true);
        m_list->scrollToItem(current);
    } else {
        m_list->clearSelection();
    }
    m_reloading = false;
}

void SSHQuickConnect::updateControls()
{
    const bool connecting = m_workspace && m_workspace->connecting();
    const std::optional<Server> server = chosen();
    // The detail line shows only while a saved server is chosen. The fixed-size layout grows and
    // shrinks the sheet with it.
    m_detail->setVisible(server.has_value());
    m_detail->setText(server ? detailLine(*server) : QString());
    m_newButton->setEnabled(!connecting);
    m_editButton->setEnabled(server && !connecting);
    m_connectButton->setEnabled(server && !connecting);
    m_spinner->setVisible(connecting);
}

// ---- presentation ----

void SSHQuickConnect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // appear() runs on the first show only; later shows keep the current selection.
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

bool SSHQuickConnect::dismissalRefused() const
{
    // Refused while a connection runs or while a host-key scan awaits approval.
    return m_workspace && (m_workspace->connecting() || m_workspace->pendingTrust());
}

void SSHQuickConnect::dismiss()
{
    // Only while visible, so a second dismissal, such as followQuickSSH after Cancel, does not
    // emit finished again.
    if (isVisible()) {
        done(QDialog::Rejected);
    }
}

void SSHQuickConnect::reject()
{
    // Unlike cancelAction, this leaves the workspace's connection alone, and it does nothing while
    // dismissal is refused.
    if (!dismissalRefused()) {
        dismiss();
    }
}

void SSHQuickConnect::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open.
    if (dismissalRefused()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SSHQuickConnect::keyPressEvent(QKeyEvent* event)
{
    // A plain Escape is caught before QDialog, which would route it to reject() and be refused
    // while connecting. Escape with modifiers takes the default path.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        cancelAction(); // Escape is the shortcut of "取消", never disabled
        return;
    }
    QDialog::keyPressEvent(event);
}

void SSHQuickConnect::followQuickSSH()
{
    // Closes only when quickSSH turns false; its turning true changes nothing here.
    if (m_workspace && !m_workspace->quickSSH()) {
        dismiss();
    }
}

// The alert "终端连接未完成" follows Workspace::error; closing it in any way clears the error.
void SSHQuickConnect::syncErrorAlert()
{
    // A workspace that is gone counts as no error, so the alert closes.
    m_errorAlert->follow(m_workspace ? m_workspace->error() : std::nullopt);
}
