#pragma once

#include "Paths.h"
#include "SSHService.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdlib>

// The baseline of the sftp benchmarks: sftp started directly with the service's own option list and
// askpass environment, running one batch. Returns its standard output; a failure ends the benchmark.
inline QByteArray runBareSftp(const SSHService& service, const QByteArray& batchText)
{
    const QString batch = Paths::support() + QStringLiteral("/bare-batch.txt");
    QFile file(batch);
    if (!file.open(QIODevice::WriteOnly) || file.write(batchText) < 0) {
        qFatal("cannot write the bare batch");
    }
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> askpass = service.environment();
    for (auto it = askpass.cbegin(); it != askpass.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    QProcess sftp;
    sftp.setProcessEnvironment(environment);
    sftp.setStandardInputFile(QProcess::nullDevice());
    sftp.start(QStringLiteral("/usr/bin/sftp"),
               service.options() +
                   QStringList{QStringLiteral("-P"), QString::number(service.server.port),
                               QStringLiteral("-b"), batch,
                               service.server.username + QLatin1Char('@') + service.server.host});
    if (!sftp.waitForFinished(-1) || sftp.exitCode() != 0) {
        qFatal("bare sftp failed: %s", sftp.readAllStandardError().constData());
    }
    QFile::remove(batch);
    return sftp.readAllStandardOutput();
}
