#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// Pure work (parsing, hashing) on the global thread pool, awaited by a coroutine on the main thread.
// An exception thrown by the work is carried back and rethrown in the awaiting coroutine.
class BackgroundWork
{
public:
    BackgroundWork() = delete;

    template <typename Work> static QCoro::Task<std::invoke_result_t<Work>> run(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        Outcome<Result> outcome = co_await QtConcurrent::run([work = std::move(work)]() {
            Outcome<Result> result;
            try {
                result.value.emplace(work());
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }

private:
    template <typename Result> struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
};
