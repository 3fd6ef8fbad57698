#pragma once

#include "EventLoopWait.h"
#include "TerminalScreen.h"

#include <functional>

// Helpers shared by the main window tests.
namespace MainWindowFixture {

// Runs the real event loop until the condition holds; false when the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    return EventLoopWait::until(condition, timeoutMs);
}

using EventLoopWait::settle;

// The terminal's visible screen as text, one line per row.
inline QString screenText(QTermWidget* view)
{
    return TerminalScreen::text(view);
}

} // namespace MainWindowFixture
