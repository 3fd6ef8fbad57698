#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;
class SheetGate;

// An alert with one button "好" that follows an error text: open while the text is set, updated when
// it changes, closed quietly when it clears. A dismissal by the user (the button, Escape, the close
// button) is told through dismissed(), so the owner can clear the error. An error that comes while
// another sheet or alert of the window is on screen waits until that one has closed.
class ErrorAlert : public QObject
{
    Q_OBJECT

public:
    ErrorAlert(QWidget* window, QString title);
    ~ErrorAlert() override;

    // Shows, updates or closes the alert for this error text. Call it from a queued slot, never from
    // inside a notification.
    void follow(const std::optional<QString>& error);
    QMessageBox* box() const { return m_box; }

Q_SIGNALS:
    void dismissed();

private:
    void closeQuietly();

    QWidget* m_window;
    QString m_title;
    QPointer<QMessageBox> m_box;
    std::optional<QString> m_error;
    SheetGate* m_gate;
};
