#include "LocalListing.h"

#include "OpenFolder.h"
#include "Paths.h"
#include "PlatformError.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

// The folder is read with readdir and each entry examined with fstatat by its bytes: QDir with
// AllEntries | Hidden | System | NoDotAndDotDot lists the same entries, but its QFileInfo per entry
// costs several times as much (a folder of 100,000 files must list in well under half a second), and
// a name that is not valid UTF-8 could not be examined through its decoded text.

namespace {

QDateTime modificationOf(const struct stat& info)
{
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The entry of one name, or the errno of its failed fstatat.
int examine(int folderFd, const QByteArray& rawName, const QString& prefix, FileEntry& entry)
{
    entry.name = QFile::decodeName(rawName);
    entry.nameRepaired = QFile::encodeName(entry.name) != rawName;
    entry.path = prefix + entry.name;
    struct stat own
    {
    };
    if (::fstatat(folderFd, rawName.constData(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    entry.symlink = S_ISLNK(own.st_mode);
    struct stat target
    {
    };
    // Like a file manager's "is it a folder": a link counts by its target; a dangling link is no folder.
    entry.directory =
        entry.symlink ? (::fstatat(folderFd, rawName.constData(), &target, 0) == 0 && S_ISDIR(target.st_mode))
                      : S_ISDIR(own.st_mode);
    entry.size = entry.directory ? 0 : qint64(own.st_size);
    entry.modified = modificationOf(own);
    return 0;
}

} // namespace

QList<FileEntry> LocalListing::list(const QString& folder)
{
    OpenFolder directory(QFile::encodeName(folder), folder);
    const int folderFd = directory.fd();
    const QString prefix = Paths::join(folder, QString()); // the folder and one slash
    const QList<QByteArray> names = directory.names();

    // The entries are examined in slices on the thread pool (a stat per entry is most of the cost of
    // a large folder); the call returns only when all are done, as a listing on the caller's thread.
    const int count = names.size();
    std::vector<FileEntry> entries(static_cast<size_t>(count));
    std::vector<int> errors(static_cast<size_t>(count), 0);
    constexpr int sliceSize = 2048;
    std::vector<int> slices;
    for (int start = 0; start < count; start += sliceSize) {
        slices.push_back(start);
    }
    auto examineSlice = [&](int start) {
        for (int i = start; i < std::min(count, start + sliceSize); ++i) {
            errors[size_t(i)] = examine(folderFd, names[i], prefix, entries[size_t(i)]);
        }
    };
    QtConcurrent::blockingMap(slices, examineSlice);
    QList<FileEntry> result;
    result.reserve(count);
    for (size_t i = 0; i < entries.size(); ++i) {
        // An entry deleted since the folder was read is left out, as a reading a moment later would
        // have it; one that is there but cannot be examined fails the listing.
        if (errors[i] == ENOENT) {
            continue;
        }
        if (errors[i] != 0) {
            throw PlatformError::fromErrno(entries[i].path, errors[i]);
        }
        result.append(std::move(entries[i]));
    }
    return result;
}
