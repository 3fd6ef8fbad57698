/*
 * Replaces a whole file by creating a hidden temporary file in the target's folder, giving it its
 * final mode, writing and syncing the data, and then renaming it over the target. When any step
 * fails, the temporary file is unlinked and a PlatformError built from that step's errno is
 * thrown.
 */
#include "AtomicFile.h"

#include "PlatformError.h"
#include "PosixFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(int error, const QString& path)
{
    throw PlatformError::fromErrno(path, error);
}

// A mode that is given wins; otherwise an existing target's permission bits are kept (07777
// includes setuid, setgid and sticky); otherwise 0666 less the umask is used, so umask 022 gives
// 0644.
mode_t finalMode(const QByteArray& target, std::optional<unsigned> mode)
{
    if (mode) {
        return static_cast<mode_t>(*mode);
    }
    struct stat info
    {
    };
    if (::stat(target.constData(), &info) == 0) {
        return info.st_mode & 07777;
    }
    // The umask can be read only by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int fill(int fd, mode_t mode, const QByteArray& data)
{
    if (::fchmod(fd, mode) != 0) {
        return errno;
    }
    if (const int error = PosixFile::writeAll(fd, data)) {
        return error;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace

void AtomicFile::write(const QString& path, const QByteArray& data, std::optional<unsigned> mode)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // /a/b.txt becomes /a/.b.txt.XXXXXX; mkostemp replaces the six X's, and staying in the same
    // folder keeps the rename on one file system.
    QByteArray pattern = folder + "/." + QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    const mode_t wanted = finalMode(target, mode);

    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // created 0600, readable by nobody else
    if (fd < 0) {
        fail(errno, path);
    }
    int error = fill(fd, wanted, data);
    // An error from close is kept only when filling succeeded, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(pattern.constData());
        fail(error, path);
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (::rename(pattern.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        fail(error, path);
    }
}
