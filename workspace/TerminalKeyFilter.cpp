#include "TerminalKeyFilter.h"

#include "TerminalPaste.h"

#include <QEvent>
#include <QKeyEvent>
#include <qtermwidget.h>

namespace {

Qt::KeyboardModifiers chordModifiers(const QKeyEvent& event)
{
    // The keypad flag says where a key sits, not which chord was pressed.
    return event.modifiers() & ~Qt::KeypadModifier;
}

bool isLetter(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}

} // namespace

TerminalKeyFilter::TerminalKeyFilter(QTermWidget* terminal, TerminalPaste* paste)
    : QObject(terminal), m_terminal(terminal), m_paste(paste)
{}

bool TerminalKeyFilter::isShellControlKey(const QKeyEvent& event)
{
    return chordModifiers(event) == Qt::ControlModifier && isLetter(event.key());
}

bool TerminalKeyFilter::isClipboardKey(const QKeyEvent& event)
{
    return chordModifiers(event) == (Qt::ControlModifier | Qt::ShiftModifier) &&
           (event.key() == Qt::Key_C || event.key() == Qt::Key_V);
}

bool TerminalKeyFilter::isTabKey(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool TerminalKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isShellControlKey(*key) || isClipboardKey(*key) || isTabKey(*key)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isTabKey(*key) && (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier))) {
            // The view keeps Tab but moves the focus on Shift+Tab before it would translate the key:
            // the terminal gets the key here instead (and sends ESC [ Z).
            m_terminal->sendKeyEvent(key);
            return true;
        }
        if (isClipboardKey(*key)) {
            if (key->key() == Qt::Key_C) {
                m_terminal->copyClipboard();
            } else {
                m_paste->pasteClipboard();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
