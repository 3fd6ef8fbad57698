/*
 * Owns one scratch file's path. freshPath names a unique file in the application folder, write
 * fills that file, and remove or the destructor deletes it.
 */
#include "WorkingFile.h"

#include "Paths.h"
#include "PlatformError.h"
#include "Server.h"

#include <QFile>
#include <QUuid>

QString WorkingFile::freshPath(const QString& prefix, const QString& suffix)
{
    return Paths::support() + QLatin1Char('/') + prefix + Server::uuidText(QUuid::createUuid()) + suffix;
}

WorkingFile::WorkingFile(QString path) : m_path(std::move(path)) {}

WorkingFile::~WorkingFile()
{
    remove();
}

void WorkingFile::write(const QByteArray& data) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush()) {
        throw PlatformError(QStringLiteral("%1：%2").arg(m_path, file.errorString()));
    }
}

void WorkingFile::remove()
{
    // Clearing the path turns a second remove, or the destructor after an explicit remove, into a
    // no-op.
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
        m_path.clear();
    }
}
