#pragma once

#include <QProcess>
#include <sys/types.h>

// A child process that ends with this program: however the program ends (its own end, a signal, a
// crash), the child gets one SIGTERM, as a cancellation sends it. A remote step therefore never runs on
// for a program that is gone.
class TiedProcess : public QProcess
{
    Q_OBJECT

public:
    explicit TiedProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    pid_t m_program;
};
