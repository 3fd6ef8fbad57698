#pragma once

#include "Server.h"

#include <QDialog>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Store;

// The sheet in which a saved server is created or changed. It edits a copy of the record and hands it,
// with the typed secret and the remove flag, to Store::save(); the store checks it, and a failure is
// shown inside the sheet, which stays open. "保存" (Return) saves and closes; "取消" (Escape) drops the
// copy. A window-modal dialog: open() it; it is accepted after a save and rejected otherwise.
class ServerEditor : public QDialog
{
    Q_OBJECT

public:
    // Chooses a private-key file: its path, or nothing when cancelled.
    using KeyFileChooser = std::function<std::optional<QString>(QWidget* parent)>;

    ServerEditor(Store& store, const Server& server, QWidget* parent = nullptr);

    // View-local state.
    const Server& server() const { return m_server; }
    const QString& secret() const { return m_secret; }
    bool clearSecret() const { return m_clearSecret; }
    const std::optional<QString>& error() const { return m_error; }

    // The save action of "保存".
    void save();

    // Replaces the key file chooser (tests); by default a file dialog that shows hidden files.
    void setKeyFileChooser(KeyFileChooser chooser) { m_chooseKeyFile = std::move(chooser); }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* userField() const { return m_user; }
    QPushButton* passwordButton() const { return m_passwordButton; }
    QPushButton* keyButton() const { return m_keyButton; }
    QLineEdit* keyPathField() const { return m_keyPath; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* secretLabel() const { return m_secretLabel; }
    QLineEdit* secretField() const { return m_secretField; }
    QCheckBox* clearSecretToggle() const { return m_clearToggle; }
    QLineEdit* initialPathField() const { return m_initialPath; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    // The port as the field shows it: the number without grouping.
    static QString portText(qint64 port);

    static QString defaultKeyFileChooser(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildForm();
    void showAuth();
    void setError(const std::optional<QString>& error);
    void portEdited(const QString& text);
    void chooseKeyFile();

    Store& m_store;
    Server m_server;
    QString m_secret;
    bool m_clearSecret = false;
    std::optional<QString> m_error;
    KeyFileChooser m_chooseKeyFile;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_user = nullptr;
    QButtonGroup* m_authGroup = nullptr;
    QPushButton* m_passwordButton = nullptr;
    QPushButton* m_keyButton = nullptr;
    QLabel* m_keyPathLabel = nullptr;
    QWidget* m_keyPathRow = nullptr;
    QLineEdit* m_keyPath = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_secretLabel = nullptr;
    QLineEdit* m_secretField = nullptr;
    QCheckBox* m_clearToggle = nullptr;
    QLineEdit* m_initialPath = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};
