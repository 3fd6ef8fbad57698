#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <dirent.h>

// A folder opened for reading its names by their raw bytes (a name need not be valid UTF-8).
class OpenFolder
{
public:
    // Opens the folder at `path`. Throws PlatformError naming `shown` when it cannot be opened.
    OpenFolder(const QByteArray& path, QString shown);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // The folder's descriptor, for looking at its entries by name (fstatat).
    int fd() const { return ::dirfd(m_directory); }
    // Every name but "." and "..", in the order the folder gives them. Throws PlatformError naming the
    // folder when reading fails.
    QList<QByteArray> names();

private:
    DIR* m_directory;
    QString m_shown;
};
