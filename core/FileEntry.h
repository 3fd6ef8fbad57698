#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One entry of a local or remote directory listing; identified by its path.
struct FileEntry
{
    QString path;
    QString name;
    bool directory = false;
    bool symlink = false;
    qint64 size = 0;
    QDateTime modified;
    // The name's bytes were not valid UTF-8: name and path hold U+FFFD in their place and name no file.
    bool nameRepaired = false;

    const QString& id() const { return path; }

    // "—" for a directory, else the byte count in decimal units of the user's locale.
    QString sizeLabel() const;

    // Directories first, then names in natural order (case-insensitive, digit runs by value).
    static QList<FileEntry> sorted(const QList<FileEntry>& entries);

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

Q_DECLARE_METATYPE(FileEntry)
