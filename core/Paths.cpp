#include "Paths.h"

#include "AppError.h"
#include "PlatformError.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>

namespace {

void makeFolder(const QString& path, unsigned mode)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), static_cast<mode_t>(mode)) == 0) {
        // mkdir applies the umask: give the folder exactly the asked mode.
        if (::chmod(native.constData(), static_cast<mode_t>(mode)) != 0) {
            throw PlatformError::fromErrno(path, errno);
        }
        return;
    }
    const int error = errno;
    struct stat info
    {
    };
    if (error == EEXIST && ::stat(native.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return;
        }
        throw PlatformError::fromErrno(path, ENOTDIR);
    }
    throw PlatformError::fromErrno(path, error);
}

} // namespace

QString Paths::support()
{
    static const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/PelvarSSH");
    return folder;
}

void Paths::prepare()
{
    makeFolders(support(), 0700);
}

void Paths::makeFolders(const QString& path, unsigned mode)
{
    const QString clean = QDir::cleanPath(path);
    QString current;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        current += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (current.isEmpty()) {
            continue; // the root of an absolute path
        }
        makeFolder(current, mode);
    }
}

QString Paths::shell(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString Paths::sftp(const QString& text)
{
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0))) {
        throw AppError(QStringLiteral("SFTP 传输暂不支持文件名中的换行或空字符。"));
    }
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString Paths::join(const QString& folder, const QString& name)
{
    const QString base = folder == QLatin1String("/") ? QString() : folder;
    return base + QLatin1Char('/') + name;
}

QString Paths::parent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral("/");
    }
    QString result = trimmed.left(slash);
    while (result.endsWith(QLatin1Char('/'))) {
        result.chop(1);
    }
    return result.isEmpty() ? QStringLiteral("/") : result;
}

QString Paths::expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const int slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return QDir::homePath() + rest;
    }
    const passwd* entry = getpwnam(user.toLocal8Bit().constData());
    if (!entry || !entry->pw_dir) {
        return path;
    }
    return QString::fromLocal8Bit(entry->pw_dir) + rest;
}
