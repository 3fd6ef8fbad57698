#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Carries what the terminal view sends (typed keys, pastes) to the child: writes it to the view's own
// pseudo-terminal master without ever blocking, keeping what the terminal cannot take yet.
class TerminalInput final : public QObject
{
    Q_OBJECT

public:
    // The master of the pseudo-terminal whose slave is `ptySlave`. Without one found, input is dropped.
    explicit TerminalInput(int ptySlave, QObject* parent = nullptr);

    // The descriptor of the master, or -1 when none was found.
    int masterFd() const { return m_master; }

    void write(const char* data, int size);

    // The master descriptor among this process's open descriptors whose slave is `ptySlave`; -1 if none.
    static int findMaster(int ptySlave);

private:
    void flush();

    int m_master = -1;
    QByteArray m_pending;
    QSocketNotifier* m_writable = nullptr;
};
