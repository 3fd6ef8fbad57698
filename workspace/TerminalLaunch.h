#pragma once

#include "Server.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Everything about one terminal child: the program, its arguments (without the program name), its
// complete environment and its working directory. Built once when a terminal session is made.
struct TerminalLaunch
{
    using Environment = QMap<QString, QString>;

    TerminalLaunch() = default;
    TerminalLaunch(QString executable, QStringList arguments, Environment environment, QString directory);

    QString executable;
    QStringList arguments;
    Environment environment;
    QString directory;

    // The user's login shell from the password database (/bin/sh when it names none) with "-l", in
    // the home folder; the default search path is added when the application has no PATH at all.
    static TerminalLaunch localShell();

    // An interactive /usr/bin/ssh login to the server. With a saved secret ssh asks it through the
    // askpass script (written now); without one ssh asks in the terminal itself. Throws the server's
    // validation error or the askpass script's PlatformError; nothing is written for an invalid server.
    static TerminalLaunch ssh(const Server& server, bool useSavedCredential);

    // The application's environment as it is now, with the terminal type set for the emulator.
    static Environment baseEnvironment();

    friend bool operator==(const TerminalLaunch&, const TerminalLaunch&) = default;
};
