#include "PlainText.h"

#include <QLabel>

QString PlainText::toolTip(const QString& text)
{
    if (text.isEmpty()) {
        return QString();
    }
    // Qt guesses whether a tooltip is rich text; an explicit rich-text frame around the escaped text
    // makes the guess irrelevant and keeps the line breaks.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void PlainText::makePlain(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
}
