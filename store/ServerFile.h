#pragma once

#include "Server.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The saved-server file: one compact JSON array of server records, UTF-8.
class ServerFile
{
public:
    ServerFile() = delete;

    // Reads and decodes the whole file; one bad record rejects it. Throws PlatformError.
    static QList<Server> load(const QString& path);
    static QList<Server> decode(const QByteArray& bytes);
    static QByteArray encode(const QList<Server>& servers);
    // Replaces the file atomically with the list, mode 0600. Throws PlatformError.
    static void write(const QString& path, const QList<Server>& servers);

    // Copies the file beside itself as "<name>.broken", else "<name>.broken.1", ".2" … (the first name
    // not taken), mode 0600, and returns the copy's path. Nothing is left behind when the copy fails.
    // Throws PlatformError.
    static QString keepBrokenCopy(const QString& path);
};
