#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

// The look shared by every view: colours from the palette, text styles relative to the application
// font, the fixed-pitch font and the bundled symbols.
class Style
{
public:
    enum class TextStyle
    {
        LargeTitle,
        Title,
        Title2,
        Title3,
        Headline,
        Subheadline,
        Body,
        Callout,
        Footnote,
        Caption,
        Caption2,
    };

    Style() = delete;

    // The accent colour (the palette's Highlight).
    static QColor accent();
    // The colour of secondary text (the palette's PlaceholderText).
    static QColor secondary();
    // A text style, sized relative to the application font (Body is the application font).
    static QFont font(TextStyle style);
    // The fixed-pitch font, named ("Monospace"): the system's fixed font is proportional offscreen.
    static QFont monospace(qreal pointSize);
    // A bundled symbol by its name ("folder", "doc.text", "terminal" …); a null icon for an unknown name.
    static QIcon symbol(const QString& name);
    // Draws the widget's text in the secondary colour.
    static void makeSecondary(QWidget* widget);
};
