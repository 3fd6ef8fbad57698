#pragma once

#include <qcoro/qcorotask.h>

// Tasks that nobody awaits: the state holder starts them and keeps only their cancellation.
class Detached
{
public:
    Detached() = delete;

    // Lets the task run to its end. The task handles its own failures; anything it still lets escape
    // is logged here instead of vanishing with the unobserved task.
    static void start(QCoro::Task<void> task);

    // Resumes the awaiting coroutine on a later turn of the event loop, so that a task begins only
    // after the operation that started it has returned.
    static QCoro::Task<void> nextTurn();
};
