#pragma once

#include <QString>
#include <QVector>

// Positions in an editor document against positions in the exact text it shows. The document has one
// block break where the exact text may hold a CR LF pair (two code units); every other character
// stands one for one. The map keeps the editor positions of the breaks that stand for a pair, sorted,
// so a change moves only the entries behind it and a look-up is a binary search.
class LineBreakMap
{
public:
    // Every CR LF of the text is one break.
    void reset(const QString& raw);
    // The editor positions of the CR LF pairs of a text, counted from `offset`.
    static QVector<int> pairsOf(const QString& raw, int offset = 0);

    int rawPosition(int editorPosition) const;
    // A position between the CR and the LF of a pair maps to the break itself.
    int editorPosition(int rawPosition) const;

    // The break at the editor position stands for a pair.
    bool holdsPair(int editorPosition) const;
    // The pairs in the editor stretch [from, to), as offsets from `from`.
    QVector<int> pairsIn(int from, int to) const;
    // The editor stretch [from, from + removed) now holds `added` characters, among them breaks
    // standing for pairs at the given offsets from `from`.
    void replace(int from, int removed, int added, const QVector<int>& addedPairs);

    const QVector<int>& pairs() const { return m_crlf; }

private:
    QVector<int> m_crlf;
};
