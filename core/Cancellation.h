#pragma once

#include <functional>
#include <map>
#include <memory>

// Shared cancellation state of one task. Whoever started the task keeps it and may cancel;
// the task passes it down to every awaited step, which registers a handler (the process runner
// sends its child one SIGTERM). Lives on the main thread: no locking.
class Cancellation
{
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<Cancellation> create() { return std::make_shared<Cancellation>(); }

    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // Runs the handler at once when already cancelled. Returns an id for removeHandler().
    int addHandler(Handler handler);
    void removeHandler(int id);

    // Throws CancellationError when cancelled.
    void check() const;

private:
    bool m_cancelled = false;
    int m_nextId = 1;
    std::map<int, Handler> m_handlers;
};

using CancellationPtr = std::shared_ptr<Cancellation>;

// Throws CancellationError when the (optional) cancellation has been cancelled.
void throwIfCancelled(const CancellationPtr& cancellation);
