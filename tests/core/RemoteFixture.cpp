/*
 * Creates and inspects files directly on the host with POSIX calls, using raw byte paths. Each
 * failed call throws std::runtime_error naming the call, the path and the errno text. Each creator
 * makes the entry, hands it to the named user with lchown, and then, where it takes a mode,
 * applies that mode last. Tree removal and comparison run rm and diff as child processes.
 */
#include "RemoteFixture.h"

#include "Paths.h"
#include "TestHosts.h"
#include "TestTasks.h"

#include <QDir>
#include <QProcess>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& path)
{
    // Reads errno when it throws, so it must be called right after the failing call.
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

void handTo(const QByteArray& path, const QString& user)
{
    // An unknown user counts as a failure, just like a failed chown.
    const passwd* entry = getpwnam(user.toLocal8Bit().constData());
    // lchown changes a link itself, not its target.
    if (!entry || ::lchown(path.constData(), entry->pw_uid, entry->pw_gid) != 0) {
        fail("chown", path);
    }
}

} // namespace

SSHService RemoteFixture::trusted(const Server& server)
{
    const SSHService service(server);
    // Blocks until the host scan ends, then trusts the keys it found.
    const HostTrust trust = TestTasks::wait(service.scanHost());
    service.trust(trust.keys);
    return service;
}

QString RemoteFixture::makeFolder(const QString& user)
{
    const QString path =
        TestHosts::homeOf(user) + QStringLiteral("/t-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    makeDirectory(QFile::encodeName(path), user);
    return path;
}

QString RemoteFixture::pathOfLength(const QString& folder, int length, const QString& user)
{
    QString path = folder;
    // Adds 200-character folders while more than 256 characters remain, so the last name is at
    // most 255 long. Length is counted in QString characters. For example, a 20-character folder
    // and length 600 give folders ending at 221 and 422, then "/" and 177 'f' for 600 in all.
    while (length - path.size() > 256) {
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        makeDirectory(QFile::encodeName(path), user);
    }
    return path + QLatin1Char('/') + QString(length - path.size() - 1, QLatin1Char('f'));
}

void RemoteFixture::makeDirectory(const QByteArray& path, const QString& user, unsigned mode)
{
    // The folder is made 0700 and gets its final mode only after the chown.
    if (::mkdir(path.constData(), 0700) != 0) {
        fail("mkdir", path);
    }
    handTo(path, user);
    setMode(path, mode);
}

void RemoteFixture::writeFile(const QByteArray& path, const QByteArray& data, const QString& user,
                              unsigned mode)
{
    // O_TRUNC replaces any existing content.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("open", path);
    }
    // A short write counts as a failure; the descriptor is closed before the check so it is never
    // left open.
    const bool written = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    ::close(fd);
    if (!written) {
        fail("write", path);
    }
    handTo(path, user);
    setMode(path, mode);
}

void RemoteFixture::makeLink(const QByteArray& target, const QByteArray& link, const QString& user)
{
    if (::symlink(target.constData(), link.constData()) != 0) {
        fail("symlink", link);
    }
    handTo(link, user);
}

void RemoteFixture::makeFifo(const QByteArray& path, const QString& user)
{
    if (::mkfifo(path.constData(), 0644) != 0) {
        fail("mkfifo", path);
    }
    handTo(path, user);
}

void RemoteFixture::setMode(const QByteArray& path, unsigned mode)
{
    if (::chmod(path.constData(), static_cast<mode_t>(mode)) != 0) {
        fail("chmod", path);
    }
}

QByteArray RemoteFixture::readFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        fail("read", path);
    }
    return file.readAll();
}

bool RemoteFixture::exists(const QByteArray& path)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a dangling link still counts as existing.
    return ::lstat(path.constData(), &info) == 0;
}

QString RemoteFixture::ownerAndMode(const QByteArray& path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0) {
        fail("stat", path);
    }
    // The mode keeps the setuid, setgid and sticky bits as four octal digits, as in "1000:1000
    // 0755".
    return QStringLiteral("%1:%2 %3")
        .arg(info.st_uid)
        .arg(info.st_gid)
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

QList<QByteArray> RemoteFixture::names(const QByteArray& folder)
{
    QList<QByteArray> result = namesInFolderOrder(folder);
    // Sorted bytewise, whatever the names' encoding.
    std::sort(result.begin(), result.end());
    return result;
}

QList<QByteArray> RemoteFixture::namesInFolderOrder(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        fail("opendir", folder);
    }
    QList<QByteArray> result;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            result.append(name);
        }
    }
    ::closedir(dir);
    return result;
}

QStringList RemoteFixture::workingFiles()
{
    // Hidden and system entries are listed too, so no leftover file is missed.
    QStringList files = QDir(Paths::support()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.removeAll(QStringLiteral("askpass.sh"));
    files.erase(
        std::remove_if(files.begin(), files.end(),
                       [](const QString& name) { return name.startsWith(QLatin1String("known_hosts_")); }),
        files.end());
    return files;
}

void RemoteFixture::removeTree(const QByteArray& path)
{
    // "--" keeps a path that starts with "-" from being read as an option; the exit status is
    // ignored.
    QProcess::execute(QStringLiteral("/bin/rm"),
                      {QStringLiteral("-rf"), QStringLiteral("--"), QFile::decodeName(path)});
}

bool RemoteFixture::sameTree(const QByteArray& a, const QByteArray& b)
{
    QProcess diff;
    // --no-dereference compares links as links rather than their targets.
    diff.start(QStringLiteral("/usr/bin/diff"), {QStringLiteral("-r"), QStringLiteral("--no-dereference"),
                                                 QFile::decodeName(a), QFile::decodeName(b)});
    diff.waitForFinished(60000);
    // A crash, a timeout, a difference (exit 1) or trouble (exit 2) all give false.
    return diff.exitStatus() == QProcess::NormalExit && diff.exitCode() == 0;
}
