#pragma once

#include <QString>

// The application folder and the quoting that the remote protocol rests on.
class Paths
{
public:
    Paths() = delete;

    // "<XDG data home>/PelvarSSH"; worked out once, not created.
    static QString support();
    // Creates the application folder; every folder created gets mode 0700, an existing one keeps its mode.
    // Throws PlatformError.
    static void prepare();

    // POSIX single quoting: one shell word whose value is exactly the text.
    static QString shell(const QString& text);
    // Double quoting for an sftp batch line. Throws AppError for a line feed, carriage return or NUL.
    static QString sftp(const QString& text);
    // folder + "/" + name, with the root written as the empty text.
    static QString join(const QString& folder, const QString& name);
    // The path without its last component; the root when nothing is left.
    static QString parent(const QString& path);

    // "~" and "~/…" name the home folder, "~user…" that user's home; anything else stays unchanged.
    static QString expandTilde(const QString& path);

    // Creates every missing folder of the path with the given mode. Throws PlatformError.
    static void makeFolders(const QString& path, unsigned mode);
};
