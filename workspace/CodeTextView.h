#pragma once

#include "LineBreakMap.h"
#include "TextIndentation.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QVector>

// The plain-text view of a text page. Tab and Shift+Tab indent with two spaces, each change one undo
// step named "缩进" that restores the selection.
//
// The view keeps the exact text it shows (rawText()): the editor's document knows one kind of block
// break, so the view remembers which LF, CR, CR LF, U+2029 (or frame mark) each break stood for and
// keeps U+2028 and no-break spaces as they are. A break typed or pasted is an LF (a CR right after a
// lone CR, which an LF would join into one break). The view keeps its own undo history of exact text
// edits, so undo and redo restore the text before and after each step, breaks included. Every change
// emits rawTextChanged().
class CodeTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeTextView(QWidget* parent = nullptr);

    // The exact text shown.
    const QString& rawText() const { return m_raw; }
    // Replaces the whole text and clears the undo history; emits no rawTextChanged().
    void setRawText(const QString& text);

    // The selection in positions of rawText() (UTF-16 code units; a CR LF counts two).
    TextIndentation::Range rawSelection() const;
    void setRawSelection(TextIndentation::Range selection);

    // The Tab and Shift+Tab actions.
    void insertTab();
    void insertBacktab();

    // The undo history of the view.
    bool isUndoAvailable() const { return !m_undo.isEmpty(); }
    bool isRedoAvailable() const { return !m_redo.isEmpty(); }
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

private:
    // One exact edit of the raw text: the stretch at `from` that held `removed` now holds `added`. The
    // pair lists give the editor offsets of the breaks that stand for a CR LF in either text.
    struct Edit
    {
        int from = 0;
        QString removed;
        QString added;
        QVector<int> removedPairs;
        QVector<int> addedPairs;

        Edit inverse() const { return Edit{from, added, removed, addedPairs, removedPairs}; }
    };
    struct Step
    {
        QString name;
        Edit edit;
        TextIndentation::Range selectionBefore;
        TextIndentation::Range selectionAfter;
        bool typing = false;
    };

    void onContentsChange(int from, int removed, int added);
    void takeChange(int from, int oldEnd, int newEnd);
    void takeMove(int from, int oldEnd, int offset, TextIndentation::Range before);
    void applyToRaw(const Edit& edit, int editorFrom);
    void replaceInEditor(const Edit& edit);
    void record(const Edit& edit, TextIndentation::Range before, bool typing);
    void indent(bool backwards);
    void replace(const TextIndentation& indentation, TextIndentation::Range before, bool backwards);
    void rememberSelection();
    void historyChanged();
    void finishChange();
    QString editorSlice(int from, int length) const;
    TextIndentation::Range rawRange(int editorFrom, int editorTo) const;
    void resynchronise();

    QString m_raw;
    LineBreakMap m_breaks;
    int m_editorLength = 0;
    bool m_applying = false;
    int m_selectionStart = 0; // the editor selection before the next change
    int m_selectionEnd = 0;
    QList<Step> m_undo;
    QList<Step> m_redo;
    bool m_mergeOpen = false;
    bool m_undoWasAvailable = false;
    bool m_redoWasAvailable = false;
};
