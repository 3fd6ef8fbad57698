#pragma once

#include <QStringView>

// Where a position in UTF-16 text would cut a character in two.
namespace Utf16 {

// The position lies between the two halves of a character outside the Basic Multilingual Plane.
inline bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate() &&
           text[position].isLowSurrogate();
}

} // namespace Utf16
