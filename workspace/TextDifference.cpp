#include "TextDifference.h"

#include <cstring>

namespace {

// Code units compared at once when looking for the first and the last difference.
constexpr qsizetype kBlock = 1024;

bool sameUnits(const QChar* a, const QChar* b, qsizetype count)
{
    return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(QChar)) == 0;
}

// The length of the start both texts share.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype limit = qMin(a.size(), b.size());
    qsizetype length = 0;
    while (length + kBlock <= limit && sameUnits(a.data() + length, b.data() + length, kBlock)) {
        length += kBlock;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

// The length of the end both texts share, at most `limit`.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype limit)
{
    const QChar* aEnd = a.data() + a.size();
    const QChar* bEnd = b.data() + b.size();
    qsizetype length = 0;
    while (length + kBlock <= limit && sameUnits(aEnd - length - kBlock, bEnd - length - kBlock, kBlock)) {
        length += kBlock;
    }
    while (length < limit && *(aEnd - length - 1) == *(bEnd - length - 1)) {
        ++length;
    }
    return length;
}

} // namespace

TextDifference TextDifference::between(QStringView before, QStringView after)
{
    // Two characters outside the Basic Multilingual Plane may share their first or their last half:
    // the halves of a character differ or stay together.
    qsizetype prefix = commonPrefix(before, after);
    if (prefix > 0 && before[prefix - 1].isHighSurrogate()) {
        --prefix;
    }
    qsizetype suffix = commonSuffix(before, after, qMin(before.size(), after.size()) - prefix);
    if (suffix > 0 && before[before.size() - suffix].isLowSurrogate()) {
        --suffix;
    }
    return TextDifference{prefix, suffix};
}
