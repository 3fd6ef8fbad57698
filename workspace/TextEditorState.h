#pragma once

#include "LineBreakMap.h"
#include "TextIndentation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <optional>

class QTextDocument;

// The editing state of one text, which outlives the pages that show it: the editor's document with its
// plain-text layout, the exact text the document shows, the undo history of exact edits, and the view
// that shows them. The state keeps its view alive; an editor borrows the view while it is on screen and
// hands it back when it goes (RawTextEditor), so a page built again for the text shows it at once,
// laid out, with its caret, scroll position and history as they were.
//
// The state makes the edits: the view turns what the user does into one exact change of the text
// (replace, typeBreak, move, commitInput, undo, redo, indent) and shows the selection the state hands
// back. Only typing and cutting are made by the document itself; their changes, reported exactly where
// they happen, are taken as they come, and so is any other change of the document (which cannot be
// told apart from the edits around it, so the history is dropped then).
//
// The editor's document knows one kind of block break, so the state remembers which LF, CR, CR LF,
// U+2029 (or frame mark) each break stood for and keeps U+2028 and no-break spaces as they are. A typed
// break is an LF, or a CR after a lone CR (which an LF would join into one CR LF); a pasted, dropped or
// moved text keeps its characters as they are; a lone CR and an LF that an edit brings together become
// one CR LF break on screen as they do in the text. No edit starts or ends between the two halves of a
// character outside the Basic Multilingual Plane. Undo and redo restore the text before and after each
// step exactly. Every change of the text emits rawTextChanged().
class TextEditorState : public QObject
{
    Q_OBJECT

public:
    using Range = TextIndentation::Range;

    explicit TextEditorState(QObject* parent = nullptr);
    ~TextEditorState() override;

    // The editor's document, with a plain-text layout; owned by the state.
    QTextDocument* document() const { return m_document; }

    // The exact text shown.
    const QString& rawText() const { return m_raw; }
    // Replaces the whole text and clears the undo history; emits textReplaced(), no rawTextChanged().
    void setRawText(const QString& text);

    // Positions in rawText() (UTF-16 code units; a CR LF counts two) against positions in the editor's
    // document. A raw position between the CR and the LF of a pair maps to the break itself.
    Range rawRange(int editorFrom, int editorTo) const;
    int editorPosition(int rawPosition) const;

    // The widget that shows the text; none until an editor gives one. The state deletes it with itself.
    QWidget* view() const { return m_view; }
    void adoptView(QWidget* view);

    // The selection the view shows, in editor positions; the view tells each of its changes. A change
    // the document makes by itself records it as the selection before.
    void setSelection(int editorFrom, int editorTo);

    // The user's edits. Each is one exact change of the text and one undo step (consecutive typing and
    // deleting join one), and returns the selection to show after it (raw positions). `before` is the
    // selection shown before it, which undo brings back.
    //
    // The raw stretch becomes `text`, exactly (a paste, a drop, a deletion).
    Range replace(Range stretch, const QString& text, Range before);
    // A typed break over the selection.
    Range typeBreak(Range selection);
    // The selection's text moves to the raw position `target` (a drag inside the view). None: the target
    // lies within the selection, nothing changes.
    std::optional<Range> move(Range selection, int target);
    // An input method's text: the editor selection [editorFrom, editorTo) goes, then the text replaces
    // `replacementLength` editor characters from `replacementStart` characters after where the
    // selection started (a negative start reaches back before it). The caret stays where the selection
    // started, moved by the change: after the text when the replaced stretch reaches it.
    Range commitInput(int editorFrom, int editorTo, int replacementStart, int replacementLength,
                      const QString& text);

    bool isUndoAvailable() const { return !m_undo.isEmpty(); }
    bool isRedoAvailable() const { return !m_redo.isEmpty(); }
    QString undoActionName() const;
    QString redoActionName() const;
    // Undoes or redoes one step: the selection to show after it; none when there was no step.
    std::optional<Range> undo();
    std::optional<Range> redo();
    // Indents (backwards: unindents) the lines the selection touches, one undo step named "缩进" that
    // restores the selection: the selection to show after it; none when nothing is to change.
    std::optional<Range> indent(Range selection, bool backwards);

Q_SIGNALS:
    void rawTextChanged();
    // The whole text was replaced: it is shown from its start.
    void textReplaced();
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
        Range selectionBefore;
        Range selectionAfter;
        bool typing = false;
    };
    // Raw stretch [from, to] in which a lone CR may now stand before an LF.
    struct Seam
    {
        int from = 0;
        int to = 0;
        bool lastStep = false; // the last undo step made it and is widened over the joined breaks
    };

    void onContentsChange(int from, int removed, int added);
    void takeChange(int from, int oldEnd, int newEnd);
    Edit editOver(int editorFrom, int editorTo) const;
    Edit editOf(Range stretch, const QString& text) const;
    Range make(const Edit& edit, Range before, int caretAfter, bool typing);
    QString typedBreakAt(int rawPosition) const;
    QString madeBreaks(QString editorText, int rawFrom) const;
    void applyToRaw(const Edit& edit, int editorFrom);
    void replaceInEditor(const Edit& edit);
    void record(const Edit& edit, Range before, Range after, bool typing);
    void noteSeam(int from, int to, bool lastStep);
    void joinNotedSeam();
    void joinBreaks(const Seam& seam);
    void widenLastStep(int joinedFrom, int joinedTo);
    void historyChanged();
    void finishChange();
    QString editorSlice(int from, int length) const;
    void resynchronise();

    QTextDocument* m_document;
    QPointer<QWidget> m_view;
    QString m_raw;
    LineBreakMap m_breaks;
    int m_editorLength = 0;
    bool m_applying = false;
    int m_selectionStart = 0; // the view's selection before the next change (editor positions)
    int m_selectionEnd = 0;
    std::optional<Seam> m_seam;
    QList<Step> m_undo;
    QList<Step> m_redo;
    bool m_mergeOpen = false;
    bool m_undoWasAvailable = false;
    bool m_redoWasAvailable = false;
};
