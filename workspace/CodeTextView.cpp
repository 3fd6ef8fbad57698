#include "CodeTextView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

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

// A break made in the editor (typed, pasted, dropped) is an LF.
QString rawForm(QString editorText)
{
    editorText.replace(QChar(kBlockBreak), QLatin1Char('\n'));
    return editorText;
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

// The offset at which the new stretch is the old one rotated: text moved within the stretch (a drag
// inside the view removes the text and inserts it elsewhere in one change).
std::optional<int> rotation(const QString& oldText, const QString& newText)
{
    if (oldText.size() != newText.size() || oldText.size() < 2 || oldText == newText) {
        return std::nullopt;
    }
    const qsizetype offset = (oldText + oldText).indexOf(newText, 1);
    if (offset <= 0 || offset >= oldText.size()) {
        return std::nullopt;
    }
    return static_cast<int>(offset);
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

CodeTextView::CodeTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    // The view keeps its own history of exact edits (the document's own would restore every break
    // as one kind).
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &CodeTextView::onContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeTextView::rememberSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &CodeTextView::rememberSelection);
}

void CodeTextView::setRawText(const QString& text)
{
    m_breaks.reset(text);
    const QString form = editorForm(text, m_breaks.pairs());
    m_applying = true;
    setPlainText(form);
    m_applying = false;
    m_raw = text;
    m_editorLength = static_cast<int>(form.size());
    m_undo.clear();
    m_redo.clear();
    m_mergeOpen = false;
    rememberSelection();
    historyChanged();
    if (document()->characterCount() - 1 != m_editorLength) {
        resynchronise();
    }
}

TextIndentation::Range CodeTextView::rawRange(int editorFrom, int editorTo) const
{
    const int from = m_breaks.rawPosition(editorFrom);
    return TextIndentation::Range{from, m_breaks.rawPosition(editorTo) - from};
}

TextIndentation::Range CodeTextView::rawSelection() const
{
    const QTextCursor cursor = textCursor();
    return rawRange(cursor.selectionStart(), cursor.selectionEnd());
}

