#include "TerminalInput.h"

#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray slaveName(int ptySlave)
{
    char name[256];
    if (::ttyname_r(ptySlave, name, sizeof name) != 0) {
        return QByteArray();
    }
    return QByteArray(name);
}

QByteArray masterSlaveName(int fd)
{
    char name[256];
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        return QByteArray();
    }
    return QByteArray(name);
}

} // namespace

TerminalInput::TerminalInput(int ptySlave, QObject* parent) : QObject(parent), m_master(findMaster(ptySlave))
{
    if (m_master < 0) {
        qWarning("The terminal's pseudo-terminal master was not found: keys cannot reach its child.");
        return;
    }
    // The descriptor is the view's own; its reads are driven by a notifier and suit non-blocking mode.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
        ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    }
    m_writable = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &TerminalInput::flush);
}

int TerminalInput::findMaster(int ptySlave)
{
    const QByteArray wanted = slaveName(ptySlave);
    if (wanted.isEmpty()) {
        return -1;
    }
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        bool number = false;
        const int fd = entry.toInt(&number);
        if (number && fd != ptySlave && masterSlaveName(fd) == wanted) {
            return fd;
        }
    }
    return -1;
}

void TerminalInput::write(const char* data, int size)
{
    if (m_master < 0 || size <= 0) {
        return;
    }
    // A program that reads nothing must not let input pile up without end (the terminal's own
    // answers to its queries are input too); a paste to a program that reads arrives whole.
    if (pendingSize() > kPendingLimit) {
        emit inputRefused();
        return;
    }
    m_pending.append(data, size);
    flush();
}

void TerminalInput::flush()
{
    while (pendingSize() > 0) {
        const ssize_t written =
            ::write(m_master, m_pending.constData() + m_written, static_cast<size_t>(pendingSize()));
        if (written > 0) {
            m_written += written;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            if (m_written >= m_pending.size() / 2) {
                m_pending.remove(0, static_cast<int>(m_written));
                m_written = 0;
            }
            m_writable->setEnabled(true);
            return;
        }
        // The terminal is gone (EIO after a hang-up): what was typed has nowhere to go.
        break;
    }
    m_pending.clear();
    m_written = 0;
    m_writable->setEnabled(false);
}
