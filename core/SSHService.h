#pragma once

#include "Cancellation.h"
#include "FileEntry.h"
#include "HostTrust.h"
#include "Server.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// The only way to the remote side: a value built for one server where an operation starts. Every
// remote step runs one OpenSSH client process through the process runner. The asynchronous
// operations copy the value first, so a temporary SSHService may be dropped once they have started.
// Every remote operation takes the caller's cancellation, which ends its child with one SIGTERM.
class SSHService
{
public:
    struct Listing
    {
        QString directory;
        QList<FileEntry> entries; // already sorted for the panes
    };

    static constexpr qint64 textLimit = 5242880;

    explicit SSHService(Server server, std::optional<QString> askpassExecutable = std::nullopt);

    Server server;
    std::optional<QString> askpassExecutable; // none: the running program

    // "<application folder>/known_hosts_<ID>"; computed only.
    QString knownHosts() const;
    // The common option list of every ssh and sftp run (28, 26 or 30 elements).
    QStringList options() const;
    // Rewrites the askpass script and returns the askpass environment. Throws PlatformError.
    QMap<QString, QString> environment() const;

    // Runs the script on the server by /bin/sh, whatever the login shell; returns its standard output.
    QCoro::Task<QByteArray> execute(QString script, CancellationPtr cancellation = {}) const;

    QCoro::Task<HostTrust> scanHost(CancellationPtr cancellation = {}) const;
    // Writes the approved keys as this server's known-hosts file (mode 0600). Throws PlatformError.
    void trust(const QByteArray& keys) const;

    static QString listingScript(const QString& path);
    // Throws AppError for a reply out of form.
    static Listing parseListing(const QByteArray& reply);
    QCoro::Task<Listing> list(QString path, CancellationPtr cancellation = {}) const;
    QCoro::Task<bool> exists(QString path, CancellationPtr cancellation = {}) const;

    // One sftp batch: "put -r" (upload) or "get -r" of source onto destination. A folder copy that
    // left out links or special files fails with AppError naming them; what was copied stays.
    QCoro::Task<void> transfer(bool upload, QString source, QString destination,
                               CancellationPtr cancellation = {}) const;

    QCoro::Task<QByteArray> readTextFile(QString path, CancellationPtr cancellation = {}) const;
    QCoro::Task<void> saveTextFile(QString path, QByteArray data, QByteArray baseline,
                                   CancellationPtr cancellation = {}) const;
};
