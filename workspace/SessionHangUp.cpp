#include "SessionHangUp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// While the leader runs the session is looked at again this often, for at least the first of these
// times and at most the last; when the application quits, it waits for the leaders of all its
// terminals together for at most the quit time.
constexpr int kFollowIntervalMs = 50;
constexpr int kMinimumFollowMs = 500;
constexpr int kMaximumFollowMs = 3000;
constexpr int kQuitWaitMs = 500;

struct Stat
{
    pid_t session = 0;
    SessionHangUp::Member member;
};

// Fields of /proc/<pid>/stat; nothing when the process is gone.
std::optional<Stat> statOf(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[1024];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0) {
        return std::nullopt;
    }
    text[size] = '\0';
    // The command name in parentheses may hold anything, spaces and parentheses included: the fields
    // follow its last closing parenthesis.
    const char* rest = std::strrchr(text, ')');
    if (!rest) {
        return std::nullopt;
    }
    char state = '?';
    int session = 0;
    unsigned long long start = 0;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime
    // cstime priority nice num_threads itrealvalue starttime
    if (std::sscanf(rest + 1,
                    " %c %*s %*s %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &state,
                    &session, &start) != 3) {
        return std::nullopt;
    }
    Stat stat;
    stat.session = session;
    stat.member = {pid, start, state, QByteArray()};
    return stat;
}

// The process's arguments, NUL-separated as /proc gives them (their start is enough to tell two
// programs apart); empty when it is gone.
QByteArray commandOf(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char text[4096];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    return size > 0 ? QByteArray(text, static_cast<int>(size)) : QByteArray();
}

} // namespace

SessionHangUp* SessionHangUp::start(pid_t leader)
{
    auto* hangUp = new SessionHangUp(leader);
    hangUp->sweep();
    hangUp->m_since.start();
    hangUp->m_timer.start();
    return hangUp;
}

SessionHangUp::SessionHangUp(pid_t leader) : m_session(leader), m_leaderStart(0)
{
    if (const auto stat = statOf(leader)) {
        m_leaderStart = stat->member.startTime;
    }
    m_timer.setInterval(kFollowIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SessionHangUp::follow);
    // A quit ends the event loop: no later turn would follow the session.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &SessionHangUp::followBeforeQuit);
}

void SessionHangUp::follow()
{
    const qint64 elapsed = m_since.elapsed();
    const bool ended = leaderEnded();
    sweep();
    if ((ended && elapsed >= kMinimumFollowMs) || elapsed >= kMaximumFollowMs) {
        m_timer.stop();
        deleteLater();
    }
}

void SessionHangUp::followBeforeQuit()
{
    m_timer.stop();
    // One deadline for every terminal of the application.
    static const QDeadlineTimer deadline(kQuitWaitMs);
    for (;;) {
        const bool ended = leaderEnded();
        sweep();
        if (ended || deadline.hasExpired()) {
            break;
        }
        QThread::msleep(10);
    }
}

bool SessionHangUp::leaderEnded() const
{
    const auto stat = statOf(m_session);
    return !stat || stat->member.state == 'Z' || stat->member.startTime != m_leaderStart;
}

std::optional<std::vector<SessionHangUp::Member>> SessionHangUp::members() const
{
    std::vector<Member> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const auto stat = statOf(static_cast<pid_t>(pid));
        if (!stat || stat->session != m_session) {
            continue;
        }
        // A session's id is its leader's process id, which the system hands out again only once no
        // process of the session is left. A leader of that id other than ours leads another session.
        if (stat->member.pid == m_session && stat->member.startTime != m_leaderStart) {
            return std::vector<Member>();
        }
        found.push_back(stat->member);
        found.back().command = commandOf(stat->member.pid);
    }
    return found;
}

int SessionHangUp::sweep(int rounds)
{
    int hungUp = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto now = members();
        if (!now) {
            hangUpLeaderGroup();
            return hungUp;
        }
        int fresh = 0;
        for (const Member& member : *now) {
            if (member.state == 'Z' || !firstHangUpOf(member)) {
                continue;
            }
            ++fresh;
            ::kill(member.pid, SIGHUP);
            if (member.state == 'T') {
                ::kill(member.pid, SIGCONT);
            }
        }
        hungUp += fresh;
        if (fresh == 0) {
            break;
        }
    }
    return hungUp;
}

void SessionHangUp::hangUpLeaderGroup()
{
    if (m_leaderGroupHungUp) {
        return;
    }
    m_leaderGroupHungUp = true;
    qWarning("The processes of a terminal could not be listed (/proc: %s); only its child's process group is "
             "hung up.",
             std::strerror(errno));
    ::kill(-m_session, SIGHUP);
}

bool SessionHangUp::firstHangUpOf(const Member& member)
{
    const auto [known, fresh] = m_hungUp.try_emplace({member.pid, member.startTime}, member.command);
    if (fresh) {
        return true;
    }
    if (known->second == member.command) {
        return false;
    }
    // The same process runs another program now: the hang-up it was sent may not have reached it.
    known->second = member.command;
    return true;
}
