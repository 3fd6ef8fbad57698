#include "TextEditorState.h"

#include "TextDifference.h"
#include "Utf16.h"

#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <utility>

namespace {

constexpr char16_t kBlockBreak = 0x2029; // how the editor's document shows every block break

// The characters the editor's document turns into a block break of their own (besides U+2029): LF,
// CR and the two frame marks U+FDD0 and U+FDD1.
bool becomesBlockBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0xFDD0 || c == 0xFDD1;
}

// The text as the editor's document holds it: each break one block break, the pairs at the given
// editor offsets as one.
QString editorForm(const QString& raw, const QVector<int>& pairs)
{
    QString form;
    form.reserve(raw.size());
    int next = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw.at(i).unicode();
        if (c == u'\r' && next < pairs.size() && pairs.at(next) == form.size()) {
            ++next;
            ++i; // the LF of the pair
            form.append(QChar(kBlockBreak));
        } else if (becomesBlockBreak(c)) {
            form.append(QChar(kBlockBreak));
        } else {
            form.append(raw.at(i));
        }
    }
    return form;
}

bool holdsBreak(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (becomesBlockBreak(u) || u == 0x2028 || u == 0x2029 || u == 0x0085) {
            return true;
        }
    }
    return false;
}

// One keystroke's worth of typing or deleting, which joins the typing around it in one undo step.
bool isTyping(const QString& removed, const QString& added)
{
    if (holdsBreak(removed) || holdsBreak(added)) {
        return false;
    }
    return added.isEmpty() ? removed.size() <= 2 : added.size() <= 2;
}

} // namespace

TextEditorState::TextEditorState(QObject* parent) : QObject(parent), m_document(new QTextDocument(this))
{
    m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
    // The state keeps its own history of exact edits (the document's own would restore every break
    // as one kind).
    m_document->setUndoRedoEnabled(false);
    connect(m_document, &QTextDocument::contentsChange, this, &TextEditorState::onContentsChange);
    // Breaks an edit brought together are joined once the document has finished the edit: changing
    // the document while it reports a change would leave its layout behind.
    connect(m_document, &QTextDocument::contentsChanged, this, &TextEditorState::joinNotedSeam);
}

TextEditorState::~TextEditorState()
{
    delete m_view.data(); // before the document it shows
}

void TextEditorState::adoptView(QWidget* view)
{
    if (m_view != view) {
        delete m_view.data();
        m_view = view;
    }
}

void TextEditorState::setRawText(const QString& text)
{
    m_breaks.reset(text);
    const QString form = editorForm(text, m_breaks.pairs());
    m_applying = true;
    m_document->setPlainText(form);
    m_applying = false;
    m_seam.reset();
    m_raw = text;
    m_editorLength = static_cast<int>(form.size());
    m_undo.clear();
    m_redo.clear();
    m_mergeOpen = false;
    m_selectionStart = 0;
    m_selectionEnd = 0;
    historyChanged();
    if (m_document->characterCount() - 1 != m_editorLength) {
        resynchronise();
    }
    Q_EMIT textReplaced();
}

TextEditorState::Range TextEditorState::rawRange(int editorFrom, int editorTo) const
{
    const int from = m_breaks.rawPosition(editorFrom);
    return TextIndentation::Range{from, m_breaks.rawPosition(editorTo) - from};
}

int TextEditorState::editorPosition(int rawPosition) const
{
    return m_breaks.editorPosition(rawPosition);
}

void TextEditorState::setSelection(int editorFrom, int editorTo)
{
    m_selectionStart = std::min(editorFrom, editorTo);
    m_selectionEnd = std::max(editorFrom, editorTo);
}

