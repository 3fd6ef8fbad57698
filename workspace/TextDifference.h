#pragma once

#include <QStringView>

// Where two texts differ: the first `prefix` code units and the last `suffix` are the same in both, and
// the two never overlap, so before[prefix, before.size() - suffix) became after[prefix,
// after.size() - suffix). Neither cuts a character outside the Basic Multilingual Plane in two. Long
// equal stretches are compared a block at a time.
struct TextDifference
{
    qsizetype prefix = 0;
    qsizetype suffix = 0;

    static TextDifference between(QStringView before, QStringView after);
};
