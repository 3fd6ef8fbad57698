/*
 * Styles push buttons with Qt style sheets built from the accent colour, writing each colour as a
 * CSS rgba() string.
 */
#include "Buttons.h"

#include "Style.h"

#include <QPalette>
#include <QPushButton>

namespace {

// Alpha is written as a 0–1 fraction, so an opaque colour ends in 1.
QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

} // namespace

void Buttons::makeProminent(QPushButton* button)
{
    const QColor accent = Style::accent();
    // The text colour comes from the button's own palette.
    const QColor text = button->palette().color(QPalette::HighlightedText);
    QColor faded = accent;
    faded.setAlphaF(0.45);
    // %3, the accent darkened by 120, is both the border and the pressed fill. %4, the accent at
    // 0.45 alpha, fills a disabled button.
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
            " padding: 4px 14px; }"
            "QPushButton:pressed { background-color: %3; }"
            "QPushButton:disabled { background-color: %4; border-color: %4; }")
            .arg(rgba(accent), rgba(text), rgba(accent.darker(120)), rgba(faded)));
    makeNotAutoDefault(button);
}

void Buttons::makeNotAutoDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    // Both flags are cleared, so Return presses this button only if a view sets it as default
    // again.
    button->setDefault(false);
}
