/*
 * Builds the bytes of an sftp batch file and the login argument. text quotes both paths through
 * Paths::sftp and measures the command line before appending "bye".
 */
#include "SftpBatch.h"

#include "AppError.h"
#include "Paths.h"

QByteArray SftpBatch::text(bool upload, const QString& source, const QString& destination)
{
    const QString word = upload ? QStringLiteral("put -r") : QStringLiteral("get -r");
    const QString quotedSource = Paths::sftp(source);
    const QString quotedDestination = Paths::sftp(destination);
    const QByteArray line =
        (word + QLatin1Char(' ') + quotedSource + QLatin1Char(' ') + quotedDestination).toUtf8();
    // The length is counted in UTF-8 bytes: a line of 2047 bytes passes, and one of 2048 throws.
    if (line.size() > lineLimit) {
        throw AppError(QStringLiteral("路径过长，SFTP 无法传输。"));
    }
    return line + "\nbye\n";
}

QString SftpBatch::login(const Server& server)
{
    const QString host = server.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + server.host + QLatin1Char(']')
                             : server.host;
    return server.username + QLatin1Char('@') + host;
}
