#pragma once

#include <QString>
#include <optional>

// One indentation edit of a text: the stretch to replace, what takes its place and the selection
// afterwards. Positions and lengths count UTF-16 code units (a character outside the Basic
// Multilingual Plane counts two). Lines end after LF, CR, CR LF, U+0085, U+2028 or U+2029.
struct TextIndentation
{
    struct Range
    {
        int location = 0;
        int length = 0;

        int end() const { return location + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    Range range;
    QString replacement;
    Range selection;

    friend bool operator==(const TextIndentation&, const TextIndentation&) = default;

    // Tab (backwards false) or Shift+Tab on the text with the selection; nothing when nothing changes.
    // Tab at a caret inserts one or two spaces up to the next even column; otherwise every touched
    // line gains two spaces, or loses one leading tab or up to two leading spaces.
    static std::optional<TextIndentation> edit(const QString& text, Range selection, bool backwards);

    // The start of the line that holds the position, and the end of that line after its terminator.
    static int lineStart(const QString& text, int position);
    static int lineEnd(const QString& text, int position);
    // The number of leading characters Shift+Tab removes from the line that starts there: one tab, or
    // the spaces among its first two characters.
    static int removableIndent(const QString& text, int lineStart);
};
