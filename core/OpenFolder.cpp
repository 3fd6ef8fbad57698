#include "OpenFolder.h"

#include "PlatformError.h"

#include <cerrno>
#include <cstring>

OpenFolder::OpenFolder(const QByteArray& path, QString shown)
    : m_directory(::opendir(path.constData())), m_shown(std::move(shown))
{
    if (!m_directory) {
        throw PlatformError::fromErrno(m_shown, errno);
    }
}

OpenFolder::~OpenFolder()
{
    ::closedir(m_directory);
}

QList<QByteArray> OpenFolder::names()
{
    QList<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(m_directory);
        if (!item) {
            if (errno != 0) {
                throw PlatformError::fromErrno(m_shown, errno);
            }
            return names;
        }
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
            names.append(QByteArray(item->d_name));
        }
    }
}
