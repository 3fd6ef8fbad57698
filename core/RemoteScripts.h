#pragma once

#include <QString>

// The POSIX shell scripts run on the server through "/bin/sh -c". Every path and value placed into a
// script is single-quoted, so the remote shell takes it literally.
class RemoteScripts
{
public:
    RemoteScripts() = delete;

    // Lists the folder (the login folder for an empty path) as the NUL-separated listing reply.
    static QString listing(const QString& path);
    // Prints "yes" when the path is an existing object or a (dangling) symbolic link, else "no".
    static QString existence(const QString& path);
    // Prints at most `limit` + 1 bytes of a regular file that is no symbolic link; else fails.
    static QString textRead(const QString& path, qint64 limit);
    // Copies the target onto the staged path with as many of its attributes as the server allows.
    static QString stagedCopy(const QString& target, const QString& staged);
    // Removes the staged copy.
    static QString stagedCleanup(const QString& staged);
    // Checks the target against the digest, gives the staged copy its owner, group and mode and
    // renames it over the target.
    static QString replace(const QString& target, const QString& staged, const QString& digest);
};
