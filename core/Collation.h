#pragma once

#include <QCollator>
#include <QLocale>

// The user's locale for sorting and size texts. Qt collates the C locale without ICU (no numeric
// ordering), so the C locale is replaced by Chinese (China).
class Collation
{
public:
    static QLocale locale();
    // Numeric, case-insensitive collator of locale().
    static QCollator naturalCollator();
};
