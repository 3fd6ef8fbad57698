#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes on file descriptors, with the system's own error texts.
class PosixFile
{
public:
    PosixFile() = delete;

    // The file's bytes. Throws PlatformError.
    static QByteArray readAll(const QString& path);
    // Writes every byte; returns 0 or the errno of the failed write.
    static int writeAll(int fd, const QByteArray& data);
};
