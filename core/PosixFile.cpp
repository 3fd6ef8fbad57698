/*
 * Reads a whole file through raw POSIX calls and writes a whole buffer to a descriptor. readAll
 * reports failures as PlatformError carrying the path, while writeAll hands back the errno so the
 * caller chooses how to report it. Both retry a call that a signal interrupted (EINTR).
 */
#include "PosixFile.h"

#include "PlatformError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QByteArray PosixFile::readAll(const QString& path)
{
    // O_CLOEXEC keeps the descriptor out of any program that a child process execs while the
    // descriptor is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw PlatformError::fromErrno(path, errno);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // errno is saved before close(), which may overwrite it. A count of 0 means end of
            // file, so the bytes gathered so far are returned.
            const int error = count < 0 ? errno : 0;
            ::close(fd);
            if (error != 0) {
                throw PlatformError::fromErrno(path, error);
            }
            return bytes;
        }
        bytes.append(buffer, static_cast<int>(count));
    }
}

int PosixFile::writeAll(int fd, const QByteArray& data)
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
    return 0;
}
