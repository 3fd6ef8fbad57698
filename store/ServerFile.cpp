#include "ServerFile.h"

#include "AtomicFile.h"
#include "PlatformError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void failed(const QString& path, int error)
{
    throw PlatformError(QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

[[noreturn]] void badFormat(const QString& detail)
{
    throw PlatformError(QStringLiteral("未能读取数据，因为它的格式不正确：%1").arg(detail));
}

QByteArray readAll(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failed(path, errno);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            failed(path, error);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<int>(count));
    }
    ::close(fd);
    return bytes;
}

// Returns 0 or the errno of the failed step.
int writeAll(int fd, const QByteArray& data)
{
    qsizetype offset = 0;
    while (offset < data.size()) {
        const ssize_t written =
            ::write(fd, data.constData() + offset, static_cast<size_t>(data.size() - offset));
        if (written < 0 && errno != EINTR) {
            return errno;
        }
        offset += written < 0 ? 0 : written;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Creates the first free name of the series, exclusively, with mode 0600.
int createFreeCopy(const QString& path, QString& copyPath)
{
    for (int number = 0;; ++number) {
        copyPath =
            path + QStringLiteral(".broken") + (number == 0 ? QString() : QStringLiteral(".%1").arg(number));
        const int fd =
            ::open(QFile::encodeName(copyPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

} // namespace

QList<Server> ServerFile::load(const QString& path)
{
    return decode(readAll(path));
}

QList<Server> ServerFile::decode(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        badFormat(parseError.errorString());
    }
    if (!document.isArray()) {
        badFormat(QStringLiteral("服务器列表不是数组。"));
    }
    QList<Server> servers;
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        servers.append(Server::fromJson(value));
    }
    return servers;
}

QByteArray ServerFile::encode(const QList<Server>& servers)
{
    QJsonArray array;
    for (const Server& server : servers) {
        array.append(server.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void ServerFile::write(const QString& path, const QList<Server>& servers)
{
    AtomicFile::write(path, encode(servers), 0600);
}

QString ServerFile::keepBrokenCopy(const QString& path)
{
    const QByteArray bytes = readAll(path);
    QString copyPath;
    const int fd = createFreeCopy(path, copyPath);
    if (fd < 0) {
        failed(copyPath, errno);
    }
    int error = ::fchmod(fd, 0600) == 0 ? writeAll(fd, bytes) : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(QFile::encodeName(copyPath).constData());
        failed(copyPath, error);
    }
    return copyPath;
}
