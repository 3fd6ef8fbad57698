#pragma once

#include "SSHService.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files on the test host, made directly (the tests run as root on the machine of the loopback sshd)
// and handed to a test user, so the remote side sees them as that user's own. Paths are raw bytes
// where names need not be UTF-8.
class RemoteFixture
{
public:
    RemoteFixture() = delete;

    // Scans the server's host key and trusts it, as an approving user would.
    static SSHService trusted(const Server& server);

    // A fresh folder (mode 0755) in the user's home, owned by the user.
    static QString makeFolder(const QString& user);
    // A path of exactly `length` bytes below the folder (at least 256 bytes longer), its folders made.
    static QString pathOfLength(const QString& folder, int length, const QString& user);
    static void makeDirectory(const QByteArray& path, const QString& user, unsigned mode = 0755);
    static void writeFile(const QByteArray& path, const QByteArray& data, const QString& user,
                          unsigned mode = 0644);
    static void makeLink(const QByteArray& target, const QByteArray& link, const QString& user);
    static void makeFifo(const QByteArray& path, const QString& user);
    static void setMode(const QByteArray& path, unsigned mode);
    static QByteArray readFile(const QByteArray& path);
    static bool exists(const QByteArray& path);
    // "uid:gid mode" of the path itself.
    static QString ownerAndMode(const QByteArray& path);
    // The names in a folder, raw, without "." and "..", sorted.
    static QList<QByteArray> names(const QByteArray& folder);
    // The same in the order the folder gives them.
    static QList<QByteArray> namesInFolderOrder(const QByteArray& folder);

    // Files in the application folder other than the askpass script and known-hosts files.
    static QStringList workingFiles();
    // Removes the tree, names that are not UTF-8 included (which Qt's own removal cannot name).
    static void removeTree(const QByteArray& path);
    // True when both trees hold the same names, types and contents.
    static bool sameTree(const QByteArray& a, const QByteArray& b);
};
