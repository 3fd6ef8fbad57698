#pragma once

#include "FileEntry.h"

#include <QList>
#include <QString>

// One local folder's entries, read synchronously: every entry but "." and "..", hidden ones, dangling
// links, FIFOs and sockets included, nothing descended into.
class LocalListing
{
public:
    LocalListing() = delete;

    // The entries in listing order (unsorted); an entry deleted between the reading of the folder and
    // its examination is left out. Throws PlatformError when the folder cannot be listed or one of its
    // entries cannot be examined.
    static QList<FileEntry> list(const QString& folder);
};
