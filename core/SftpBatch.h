#pragma once

#include "Server.h"

#include <QByteArray>
#include <QString>

// The two-line batch of one sftp transfer: "put -r" or "get -r" with the quoted source and
// destination, then "bye".
class SftpBatch
{
public:
    SftpBatch() = delete;

    // sftp reads a batch line into a 2048-byte buffer: a longer line (its line feed excluded) would be
    // split into two commands.
    static constexpr int lineLimit = 2047;

    // The batch file's bytes. Throws AppError for a line feed, carriage return or NUL in a path
    // and for a command line longer than lineLimit bytes.
    static QByteArray text(bool upload, const QString& source, const QString& destination);
    // "user@host", the host bracketed when it contains a colon (an IPv6 literal).
    static QString login(const Server& server);
};
