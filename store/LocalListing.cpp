#include "LocalListing.h"

#include "PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace {

// QDir reports no failure (a missing or unreadable folder lists as empty): open it once to learn
// the system's reason.
void requireListable(const QString& folder)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) {
        const int error = errno;
        throw PlatformError(
            QStringLiteral("%1：%2").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::closedir(directory);
}

FileEntry entryOf(const QFileInfo& info)
{
    FileEntry entry;
    entry.path = info.filePath();
    entry.name = info.fileName();
    entry.directory = info.isDir(); // follows links: a link to a folder counts as a folder
    entry.symlink = info.isSymLink();
    entry.size = entry.directory ? 0 : info.size();
    const QDateTime modified = info.lastModified();
    entry.modified = modified.isValid() ? modified.toUTC() : LocalListing::distantPast();
    return entry;
}

} // namespace

QList<FileEntry> LocalListing::list(const QString& folder)
{
    requireListable(folder);
    const QDir directory(folder);
    const QFileInfoList infos = directory.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<FileEntry> entries;
    entries.reserve(infos.size());
    for (const QFileInfo& info : infos) {
        entries.append(entryOf(info));
    }
    return entries;
}

QDateTime LocalListing::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}
