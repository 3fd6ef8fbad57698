#pragma once

#include "TextIndentation.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>

class QMimeData;
class TextEditorState;

// The plain-text view of a text page. Tab and Shift+Tab indent with two spaces, each change one undo
// step named "缩进" that restores the selection.
//
// The view shows one text editor state: the exact text (rawText()), the editor's document that shows
// it and the undo history of exact edits, which undo and redo here restore. The view turns what the
// user does into the state's edits: a typed break, Backspace and Delete, a paste, a drop, a text moved
// by dragging, an input method's text; only typed characters and a cut are left to the document, which
// reports them where they happen. Copy takes the exact characters of the selection; a paste or a drop
// puts the exact characters it carries. The caret and the ends of a selection never stand between the
// two halves of a character outside the Basic Multilingual Plane. Every change emits rawTextChanged().
class CodeTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeTextView(TextEditorState& state);
    ~CodeTextView() override;

    TextEditorState& state() const { return m_state; }

    // The exact text shown.
    const QString& rawText() const;
    // Replaces the whole text and clears the undo history; emits no rawTextChanged().
    void setRawText(const QString& text);

    // The selection in positions of rawText() (UTF-16 code units; a CR LF counts two).
    TextIndentation::Range rawSelection() const;
    void setRawSelection(TextIndentation::Range selection);

    // The Tab and Shift+Tab actions.
    void insertTab();
    void insertBacktab();

    // The undo history of the text.
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    QString undoActionName() const;
    QString redoActionName() const;

public Q_SLOTS:
    void undo();
    void redo();

Q_SIGNALS:
    void rawTextChanged();
    void undoAvailable(bool available);
    void redoAvailable(bool available);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;

private:
    static bool isBreakKey(const QKeyEvent* event);
    std::optional<std::pair<int, int>> deletionFor(const QKeyEvent* event) const;
    int nextCursorPosition(int position) const;
    int outsidePair(int position, int direction) const;
    void keepWholeCharacters();
    void tellSelection();
    void endComposition();
    void drop(const QDropEvent& event, const QString& text);
    void endDrag(const QDropEvent& event);
    void showSelection(const std::optional<TextIndentation::Range>& selection);

    TextEditorState& m_state;
    mutable QPointer<QMimeData> m_selectionData; // the last data made for the selection (a drag carries it)
    int m_lastPosition = 0;
    int m_lastAnchor = 0;
    bool m_keeping = false;
};
