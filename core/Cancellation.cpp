/*
 * Keeps one task's cancelled flag and its handlers, and runs each handler once: at cancel(), or at
 * registration if the task is already cancelled.
 */
#include "Cancellation.h"

#include "CancellationError.h"

void Cancellation::cancel()
{
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    // The handlers are moved out before they run, so a handler that calls removeHandler does not
    // change the map being walked.
    auto handlers = std::move(m_handlers);
    m_handlers.clear();
    for (auto& [id, handler] : handlers) {
        handler();
    }
}

int Cancellation::addHandler(Handler handler)
{
    const int id = m_nextId++;
    if (m_cancelled) {
        handler();
        return id;
    }
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void Cancellation::removeHandler(int id)
{
    m_handlers.erase(id);
}

void Cancellation::check() const
{
    if (m_cancelled) {
        throw CancellationError();
    }
}

void throwIfCancelled(const CancellationPtr& cancellation)
{
    if (cancellation) {
        cancellation->check();
    }
}
