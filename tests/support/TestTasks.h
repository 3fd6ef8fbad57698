/*
 * Lets synchronous test code wait for a QCoro task by running the event loop. wait wraps the task
 * in a coroutine that records its value or exception in an Outcome on wait's stack. It then spins
 * until the done flag is set and either rethrows or returns the value. failureOf builds on wait to
 * turn an Error into its text.
 */
#pragma once

#include "Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace TestTasks {

namespace detail {
template <typename T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
// Serves as the Outcome type for void tasks, since std::optional<void> is not allowed.
struct Unit
{
};

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last, after the value or the error, so the spinning loop sees a complete outcome.
    outcome->done = true;
}

// done is taken by reference, so the loop sees the change the coroutine makes while events are
// processed; each round waits at most 20 ms.
inline void spin(const bool& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        throw std::runtime_error("task did not finish in time");
    }
}
} // namespace detail

// Runs the event loop until the task ends and returns its value or rethrows its exception.
// (QCoro::waitFor would hang forever on a task that throws.)
template <typename T> T wait(QCoro::Task<T> task, int timeoutMs = 60000)
{
    if constexpr (std::is_void_v<T>) {
        detail::Outcome<detail::Unit> outcome;
        auto runner = [](QCoro::Task<void> t, detail::Outcome<detail::Unit>* o) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                o->error = std::current_exception();
            }
            o->done = true;
        };
        // The wrapping task is kept in a local for as long as wait runs.
        auto started = runner(std::move(task), &outcome);
        detail::spin(outcome.done, timeoutMs);
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    } else {
        detail::Outcome<T> outcome;
        auto started = detail::capture<T>(std::move(task), &outcome);
        detail::spin(outcome.done, timeoutMs);
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        // Whenever done is set with no error, value has been set, so it can be moved out.
        return std::move(*outcome.value);
    }
}

// The description of the exception the task ends with, or an empty text when it succeeds.
template <typename T> QString failureOf(QCoro::Task<T> task, int timeoutMs = 60000)
{
    try {
        wait(std::move(task), timeoutMs);
    } catch (const Error& error) {
        return error.description();
    }
    return QString();
}

} // namespace TestTasks
