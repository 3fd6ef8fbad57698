#include "GraphemeCount.h"

#include "TextDifference.h"

#include <utf8proc.h>

namespace {

// Below U+0300 no character joins a neighbour into one cluster (no extending, prepended, joining or
// regional-indicator character lies there), but CR before LF.
constexpr char16_t kFirstJoining = 0x300;

// A cluster boundary lies between the two neighbours, whatever stands around them.
bool certainBoundary(char16_t before, char16_t after)
{
    if (before == u'\r') {
        return after != u'\n';
    }
    if (before == u'\n' || after == u'\r' || after == u'\n') {
        return true;
    }
    return before < kFirstJoining && after < kFirstJoining;
}

// A cluster boundary lies at the position of the text, whatever the rest of the text holds.
bool certainBoundaryAt(QStringView text, qsizetype position)
{
    return position == 0 || position == text.size() ||
           certainBoundary(text[position - 1].unicode(), text[position].unicode());
}

// The code point at the position (a lone surrogate stands for itself), and the position moved past it.
utf8proc_int32_t codePointAt(QStringView text, qsizetype& position)
{
    const QChar unit = text[position++];
    if (unit.isHighSurrogate() && position < text.size() && text[position].isLowSurrogate()) {
        return static_cast<utf8proc_int32_t>(QChar::surrogateToUcs4(unit, text[position++]));
    }
    return unit.unicode();
}

} // namespace

qsizetype GraphemeCount::of(QStringView text)
{
    // The extended grapheme cluster rules, code point by code point. Between two characters below
    // U+0300 the answer needs no tables; the rules' state may start afresh there, at a boundary.
    qsizetype count = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    for (qsizetype i = 0; i < text.size();) {
        const utf8proc_int32_t current = codePointAt(text, i);
        if (previous < 0) {
            ++count;
        } else if (previous < kFirstJoining && current < kFirstJoining) {
            count += previous == u'\r' && current == u'\n' ? 0 : 1;
            state = 0;
        } else if (utf8proc_grapheme_break_stateful(previous, current, &state)) {
            ++count;
        }
        previous = current;
    }
    return count;
}

qsizetype GraphemeCount::afterChange(qsizetype countBefore, QStringView before, QStringView after)
{
    if (before.data() == after.data() && before.size() == after.size()) {
        return countBefore;
    }
    // The changed stretch: before[start, before.size() - end) became after[start, after.size() - end).
    const TextDifference difference = TextDifference::between(before, after);
    qsizetype start = difference.prefix;
    qsizetype end = difference.suffix;
    if (start == before.size() && start == after.size()) {
        return countBefore;
    }
    // Widened to positions that are boundaries in both texts (at the latest the line breaks around it),
    // so the clusters outside are the same in both and the stretch holds whole clusters.
    while (!(certainBoundaryAt(before, start) && certainBoundaryAt(after, start))) {
        --start;
    }
    while (
        !(certainBoundaryAt(before, before.size() - end) && certainBoundaryAt(after, after.size() - end))) {
        --end;
    }
    const qsizetype removed = of(before.mid(start, before.size() - end - start));
    const qsizetype added = of(after.mid(start, after.size() - end - start));
    return countBefore - removed + added;
}
