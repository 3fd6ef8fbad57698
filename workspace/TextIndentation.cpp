/*
 * Computes Tab and Shift+Tab edits over UTF-16 text. lineStart and lineEnd find a line's bounds,
 * treating CR LF as one terminator, and removable decides what Shift+Tab strips from each line.
 * edit rebuilds every touched line, from the first line's start to the last line's end, into one
 * replacement string, and returns nothing when the rebuilt text equals the original.
 */
#include "TextIndentation.h"

namespace {

bool isTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The number of leading characters Shift+Tab removes from the line starting at `start`.
int removable(const QString& text, int start, int end)
{
    // A leading tab takes precedence over spaces: "\t  x" loses only its tab.
    if (start < end && text.at(start) == QLatin1Char('\t')) {
        return 1;
    }
    int count = 0;
    // Stops at two spaces, at the line end or at the first non-space: "   x" loses two, " \tx"
    // loses one.
    while (count < 2 && start + count < end && text.at(start + count) == QLatin1Char(' ')) {
        ++count;
    }
    return count;
}

} // namespace

int TextIndentation::removableIndent(const QString& text, int lineStart)
{
    return removable(text, lineStart, lineEnd(text, lineStart));
}

int TextIndentation::lineStart(const QString& text, int position)
{
    for (int i = position; i > 0; --i) {
        if (!isTerminator(text.at(i - 1))) {
            continue;
        }
        // A position on the LF of a CR LF belongs to the line the pair ends.
        const bool insidePair =
            text.at(i - 1) == QLatin1Char('\r') && i < text.size() && text.at(i) == QLatin1Char('\n');
        if (!insidePair) {
            return i;
        }
    }
    return 0;
}

int TextIndentation::lineEnd(const QString& text, int position)
{
    for (int i = position; i < text.size(); ++i) {
        if (!isTerminator(text.at(i))) {
            continue;
        }
        // A position on the CR of a pair returns the position after the LF, so the pair is never
        // split.
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            return i + 2;
        }
        return i + 1;
    }
    // A last line without a terminator ends at the text's end.
    return static_cast<int>(text.size());
}

std::optional<TextIndentation> TextIndentation::edit(const QString& text, Range selection, bool backwards)
{
    const int location = selection.location;
    const int length = selection.length;
    if (location < 0 || length < 0 || location + length > text.size()) {
        return std::nullopt;
    }
    if (length == 0 && !backwards) {
        // The column counts UTF-16 units from the line start. Column 3 gives 2 - 1 = 1 space,
        // reaching column 4; column 4 gives two spaces.
        const int column = location - lineStart(text, location);
        const QString run(2 - column % 2, QLatin1Char(' '));
        return TextIndentation{Range{location, 0}, run, Range{location + static_cast<int>(run.size()), 0}};
    }

    const int blockStart = lineStart(text, location);
    // Using the last selected unit keeps a selection that ends exactly at a line start from
    // touching that line: in "a\nb", selecting "a\n" touches only the first line.
    const int blockEnd = lineEnd(text, length > 0 ? location + length - 1 : location);
    QString result;
    int removedFromFirst = 0;
    int start = blockStart;
    // Runs at least once, so a caret on an empty last line, where blockStart equals blockEnd,
    // still yields a line.
    do {
        const int end = lineEnd(text, start);
        if (backwards) {
            const int count = removable(text, start, end);
            if (start == blockStart) {
                removedFromFirst = count;
            }
            result += QStringView(text).mid(start + count, end - start - count);
        } else {
            result += QStringLiteral("  ");
            result += QStringView(text).mid(start, end - start);
        }
        start = end;
    } while (start < blockEnd);

    if (QStringView(result) == QStringView(text).mid(blockStart, blockEnd - blockStart)) {
        return std::nullopt;
    }
    const Range block{blockStart, blockEnd - blockStart};
    // A selection covers the whole rewritten block; a caret moves back by what its line lost, but
    // never before the line start.
    const Range after = length > 0 ? Range{blockStart, static_cast<int>(result.size())}
                                   : Range{std::max(blockStart, location - removedFromFirst), 0};
    return TextIndentation{block, result, after};
}
