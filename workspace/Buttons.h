#pragma once

class QAbstractButton;
class QPushButton;

// The button looks the views share: the accent-filled prominent button and the borderless plain one.
class Buttons
{
public:
    Buttons() = delete;

    // Filled with the accent colour, its text in the highlighted-text colour.
    static void makeProminent(QPushButton* button);
    // No bezel and no background of its own.
    static void makePlain(QPushButton* button);
    // Return presses a button only where a view makes it the default: no button is auto-default.
    static void makeNotAutoDefault(QPushButton* button);
};
