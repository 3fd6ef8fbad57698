/*
 * Keeps at most one message box in step with an optional error text. follow opens, rewrites or
 * closes the box, but opens only when the SheetGate allows it. The gate's callback passes the
 * stored m_error back to follow, which is why the error is remembered even when no box opens. A
 * user dismissal clears the error and emits dismissed; a quiet close does neither.
 */
#include "ErrorAlert.h"

#include "PlainMessageBox.h"
#include "SheetGate.h"

#include <QMessageBox>
#include <QPushButton>

ErrorAlert::ErrorAlert(QWidget* window, QString title)
    : QObject(window), m_window(window), m_title(std::move(title)),
      m_gate(new SheetGate(
          window, [this] { follow(m_error); }, this))
{
}

ErrorAlert::~ErrorAlert()
{
    delete m_box;
}

void ErrorAlert::follow(const std::optional<QString>& error)
{
    m_error = error;
    if (!error) {
        closeQuietly();
        return;
    }
    if (m_box) {
        PlainMessageBox::setMessage(m_box, *error);
        return;
    }
    if (!m_gate->mayOpen()) {
        return;
    }
    QMessageBox* box = PlainMessageBox::make(m_window, m_title, *error);
    QPushButton* ok = box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    m_box = box;
    connect(box, &QDialog::finished, this, [this, box] {
        // A box that closeQuietly has already let go of still emits finished from done(0). This
        // check keeps that signal from clearing the error or emitting dismissed.
        if (m_box == box) {
            m_box = nullptr;
            m_error.reset(); // the owner clears its error now
            box->deleteLater();
            Q_EMIT dismissed();
        }
    });
    box->open();
}

void ErrorAlert::closeQuietly()
{
    QMessageBox* box = m_box;
    if (!box) {
        return;
    }
    m_box = nullptr; // no dismissal by the user: nothing is told
    box->done(0);
    box->deleteLater();
}
