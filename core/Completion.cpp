/*
 * Marks the one-shot event done and, when a coroutine is waiting, queues its resumption on the
 * application's event loop instead of resuming it here.
 */
#include "Completion.h"

#include <QCoreApplication>
#include <QMetaObject>

void Completion::complete()
{
    if (m_state->done) {
        return;
    }
    m_state->done = true;
    if (!m_state->waiter) {
        return;
    }
    // A weak pointer lets the queued call do nothing if the state has been destroyed before the
    // call runs.
    std::weak_ptr<State> weak = m_state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto state = weak.lock()) {
                // Taking the handle out of the state means the waiter is resumed at most once.
                auto waiter = std::exchange(state->waiter, {});
                if (waiter) {
                    waiter.resume();
                }
            }
        },
        Qt::QueuedConnection);
}
