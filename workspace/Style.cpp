/*
 * Derives the shared look from the running application. Colours are read from the application
 * palette on each call, and text styles scale the application font by ratios to a 13-point body.
 * Symbols are SVG files of a resource compiled into this library, registered before the first
 * lookup.
 */
#include "Style.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

namespace {

// Sizes relative to the body text, as the desktop's text styles relate to each other.
struct Metrics
{
    qreal scale;
    QFont::Weight weight;
};

Metrics metrics(Style::TextStyle style)
{
    switch (style) {
    case Style::TextStyle::LargeTitle:
        return {26.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Title:
        return {22.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Title2:
        return {17.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Title3:
        return {15.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Headline:
        return {1.0, QFont::Bold};
    case Style::TextStyle::Subheadline:
        return {11.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Body:
        return {1.0, QFont::Normal};
    case Style::TextStyle::Callout:
        return {12.0 / 13.0, QFont::Normal};
    case Style::TextStyle::Footnote:
    case Style::TextStyle::Caption:
    case Style::TextStyle::Caption2:
        break;
    }
    // Footnote, Caption and Caption2 share this ratio: with a 10-point application font, Caption
    // comes out at about 7.7 points.
    return {10.0 / 13.0, QFont::Normal};
}

} // namespace

// The symbols live in this static library: their resource is registered on first use.
static void initSymbols()
{
    // A function-local static runs its initializer only once, even when first calls arrive
    // together.
    static const bool done = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    Q_UNUSED(done);
}

QColor Style::accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor Style::secondary()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

QFont Style::font(TextStyle style)
{
    const Metrics m = metrics(style);
    QFont font = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, so 10 points is then the base, and Title
    // becomes 10 × 22/13 ≈ 16.9 points.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(size * m.scale);
    font.setWeight(m.weight);
    return font;
}

QFont Style::monospace(qreal pointSize)
{
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

QIcon Style::symbol(const QString& name)
{
    initSymbols();
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
    // The existence check gives unknown names a null icon, which callers can test with isNull.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void Style::makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    // Both roles are set because labels draw with WindowText while editors and item views draw
    // with Text.
    palette.setColor(QPalette::WindowText, secondary());
    palette.setColor(QPalette::Text, secondary());
    widget->setPalette(palette);
}
