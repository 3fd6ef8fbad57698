#include "UndismissableDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

void UndismissableDialog::reject()
{
    // Escape and the window's close button end here: the sheet closes only through done().
}

void UndismissableDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void UndismissableDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept(); // no button answers a key here
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
