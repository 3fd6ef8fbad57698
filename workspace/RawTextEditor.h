#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class CodeTextView;
class QVBoxLayout;
class TextDocument;
class TextEditorState;

// The text area of a text page: a code text view bound two-way to one string. Plain text in the
// 14 pt fixed-pitch font, no substitutions, lines wrapped softly at the width, vertical scrolling
// only. Every edit in the view is copied into the binding; the view's whole text is replaced only
// when the bound string changed somewhere else (which clears the undo history).
//
// The view belongs to a text editor state: the editor shows it while it lives and hands it back when
// it goes. Bound to a document, it shows the state the document keeps for its editors, so an editor
// made again for the same text shows it laid out, with its caret, scroll position and undo history.
class RawTextEditor : public QWidget
{
    Q_OBJECT

public:
    explicit RawTextEditor(QWidget* parent = nullptr);
    // Bound to the document's text.
    explicit RawTextEditor(TextDocument* document, QWidget* parent = nullptr);
    ~RawTextEditor() override;

    // The view shown; a newer editor of the same text may have taken it.
    CodeTextView* textView() const;

    // The bound string changed: replaces the view's whole text unless it already shows exactly it.
    void setText(const QString& text);
    // The exact text of the view.
    QString text() const;

    // Binds the editor to the document's text (both ways) and shows the document's editor state;
    // nullptr unbinds.
    void bind(TextDocument* document);

Q_SIGNALS:
    // Each change made in the view, with the view's exact text.
    void textEdited(const QString& text);

private:
    void showState(std::shared_ptr<TextEditorState> state);
    void handBack();
    void takeFocus();

    QVBoxLayout* m_layout;
    std::shared_ptr<TextEditorState> m_state;
    QPointer<CodeTextView> m_view;
    QPointer<TextDocument> m_document;
    QMetaObject::Connection m_fromDocument;
    QMetaObject::Connection m_toDocument;
};
