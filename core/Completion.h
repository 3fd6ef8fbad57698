#pragma once

#include <coroutine>
#include <memory>

// A one-shot event a coroutine can await. complete() never resumes the waiter directly: the resumption
// is queued on the event loop, so the signal handler that completes it (and the object that emitted
// the signal) has returned before the coroutine goes on and perhaps destroys them.
class Completion
{
    struct State
    {
        bool done = false;
        std::coroutine_handle<> waiter;
    };

public:
    class Awaiter
    {
    public:
        explicit Awaiter(State* state) : m_state(state) {}
        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->waiter = handle; }
        void await_resume() const noexcept {}

    private:
        State* m_state;
    };

    void complete();
    bool isDone() const { return m_state->done; }
    Awaiter wait() { return Awaiter(m_state.get()); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
