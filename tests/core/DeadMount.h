#pragma once

#include <QByteArray>

// A FUSE mount whose program is gone, laid over an existing file or folder: every look at it fails
// with "Transport endpoint is not connected", as a stale mount of a remote file system does. Needs
// root and /dev/fuse. Unmounted when dropped.
class DeadMount
{
public:
    // Throws std::runtime_error with the reason when the mount cannot be made.
    explicit DeadMount(const QByteArray& path);
    ~DeadMount();
    DeadMount(const DeadMount&) = delete;
    DeadMount& operator=(const DeadMount&) = delete;

private:
    QByteArray m_path;
};
