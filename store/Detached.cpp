#include "Detached.h"

#include "Completion.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>
#include <exception>

namespace {

QCoro::Task<void> watched(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& failure) {
        qCritical("A background task ended with an unhandled failure: %s", failure.what());
    } catch (...) {
        qCritical("A background task ended with an unhandled failure.");
    }
}

} // namespace

void Detached::start(QCoro::Task<void> task)
{
    // The wrapper is eager as well; dropping its handle leaves the coroutine to free itself at its end.
    auto running = watched(std::move(task));
}

QCoro::Task<void> Detached::nextTurn()
{
    Completion turn;
    QTimer::singleShot(0, QCoreApplication::instance(), [turn]() mutable { turn.complete(); });
    co_await turn.wait();
}
