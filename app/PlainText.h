#pragma once

#include <QString>

class QLabel;

// Texts that come from data (file names, paths, ssh's and sftp's messages, server names) are never
// read as markup.
class PlainText
{
public:
    PlainText() = delete;

    // A tooltip that shows the text exactly, brackets and line breaks included.
    static QString toolTip(const QString& text);
    // Makes the label show its text verbatim.
    static void makePlain(QLabel* label);
};
