#pragma once

#include "Command.h"
#include "EventLoopWait.h"
#include "Paths.h"
#include "SSHService.h"
#include "Store.h"
#include "TestHosts.h"
#include "TestTasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Helpers shared by the store tests.
namespace StoreFixture {

// Runs the real event loop until the condition holds; false when the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return EventLoopWait::until(condition, timeoutMs);
}

using EventLoopWait::settle;

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        throw std::runtime_error("cannot write a fixture file");
    }
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

inline unsigned modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A saved-server file and known-hosts files of an earlier test must not leak into the next one.
inline void clearApplicationFolder()
{
    QDir folder(Paths::support());
    if (folder.exists()) {
        folder.removeRecursively();
    }
}

// Writes the server's known-hosts file from a real scan, as an approval would.
inline void trust(const Server& server)
{
    const SSHService service(server);
    const HostTrust scan = TestTasks::wait(service.scanHost());
    service.trust(scan.keys);
}

// Gives the tree to the test user, so it behaves like the user's own files on the server.
inline void chownTree(const QString& path, const QString& user)
{
    const passwd* entry = getpwnam(user.toLocal8Bit().constData());
    if (!entry) {
        throw std::runtime_error("no such test user");
    }
    const QByteArray native = QFile::encodeName(path);
    if (::lchown(native.constData(), entry->pw_uid, entry->pw_gid) != 0) {
        throw std::runtime_error("lchown failed");
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            chownTree(path + QLatin1Char('/') + name, user);
        }
    }
}

// A fresh folder in the user's home on the test host, owned by the user; removed with the object.
class RemoteFolder
{
public:
    explicit RemoteFolder(const QString& user, const QString& prefix = QStringLiteral("store"))
        : m_user(user), m_path(TestHosts::homeOf(user) + QLatin1Char('/') + prefix + QLatin1Char('-') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        if (!QDir().mkpath(m_path)) {
            throw std::runtime_error("cannot make a remote folder");
        }
        chownTree(m_path, m_user);
    }
    ~RemoteFolder() { QDir(m_path).removeRecursively(); }
    RemoteFolder(const RemoteFolder&) = delete;
    RemoteFolder& operator=(const RemoteFolder&) = delete;

    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    void write(const QString& name, const QByteArray& data) const
    {
        const QString target = file(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeFile(target, data);
        chownTree(m_path, m_user);
    }
    void mkdir(const QString& name) const
    {
        QDir().mkpath(file(name));
        chownTree(m_path, m_user);
    }

private:
    QString m_user;
    QString m_path;
};

// A shell script put in place of a fixed program path for one test: a race a real sshd cannot show.
class ProgramOverride
{
public:
    ProgramOverride(const QString& program, const QByteArray& script) : m_program(program)
    {
        const QString path = m_folder.path() + QStringLiteral("/fake");
        writeFile(path, script);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        Command::setProgramOverride(program, path);
    }
    ~ProgramOverride() { Command::setProgramOverride(m_program, QString()); }
    ProgramOverride(const ProgramOverride&) = delete;
    ProgramOverride& operator=(const ProgramOverride&) = delete;

private:
    QString m_program;
    QTemporaryDir m_folder;
};

inline QStringList namesOf(const QList<FileEntry>& entries)
{
    QStringList names;
    for (const FileEntry& entry : entries) {
        names.append(entry.name);
    }
    return names;
}

} // namespace StoreFixture
