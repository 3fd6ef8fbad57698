#include "InstanceGuard.h"

#include "Paths.h"
#include "PlatformError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";
// A peer that sends more than a request, or nothing for this long, is dropped.
constexpr qint64 kLongestRequest = 64;
constexpr int kIdleLimitMs = 5000;
constexpr std::chrono::milliseconds kRetryPause{50};

bool fitsLocalSocket(const QString& path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Connects without waiting: -1 while nobody listens there yet (or its queue is full).
int connectTo(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and waits until the deadline for the whole answer.
bool exchange(int fd, std::chrono::steady_clock::time_point deadline)
{
    const size_t requestSize = sizeof kRequest - 1;
    if (::send(fd, kRequest, requestSize, MSG_NOSIGNAL) != ssize_t(requestSize)) {
        return false;
    }
    QByteArray reply;
    while (reply.size() < qsizetype(sizeof kAnswer - 1)) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[8];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        reply.append(buffer, got);
    }
    return reply == kAnswer;
}

enum class Answer
{
    noListener,
    answered,
    notAnswered,
};

// One request to whoever listens at the path.
Answer ask(const QByteArray& path, std::chrono::steady_clock::time_point deadline)
{
    const int fd = connectTo(path);
    if (fd < 0) {
        return Answer::noListener;
    }
    const bool answered = exchange(fd, deadline);
    ::close(fd);
    return answered ? Answer::answered : Answer::notAnswered;
}

void pause(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_for(
        std::min<std::chrono::milliseconds>(kRetryPause, std::chrono::milliseconds(remainingMs(deadline))));
}

} // namespace

InstanceGuard::InstanceGuard(const QString& folder) : m_folder(folder)
{
    try {
        takeLock();
    } catch (const Error& error) {
        qWarning("Running without the one-window guard: %s", qUtf8Printable(error.description()));
        if (m_lock >= 0) {
            ::close(m_lock);
            m_lock = -1;
        }
        m_first = true;
    }
}

QString InstanceGuard::lockPath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

void InstanceGuard::takeLock()
{
    Paths::makeFolders(m_folder, 0700);
    const QString path = lockPath();
    m_lock = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock < 0) {
        throw PlatformError::fromErrno(path, errno);
    }
    m_first = tryLock();
}

bool InstanceGuard::tryLock()
{
    int status;
    do {
        status = ::flock(m_lock, LOCK_EX | LOCK_NB);
    } while (status != 0 && errno == EINTR);
    if (status == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK) {
        throw PlatformError::fromErrno(lockPath(), errno);
    }
    return false;
}

InstanceGuard::~InstanceGuard()
{
    // The socket goes before the lock: a launch that takes the lock next finds no listener of ours.
    delete m_server;
    if (m_lock >= 0) {
        ::close(m_lock);
    }
}

void InstanceGuard::listen()
{
    const QString path = socketPath(m_folder);
    if (m_lock < 0 || !m_first || m_server || path.isEmpty()) {
        return;
    }
    // Holding the lock, whatever socket is there was left by a launch that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    if (!m_server->listen(path)) {
        qWarning("A second launch cannot bring this window forward: %s: %s", qUtf8Printable(path),
                 qUtf8Printable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            answer(socket);
        }
    });
}

void InstanceGuard::answer(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kLongestRequest) {
            socket->abort();
            return;
        }
        if (!socket->canReadLine()) {
            return;
        }
        if (socket->readLine() == kRequest) {
            Q_EMIT activationRequested();
            socket->write(kAnswer);
        }
        socket->disconnectFromServer();
    });
    QTimer::singleShot(kIdleLimitMs, socket, [socket] { socket->abort(); });
}

void InstanceGuard::stopAnswering()
{
    // With the server go the connections it accepted, unanswered, and its socket: a launch waiting on
    // one sees it closed and waits for the lock instead.
    delete m_server;
    m_server = nullptr;
}

bool InstanceGuard::handOver(std::chrono::milliseconds limit)
{
    const QByteArray path = QFile::encodeName(socketPath(m_folder));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (lockFreed()) {
            m_first = true;
            return true;
        }
        if (remainingMs(deadline) == 0) {
            return false;
        }
        // The holder may not listen yet (it is starting), or no longer (it is ending), or it may end
        // before it answers: each time the lock is looked at again.
        if (!path.isEmpty() && ask(path, deadline) == Answer::answered) {
            return true;
        }
        pause(deadline);
    }
}

bool InstanceGuard::lockFreed()
{
    if (m_first || m_lock < 0) {
        return m_first;
    }
    try {
        return tryLock();
    } catch (const Error&) {
        return false; // it cannot be asked for: taken to be held
    }
}

bool InstanceGuard::requestActivation(const QString& folder, std::chrono::milliseconds limit)
{
    const QString path = socketPath(folder);
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The running launch may hold the lock and not listen yet: it is still starting.
    while (remainingMs(deadline) > 0) {
        const Answer answer = ask(encoded, deadline);
        if (answer != Answer::noListener) {
            return answer == Answer::answered;
        }
        pause(deadline);
    }
    return false;
}

QString InstanceGuard::socketPath(const QString& folder)
{
    const QString beside = folder + QStringLiteral("/instance.socket");
    if (fitsLocalSocket(beside)) {
        return beside;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        return QString();
    }
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(32);
    const QString named =
        runtime + QStringLiteral("/pelvar-ssh-") + QString::fromLatin1(digest) + QStringLiteral(".socket");
    return fitsLocalSocket(named) ? named : QString();
}
