#pragma once

#include <QStringView>

// User-perceived characters (extended grapheme clusters of Unicode's text segmentation rules): not
// bytes, not UTF-16 units, not code points. A text is counted whole once; after a change only the lines
// it touches are counted again, since no cluster reaches across a line break (CR LF being one cluster
// of its own).
//
// Qt's boundary finder is not used: it applies script tailorings (Devanagari, Thai, Khmer …) to the
// characters that follow such a script, whatever they are, and then splits CR LF and even the two
// halves of an emoji after them.
class GraphemeCount
{
public:
    GraphemeCount() = delete;

    // The clusters of the whole text.
    static qsizetype of(QStringView text);
    // The clusters of `after`, given that `before` holds `countBefore` of them. Exact for any two
    // texts; the work grows with the changed stretch and its lines, not with the texts.
    static qsizetype afterChange(qsizetype countBefore, QStringView before, QStringView after);
};
