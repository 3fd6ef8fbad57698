#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Window-modal message boxes whose texts are never read as markup (they often carry file names and
// ssh's error text).
class PlainMessageBox
{
public:
    PlainMessageBox() = delete;

    // A window-modal warning box over parent with the title as its text and the message as its
    // informative text, both plain. The caller opens it.
    static QMessageBox* make(QWidget* parent, const QString& title, const QString& message);
    // Sets the informative text; a label the box makes for it only now is plain text too.
    static void setMessage(QMessageBox* box, const QString& message);
    // Makes the box at least as wide as the desktop's own alerts (Qt sizes it to its title, so a
    // sentence of a message would wrap over many short lines). make() does it already.
    static void keepAlertWidth(QMessageBox* box);

    static constexpr int kMinimumWidth = 400;
};
