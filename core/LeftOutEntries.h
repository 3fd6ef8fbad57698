#pragma once

#include <QString>
#include <QStringList>

// What one recursive sftp copy left out. Inside a copied folder sftp copies regular files and folders
// only: every symbolic link (to a file, to a folder, dangling), FIFO, socket and device is skipped with
// one line on standard error, and the run still ends with status 0. Entries are named by their path
// from the copied folder's own name on ("tree/sub/fifo").
class LeftOutEntries
{
public:
    LeftOutEntries() = delete;

    // The entries below the remote folder `source` that a download reported skipping
    // ('download "<path>": not a regular file', the path in sftp's escaped form), in sftp's order.
    static QStringList ofDownload(const QString& source, const QString& errors);
    // The entries below the local folder `source` that are neither regular files nor folders, links
    // not followed; none when the source is no folder. Throws PlatformError when a folder of the tree
    // cannot be read.
    static QStringList ofLocalTree(const QString& source);
    // "未复制链接或特殊文件：" with the first three entries in tree order joined by "、", then
    // " 等 N 项" (N all of them) when there are more. Needs at least one entry.
    static QString message(const QStringList& entries);
};
