/*
 * Builds the server sheet as a form whose fields write into the dialog's copy of the record,
 * m_server, on every change, so the copy always matches the screen. The typed secret and the
 * remove toggle are kept beside the copy. save() trims host and username on a further copy and
 * hands it, with the secret and the flag, to the store. It then either accepts the dialog or keeps
 * it open and shows the thrown error in the red line. The port field and the auth buttons add
 * their own rules: the port text falls back to the last whole number, and the auth choice shows or
 * hides the key-path row and renames the secret label.
 */
#include "ServerEditor.h"

#include "Buttons.h"
#include "Error.h"
#include "Store.h"
#include "Style.h"
#include "SymbolLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QString kHint =
    QStringLiteral("凭据保存在系统钥匙串。密钥也支持 ssh-agent；首次连接需要确认服务器指纹。 ");

// Each form field is a line edit parented to the given widget; an empty prompt leaves it with no
// placeholder.
QLineEdit* textField(QWidget* parent, const QString& prompt = QString())
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(prompt);
    return field;
}

// An Error thrown by the store gives its own description; any other std::exception falls back to
// what(), read as UTF-8, so the error line always gets some text.
QString describe(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

// The default chooser wraps defaultKeyFileChooser() and turns its empty string for a cancelled
// dialog into nullopt; setKeyFileChooser() can replace it before the button is pressed.
ServerEditor::ServerEditor(Store& store, const Server& server, QWidget* parent)
    : QDialog(parent), m_store(store), m_server(server),
      m_chooseKeyFile([](QWidget* owner) -> std::optional<QString> {
          const QString path = defaultKeyFileChooser(owner);
          return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
      })
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("SSH 服务器"));
    setFixedSize(540, 620);
    // buildLayout() must run first, because showAuth() and setError() use the key-path row, the
    // secret label and the error label that it creates; setError(nullopt) then hides the error
    // line until a save fails.
    buildLayout();
    showAuth();
    setError(std::nullopt);
}

QString ServerEditor::portText(qint64 port)
{
    // QString::number gives plain digits with no locale grouping, so 2222 becomes "2222", text the
    // port validator accepts.
    return QString::number(port);
}

void ServerEditor::buildLayout()
{
    // The title sits at the top of the sheet's fixed frame and the buttons at its bottom; the room
    // the form leaves lies above the buttons, where the error line shows without moving the form.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    QFont titleFont = Style::font(Style::TextStyle::Title2);
    titleFont.setWeight(QFont::DemiBold);
    stack->addWidget(
        new SymbolLabel(QStringLiteral("server.rack"), QStringLiteral("SSH 服务器"), titleFont, this));
    stack->addWidget(buildForm());

    m_hint = new QLabel(kHint, this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setFont(Style::font(Style::TextStyle::Caption));
    Style::makeSecondary(m_hint);
    stack->addWidget(m_hint);

    // The error line starts hidden (the constructor's setError) and its text can be selected with
    // the mouse to copy it.
    m_errorLabel = new QLabel(this);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(Style::font(Style::TextStyle::Caption));
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    m_errorLabel->setPalette(red);
    stack->addWidget(m_errorLabel);
    // The stretch takes the sheet's spare height, so the buttons stay at the bottom when the error
    // line appears.
    stack->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_save = new QPushButton(QStringLiteral("保存"), this);
    Buttons::makeNotAutoDefault(m_cancel);
    Buttons::makeProminent(m_save);
    m_save->setDefault(true); // Return saves, whichever field has the focus
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // Cancel rejects at once; Save only accepts after the store succeeds, so a failing save leaves
    // the sheet open.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ServerEditor::save);
}

QWidget* ServerEditor::buildForm()
{
    auto* group = new QFrame(this);
    group->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(group);
    form->setContentsMargins(14, 12, 14, 12);
    form->setVerticalSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_name = textField(group, QStringLiteral("例如：开发服务器"));
    m_name->setText(m_server.name);
    // textChanged also fires for setText, but the initial setText runs before the connect, so only
    // later changes write into m_server.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_server.name = text; });
    form->addRow(QStringLiteral("名称"), m_name);

    m_host = textField(group, QStringLiteral("IP 或域名"));
    m_host->setText(m_server.host);
    connect(m_host, &QLineEdit::textChanged, this, [this](const QString& text) { m_server.host = text; });
    form->addRow(QStringLiteral("主机地址"), m_host);

    // Digits only; what is not a whole number keeps the last value, which the field shows again
    // when editing ends, so the saved port is always the one on screen.
    m_port = textField(group);
    // Up to 18 digits and nothing else; 18 digits stay below the qint64 maximum (19 digits), so
    // toLongLong never overflows, and the empty text is accepted.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), m_port));
    m_port->setText(portText(m_server.port));
    m_port->installEventFilter(this);
    // textEdited fires only for the user's typing, not for the setText that restores the number,
    // so the restore never writes back into m_server.
    connect(m_port, &QLineEdit::textEdited, this, &ServerEditor::portEdited);
    // For example, after the user empties the field, portEdited("") keeps the old port, say 22,
    // and this puts "22" back.
    connect(m_port, &QLineEdit::editingFinished, this, [this] { m_port->setText(portText(m_server.port)); });
    form->addRow(QStringLiteral("端口"), m_port);

    m_user = textField(group);
    m_user->setText(m_server.username);
    connect(m_user, &QLineEdit::textChanged, this, [this](const QString& text) { m_server.username = text; });
    form->addRow(QStringLiteral("用户名"), m_user);

    auto* segments = new QWidget(group);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_passwordButton = new QPushButton(QStringLiteral("密码"), segments);
    m_keyButton = new QPushButton(QStringLiteral("SSH 密钥"), segments);
    // The group is exclusive, so checking one button unchecks the other and only the newly checked
    // one runs its handler with on true.
    m_authGroup = new QButtonGroup(this);
    m_authGroup->setExclusive(true);
    for (QPushButton* button : {m_passwordButton, m_keyButton}) {
        button->setCheckable(true);
        Buttons::makeNotAutoDefault(button);
        segmentRow->addWidget(button, 1);
    }
    m_authGroup->addButton(m_passwordButton);
    m_authGroup->addButton(m_keyButton);
    (m_server.auth == Server::Auth::key ? m_keyButton : m_passwordButton)->setChecked(true);
    connect(m_passwordButton, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            m_server.auth = Server::Auth::password;
            showAuth();
        }
    });
    connect(m_keyButton, &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            m_server.auth = Server::Auth::key;
            showAuth();
        }
    });
    form->addRow(QStringLiteral("登录方式"), segments);

    m_keyPathRow = new QWidget(group);
    auto* keyRow = new QHBoxLayout(m_keyPathRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    m_keyPath = textField(m_keyPathRow, QStringLiteral("留空使用 ssh-agent / 默认密钥"));
    m_keyPath->setText(m_server.keyPath);
    connect(m_keyPath, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_server.keyPath = text; });
    m_choose = new QPushButton(QStringLiteral("选择…"), m_keyPathRow);
    Buttons::makeNotAutoDefault(m_choose);
    connect(m_choose, &QPushButton::clicked, this, &ServerEditor::chooseKeyFile);
    keyRow->addWidget(m_keyPath, 1);
    keyRow->addWidget(m_choose);
    // The label is a member so showAuth() can hide it together with the row it names.
    m_keyPathLabel = new QLabel(QStringLiteral("私钥路径"), group);
    form->addRow(m_keyPathLabel, m_keyPathRow);

    // Its text is set by showAuth() to match the auth method.
    m_secretLabel = new QLabel(group);
    m_secretField = textField(group, QStringLiteral("留空保留已保存的凭据"));
    m_secretField->setEchoMode(QLineEdit::Password);
    m_secretLabel->setBuddy(m_secretField); // the label names the field for screen readers
    form->addRow(m_secretLabel, m_secretField);

    m_clearToggle = new QCheckBox(QStringLiteral("移除已保存的密码 / 口令"), group);
    form->addRow(m_clearToggle);

    // Each rule fires on a change of its own field: the toggle empties the field, typing clears the toggle.
    connect(m_secretField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // m_secret mirrors the field and reaches the store only on save; the empty text sent when
        // the toggle clears the field leaves the toggle checked.
        m_secret = text;
        if (!text.isEmpty()) {
            m_clearToggle->setChecked(false);
        }
    });
    connect(m_clearToggle, &QCheckBox::toggled, this, [this](bool on) {
        // Clearing the field emits textChanged with empty text, which does not uncheck the toggle,
        // so the two handlers never undo each other.
        m_clearSecret = on;
        if (on) {
            m_secretField->clear();
        }
    });

    m_initialPath = textField(group, QStringLiteral("留空进入远程用户主目录"));
    m_initialPath->setText(m_server.initialPath);
    connect(m_initialPath, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_server.initialPath = text; });
    form->addRow(QStringLiteral("起始目录"), m_initialPath);
    return group;
}

