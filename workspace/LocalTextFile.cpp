/*
 * Reads a text file whole and writes it atomically at the end of its symbolic links. readFile
 * opens the file without blocking, takes only regular files no larger than maxBytes, and reads to
 * end of file. It reports what happened as an Outcome. read turns that Outcome into bytes, an
 * AppError for a non-regular or oversized file, or a PlatformError built from errno; current turns
 * every failure into nothing. write resolves the link chain first, so AtomicFile works on the
 * final target's path rather than on the link.
 */
#include "LocalTextFile.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNotText = QStringLiteral("此文件不是 UTF-8 文本，请使用其他应用打开。");
const QString kTooLarge = QStringLiteral("文件过大，无法作为文本打开。");

struct Outcome
{
    enum class Kind
    {
        Whole,
        NotRegular,
        TooLarge, // larger than a text can be, or fewer bytes than its size
        Failed,
    };
    Kind kind = Kind::Failed;
    QByteArray bytes;
    int error = 0;
};

Outcome failed(int error)
{
    Outcome outcome;
    outcome.error = error;
    return outcome;
}

Outcome ofKind(Outcome::Kind kind)
{
    Outcome outcome;
    outcome.kind = kind;
    return outcome;
}

// Reads to the end, never past the limit; the bytes or the errno of the failed read.
Outcome readToEnd(int fd, qint64 size)
{
    Outcome outcome;
    // The fstat size only reserves the buffer. The file may change while it is read, so the loop
    // enforces the limit on its own.
    outcome.bytes.reserve(static_cast<int>(std::max<qint64>(size, 0)));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // An interrupted read has read nothing and is simply tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return failed(errno);
        }
        if (count == 0) {
            break;
        }
        // The check comes before the append, so a file that grows past maxBytes after fstat ends
        // as TooLarge, and the buffer never exceeds the limit.
        if (outcome.bytes.size() + count > LocalTextFile::maxBytes) {
            return ofKind(Outcome::Kind::TooLarge);
        }
        outcome.bytes.append(buffer, static_cast<int>(count));
    }
    if (outcome.bytes.size() < size) {
        return ofKind(Outcome::Kind::TooLarge); // a short read: the file was never read whole
    }
    outcome.kind = Outcome::Kind::Whole;
    return outcome;
}

Outcome readFile(const QString& path)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer, forever.
    const QByteArray native = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of started programs. On a regular file, O_NONBLOCK changes nothing.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // errno is saved before stat can overwrite it, so a missing file reports the open's error.
        const int error = errno;
        // A socket cannot be opened at all: it is no regular file either, not a missing one.
        struct stat info
        {
        };
        if (::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            return ofKind(Outcome::Kind::NotRegular);
        }
        return failed(error);
    }
    struct stat info
    {
    };
    Outcome outcome;
    // fstat judges the node actually opened, not whatever the path names by now.
    if (::fstat(fd, &info) != 0) {
        outcome = failed(errno);
    } else if (!S_ISREG(info.st_mode)) {
        outcome = ofKind(Outcome::Kind::NotRegular);
    } else if (info.st_size > LocalTextFile::maxBytes) {
        outcome = ofKind(Outcome::Kind::TooLarge);
    } else {
        outcome = readToEnd(fd, info.st_size);
    }
    ::close(fd);
    return outcome;
}

} // namespace

QByteArray LocalTextFile::read(const QString& path)
{
    Outcome outcome = readFile(path);
    switch (outcome.kind) {
    case Outcome::Kind::Whole:
        return std::move(outcome.bytes);
    case Outcome::Kind::NotRegular:
        throw AppError(kNotText);
    case Outcome::Kind::TooLarge:
        throw AppError(kTooLarge);
    case Outcome::Kind::Failed:
        break;
    }
    throw PlatformError::fromErrno(path, outcome.error);
}

std::optional<QByteArray> LocalTextFile::current(const QString& path)
{
    Outcome outcome = readFile(path);
    if (outcome.kind != Outcome::Kind::Whole) {
        return std::nullopt;
    }
    return std::move(outcome.bytes);
}

QString LocalTextFile::resolvedTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // A cycle or an overlong chain of links ends after 40 hops with ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray native = QFile::encodeName(current);
        struct stat info
        {
        };
        // A missing path also ends the walk, so a link to a file not yet created resolves to that
        // file's path.
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        QByteArray target(4096, '\0');
        const ssize_t length =
            ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
        // readlink neither terminates nor reports truncation, so a length that fills the buffer
        // counts as a name too long.
        if (length < 0 || length >= target.size()) {
            throw PlatformError::fromErrno(path, length < 0 ? errno : ENAMETOOLONG);
        }
        target.truncate(static_cast<int>(length));
        const QString next = QFile::decodeName(target);
        current =
            next.startsWith(QLatin1Char('/')) ? next : QFileInfo(current).path() + QLatin1Char('/') + next;
    }
    throw PlatformError::fromErrno(path, ELOOP);
}

void LocalTextFile::write(const QString& path, const QByteArray& data)
{
    AtomicFile::write(resolvedTarget(path), data);
}
