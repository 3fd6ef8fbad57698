#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// The processes of this machine as /proc shows them, for tests that check what a terminal leaves.
namespace ProcessTable {

struct Process
{
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 session = 0;
    char state = '?';
    QByteArray command; // the arguments joined by spaces
};

inline QByteArray readProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every process that could be read, zombies included.
inline QList<Process> all()
{
    QList<Process> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        const QByteArray stat = readProcFile(pid, "stat");
        // The fields after the command name, which may hold anything: state, ppid, pgrp, session.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 4 || fields.at(0).isEmpty()) {
            continue;
        }
        processes.append({pid, fields.at(1).toLongLong(), fields.at(3).toLongLong(), fields.at(0).at(0),
                          readProcFile(pid, "cmdline").replace('\0', ' ').trimmed()});
    }
    return processes;
}

// The processes of the session that have not ended (zombies left out).
inline QList<Process> liveInSession(qint64 session)
{
    QList<Process> members;
    for (const Process& process : all()) {
        if (process.session == session && process.state != 'Z') {
            members.append(process);
        }
    }
    return members;
}

} // namespace ProcessTable
