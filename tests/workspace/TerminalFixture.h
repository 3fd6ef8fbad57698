#pragma once

#include "EventLoopWait.h"
#include "TerminalLaunch.h"
#include "TerminalScreen.h"
#include "TerminalSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <qtermwidget.h>

// Helpers shared by the terminal tests: real children, the screen read back from the view.
namespace TerminalFixture {

// Runs the real event loop until the condition holds; false when the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    return EventLoopWait::until(condition, timeoutMs);
}

using EventLoopWait::settle;

inline QStringList screenLines(QTermWidget* view)
{
    return TerminalScreen::lines(view);
}

inline QString screenText(QTermWidget* view)
{
    return TerminalScreen::text(view);
}

inline bool screenHasLine(QTermWidget* view, const QString& line)
{
    return screenLines(view).contains(line);
}

inline bool waitForScreen(QTermWidget* view, const QString& text, int timeoutMs = 15000)
{
    return waitUntil([view, text] { return screenText(view).contains(text); }, timeoutMs);
}

inline bool waitForLine(QTermWidget* view, const QString& line, int timeoutMs = 15000)
{
    return waitUntil([view, line] { return screenHasLine(view, line); }, timeoutMs);
}

// The widget that takes the terminal's keys.
inline QWidget* keyTarget(QTermWidget* view)
{
    return view->focusProxy() ? view->focusProxy() : view;
}

// Types ASCII text into the terminal as key presses.
inline void type(QTermWidget* view, const QString& text)
{
    QTest::keyClicks(keyTarget(view), text);
}

inline void pressReturn(QTermWidget* view)
{
    QTest::keyClick(keyTarget(view), Qt::Key_Return);
}

// Commits text as an input method does (Chinese cannot be typed as key clicks).
inline void commit(QTermWidget* view, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(keyTarget(view), &event);
}

// An interactive bash without start files, with a plain prompt "bash> " and UTF-8 text.
inline TerminalLaunch bashLaunch(const QString& home)
{
    TerminalLaunch::Environment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("PS1"), QStringLiteral("bash> "));
    environment.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
    return TerminalLaunch(QStringLiteral("/bin/bash"),
                          {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")},
                          environment, home);
}

// A POSIX shell script as the terminal's child.
inline TerminalLaunch shLaunch(const QString& script, const QString& directory = QDir::tempPath())
{
    TerminalLaunch::Environment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return TerminalLaunch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment, directory);
}

inline std::shared_ptr<TerminalSession> session(const TerminalLaunch& launch)
{
    return std::make_shared<TerminalSession>(QStringLiteral("测试终端"), launch);
}

// Whether the process still exists (not yet reaped).
inline bool processExists(qint64 pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TerminalFixture
