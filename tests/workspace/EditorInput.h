#pragma once

#include "CodeTextView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

// What a user does to an editor view that QTest has no call for: typing beyond ASCII, the context menu's
// paste, drags that end in the view.
namespace EditorInput {

// One code point after another, each as a key event carrying it (as an input method without a
// composition sends them).
inline void typeCharacters(QWidget* view, const QString& text)
{
    for (const uint codePoint : text.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(view, &release);
    }
}

// Pastes through the view's context menu, as a user picks its paste entry: false when the menu had
// no enabled paste entry.
inline bool pasteFromContextMenu(CodeTextView* view)
{
    bool picked = false;
    QTimer::singleShot(0, view, [&picked] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QStringLiteral("edit-paste") && action->isEnabled()) {
                action->trigger();
                picked = true;
            }
        }
        menu->close();
    });
    const QPoint at = view->cursorRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return picked;
}

// A drag that enters the view, moves over it and is dropped at the viewport point: false when the view
// took neither the drag nor the drop. (A real drag cannot run offscreen: the platform's drag ends at
// once. A drag started in the view carries the data the view made for its selection.)
inline bool dragInto(CodeTextView* view, QPoint at, const QMimeData* data, Qt::DropAction action)
{
    // The drag enters first: the application hands a drop only to the widget that took the drag.
    QDragEnterEvent enter(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

// A text dragged from another program and dropped at the viewport point.
inline bool dropText(CodeTextView* view, QPoint at, const QString& text)
{
    QMimeData data;
    data.setText(text);
    return dragInto(view, at, &data, Qt::CopyAction);
}

} // namespace EditorInput
