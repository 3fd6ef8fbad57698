/*
 * Lays a FUSE mount over an existing path and closes its only connection right away. From then on
 * every access to the path fails with ENOTCONN. The destructor detaches the mount lazily.
 */
#include "DeadMount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

} // namespace

DeadMount::DeadMount(const QByteArray& path) : m_path(path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0) {
        // The path's type decides the rootmode, so the mount's root matches the file or folder it
        // covers.
        fail("lstat " + path.toStdString(), errno);
    }
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        fail("open /dev/fuse", errno);
    }
    // The connection is only ever opened: no file system program answers it.
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=" + (S_ISDIR(info.st_mode) ? "40000" : "100000") +
                                ",user_id=0,group_id=0,allow_other";
    const int mounted =
        ::mount("pelvar-dead", path.constData(), "fuse", MS_NOSUID | MS_NODEV, options.c_str());
    // errno is saved before close can overwrite it.
    const int mountError = errno;
    // Closing the only descriptor of the connection ends it: the mount is dead from now on.
    ::close(device);
    if (mounted != 0) {
        fail("mount fuse on " + path.toStdString(), mountError);
    }
    // The mount is kept only when a look at it fails with ENOTCONN; otherwise it is detached and
    // the constructor throws.
    if (::lstat(path.constData(), &info) == 0 || errno != ENOTCONN) {
        const int lookError = errno;
        ::umount2(path.constData(), MNT_DETACH);
        fail("the dead mount answers a look at " + path.toStdString(), lookError);
    }
}

DeadMount::~DeadMount()
{
    ::umount2(m_path.constData(), MNT_DETACH);
}
