#pragma once

#include <QObject>

class QKeyEvent;
class QTermWidget;
class TerminalPaste;

// Installed on a terminal's focus proxy: plain Ctrl+letter keys belong to the shell (Ctrl+W, Ctrl+R,
// Ctrl+S … are not taken by the window's shortcuts), Tab and Shift+Tab belong to the program in the
// terminal (they never move the focus), and Ctrl+Shift+C / Ctrl+Shift+V copy and paste.
class TerminalKeyFilter final : public QObject
{
    Q_OBJECT

public:
    // Ctrl+Shift+V pastes through `paste`.
    TerminalKeyFilter(QTermWidget* terminal, TerminalPaste* paste);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Ctrl with a letter A–Z and no Shift, Alt or Meta.
    static bool isShellControlKey(const QKeyEvent& event);
    // Ctrl+Shift+C or Ctrl+Shift+V.
    static bool isClipboardKey(const QKeyEvent& event);
    // Tab or Shift+Tab (Backtab) without Ctrl or Alt: the keys with which Qt moves the focus.
    static bool isTabKey(const QKeyEvent& event);

private:
    QTermWidget* m_terminal;
    TerminalPaste* m_paste;
};
