#include "CodeTextView.h"

#include "TextEditorState.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

CodeTextView::CodeTextView(TextEditorState& state) : m_state(state)
{
    QTextDocument* document = m_state.document();
    document->setDefaultFont(font());
    setDocument(document);
    document->documentLayout()->setPaintDevice(viewport());
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeTextView::keepWholeCharacters);
    connect(this, &QPlainTextEdit::selectionChanged, this, &CodeTextView::keepWholeCharacters);
    connect(&m_state, &TextEditorState::textReplaced, this, [this] {
        setTextCursor(QTextCursor(m_state.document())); // a new text is shown from its start
    });
    connect(&m_state, &TextEditorState::rawTextChanged, this, &CodeTextView::rawTextChanged);
    connect(&m_state, &TextEditorState::undoAvailable, this, &CodeTextView::undoAvailable);
    connect(&m_state, &TextEditorState::redoAvailable, this, &CodeTextView::redoAvailable);
    tellSelection();
}

CodeTextView::~CodeTextView()
{
    QAbstractTextDocumentLayout* layout = m_state.document()->documentLayout();
    if (layout->paintDevice() == viewport()) {
        layout->setPaintDevice(nullptr);
    }
}

const QString& CodeTextView::rawText() const
{
    return m_state.rawText();
}

void CodeTextView::setRawText(const QString& text)
{
    m_state.setRawText(text);
}

TextIndentation::Range CodeTextView::rawSelection() const
{
    const QTextCursor cursor = textCursor();
    return m_state.rawRange(cursor.selectionStart(), cursor.selectionEnd());
}

