#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// One sheet at a time over a window. A sheet or alert that its state wants on screen asks the gate
// first: while another modal dialog of the same window is on screen (a sheet, an alert, a file
// panel), it waits, and the gate runs its retry on a later turn of the event loop once that dialog
// has closed. The dialogs the host itself lies in never count, so a sheet can present over itself.
// Nothing opens over a window that was closed (the program runs on without it while a transfer run
// ends): the retry runs once the window is shown again.
class SheetGate : public QObject
{
    Q_OBJECT

public:
    // host: the widget the waiting sheet is presented over. retry: looks at the state again.
    SheetGate(QWidget* host, std::function<void()> retry, QObject* parent = nullptr);

    // True when nothing stands in the way; otherwise the retry runs once the dialog on screen closes.
    bool mayOpen();

    // The modal dialog on screen over the host's window, if any: not the host's own window nor one
    // it lies in. An application-modal dialog counts whatever its window.
    static QWidget* sheetOnScreen(const QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* blocker);
    void blockerClosed();
    void retryLater();

    // The host's window, closed: watched until it is shown again.
    QPointer<QWidget> m_closedWindow;
    QPointer<QWidget> m_host;
    std::function<void()> m_retry;
    QPointer<QWidget> m_blocker;
    QMetaObject::Connection m_blockerGone;
};
