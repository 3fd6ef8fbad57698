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
// process however that ends, so a killed launch never blocks the next start.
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

    // Starts answering later launches (needs the event loop): each request emits activationRequested()
    // and is answered once its slots have run. Does nothing for a launch that is not the first.
    void listen();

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
    void answer(QLocalSocket* socket);

    QString m_folder;
    int m_lock = -1;
    bool m_first = true;
    QLocalServer* m_server = nullptr;
};
