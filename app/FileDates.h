#pragma once

#include <QDateTime>
#include <QFont>
#include <QString>

// The modification date of a pane entry: in local time, the abbreviated month, the day, the hour and
// the minute, arranged as the user's locale writes them; no year, no seconds.
class FileDates
{
public:
    FileDates() = delete;

    static QString label(const QDateTime& modified);
    // The widest label of the current locale in the font, in pixels: the date column is made to hold it.
    static int widestLabel(const QFont& font);
    // The format used for the current locale (the C locale counts as Chinese, China).
    static QString format();
};
