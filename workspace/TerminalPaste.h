#pragma once

#include <QObject>
#include <QString>

class QMimeData;
class QTermWidget;

// Every way text is pasted into a terminal ends here: the clipboard (Ctrl+Shift+V), the selection
// (the middle button) and a drop. The text reaches the program as if typed, and only as text: control
// characters other than tab, CR and LF are taken out (an ESC could end a bracketed paste early and run
// what follows it, a C1 control is an escape of its own), line breaks become the CR that Enter sends,
// and the whole is wrapped in the bracketed-paste markers while the program asks for them. A text
// with line breaks is sent only after the user confirms it, shown as it will be sent.
// Installed as an event filter on the terminal's display, it takes the middle button and drops from
// the view, which would otherwise paste them unfiltered.
class TerminalPaste final : public QObject
{
    Q_OBJECT

public:
    explicit TerminalPaste(QTermWidget* terminal);

    // Pastes the clipboard's text.
    void pasteClipboard();
    // Pastes `text`, after the question for one with line breaks; an empty text (also one of control
    // characters only) sends nothing.
    void paste(const QString& text) { send(text, false); }

    // The text as a paste sends it, before the bracketed-paste markers: without control characters
    // other than tab, CR and LF (C0, DEL and C1), CR LF and LF as CR.
    static QString typedText(const QString& text);
    // What a drop pastes: the dropped files and links as single-quoted paths or addresses, each
    // followed by a space; else the dropped text.
    static QString dropText(const QMimeData& data);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // With `thenEnter`, a CR follows the paste (after its closing marker): the pasted command runs.
    void send(const QString& text, bool thenEnter);
    // Whether the program asked for the mouse's reports: the display then selects nothing itself.
    bool programHasTheMouse() const;

    QTermWidget* m_terminal;
};
