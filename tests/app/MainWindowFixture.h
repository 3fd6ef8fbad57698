#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <functional>
#include <qtermwidget.h>

// Helpers shared by the main window tests.
namespace MainWindowFixture {

// Runs the real event loop until the condition holds; false when the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop for a while (to let something arrive, if it were to).
inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// The terminal's visible screen as text, one line per row.
inline QString screenText(QTermWidget* view)
{
    QStringList lines;
    const int history = view->historyLinesCount();
    const int columns = view->screenColumnsCount();
    for (int row = 0; row < view->screenLinesCount(); ++row) {
        view->setSelectionStart(row + history, 0);
        view->setSelectionEnd(row + history, columns - 1);
        lines.append(view->selectedText(false).trimmed());
    }
    view->setSelectionStart(0, 0);
    view->setSelectionEnd(0, 0);
    return lines.join(QLatin1Char('\n'));
}

} // namespace MainWindowFixture
