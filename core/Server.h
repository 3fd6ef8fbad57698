#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// One saved server: where to connect, as whom, how to log in and where to start.
struct Server
{
    enum class Auth
    {
        password,
        key,
    };

    Server(); // fresh id, port 22, the current user's login name, password login
    Server(QUuid id, QString name, QString host, qint64 port, QString username, Auth auth, QString keyPath,
           QString initialPath);

    QUuid id;
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    Auth auth = Auth::password;
    QString keyPath;
    QString initialPath;

    // The upper-case hyphenated UUID text: names the keyring item and the known-hosts file.
    QString idString() const;
    QString title() const;

    // Throws AppError with the first failed check.
    void validate() const;

    QJsonObject toJson() const;
    // Throws PlatformError when a key is missing, of the wrong type or out of form.
    static Server fromJson(const QJsonValue& value);

    static QString rawValue(Auth auth);
    static std::optional<Auth> authFromRawValue(const QString& raw);
    static QString currentUserName();
    static QString uuidText(const QUuid& id);

    friend bool operator==(const Server&, const Server&) = default;
};

Q_DECLARE_METATYPE(Server)
