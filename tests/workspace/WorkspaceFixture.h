#pragma once

#include "StoreFixture.h"
#include "Workspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <signal.h>

// Helpers shared by the workspace tests (the store tests' helpers are reused through StoreFixture).
namespace WorkspaceFixture {

using namespace StoreFixture;

// ssh-keyscan that waits before it starts: the scan is surely running when the test acts.
inline const QByteArray kSlowKeyscan = "#!/bin/sh\nsleep 2\nexec /usr/bin/ssh-keyscan \"$@\"\n";
// ssh-keyscan that waits and then fails as a scan of an unreachable host does.
inline const QByteArray kSlowFailingKeyscan = "#!/bin/sh\nsleep 2\necho 'unreachable' >&2\nexit 1\n";
// An ssh that must not run: the test fails through the error it reports.
inline const QByteArray kNoSsh = "#!/bin/sh\necho 'ssh must not run here' >&2\nexit 255\n";

// The server's known-hosts file is gone, as before its first connection.
inline void forget(const Server& server)
{
    QFile::remove(SSHService(server).knownHosts());
}

inline bool knowsHost(const Server& server)
{
    return QFileInfo::exists(SSHService(server).knownHosts());
}

// A key press delivered to the widget that has the keyboard focus in the window of the widget,
// as the user's key would be.
inline void pressKey(QWidget* widget, int key)
{
    QWidget* target = widget->focusWidget() ? widget->focusWidget() : widget;
    QTest::keyClick(target, Qt::Key(key));
}

inline bool processRunning(qint64 pid)
{
    if (pid <= 0) {
        return false;
    }
    // A reaped child is gone; a zombie would still count as left behind.
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace WorkspaceFixture
