#pragma once

#include <QStringView>

// Positions in UTF-16 text that would cut a character in two.
namespace Utf16 {

// The position lies between the two halves of a character outside the Basic Multilingual Plane.
inline bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate() &&
           text[position].isLowSurrogate();
}

// The text holds half of such a character on its own.
inline bool holdsLoneHalf(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace Utf16
