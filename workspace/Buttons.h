#pragma once

class QPushButton;

// The button looks the views share.
class Buttons
{
public:
    Buttons() = delete;

    // Filled with the accent colour, its text in the highlighted-text colour.
    static void makeProminent(QPushButton* button);
    // Return presses a button only where a view makes it the default: no button is auto-default.
    static void makeNotAutoDefault(QPushButton* button);
};
