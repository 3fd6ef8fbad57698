#include "FileDates.h"

#include "Collation.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <algorithm>

namespace {

// The locale's short time without seconds: "HH:mm", "h:mm AP", "APh:mm" …
QString timePart(const QLocale& locale)
{
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[^a-zA-Z]?s+")));
    time.remove(QRegularExpression(QStringLiteral("[ ]?t+")));
    return time.trimmed();
}

// The abbreviated month and the day in the order the locale writes dates.
QString datePart(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
        return QStringLiteral("M月d日");
    case QLocale::Korean:
        return QStringLiteral("M월 d일");
    default:
        break;
    }
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const int day = shortDate.indexOf(QLatin1Char('d'));
    const int month = shortDate.indexOf(QLatin1Char('M'));
    return day >= 0 && month >= 0 && day < month ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
}

} // namespace

QString FileDates::format()
{
    const QLocale locale = Collation::locale();
    return datePart(locale) + QLatin1Char(' ') + timePart(locale);
}

QString FileDates::label(const QDateTime& modified)
{
    if (!modified.isValid()) {
        return QString();
    }
    // Formats are made once per locale; a pane asks for every visible row on each paint.
    static QString cachedName;
    static QString cachedFormat;
    const QLocale locale = Collation::locale();
    if (cachedFormat.isEmpty() || cachedName != locale.name()) {
        cachedName = locale.name();
        cachedFormat = format();
    }
    return locale.toString(modified.toLocalTime(), cachedFormat);
}

int FileDates::widestLabel(const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        for (const QTime& time : {QTime(11, 58), QTime(23, 58)}) {
            const QDateTime local(QDate(2026, month, 28), time, Qt::LocalTime);
            widest = std::max(widest, metrics.horizontalAdvance(label(local.toUTC())));
        }
    }
    return widest;
}
