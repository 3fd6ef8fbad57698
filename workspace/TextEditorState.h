#pragma once

#include "LineBreakMap.h"
#include "TextIndentation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <optional>

class CodeTextView;
class QTextDocument;

// The editing state of one text, which outlives the pages that show it: the editor's document with its
// plain-text layout, the exact text the document shows, the undo history of exact edits, and the code
// text view that shows them. The state owns its view; an editor borrows the view while it is on screen
// and hands it back when it goes (RawTextEditor), so a page built again for the text shows it at once,
// laid out, with its caret, scroll position and history as they were.
//
// The editor's document knows one kind of block break, so the state remembers which LF, CR, CR LF,
// U+2029 (or frame mark) each break stood for and keeps U+2028 and no-break spaces as they are. The
// document shows the breaks the text holds: a typed break is an LF, or a CR after a lone CR (which an
// LF would join into one CR LF); a pasted or dropped text keeps its characters, its CR LF, CR and LF
// breaks as they are; a lone CR and an LF that an edit brings together become one CR LF break on
// screen as they do in the text. Undo and redo restore the text before and after each step exactly,
// breaks included. Every change of the text emits rawTextChanged().
class TextEditorState : public QObject
{
    Q_OBJECT

public:
    explicit TextEditorState(QObject* parent = nullptr);
    ~TextEditorState() override;

    // The editor's document, with a plain-text layout; owned by the state.
    QTextDocument* document() const { return m_document; }

    // The exact text shown.
    const QString& rawText() const { return m_raw; }
    // Replaces the whole text and clears the undo history; emits no rawTextChanged().
    void setRawText(const QString& text);

    // Positions in rawText() (UTF-16 code units; a CR LF counts two) against positions in the editor's
    // document. A raw position between the CR and the LF of a pair maps to the break itself.
    TextIndentation::Range rawRange(int editorFrom, int editorTo) const;
    int editorPosition(int rawPosition) const;

    // The view of the text, made on the first call and owned by the state. Without a parent while no
    // editor shows it.
    CodeTextView* view();
    // The view's selection moved; the next change records it as the selection before.
    void rememberSelection();
    // The next change of the document is the exact text put over the editor stretch [from, to) by a
    // paste or a drop; none: no such change is coming. A change that turns out otherwise is taken as
    // any other.
    void expectInsertion(const std::optional<QString>& text, int editorFrom = 0, int editorTo = 0);

    bool isUndoAvailable() const { return !m_undo.isEmpty(); }
    bool isRedoAvailable() const { return !m_redo.isEmpty(); }
    QString undoActionName() const;
    QString redoActionName() const;
    // Undoes or redoes one step: the selection to show after it; none when there was no step.
    std::optional<TextIndentation::Range> undo();
    std::optional<TextIndentation::Range> redo();
    // Indents (backwards: unindents) the lines the selection touches, one undo step named "缩进" that
    // restores the selection: the selection to show after it; none when nothing is to change.
    std::optional<TextIndentation::Range> indent(TextIndentation::Range selection, bool backwards);

Q_SIGNALS:
    void rawTextChanged();
    void undoAvailable(bool available);
    void redoAvailable(bool available);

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
    // Exact text a paste or a drop puts over the editor stretch [from, to).
    struct Insertion
    {
        QString text;
        int from = 0;
        int to = 0;
    };
    // Raw stretch [from, to] in which a lone CR may now stand before an LF.
    struct Seam
    {
        int from = 0;
        int to = 0;
        bool lastStep = false; // the last undo step made it and is widened over the joined breaks
    };

    void onContentsChange(int from, int removed, int added);
    void takeChange(int from, int oldEnd, int newEnd, const std::optional<Insertion>& insertion);
    bool takeInsertion(const Insertion& insertion, int from, const QString& oldText, const QString& newText,
                       TextIndentation::Range before);
    void takeMove(int from, int oldEnd, int offset, TextIndentation::Range before);
    Edit editOver(int editorFrom, int editorTo) const;
    void takeEdit(const Edit& edit, int editorFrom, TextIndentation::Range before, bool typing);
    QString madeBreaks(QString editorText, int rawFrom) const;
    void applyToRaw(const Edit& edit, int editorFrom);
    void replaceInEditor(const Edit& edit);
    void record(const Edit& edit, TextIndentation::Range before, bool typing);
    void noteSeam(int from, int to, bool lastStep);
    void joinNotedSeam();
    void joinBreaks(const Seam& seam);
    void widenLastStep(int joinedFrom, int joinedTo);
    void historyChanged();
    void finishChange();
    QString editorSlice(int from, int length) const;
    void resynchronise();

    QTextDocument* m_document;
    QPointer<CodeTextView> m_view;
    QString m_raw;
    LineBreakMap m_breaks;
    int m_editorLength = 0;
    bool m_applying = false;
    int m_selectionStart = 0; // the view's selection before the next change (editor positions)
    int m_selectionEnd = 0;
    std::optional<Seam> m_seam;
    std::optional<Insertion> m_insertion;
    QList<Step> m_undo;
    QList<Step> m_redo;
    bool m_mergeOpen = false;
    bool m_undoWasAvailable = false;
    bool m_redoWasAvailable = false;
};
