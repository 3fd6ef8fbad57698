/*
 * Keeps, sorted, the editor positions of the breaks that stand for CR LF pairs, and maps positions
 * both ways by binary search. Each pair is one editor character but two raw units, so every
 * mapping counts the pairs that come before the position. replace moves the entries behind an edit
 * and splices in the pairs the edit brings.
 */
#include "LineBreakMap.h"

#include <algorithm>

void LineBreakMap::reset(const QString& raw)
{
    m_crlf = pairsOf(raw);
}

QVector<int> LineBreakMap::pairsOf(const QString& raw, int offset)
{
    QVector<int> positions;
    int pairs = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); ++i) {
        if (raw.at(i) == QLatin1Char('\r') && raw.at(i + 1) == QLatin1Char('\n')) {
            // Subtracting the pairs already seen gives editor positions. For "a\r\nb\r\n" the CRs
            // sit at raw 1 and 4, and the entries are 1 and 3.
            positions.append(offset + static_cast<int>(i) - pairs);
            ++pairs;
            ++i;
        }
    }
    return positions;
}

int LineBreakMap::rawPosition(int editorPosition) const
{
    const auto before = std::lower_bound(m_crlf.cbegin(), m_crlf.cend(), editorPosition);
    // lower_bound counts only the pairs strictly before the position, so a pair's own break maps
    // to its CR. With pairs {1, 3}, editor 3 gives raw 4.
    return editorPosition + static_cast<int>(before - m_crlf.cbegin());
}

int LineBreakMap::editorPosition(int rawPosition) const
{
    // The CR of the i-th pair stands at raw position m_crlf[i] + i, which grows with i.
    int low = 0;
    int high = static_cast<int>(m_crlf.size());
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_crlf.at(middle) + middle < rawPosition) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // A raw position just after a CR lies inside its pair and maps to the break. With pairs {1,
    // 3}, raw 2 gives 1, while raw 3 gives 3 − 1 = 2.
    if (low > 0 && m_crlf.at(low - 1) + low == rawPosition) {
        return m_crlf.at(low - 1);
    }
    return rawPosition - low;
}

bool LineBreakMap::holdsPair(int editorPosition) const
{
    return std::binary_search(m_crlf.cbegin(), m_crlf.cend(), editorPosition);
}

QVector<int> LineBreakMap::pairsIn(int from, int to) const
{
    QVector<int> offsets;
    auto it = std::lower_bound(m_crlf.cbegin(), m_crlf.cend(), from);
    for (; it != m_crlf.cend() && *it < to; ++it) {
        offsets.append(*it - from);
    }
    return offsets;
}

void LineBreakMap::replace(int from, int removed, int added, const QVector<int>& addedPairs)
{
    const auto first = std::lower_bound(m_crlf.begin(), m_crlf.end(), from);
    // Entries inside the removed stretch disappear. Entries at or after its end move by added −
    // removed.
    const auto last = std::lower_bound(first, m_crlf.end(), from + removed);
    const int index = static_cast<int>(first - m_crlf.begin());
    const int shift = added - removed;
    for (auto it = last; it != m_crlf.end(); ++it) {
        *it += shift;
    }
    m_crlf.erase(first, last);
    if (!addedPairs.isEmpty()) {
        m_crlf.insert(index, addedPairs.size(), 0);
        for (int i = 0; i < addedPairs.size(); ++i) {
            m_crlf[index + i] = from + addedPairs.at(i);
        }
    }
}
