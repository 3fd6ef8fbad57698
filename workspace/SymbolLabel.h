#pragma once

#include <QWidget>

class ElidedLabel;
class QLabel;

// A label with a bundled symbol before its text: the symbol follows the text's font size. The text
// is plain (data such as titles is shown verbatim).
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    // What a text wider than the room it gets does.
    enum class Overflow
    {
        Whole, // the label asks for the width of its whole text
        Elide, // shortened at the end with "…"; its tooltip and accessible name keep it whole
    };

    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent = nullptr,
                Overflow overflow = Overflow::Whole);

    // `keptTail`: with Overflow::Elide, characters at the end that are never shortened.
    void setText(const QString& text, qsizetype keptTail = 0);
    QString text() const;
    // The text as drawn at the current width.
    QString shownText() const;
    QString symbol() const { return m_symbol; }
    // The widget that draws the text.
    QWidget* textWidget() const;

private:
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_whole = nullptr;
    ElidedLabel* m_elided = nullptr;
};
