/*
 * Checks, writes and reads back saved server records. fromJson starts from a default Server and
 * then overwrites every field from the object. Each key must have exactly the expected JSON type
 * and form, and any failure throws PlatformError naming that key. toJson writes the same eight
 * keys that fromJson reads, so a record survives a round trip. fromJson does not call validate, so
 * a decoded record can still hold an empty host or a port outside 1 to 65535.
 */
#include "Server.h"

#include "AppError.h"
#include "Paths.h"
#include "PlatformError.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace {

// One message covers any failed host, user or port check, so the user is not told which one
// failed.
const QString kInvalidMessage = QStringLiteral("请填写有效的主机地址、用户名和端口。主机地址不包含 ssh://。");

bool onlyCharactersFrom(const QString& text, QLatin1String allowed)
{
    for (const QChar c : text) {
        // Any character above 0x7f fails at once; for example "hôst" fails at "ô". Empty text
        // passes here, so callers check for emptiness themselves.
        if (c.unicode() > 0x7f || !QString(allowed).contains(c)) {
            return false;
        }
    }
    return true;
}

bool validHost(const QString& host)
{
    // A leading '-' is refused even though '-' is allowed later: "a-b" passes and "-oX" fails. The
    // colon is allowed so that IPv6 literals are accepted.
    return !host.isEmpty() && !host.startsWith(QLatin1Char('-')) &&
           onlyCharactersFrom(
               host, QLatin1String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:_"));
}

bool validUser(const QString& user)
{
    // The allowed set has no '@' or ':', so the user part of "user@host" holds no separator.
    return !user.isEmpty() && !user.startsWith(QLatin1Char('-')) &&
           onlyCharactersFrom(
               user, QLatin1String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"));
}

[[noreturn]] void decodingFailed(const QString& key)
{
    throw PlatformError(QStringLiteral("未能读取数据，因为它的格式不正确：键“%1”缺失或类型不符。").arg(key));
}

// A missing key reads as Undefined and fails like a wrong type. For example, "port":"22" is a
// String, not a Double, so it fails under "port".
QJsonValue required(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(key);
    if (value.type() != type) {
        decodingFailed(key);
    }
    return value;
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    return required(object, key, QJsonValue::String).toString();
}

QUuid decodeId(const QString& text)
{
    // Only the bare 36-character form matches, with braces refused, in either letter case.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch()) {
        decodingFailed(QStringLiteral("id"));
    }
    return QUuid::fromString(text);
}

qint64 decodePort(double value)
{
    // Integral and inside the 64-bit range (2^63 itself is out).
    if (!std::isfinite(value) || std::trunc(value) != value || value < -9223372036854775808.0 ||
        value >= 9223372036854775808.0) {
        decodingFailed(QStringLiteral("port"));
    }
    return static_cast<qint64>(value);
}

} // namespace

// The port 22 and password login come from the member initializers.
Server::Server() : id(QUuid::createUuid()), username(currentUserName()) {}

Server::Server(QUuid id_, QString name_, QString host_, qint64 port_, QString username_, Auth auth_,
               QString keyPath_, QString initialPath_)
    : id(id_), name(std::move(name_)), host(std::move(host_)), port(port_), username(std::move(username_)),
      auth(auth_), keyPath(std::move(keyPath_)), initialPath(std::move(initialPath_))
{}

QString Server::uuidText(const QUuid& uuid)
{
    // Drops the braces and upper-cases the hex digits, giving the form that decodeId accepts.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString Server::idString() const
{
    return uuidText(id);
}

QString Server::title() const
{
    return name.isEmpty() ? host : name;
}

void Server::validate() const
{
    // The port is a qint64, so decoded values outside 1 to 65535 are caught here. The host, user
    // and port checks run before the key-file check.
    if (!validHost(host) || port < 1 || port > 65535 || !validUser(username)) {
        throw AppError(kInvalidMessage);
    }
    // An empty key path passes without a file check, and password login ignores keyPath
    // altogether. The tilde is expanded before the existence test.
    if (auth == Auth::key && !keyPath.isEmpty() && !QFileInfo::exists(Paths::expandTilde(keyPath))) {
        throw AppError(QStringLiteral("找不到指定的私钥文件。"));
    }
}

QJsonObject Server::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idString());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("host"), host);
    object.insert(QStringLiteral("port"), port);
    object.insert(QStringLiteral("username"), username);
    object.insert(QStringLiteral("auth"), rawValue(auth));
    object.insert(QStringLiteral("keyPath"), keyPath);
    object.insert(QStringLiteral("initialPath"), initialPath);
    return object;
}

Server Server::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        throw PlatformError(QStringLiteral("未能读取数据，因为它的格式不正确：服务器记录不是对象。"));
    }
    const QJsonObject object = value.toObject();
    // The default constructor still creates a UUID and looks up the login name, but both are
    // overwritten below.
    Server server;
    server.id = decodeId(requiredString(object, QStringLiteral("id")));
    server.name = requiredString(object, QStringLiteral("name"));
    server.host = requiredString(object, QStringLiteral("host"));
    server.port = decodePort(required(object, QStringLiteral("port"), QJsonValue::Double).toDouble());
    server.username = requiredString(object, QStringLiteral("username"));
    // Matching is case-sensitive, so "Key" fails under "auth".
    const auto auth = authFromRawValue(requiredString(object, QStringLiteral("auth")));
    if (!auth) {
        decodingFailed(QStringLiteral("auth"));
    }
    server.auth = *auth;
    server.keyPath = requiredString(object, QStringLiteral("keyPath"));
    server.initialPath = requiredString(object, QStringLiteral("initialPath"));
    return server;
}

QString Server::rawValue(Auth auth)
{
    return auth == Auth::key ? QStringLiteral("key") : QStringLiteral("password");
}

std::optional<Server::Auth> Server::authFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("password")) {
        return Auth::password;
    }
    if (raw == QLatin1String("key")) {
        return Auth::key;
    }
    return std::nullopt;
}

QString Server::currentUserName()
{
    const passwd* entry = getpwuid(getuid());
    // getpwuid can return null for a uid with no passwd entry; the name is then empty, and
    // validate rejects it.
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
