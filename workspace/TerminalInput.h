#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Carries what the terminal view sends (typed keys, pastes) to the child: writes it to the view's own
// pseudo-terminal master without ever blocking, keeping what the terminal cannot take yet and writing
// it, in order, as the terminal takes it.
class TerminalInput final : public QObject
{
    Q_OBJECT

public:
    // The master of the pseudo-terminal whose slave is `ptySlave`. Without one found, input is dropped.
    explicit TerminalInput(int ptySlave, QObject* parent = nullptr);

    // The descriptor of the master, or -1 when none was found.
    int masterFd() const { return m_master; }

    // Takes the bytes whole, whatever their number, unless more than kPendingLimit bytes still wait
    // for a program that reads nothing: then they are refused whole and inputRefused() tells it.
    void write(const char* data, int size);

    // Bytes that wait for the terminal to take them.
    qsizetype pendingSize() const { return m_pending.size() - m_written; }

    static constexpr qsizetype kPendingLimit = qsizetype(16) << 20;

    // The master descriptor among this process's open descriptors whose slave is `ptySlave`; -1 if none.
    static int findMaster(int ptySlave);

signals:
    // Input was refused: too much waits for the program to read.
    void inputRefused();

private:
    void flush();

    int m_master = -1;
    // What waits is m_pending from m_written on; the written front is dropped now and then, not after
    // every write, so that a large paste costs no more than its own size.
    QByteArray m_pending;
    qsizetype m_written = 0;
    QSocketNotifier* m_writable = nullptr;
};