void CodeTextView::setRawSelection(TextIndentation::Range selection)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_breaks.editorPosition(selection.location));
    cursor.setPosition(m_breaks.editorPosition(selection.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void CodeTextView::rememberSelection()
{
    if (m_applying) {
        return;
    }
    const QTextCursor cursor = textCursor();
    m_selectionStart = cursor.selectionStart();
    m_selectionEnd = cursor.selectionEnd();
}

QString CodeTextView::editorSlice(int from, int length) const
{
    if (length <= 0) {
        return QString();
    }
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(from + length, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void CodeTextView::onContentsChange(int from, int removed, int added)
{
    if (m_applying) {
        return;
    }
    const int oldLength = m_editorLength;
    const int newLength = document()->characterCount() - 1;
    // The document may count its final block break in a change; it is no character of the text.
    const int oldEnd = std::min(from + removed, oldLength);
    const int newEnd = std::min(from + added, newLength);
    if (from < 0 || from > oldLength || oldLength - oldEnd != newLength - newEnd) {
        resynchronise();
        return;
    }
    takeChange(from, oldEnd, newEnd);
}

// The editor stretch [from, oldEnd) became [from, newEnd). Only what differs is taken: the breaks
// before and after the edit in the stretch keep the characters they stood for.
void CodeTextView::takeChange(int from, int oldEnd, int newEnd)
{
    const TextIndentation::Range before = rawRange(m_selectionStart, m_selectionEnd);
    const int rawFrom = m_breaks.rawPosition(from);
    const QString oldText = editorForm(m_raw.mid(rawFrom, m_breaks.rawPosition(oldEnd) - rawFrom),
                                       m_breaks.pairsIn(from, oldEnd));
    const QString newText = editorSlice(from, newEnd - from);
    if (const std::optional<int> offset = rotation(oldText, newText)) {
        takeMove(from, oldEnd, *offset, before);
        return;
    }

    const qsizetype shorter = std::min(oldText.size(), newText.size());
    qsizetype prefix = 0;
    while (prefix < shorter && oldText.at(prefix) == newText.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           oldText.at(oldText.size() - 1 - suffix) == newText.at(newText.size() - 1 - suffix)) {
        ++suffix;
    }
    if (prefix == oldText.size() && prefix == newText.size()) {
        return; // formats only
    }
    const int editorFrom = from + static_cast<int>(prefix);
    const int editorRemoved = static_cast<int>(oldText.size() - prefix - suffix);
    const TextIndentation::Range removedRange = rawRange(editorFrom, editorFrom + editorRemoved);
    Edit edit;
    edit.from = removedRange.location;
    edit.removed = m_raw.mid(removedRange.location, removedRange.length);
    edit.removedPairs = m_breaks.pairsIn(editorFrom, editorFrom + editorRemoved);
    edit.added = rawForm(newText.mid(prefix, newText.size() - prefix - suffix));
    if (edit.added.startsWith(QLatin1Char('\n')) && edit.from > 0 &&
        m_raw.at(edit.from - 1) == QLatin1Char('\r')) {
        // An LF right after a lone CR would join it into one CR LF break: the new break is a CR.
        edit.added[0] = QLatin1Char('\r');
    }

    applyToRaw(edit, editorFrom);
    record(edit, before, isTyping(edit.removed, edit.added));
    finishChange();
}

// The editor stretch [from, oldEnd) now starts with what stood at `offset`: both pieces keep their
// exact characters, breaks included.
void CodeTextView::takeMove(int from, int oldEnd, int offset, TextIndentation::Range before)
{
    const int rawFrom = m_breaks.rawPosition(from);
    const int rawSplit = m_breaks.rawPosition(from + offset) - rawFrom;
    const int editorLength = oldEnd - from;
    Edit edit;
    edit.from = rawFrom;
    edit.removed = m_raw.mid(rawFrom, m_breaks.rawPosition(oldEnd) - rawFrom);
    edit.removedPairs = m_breaks.pairsIn(from, oldEnd);
    edit.added = edit.removed.mid(rawSplit) + edit.removed.left(rawSplit);
    for (const int pair : std::as_const(edit.removedPairs)) {
        if (pair >= offset) {
            edit.addedPairs.append(pair - offset);
        }
    }
    for (const int pair : std::as_const(edit.removedPairs)) {
        if (pair < offset) {
            edit.addedPairs.append(pair + editorLength - offset);
        }
    }
    applyToRaw(edit, from);
    record(edit, before, false);
    finishChange();
}

void CodeTextView::applyToRaw(const Edit& edit, int editorFrom)
{
    const int removed = static_cast<int>(edit.removed.size() - edit.removedPairs.size());
    const int added = static_cast<int>(edit.added.size() - edit.addedPairs.size());
    m_breaks.replace(editorFrom, removed, added, edit.addedPairs);
    m_raw.replace(edit.from, edit.removed.size(), edit.added);
    m_editorLength += added - removed;
}

// Applies an edit of the history to the document and to the exact text.
void CodeTextView::replaceInEditor(const Edit& edit)
{
    const int editorFrom = m_breaks.editorPosition(edit.from);
    const int removed = static_cast<int>(edit.removed.size() - edit.removedPairs.size());
    QTextCursor cursor(document());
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

void CodeTextView::record(const Edit& edit, TextIndentation::Range before, bool typing)
{
    m_redo.clear();
    const TextIndentation::Range after{edit.from + static_cast<int>(edit.added.size()), 0};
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

void CodeTextView::finishChange()
{
    rememberSelection();
    if (document()->characterCount() - 1 != m_editorLength) {
        resynchronise();
        return;
    }
    Q_EMIT rawTextChanged();
}

// The document changed in a way the map could not follow: take it whole, keeping the exact text
// outside the changed stretch, and drop the history, which no longer fits the text.
void CodeTextView::resynchronise()
{
    const QString form = editorForm(m_raw, m_breaks.pairs());
    const QString now = document()->toRawText();
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(form.size(), now.size());
    while (prefix < shorter && form.at(prefix) == now.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           form.at(form.size() - 1 - suffix) == now.at(now.size() - 1 - suffix)) {
        ++suffix;
    }
    const int editorFrom = static_cast<int>(prefix);
    const int editorRemoved = static_cast<int>(form.size() - prefix - suffix);
    const TextIndentation::Range removedRange = rawRange(editorFrom, editorFrom + editorRemoved);
    Edit edit;
    edit.from = removedRange.location;
    edit.removed = m_raw.mid(removedRange.location, removedRange.length);
    edit.removedPairs = m_breaks.pairsIn(editorFrom, editorFrom + editorRemoved);
    edit.added = rawForm(now.mid(prefix, now.size() - prefix - suffix));
    applyToRaw(edit, editorFrom);
    m_editorLength = static_cast<int>(now.size());
    m_undo.clear();
    m_redo.clear();
    m_mergeOpen = false;
    historyChanged();
    rememberSelection();
    Q_EMIT rawTextChanged();
}

void CodeTextView::historyChanged()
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

QString CodeTextView::undoActionName() const
{
    return m_undo.isEmpty() ? QString() : m_undo.last().name;
}

QString CodeTextView::redoActionName() const
{
    return m_redo.isEmpty() ? QString() : m_redo.last().name;
}

void CodeTextView::undo()
{
    if (m_undo.isEmpty() || isReadOnly()) {
        return;
    }
    const Step step = m_undo.takeLast();
    replaceInEditor(step.edit.inverse());
    m_redo.append(step);
    m_mergeOpen = false;
    setRawSelection(step.selectionBefore);
    ensureCursorVisible();
    historyChanged();
    finishChange();
}

void CodeTextView::redo()
{
    if (m_redo.isEmpty() || isReadOnly()) {
        return;
    }
    const Step step = m_redo.takeLast();
    replaceInEditor(step.edit);
    m_undo.append(step);
    m_mergeOpen = false;
    setRawSelection(step.selectionAfter);
    ensureCursorVisible();
    historyChanged();
    finishChange();
}

void CodeTextView::insertTab()
{
    indent(false);
}

void CodeTextView::insertBacktab()
{
    indent(true);
}

void CodeTextView::indent(bool backwards)
{
    if (isReadOnly()) {
        return;
    }
    const TextIndentation::Range before = rawSelection();
    const std::optional<TextIndentation> indentation = TextIndentation::edit(m_raw, before, backwards);
    if (!indentation) {
        return;
    }
    replace(*indentation, before, backwards);
}

// Applies the indentation as insertions and removals at line starts in one edit block, and records
// it as one undo step named "缩进" that restores the selection.
void CodeTextView::replace(const TextIndentation& indentation, TextIndentation::Range before, bool backwards)
{
    struct LineEdit
    {
        int at = 0; // raw position of a line start (or of the caret)
        int remove = 0;
        QString insert;
    };
    QVector<LineEdit> edits;
    const TextIndentation::Range block = indentation.range;
    if (block.length == 0) {
        edits.append(LineEdit{block.location, 0, indentation.replacement});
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
    edit.added = indentation.replacement;

    QTextCursor cursor(document());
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
    m_raw.replace(block.location, block.length, indentation.replacement);
    edit.addedPairs = m_breaks.pairsIn(
        editorStart,
        m_breaks.editorPosition(block.location + static_cast<int>(indentation.replacement.size())));

    m_redo.clear();
    m_undo.append(Step{QStringLiteral("缩进"), edit, before, indentation.selection, false});
    m_mergeOpen = false;
    setRawSelection(indentation.selection);
    ensureCursorVisible();
    historyChanged();
    finishChange();
}

void CodeTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Undo)) {
        undo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plainOrShift = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        insertBacktab();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        insertTab();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::InsertLineSeparator) ||
        ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plainOrShift &&
         (modifiers & Qt::ShiftModifier))) {
        // A typed break is a block break (an LF), never a line separator.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool CodeTextView::focusNextPrevChild(bool)
{
    // Tab belongs to the view even when it is read-only (where it does nothing).
    return false;
}

void CodeTextView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-undo")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &CodeTextView::undo);
            action->setEnabled(isUndoAvailable() && !isReadOnly());
        } else if (action->objectName() == QStringLiteral("edit-redo")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &CodeTextView::redo);
            action->setEnabled(isRedoAvailable() && !isReadOnly());
        }
    }
    menu->exec(event->globalPos());
}

QMimeData* CodeTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return QPlainTextEdit::createMimeDataFromSelection();
    }
    // The exact characters: no-break spaces and line separators stay what they are.
    const TextIndentation::Range range = rawRange(cursor.selectionStart(), cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_raw.mid(range.location, range.length));
    return data;
}
