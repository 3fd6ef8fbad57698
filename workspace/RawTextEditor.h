#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CodeTextView;
class TextDocument;

// The text area of a text page: a code text view bound two-way to one string. Plain text in the
// 14 pt fixed-pitch font, no substitutions, lines wrapped softly at the width, vertical scrolling
// only. Every edit in the view is copied into the binding; the view's whole text is replaced only
// when the bound string changed somewhere else.
class RawTextEditor : public QWidget
{
    Q_OBJECT

public:
    explicit RawTextEditor(QWidget* parent = nullptr);
    // Bound to the document's text.
    explicit RawTextEditor(TextDocument* document, QWidget* parent = nullptr);

    CodeTextView* textView() const { return m_view; }

    // The bound string changed: replaces the view's whole text unless it already shows exactly it.
    void setText(const QString& text);
    // The exact text of the view.
    QString text() const;

    // Binds the editor to the document's text (both ways); nullptr unbinds.
    void bind(TextDocument* document);

Q_SIGNALS:
    // Each change made in the view, with the view's exact text.
    void textEdited(const QString& text);

private:
    void takeFocus();

    CodeTextView* m_view = nullptr;
    QPointer<TextDocument> m_document;
    QMetaObject::Connection m_fromDocument;
    QMetaObject::Connection m_toDocument;
};