QString TextEditorState::editorSlice(int from, int length) const
{
    if (length <= 0) {
        return QString();
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(from);
    cursor.setPosition(from + length, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// ---- the user's edits ----

TextEditorState::Range TextEditorState::replace(Range stretch, const QString& text, Range before)
{
    const Edit edit = editOf(stretch, text);
    return make(edit, before, edit.from + static_cast<int>(text.size()), isTyping(edit.removed, edit.added));
}

TextEditorState::Range TextEditorState::typeBreak(Range selection)
{
    return replace(selection, typedBreakAt(selection.location), selection);
}

std::optional<TextEditorState::Range> TextEditorState::move(Range selection, int target)
{
    if (selection.length == 0 || (target >= selection.location && target <= selection.end())) {
        return std::nullopt;
    }
    const QString moved = m_raw.mid(selection.location, selection.length);
    Range stretch;
    QString text;
    int caret = 0;
    if (target < selection.location) {
        stretch = Range{target, selection.end() - target};
        text = moved + m_raw.mid(target, selection.location - target);
        caret = target + selection.length;
    } else {
        stretch = Range{selection.location, target - selection.location};
        text = m_raw.mid(selection.end(), target - selection.end()) + moved;
        caret = target;
    }
    return make(editOf(stretch, text), selection, caret, false);
}

TextEditorState::Range TextEditorState::commitInput(int editorFrom, int editorTo, int replacementStart,
                                                    int replacementLength, const QString& text)
{
    // Where the replaced stretch lies once the selection is gone, and where that is now.
    const int removed = editorTo - editorFrom;
    const int remaining = m_editorLength - removed;
    const int start = std::clamp(editorFrom + replacementStart, 0, remaining);
    const int end = std::clamp(start + replacementLength, start, remaining);
    const auto now = [&](int position) {
        return position <= editorFrom ? position : position + removed;
    };
    const int from = m_breaks.rawPosition(std::min(editorFrom, now(start)));
    const int to = m_breaks.rawPosition(std::max(editorTo, now(end)));
    const Range selection = rawRange(editorFrom, editorTo);

    // The stretch [from, to) without the selection, in which the text replaces [at, until).
    const QString kept =
        m_raw.mid(from, selection.location - from) + m_raw.mid(selection.end(), to - selection.end());
    const auto inKept = [&](int position) {
        const int raw = m_breaks.rawPosition(now(position));
        return raw <= selection.location ? raw - from : raw - from - selection.length;
    };
    int at = inKept(start);
    int until = inKept(end);
    at -= Utf16::splitsPair(kept, at) ? 1 : 0;
    until += Utf16::splitsPair(kept, until) ? 1 : 0;
    const QString result = kept.left(at) + text + kept.mid(until);
    const Edit edit = editOf(Range{from, to - from}, result);
    // The caret stays where the selection started, moved by the change as any cursor of the document
    // would be: after the text when the replaced stretch reaches it.
    const int caret = selection.location - from;
    const int added = static_cast<int>(text.size());
    const int caretAfter = caret < at ? caret : (caret <= until ? at + added : caret - (until - at) + added);
    return make(edit, selection, from + caretAfter, isTyping(edit.removed, edit.added));
}

// The edit of the raw stretch, which becomes the text (its CR LF breaks each shown as one).
TextEditorState::Edit TextEditorState::editOf(Range stretch, const QString& text) const
{
    Edit edit = editOver(editorPosition(stretch.location), editorPosition(stretch.end()));
    edit.added = text;
    edit.addedPairs = LineBreakMap::pairsOf(text);
    return edit;
}

// Makes the edit in the document and the exact text, records it and joins the breaks it brought
// together: the caret to show after it.
TextEditorState::Range TextEditorState::make(const Edit& edit, Range before, int caretAfter, bool typing)
{
    if (edit.removed == edit.added) {
        return Range{caretAfter, 0};
    }
    replaceInEditor(edit);
    const Range after{caretAfter, 0};
    record(edit, before, after, typing);
    joinBreaks(Seam{edit.from, edit.from + static_cast<int>(edit.added.size()), true});
    finishChange();
    return after;
}

// A typed break: an LF, or a CR right after a CR, which an LF would join into one CR LF break.
QString TextEditorState::typedBreakAt(int rawPosition) const
{
    const bool afterCr = rawPosition > 0 && m_raw.at(rawPosition - 1) == QLatin1Char('\r');
    return afterCr ? QStringLiteral("\r") : QStringLiteral("\n");
}

// ---- changes the document makes by itself ----

void TextEditorState::onContentsChange(int from, int removed, int added)
{
    if (m_applying) {
        return;
    }
    m_seam.reset(); // a seam is joined when its change ends; none is left over from an earlier one
    const int oldLength = m_editorLength;
    const int newLength = m_document->characterCount() - 1;
    // The document may count its final block break in a change; it is no character of the text.
    const int oldEnd = std::min(from + removed, oldLength);
    const int newEnd = std::min(from + added, newLength);
    if (from < 0 || from > oldLength || oldLength - oldEnd != newLength - newEnd) {
        resynchronise();
        return;
    }
    takeChange(from, oldEnd, newEnd);
}

// The editor stretch [from, oldEnd) became [from, newEnd): typing or a cut, reported where it happened.
// Only what differs is taken; the breaks the new stretch makes are typed breaks.
void TextEditorState::takeChange(int from, int oldEnd, int newEnd)
{
    const Range before = rawRange(m_selectionStart, m_selectionEnd);
    const int rawFrom = m_breaks.rawPosition(from);
    const QString oldText = editorForm(m_raw.mid(rawFrom, m_breaks.rawPosition(oldEnd) - rawFrom),
                                       m_breaks.pairsIn(from, oldEnd));
    const QString newText = editorSlice(from, newEnd - from);
    const auto [prefix, suffix] = TextDifference::between(oldText, newText);
    if (prefix == oldText.size() && prefix == newText.size()) {
        return; // formats only
    }
    const int editorFrom = from + static_cast<int>(prefix);
    Edit edit = editOver(editorFrom, from + static_cast<int>(oldText.size() - suffix));
    edit.added = madeBreaks(newText.mid(prefix, newText.size() - prefix - suffix), edit.from);
    applyToRaw(edit, editorFrom);
    record(edit, before, Range{edit.from + static_cast<int>(edit.added.size()), 0},
           isTyping(edit.removed, edit.added));
    noteSeam(edit.from, edit.from + static_cast<int>(edit.added.size()), true);
    finishChange();
}

// The edit of the editor stretch [editorFrom, editorTo) with the exact characters it removes; what it
// adds is the caller's to set.
TextEditorState::Edit TextEditorState::editOver(int editorFrom, int editorTo) const
{
    const TextIndentation::Range removed = rawRange(editorFrom, editorTo);
    Edit edit;
    edit.from = removed.location;
    edit.removed = m_raw.mid(removed.location, removed.length);
    edit.removedPairs = m_breaks.pairsIn(editorFrom, editorTo);
    return edit;
}

// The characters made in the editor for the raw text from `rawFrom` on (typed, or changed in a way
// the view did not tell): each break an LF, or a CR right after a CR, which an LF would join into one
// CR LF break.
QString TextEditorState::madeBreaks(QString editorText, int rawFrom) const
{
    QChar previous = rawFrom > 0 ? m_raw.at(rawFrom - 1) : QChar();
    for (QChar& c : editorText) {
        if (c == QChar(kBlockBreak)) {
            c = previous == QLatin1Char('\r') ? QLatin1Char('\r') : QLatin1Char('\n');
        }
        previous = c;
    }
    return editorText;
}

void TextEditorState::applyToRaw(const Edit& edit, int editorFrom)
{
    const int removed = static_cast<int>(edit.removed.size() - edit.removedPairs.size());
    const int added = static_cast<int>(edit.added.size() - edit.addedPairs.size());
    m_breaks.replace(editorFrom, removed, added, edit.addedPairs);
    m_raw.replace(edit.from, edit.removed.size(), edit.added);
    m_editorLength += added - removed;
}

// Applies an edit of the history to the document and to the exact text.
void TextEditorState::replaceInEditor(const Edit& edit)
{
    const int editorFrom = m_breaks.editorPosition(edit.from);
    const int removed = static_cast<int>(edit.removed.size() - edit.removedPairs.size());
    QTextCursor cursor(m_document);
    cursor.setPosition(editorFrom);
    cursor.setPosition(editorFrom + removed, QTextCursor::KeepAnchor);
    m_applying = true;
    if (edit.added.isEmpty()) {
        cursor.removeSelectedText();
    } else {
        cursor.insertText(editorForm(edit.added, edit.addedPairs));
    }
    m_applying = false;
    applyToRaw(edit, editorFrom);
}

void TextEditorState::record(const Edit& edit, Range before, Range after, bool typing)
{
    m_redo.clear();
    if (typing && m_mergeOpen && !m_undo.isEmpty() && m_undo.last().typing) {
        Step& last = m_undo.last();
        Edit& joined = last.edit;
        if (edit.removed.isEmpty() && !joined.added.isEmpty() &&
            joined.from + joined.added.size() == edit.from) {
            joined.added += edit.added;
            last.selectionAfter = after;
            historyChanged();
            return;
        }
        if (edit.added.isEmpty() && joined.added.isEmpty()) {
            if (edit.from + edit.removed.size() == joined.from) { // Backspace
                joined.from = edit.from;
                joined.removed.prepend(edit.removed);
                last.selectionAfter = after;
                historyChanged();
                return;
            }
            if (edit.from == joined.from) { // Delete
                joined.removed += edit.removed;
                historyChanged();
                return;
            }
        }
    }
    m_undo.append(Step{QString(), edit, before, after, typing});
    m_mergeOpen = typing;
    historyChanged();
}

// ---- breaks brought together ----

// The raw stretch [from, to] may now hold a lone CR right before an LF: the text holds one CR LF break
// there, and the document is made to show it once the current change has ended.
void TextEditorState::noteSeam(int from, int to, bool lastStep)
{
    if (m_seam) {
        m_seam->from = std::min(m_seam->from, from);
        m_seam->to = std::max(m_seam->to, to);
        m_seam->lastStep = m_seam->lastStep && lastStep;
        return;
    }
    m_seam = Seam{from, to, lastStep};
}

void TextEditorState::joinNotedSeam()
{
    if (!m_seam || m_applying) {
        return;
    }
    const Seam seam = *m_seam;
    m_seam.reset();
    joinBreaks(seam);
}

// Each lone CR right before an LF in the seam: the document's two block breaks for them become the one
// that stands for the pair. The exact text does not change. The first of the two goes, so a caret
// between them stays where the edit left it, now at the end of the joined line.
void TextEditorState::joinBreaks(const Seam& seam)
{
    const int first = std::max(seam.from, 1);
    const int last = std::min(seam.to, static_cast<int>(m_raw.size()) - 1);
    int joinedFrom = -1;
    int joinedTo = -1;
    for (int at = first; at <= last; ++at) {
        if (m_raw.at(at - 1) != QLatin1Char('\r') || m_raw.at(at) != QLatin1Char('\n')) {
            continue;
        }
        const int editorAt = m_breaks.editorPosition(at - 1);
        if (m_breaks.holdsPair(editorAt)) {
            continue;
        }
        QTextCursor cursor(m_document);
        cursor.setPosition(editorAt);
        cursor.setPosition(editorAt + 1, QTextCursor::KeepAnchor);
        m_applying = true;
        cursor.removeSelectedText();
        m_applying = false;
        m_breaks.replace(editorAt, 2, 1, QVector<int>{0});
        --m_editorLength;
        joinedFrom = joinedFrom < 0 ? at - 1 : joinedFrom;
        joinedTo = at + 1;
    }
    if (joinedFrom >= 0 && seam.lastStep && !m_undo.isEmpty()) {
        widenLastStep(joinedFrom, joinedTo);
    }
}

// The last step brought a lone CR and an LF together, which the document now shows as one break: the
// step takes in the CR before it and the LF after it, so that its undo and redo put back the breaks
// the document showed on either side.
void TextEditorState::widenLastStep(int joinedFrom, int joinedTo)
{
    Step& step = m_undo.last();
    Edit& edit = step.edit;
    const int end = edit.from + static_cast<int>(edit.added.size());
    const int from = std::min(edit.from, joinedFrom);
    const int to = std::max(end, joinedTo);
    const QString before = m_raw.mid(from, edit.from - from); // a lone CR the step did not change
    const QString after = m_raw.mid(end, to - end);           // a lone LF the step did not change
    for (int& pair : edit.removedPairs) {
        pair += static_cast<int>(before.size());
    }
    edit.removed = before + edit.removed + after;
    edit.from = from;
    edit.added = m_raw.mid(from, to - from);
    edit.addedPairs = m_breaks.pairsIn(m_breaks.editorPosition(from), m_breaks.editorPosition(to));
    step.typing = false;
    m_mergeOpen = false;
}

void TextEditorState::finishChange()
{
    if (m_document->characterCount() - 1 != m_editorLength) {
        resynchronise();
        return;
    }
    Q_EMIT rawTextChanged();
}

// The document changed in a way the map could not follow: take it whole, keeping the exact text
// outside the changed stretch, and drop the history, which no longer fits the text.
void TextEditorState::resynchronise()
{
    const QString form = editorForm(m_raw, m_breaks.pairs());
    const QString now = m_document->toRawText();
    const auto [prefix, suffix] = TextDifference::between(form, now);
    const int editorFrom = static_cast<int>(prefix);
    Edit edit = editOver(editorFrom, static_cast<int>(form.size() - suffix));
    edit.added = madeBreaks(now.mid(prefix, now.size() - prefix - suffix), edit.from);
    applyToRaw(edit, editorFrom);
    m_editorLength = static_cast<int>(now.size());
    m_undo.clear();
    m_redo.clear();
    m_mergeOpen = false;
    noteSeam(edit.from, edit.from + static_cast<int>(edit.added.size()), false);
    historyChanged();
    Q_EMIT rawTextChanged();
}

void TextEditorState::historyChanged()
{
    const bool undoAvailable = isUndoAvailable();
    const bool redoAvailable = isRedoAvailable();
    if (undoAvailable != m_undoWasAvailable) {
        m_undoWasAvailable = undoAvailable;
        Q_EMIT this->undoAvailable(undoAvailable);
    }
    if (redoAvailable != m_redoWasAvailable) {
        m_redoWasAvailable = redoAvailable;
        Q_EMIT this->redoAvailable(redoAvailable);
    }
}

// ---- undo, redo and indentation ----

QString TextEditorState::undoActionName() const
{
    return m_undo.isEmpty() ? QString() : m_undo.last().name;
}

QString TextEditorState::redoActionName() const
{
    return m_redo.isEmpty() ? QString() : m_redo.last().name;
}

std::optional<TextEditorState::Range> TextEditorState::undo()
{
    if (m_undo.isEmpty()) {
        return std::nullopt;
    }
    const Step step = m_undo.takeLast();
    replaceInEditor(step.edit.inverse());
    m_redo.append(step);
    m_mergeOpen = false;
    historyChanged();
    finishChange();
    return step.selectionBefore;
}

std::optional<TextEditorState::Range> TextEditorState::redo()
{
    if (m_redo.isEmpty()) {
        return std::nullopt;
    }
    const Step step = m_redo.takeLast();
    replaceInEditor(step.edit);
    m_undo.append(step);
    m_mergeOpen = false;
    historyChanged();
    finishChange();
    return step.selectionAfter;
}

// Applies the indentation as insertions and removals at line starts in one edit block, and records
// it as one undo step named "缩进" that restores the selection.
std::optional<TextEditorState::Range> TextEditorState::indent(TextIndentation::Range selection,
                                                              bool backwards)
{
    const std::optional<TextIndentation> indentation = TextIndentation::edit(m_raw, selection, backwards);
    if (!indentation) {
        return std::nullopt;
    }
    struct LineEdit
    {
        int at = 0; // raw position of a line start (or of the caret)
        int remove = 0;
        QString insert;
    };
    QVector<LineEdit> edits;
    const TextIndentation::Range block = indentation->range;
    if (block.length == 0) {
        edits.append(LineEdit{block.location, 0, indentation->replacement});
    } else {
        int start = block.location;
        do {
            if (backwards) {
                const int count = TextIndentation::removableIndent(m_raw, start);
                if (count > 0) {
                    edits.append(LineEdit{start, count, QString()});
                }
            } else {
                edits.append(LineEdit{start, 0, QStringLiteral("  ")});
            }
            start = TextIndentation::lineEnd(m_raw, start);
        } while (start < block.end());
    }

    const int editorStart = m_breaks.editorPosition(block.location);
    Edit edit;
    edit.from = block.location;
    edit.removed = m_raw.mid(block.location, block.length);
    edit.removedPairs = m_breaks.pairsIn(editorStart, m_breaks.editorPosition(block.end()));
    edit.added = indentation->replacement;

    QTextCursor cursor(m_document);
    m_applying = true;
    cursor.beginEditBlock();
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        const int at = m_breaks.editorPosition(it->at);
        cursor.setPosition(at);
        if (it->remove > 0) {
            cursor.setPosition(at + it->remove, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(it->insert);
        }
        m_breaks.replace(at, it->remove, static_cast<int>(it->insert.size()), QVector<int>());
        m_editorLength += static_cast<int>(it->insert.size()) - it->remove;
    }
    cursor.endEditBlock();
    m_applying = false;
    m_raw.replace(block.location, block.length, indentation->replacement);
    edit.addedPairs = m_breaks.pairsIn(
        editorStart,
        m_breaks.editorPosition(block.location + static_cast<int>(indentation->replacement.size())));

    m_redo.clear();
    m_undo.append(Step{QStringLiteral("缩进"), edit, selection, indentation->selection, false});
    m_mergeOpen = false;
    // Spaces taken from a line between a lone CR and an LF bring the two together.
    joinBreaks(Seam{edit.from, edit.from + static_cast<int>(edit.added.size()), true});
    historyChanged();
    finishChange();
    return indentation->selection;
}
