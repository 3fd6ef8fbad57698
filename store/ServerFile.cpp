/*
 * Reads, writes and keeps copies of the saved-server file. load reads the bytes and passes them to
 * decode, which requires a JSON array and rejects the whole list at the first bad record. write
 * encodes the list compactly and replaces the file through AtomicFile with mode 0600.
 * keepBrokenCopy reads the current file and writes its bytes under a new sibling name, syncing and
 * closing the copy. On any error it deletes the copy again.
 */
#include "ServerFile.h"

#include "AtomicFile.h"
#include "PlatformError.h"
#include "PosixFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void failed(const QString& path, int error)
{
    throw PlatformError::fromErrno(path, error);
}

[[noreturn]] void badFormat(const QString& detail)
{
    throw PlatformError(QStringLiteral("未能读取数据，因为它的格式不正确：%1").arg(detail));
}

// Creates the first free name of the series, exclusively, with mode 0600.
int createFreeCopy(const QString& path, QString& copyPath)
{
    // Names run path.broken, path.broken.1, path.broken.2 and so on. O_EXCL makes a taken name
    // fail with EEXIST and move on to the next number, while any other failure ends the search
    // with -1.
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
    return decode(PosixFile::readAll(path));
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
    const QByteArray bytes = PosixFile::readAll(path);
    QString copyPath;
    const int fd = createFreeCopy(path, copyPath);
    if (fd < 0) {
        failed(copyPath, errno);
    }
    // fchmod gives the copy exactly 0600 whatever the umask. Each later step runs only after the
    // earlier ones succeed, and the first errno is the one kept, including a close failure.
    int error = ::fchmod(fd, 0600) == 0 ? PosixFile::writeAll(fd, bytes) : errno;
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(QFile::encodeName(copyPath).constData());
        failed(copyPath, error);
    }
    return copyPath;
}
