#pragma once

#include "FileEntry.h"

#include <QList>
#include <QString>

// One local folder's entries, read synchronously: every entry, hidden ones, dangling links and special
// files included, nothing descended into.
class LocalListing
{
public:
    LocalListing() = delete;

    // The entries in listing order (unsorted). Throws PlatformError when the folder cannot be listed.
    static QList<FileEntry> list(const QString& folder);

    // The date of an entry whose modification time cannot be read.
    static QDateTime distantPast();
};
