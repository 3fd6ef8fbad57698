#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;

// One running window per application folder. The launch that holds the folder's lock file
// ("instance.lock", an flock) runs the window and answers on a local socket beside it; a later launch
// with the same folder finds the lock taken, asks the running one through that socket to come forward,
// and ends without reading or writing anything of the folder. The kernel drops the lock with the
// process however that ends, so a killed launch never blocks the next start, and a launch whose holder
// goes away before it answered (it was ending) takes the lock and runs the window itself.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Takes the folder's lock, making the folder (mode 0700) when it is missing. Never throws: when the
    // folder or its lock file cannot be had, this launch runs unguarded and the store reports the folder.
    explicit InstanceGuard(const QString& folder);
    ~InstanceGuard() override;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // False when another running launch holds the folder's lock.
    bool isFirst() const { return m_first; }

    // A later launch's side: asks the holder of the lock to come forward until it answers (true), or
    // until the limit passes while it still holds the lock (false). When the holder goes away first,
    // this launch takes the lock and becomes the first (true, and isFirst() now says so).
    bool handOver(std::chrono::milliseconds limit);

    // Starts answering later launches (needs the event loop): each request emits activationRequested()
    // and is answered once its slots have run. Does nothing for a launch that is not the first.
    void listen();
    // The program is ending: later launches are no longer answered, and those waiting for an answer
    // are let go, so that they wait for the lock instead. The lock stays until this guard goes.
    void stopAnswering();

    // A later launch's side: asks the launch that holds the folder's lock to come forward. True once it
    // answered; false when it did not within the limit (it is stopped, or not listening).
    static bool requestActivation(const QString& folder, std::chrono::milliseconds limit);

    // Where the running launch listens: "instance.socket" in the folder, or, for a folder whose path is
    // too long for a local socket, a name made from it in the user's runtime folder; empty when neither.
    static QString socketPath(const QString& folder);

Q_SIGNALS:
    void activationRequested();

private:
    // Throws PlatformError when the folder or its lock file cannot be had.
    void takeLock();
    // False while another launch holds the lock; throws PlatformError when it cannot be asked.
    bool tryLock();
    // A later launch's look at the lock: true once it has it.
    bool lockFreed();
    QString lockPath() const;
    void answer(QLocalSocket* socket);

    QString m_folder;
    int m_lock = -1;
    bool m_first = true;
    QLocalServer* m_server = nullptr;
};
