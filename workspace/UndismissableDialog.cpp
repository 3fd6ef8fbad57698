#include "UndismissableDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>

void UndismissableDialog::reject()
{
    // Escape and the window's close button end here: the sheet closes only through done().
}

void UndismissableDialog::showEvent(QShowEvent* event)
{
    // A modal sheet blocks the windows below it, and with them their shortcuts: it takes on theirs.
    for (QWidget* below = parentWidget(); below; below = below->parentWidget()) {
        const QList<QAction*> actions = below->actions();
        for (QAction* action : actions) {
            if (action->shortcutContext() == Qt::ApplicationShortcut && !this->actions().contains(action)) {
                addAction(action);
            }
        }
    }
    QDialog::showEvent(event);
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
