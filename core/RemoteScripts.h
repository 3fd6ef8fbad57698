#pragma once

#include <QByteArray>
#include <QString>

// The POSIX shell scripts run on the server by /bin/sh. Every path and value placed into a script is
// single-quoted, so the remote shell takes it literally.
class RemoteScripts
{
public:
    RemoteScripts() = delete;

    // The command that ssh hands to the login shell for every script: a fixed text that any login
    // shell runs alike (POSIX, fish, csh), holding nothing of the user's. It starts /bin/sh, which
    // reads the script from ssh's standard input.
    static QString loginCommand();
    // What goes to that standard input: the script as one group, which the shell reads whole before it
    // runs any of it, so a script cut off on its way runs nothing; inside, standard input is the null
    // device again, so no command of the script can read what follows as its own input.
    static QByteArray standardInput(const QString& script);

    // Lists the folder (the login folder for an empty path) as the NUL-separated listing reply.
    static QString listing(const QString& path);
    // Prints "yes" when the path is an existing object or a (dangling) symbolic link, else "no".
    static QString existence(const QString& path);
    // Prints the text marker, then at most `limit` + 1 bytes of a regular file that is no symbolic link;
    // else fails. What the login prints comes before the marker.
    static QString textRead(const QString& path, qint64 limit);
    // "PELVAR_TEXT_V1" and a NUL byte.
    static QByteArray textMarker();
    // Copies the target onto the staged path with as many of its attributes as the server allows.
    static QString stagedCopy(const QString& target, const QString& staged);
    // Removes the staged copy.
    static QString stagedCleanup(const QString& staged);
    // Checks the target against the digest, gives the staged copy its owner, group and mode and
    // renames it over the target.
    static QString replace(const QString& target, const QString& staged, const QString& digest);
};
