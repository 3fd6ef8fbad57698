#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// Pure work (parsing, hashing) on the global thread pool, awaited by a coroutine on the main thread.
// An exception thrown by the work is carried back and rethrown in the awaiting coroutine.
//
// g++ 12 destroys the captures of a lambda twice when the lambda is written inside a co_await
// expression: build the work as a named local and await the task this returns as a named local too.
class BackgroundWork
{
    template <typename Result> struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };

public:
    BackgroundWork() = delete;

    template <typename Work> static QCoro::Task<std::invoke_result_t<Work>> run(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        QFuture<Outcome<Result>> future = QtConcurrent::run([work = std::move(work)]() {
            Outcome<Result> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        return awaitOutcome<Result>(std::move(future));
    }

private:
    template <typename Result> static QCoro::Task<Result> awaitOutcome(QFuture<Outcome<Result>> future)
    {
        Outcome<Result> outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
};
