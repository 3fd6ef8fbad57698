/*
 * Chooses the locale for sorting and sizes, putting Chinese (China) in place of C, and builds a
 * natural-order collator from it.
 */
#include "Collation.h"

QLocale Collation::locale()
{
    const QLocale current;
    if (current.language() == QLocale::C) {
        return QLocale(QLocale::Chinese, QLocale::China);
    }
    return current;
}

QCollator Collation::naturalCollator()
{
    QCollator collator(locale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Punctuation takes part in comparisons.
    collator.setIgnorePunctuation(false);
    return collator;
}
