#include "LocalListing.h"

#include "Paths.h"
#include "PlatformError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

// The folder is read with readdir and each entry examined with fstatat by its bytes: QDir with
// AllEntries | Hidden | System | NoDotAndDotDot lists the same entries, but its QFileInfo per entry
// costs several times as much (a folder of 100,000 files must list in well under half a second), and
// a name that is not valid UTF-8 could not be examined through its decoded text.

namespace {

[[noreturn]] void fail(const QString& path, int error)
{
    throw PlatformError(QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

struct DirCloser
{
    void operator()(DIR* directory) const { ::closedir(directory); }
};

QDateTime modificationOf(const struct stat& info)
{
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

FileEntry entryOf(int folderFd, const char* rawName, const QString& prefix)
{
    FileEntry entry;
    entry.name = QFile::decodeName(rawName);
    entry.path = prefix + entry.name;
    struct stat own
    {
    };
    if (::fstatat(folderFd, rawName, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(entry.path, errno);
    }
    entry.symlink = S_ISLNK(own.st_mode);
    struct stat target
    {
    };
    // Like a file manager's "is it a folder": a link counts by its target; a dangling link is no folder.
    entry.directory = entry.symlink
                          ? (::fstatat(folderFd, rawName, &target, 0) == 0 && S_ISDIR(target.st_mode))
                          : S_ISDIR(own.st_mode);
    entry.size = entry.directory ? 0 : qint64(own.st_size);
    entry.modified = modificationOf(own);
    return entry;
}

} // namespace

QList<FileEntry> LocalListing::list(const QString& folder)
{
    std::unique_ptr<DIR, DirCloser> directory(::opendir(QFile::encodeName(folder).constData()));
    if (!directory) {
        fail(folder, errno);
    }
    const int folderFd = ::dirfd(directory.get());
    const QString prefix = Paths::join(folder, QString()); // the folder and one slash
    QList<FileEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (!item) {
            if (errno != 0) {
                fail(folder, errno);
            }
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
            continue;
        }
        entries.append(entryOf(folderFd, item->d_name, prefix));
    }
    return entries;
}
