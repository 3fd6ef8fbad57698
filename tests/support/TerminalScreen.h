#pragma once

#include <QString>
#include <QStringList>
#include <qtermwidget.h>

// The terminal's visible screen read back through the view's selection (tests that link the
// terminal widget).
namespace TerminalScreen {

// One line per row, trailing blanks removed.
inline QStringList lines(QTermWidget* view)
{
    QStringList lines;
    const int history = view->historyLinesCount();
    const int columns = view->screenColumnsCount();
    for (int row = 0; row < view->screenLinesCount(); ++row) {
        view->setSelectionStart(row + history, 0);
        view->setSelectionEnd(row + history, columns - 1);
        QString line = view->selectedText(false);
        while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\n'))) {
            line.chop(1);
        }
        lines.append(line);
    }
    view->setSelectionStart(0, 0);
    view->setSelectionEnd(0, 0);
    return lines;
}

inline QString text(QTermWidget* view)
{
    return lines(view).join(QLatin1Char('\n'));
}

} // namespace TerminalScreen