void ServerEditor::showAuth()
{
    // Only key auth shows the key-path row and its label; the secret label switches between the
    // passphrase and the password wording.
    const bool key = m_server.auth == Server::Auth::key;
    m_keyPathLabel->setVisible(key);
    m_keyPathRow->setVisible(key);
    m_secretLabel->setText(key ? QStringLiteral("私钥口令") : QStringLiteral("密码"));
}

void ServerEditor::setError(const std::optional<QString>& error)
{
    // Any value, even an empty string, shows the line; only nullopt hides it.
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
}

void ServerEditor::portEdited(const QString& text)
{
    bool ok = false;
    // Text that is not a number keeps the previous port, so "" leaves 22, while "2222" sets 2222.
    const qint64 port = text.toLongLong(&ok);
    if (ok) {
        m_server.port = port;
    }
}

bool ServerEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Losing focus also restores the number; the event is passed on, not consumed, so the field
    // still handles it.
    if (watched == m_port && event->type() == QEvent::FocusOut) {
        m_port->setText(portText(m_server.port));
    }
    return QDialog::eventFilter(watched, event);
}

void ServerEditor::chooseKeyFile()
{
    // A cancelled or empty choice keeps the current path; setText fires textChanged, which writes
    // m_server.keyPath.
    const std::optional<QString> path = m_chooseKeyFile(this);
    if (path && !path->isEmpty()) {
        m_keyPath->setText(*path);
    }
}

QString ServerEditor::defaultKeyFileChooser(QWidget* parent)
{
    // Hidden files shown, so ~/.ssh can be reached; files only, one at a time.
    QFileDialog dialog(parent);
    // The Qt-drawn dialog is used, so the filter with hidden and system entries takes effect.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    // A cancelled dialog, or one with no selected file, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    // The path is made absolute and cleaned, so "." and ".." segments are removed before it
    // reaches the field.
    return QDir::cleanPath(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
}

void ServerEditor::save()
{
    // Trimming a copy leaves the fields and m_server as the user typed them, so a failed save
    // shows them unchanged.
    Server copy = m_server;
    copy.host = copy.host.trimmed();
    copy.username = copy.username.trimmed();
    try {
        m_store.save(copy, m_secret, m_clearSecret);
    } catch (const std::exception& failure) {
        setError(describe(failure));
        return;
    }
    accept();
}
