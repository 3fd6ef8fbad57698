#pragma once

#include "TextIndentation.h"

#include <QPlainTextEdit>
#include <QString>

class TextEditorState;

// The plain-text view of a text page. Tab and Shift+Tab indent with two spaces, each change one undo
// step named "缩进" that restores the selection.
//
// The view shows one text editor state, which makes it and owns it (TextEditorState::view()): the
// exact text (rawText()), the editor's document that shows it and the undo history of exact edits,
// which undo and redo here restore. Copy takes the exact characters of the selection; a paste or a
// drop puts the exact characters it carries. Every change emits rawTextChanged().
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
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showSelection(const std::optional<TextIndentation::Range>& selection);

    TextEditorState& m_state;
    bool m_dropping = false;
};
