/*
 * Decides whether a sheet may open over its host and, when it may not, arranges one queued retry.
 * mayOpen first refuses while the host's outermost window is hidden after being shown, and filters
 * that window for its Show event. It then asks sheetOnScreen for a visible modal dialog over the
 * same outermost window, which watch filters for Hide while also following its destruction; both
 * paths end in retryLater.
 */
#include "SheetGate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Unlike window(), which stops at the first window, this climbs past dialogs to the parentless
// top, so a sheet and the main window it belongs to share one root.
const QWidget* outermost(const QWidget* widget)
{
    while (widget->parentWidget()) {
        widget = widget->parentWidget();
    }
    return widget;
}

// Whether dialog is the window of widget or a window that one lies in.
bool liesIn(const QWidget* widget, const QWidget* dialog)
{
    for (const QWidget* window = widget->window(); window; window = window->parentWidget()) {
        if (window == dialog) {
            return true;
        }
    }
    return false;
}

} // namespace

SheetGate::SheetGate(QWidget* host, std::function<void()> retry, QObject* parent)
    : QObject(parent), m_host(host), m_retry(std::move(retry))
{}

QWidget* SheetGate::sheetOnScreen(const QWidget* host)
{
    const QWidget* root = outermost(host);
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Skipping the dialogs the host lies in lets a sheet inside dialog D present over D
        // itself, while another modal sheet of the same main window blocks it.
        if (!window->isVisible() || !window->isModal() || liesIn(host, window)) {
            continue;
        }
        if (window->windowModality() == Qt::ApplicationModal || outermost(window) == root) {
            return window;
        }
    }
    return nullptr;
}

bool SheetGate::mayOpen()
{
    if (m_host) {
        QWidget* window = const_cast<QWidget*>(outermost(m_host));
        // Hidden after it was shown: closed, not yet shown for the first time.
        if (window->isHidden() && window->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            // The filter is installed once per closed window, however often mayOpen asks.
            if (m_closedWindow != window) {
                m_closedWindow = window;
                window->installEventFilter(this);
            }
            return false;
        }
    }
    QWidget* blocker = m_host ? sheetOnScreen(m_host) : nullptr;
    if (!blocker) {
        return true;
    }
    watch(blocker);
    return false;
}

void SheetGate::watch(QWidget* blocker)
{
    // The same blocker again keeps one filter and one connection instead of doubling them.
    if (m_blocker == blocker) {
        return;
    }
    if (m_blocker) {
        m_blocker->removeEventFilter(this);
    }
    disconnect(m_blockerGone);
    m_blocker = blocker;
    blocker->installEventFilter(this);
    m_blockerGone = connect(blocker, &QObject::destroyed, this, &SheetGate::blockerClosed);
}

bool SheetGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_blocker && event->type() == QEvent::Hide) {
        blockerClosed();
    }
    if (watched == m_closedWindow && event->type() == QEvent::Show) {
        m_closedWindow->removeEventFilter(this);
        m_closedWindow = nullptr;
        retryLater();
    }
    return QObject::eventFilter(watched, event);
}

// Looked at again on a later turn: the closing dialog is off the screen by then, and whoever closed
// it has finished its own step.
void SheetGate::blockerClosed()
{
    if (m_blocker) {
        m_blocker->removeEventFilter(this);
    }
    disconnect(m_blockerGone);
    m_blocker = nullptr;
    retryLater();
}

void SheetGate::retryLater()
{
    // With this as the context object, a retry still queued when the gate is deleted does not run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_retry) {
                m_retry();
            }
        },
        Qt::QueuedConnection);
}
