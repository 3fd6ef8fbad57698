#pragma once

#include <QColor>
#include <QString>

// The terminal's colours, handed to the terminal view as a colour-scheme file. The view knows a
// scheme by its file name, so the name carries the colours: other colours make another file.
class TerminalColorScheme
{
public:
    TerminalColorScheme() = delete;

    // The terminal's default background and text colours.
    static QColor background();
    static QColor foreground();

    // The file of the scheme with these default colours (the usual sixteen colours besides),
    // written once per process run into a private temporary folder. Empty when it cannot be written.
    static QString file(const QColor& background, const QColor& foreground);
    // The scheme's text.
    static QByteArray text(const QColor& background, const QColor& foreground);
};
