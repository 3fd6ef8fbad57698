#include "Buttons.h"

#include "Style.h"

#include <QPalette>
#include <QPushButton>

void Buttons::makeProminent(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Style::accent());
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
    button->setPalette(palette);
    button->setAutoFillBackground(false);
    makeNotAutoDefault(button);
}

void Buttons::makePlain(QPushButton* button)
{
    button->setFlat(true);
    makeNotAutoDefault(button);
}

void Buttons::makeNotAutoDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}
