#pragma once

#include <QByteArray>
#include <QString>

// One finished child: its standard output unchanged, its standard error decoded with repair, and its
// status (the exit code, or the number of the signal that ended it).
struct CommandResult
{
    QByteArray output;
    QString error;
    int status = 0;
};