void CodeTextView::setRawSelection(TextIndentation::Range selection)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_state.editorPosition(selection.location));
    cursor.setPosition(m_state.editorPosition(selection.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void CodeTextView::showSelection(const std::optional<TextIndentation::Range>& selection)
{
    if (selection) {
        setRawSelection(*selection);
        ensureCursorVisible();
    }
}

bool CodeTextView::isUndoAvailable() const
{
    return m_state.isUndoAvailable();
}

bool CodeTextView::isRedoAvailable() const
{
    return m_state.isRedoAvailable();
}

QString CodeTextView::undoActionName() const
{
    return m_state.undoActionName();
}

QString CodeTextView::redoActionName() const
{
    return m_state.redoActionName();
}

void CodeTextView::undo()
{
    if (!isReadOnly()) {
        showSelection(m_state.undo());
    }
}

void CodeTextView::redo()
{
    if (!isReadOnly()) {
        showSelection(m_state.redo());
    }
}

void CodeTextView::insertTab()
{
    if (!isReadOnly()) {
        showSelection(m_state.indent(rawSelection(), false));
    }
}

void CodeTextView::insertBacktab()
{
    if (!isReadOnly()) {
        showSelection(m_state.indent(rawSelection(), true));
    }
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
    if (!isReadOnly() && isBreakKey(event)) {
        // A typed break is a block break, never a line separator.
        showSelection(m_state.typeBreak(rawSelection()));
        event->accept();
        return;
    }
    if (const std::optional<std::pair<int, int>> deletion =
            isReadOnly() ? std::nullopt : deletionFor(event)) {
        const TextIndentation::Range stretch = m_state.rawRange(deletion->first, deletion->second);
        if (stretch.length > 0) {
            showSelection(m_state.replace(stretch, QString(), rawSelection()));
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Return and Enter, with or without Shift.
bool CodeTextView::isBreakKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return event->matches(QKeySequence::InsertParagraphSeparator) ||
           event->matches(QKeySequence::InsertLineSeparator) ||
           (returnKey && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier);
}

// The editor stretch a deletion key removes: the selection, else what the key removes by itself
// (Backspace one character, a CR LF break included; Delete up to the next cursor position; the word
// and line deletions up to their ends), widened to whole characters. None: no deletion key.
std::optional<std::pair<int, int>> CodeTextView::deletionFor(const QKeyEvent* event) const
{
    const QTextCursor cursor = textCursor();
    const bool plainBackspace = event->key() == Qt::Key_Backspace &&
                                !(event->modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier));
    const bool backspace = plainBackspace || event->matches(QKeySequence::Backspace);
    const bool forward = event->matches(QKeySequence::Delete);
    const bool wordEnd = event->matches(QKeySequence::DeleteEndOfWord);
    const bool wordStart = event->matches(QKeySequence::DeleteStartOfWord);
    const bool lineEnd = event->matches(QKeySequence::DeleteEndOfLine);
    if (!backspace && !forward && !wordEnd && !wordStart && !lineEnd) {
        return std::nullopt;
    }
    if (cursor.hasSelection()) {
        return std::pair{cursor.selectionStart(), cursor.selectionEnd()};
    }
    const int caret = cursor.position();
    if (backspace) {
        return std::pair{caret > 0 ? outsidePair(caret - 1, -1) : caret, caret};
    }
    if (forward) {
        return std::pair{caret, outsidePair(nextCursorPosition(caret), 1)};
    }
    QTextCursor reach = cursor;
    if (wordEnd) {
        reach.movePosition(QTextCursor::NextWord);
    } else if (wordStart) {
        reach.movePosition(QTextCursor::PreviousWord);
    } else {
        const QTextBlock block = cursor.block();
        const bool atLastCharacter = caret == block.position() + block.length() - 2;
        reach.movePosition(atLastCharacter ? QTextCursor::Right : QTextCursor::EndOfBlock);
    }
    const int reached = outsidePair(reach.position(), reach.position() < caret ? -1 : 1);
    return std::pair{std::min(caret, reached), std::max(caret, reached)};
}

// The position after the character at `position` as the layout moves over characters (a break at the
// end of a block counts one).
int CodeTextView::nextCursorPosition(int position) const
{
    const QTextDocument* document = m_state.document();
    if (position >= document->characterCount() - 1) {
        return position;
    }
    const QTextBlock block = document->findBlock(position);
    const int end = block.position() + block.length() - 1;
    if (position == end) {
        return end + 1;
    }
    return block.position() +
           block.layout()->nextCursorPosition(position - block.position(), QTextLayout::SkipCharacters);
}

// The position, moved in the direction given (1 forwards, -1 backwards) when it lies between the two
// halves of a character.
int CodeTextView::outsidePair(int position, int direction) const
{
    const QTextDocument* document = m_state.document();
    const bool splits = position > 0 && position < document->characterCount() &&
                        document->characterAt(position - 1).isHighSurrogate() &&
                        document->characterAt(position).isLowSurrogate();
    return splits ? position + direction : position;
}

// After Indic or Thai text the layout offers cursor positions between the halves of a character: the
// caret and the anchor step over them in the direction they moved.
void CodeTextView::keepWholeCharacters()
{
    if (m_keeping) {
        return;
    }
    QTextCursor cursor = textCursor();
    const int position = outsidePair(cursor.position(), cursor.position() >= m_lastPosition ? 1 : -1);
    const int anchor = outsidePair(cursor.anchor(), cursor.anchor() >= m_lastAnchor ? 1 : -1);
    m_lastPosition = position;
    m_lastAnchor = anchor;
    if (position != cursor.position() || anchor != cursor.anchor()) {
        m_keeping = true;
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        m_keeping = false;
    }
    tellSelection();
}

void CodeTextView::tellSelection()
{
    const QTextCursor cursor = textCursor();
    m_state.setSelection(cursor.selectionStart(), cursor.selectionEnd());
}

// An input method's text goes in through the state: the selection it replaces, the characters before
// the caret it replaces, its committed text. The composition still being typed stays the document's
// own, shown in the layout and no part of the text.
void CodeTextView::inputMethodEvent(QInputMethodEvent* event)
{
    const QTextCursor cursor = textCursor();
    const bool gettingInput = !event->commitString().isEmpty() || event->replacementLength() > 0 ||
                              event->preeditString() != cursor.block().layout()->preeditAreaText();
    const bool edits = gettingInput && (cursor.hasSelection() || !event->commitString().isEmpty() ||
                                        event->replacementLength() > 0);
    if (isReadOnly() || !edits) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    endComposition();
    showSelection(m_state.commitInput(cursor.selectionStart(), cursor.selectionEnd(),
                                      event->replacementStart(), event->replacementLength(),
                                      event->commitString()));
    QInputMethodEvent composition(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composition);
    event->setAccepted(composition.isAccepted());
}

// The composition on screen goes from the line that shows it before the state's edit moves the caret,
// perhaps to another line: the composition that follows is shown where the caret then is. The end of
// an edit block lays the line out again at once.
void CodeTextView::endComposition()
{
    QTextLayout* layout = textCursor().block().layout();
    if (layout->preeditAreaText().isEmpty()) {
        return;
    }
    QTextCursor block(m_state.document());
    block.beginEditBlock();
    layout->setPreeditArea(-1, QString());
    block.endEditBlock();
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
    const TextIndentation::Range range = m_state.rawRange(cursor.selectionStart(), cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_state.rawText().mid(range.location, range.length));
    m_selectionData = data;
    return data;
}

// A paste (keys, context menu, middle button): the state puts the characters carried as they are over
// the selection.
void CodeTextView::insertFromMimeData(const QMimeData* source)
{
    const QString text = source ? source->text() : QString();
    if (isReadOnly() || text.isEmpty()) {
        return;
    }
    const TextIndentation::Range selection = rawSelection();
    showSelection(m_state.replace(selection, text, selection));
}

// A drop puts the characters it carries where it lands, or, when it is the selection dragged inside
// the view, moves the selection there; the state makes either edit.
void CodeTextView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (isReadOnly() || !data || !canInsertFromMimeData(data) || data->text().isEmpty()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    drop(*event, data->text());
    endDrag(*event);
    event->acceptProposedAction();
}

void CodeTextView::drop(const QDropEvent& event, const QString& text)
{
    const bool ownSelection =
        event.source() == viewport() || (m_selectionData && event.mimeData() == m_selectionData);
    const int landing = outsidePair(cursorForPosition(event.pos()).position(), 1);
    const int target = m_state.rawRange(landing, landing).location;
    const TextIndentation::Range selection = rawSelection();
    if (event.dropAction() == Qt::MoveAction && ownSelection && selection.length > 0) {
        const std::optional<TextIndentation::Range> moved = m_state.move(selection, target);
        showSelection(moved ? moved : TextIndentation::Range{selection.end(), 0});
        return;
    }
    showSelection(m_state.replace(TextIndentation::Range{target, 0}, text, selection));
}

// The view's own end of a drag (its drop caret and scrolling) without its insertion, which the state
// has made.
void CodeTextView::endDrag(const QDropEvent& event)
{
    QMimeData nothing;
    QDropEvent end(event.posF(), event.possibleActions(), &nothing, event.mouseButtons(),
                   event.keyboardModifiers());
    QPlainTextEdit::dropEvent(&end);
    viewport()->update();
}
