#include "TerminalPaste.h"

#include "Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <qtermwidget.h>

namespace {

// A character that a paste may carry: everything but the C0 controls, DEL and the C1 controls;
// of those, tab, CR and LF.
bool pastable(QChar character)
{
    const char16_t code = character.unicode();
    if (code == u'\t' || code == u'\r' || code == u'\n') {
        return true;
    }
    return !(code < 0x20 || (code >= 0x7F && code <= 0x9F));
}

// Asks before a paste with line breaks is sent, showing the text as it will be sent.
bool multilinePasteApproved(QWidget* parent, QString typed)
{
    Alert alert;
    alert.message = QStringLiteral("确定粘贴这段多行文本？");
    alert.buttons = {{QStringLiteral("粘贴"), AlertButton::Role::Accept},
                     {QStringLiteral("取消"), AlertButton::Role::Cancel}};
    alert.detail = typed.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Dialogs::alert(parent, alert) == 0;
}

QString singleQuoted(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

TerminalPaste::TerminalPaste(QTermWidget* terminal) : QObject(terminal), m_terminal(terminal) {}

void TerminalPaste::pasteClipboard()
{
    paste(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void TerminalPaste::send(const QString& text, bool thenEnter)
{
    QString typed = typedText(text);
    if (typed.isEmpty()) {
        return;
    }
    // The question runs an event loop of its own: the terminal may be gone when it is answered.
    const QPointer<QTermWidget> terminal(m_terminal);
    if (typed.contains(QLatin1Char('\r'))) {
        QWidget* parent = terminal->isVisible() ? terminal->window() : QApplication::activeWindow();
        if (!multilinePasteApproved(parent, typed) || !terminal) {
            return;
        }
    }
    terminal->bracketText(typed);
    if (thenEnter) {
        typed.append(QLatin1Char('\r'));
    }
    terminal->sendText(typed);
}

QString TerminalPaste::typedText(const QString& text)
{
    QString typed;
    typed.reserve(text.size());
    for (const QChar character : text) {
        if (pastable(character)) {
            typed.append(character);
        }
    }
    typed.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    typed.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return typed;
}

QString TerminalPaste::dropText(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty()) {
        return data.text();
    }
    QString text;
    for (const QUrl& url : urls) {
        text += singleQuoted(url.isLocalFile() ? url.toLocalFile() : url.toString()) + QLatin1Char(' ');
    }
    return text;
}

bool TerminalPaste::programHasTheMouse() const
{
    // The display selects with the mouse unless the program asked for mouse reports.
    bool displaySelects = true;
    if (!QMetaObject::invokeMethod(m_terminal->focusProxy(), "usesMouse", Qt::DirectConnection,
                                   Q_RETURN_ARG(bool, displaySelects))) {
        qWarning("The terminal view does not tell whether its program has the mouse; the middle button "
                 "pastes.");
    }
    return !displaySelects;
}

bool TerminalPaste::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Shift keeps the middle button's paste while the program has the mouse, as the view does;
        // Ctrl presses Enter after it.
        if (mouse->button() == Qt::MiddleButton &&
            (!programHasTheMouse() || (mouse->modifiers() & Qt::ShiftModifier))) {
            send(QApplication::clipboard()->text(QClipboard::Selection),
                 mouse->modifiers().testFlag(Qt::ControlModifier));
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        paste(dropText(*drop->mimeData()));
        drop->acceptProposedAction();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
