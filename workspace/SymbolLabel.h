#pragma once

#include <QWidget>

class QLabel;

// A label with a bundled symbol before its text: the symbol follows the text's font size. The text
// is plain (data such as titles is shown verbatim).
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QString symbol() const { return m_symbol; }
    QLabel* textLabel() const { return m_text; }

private:
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_text;
};
