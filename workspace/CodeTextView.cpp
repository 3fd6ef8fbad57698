#include "CodeTextView.h"

#include "TextEditorState.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

CodeTextView::CodeTextView(TextEditorState& state) : m_state(state)
{
    QTextDocument* document = m_state.document();
    document->setDefaultFont(font());
    setDocument(document);
    document->documentLayout()->setPaintDevice(viewport());
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { m_state.rememberSelection(); });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { m_state.rememberSelection(); });
    connect(&m_state, &TextEditorState::rawTextChanged, this, &CodeTextView::rawTextChanged);
    connect(&m_state, &TextEditorState::undoAvailable, this, &CodeTextView::undoAvailable);
    connect(&m_state, &TextEditorState::redoAvailable, this, &CodeTextView::redoAvailable);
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
    const TextIndentation::Range range = m_state.rawRange(cursor.selectionStart(), cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_state.rawText().mid(range.location, range.length));
    return data;
}

// A paste (keys, context menu, middle button) or a drop: the state takes the characters carried as they
// are, instead of the breaks the document makes of them.
void CodeTextView::insertFromMimeData(const QMimeData* source)
{
    if (source && !isReadOnly()) {
        const QTextCursor cursor = textCursor();
        m_state.expectInsertion(source->text(), cursor.selectionStart(), cursor.selectionEnd());
    }
    QPlainTextEdit::insertFromMimeData(source);
    if (!m_dropping) {
        m_state.expectInsertion(std::nullopt);
    }
}

// A drop inserts within an edit block of its own, which reports its change only once the block ends.
void CodeTextView::dropEvent(QDropEvent* event)
{
    m_dropping = true;
    QPlainTextEdit::dropEvent(event);
    m_dropping = false;
    m_state.expectInsertion(std::nullopt);
}
