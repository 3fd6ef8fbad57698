#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The local file behind a text: read whole from a regular file only, written atomically beside the
// file it names, links followed, so a save through a symbolic link replaces the link's target and
// keeps the link and the target's mode.
class LocalTextFile
{
public:
    LocalTextFile() = delete;

    // The most bytes a text may have: the decoded text must fit in one string.
    static constexpr qint64 maxBytes = (qint64(1) << 30) - 64;

    // The whole file. Throws AppError when it is not a regular file, when it is larger than a text can
    // be or yields fewer bytes than its size; PlatformError when it cannot be opened or read.
    static QByteArray read(const QString& path);
    // The whole file, or nothing when read() would fail.
    static std::optional<QByteArray> current(const QString& path);
    // Writes the bytes atomically to the file the path names (its symbolic links followed); an existing
    // file keeps its mode. Throws PlatformError.
    static void write(const QString& path, const QByteArray& data);
    // The path with its symbolic links followed to the last one's target (which need not exist).
    static QString resolvedTarget(const QString& path);
};
