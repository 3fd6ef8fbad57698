/*
 * A read-only, frameless line edit on a transparent base that shows m_path. Without the focus, the
 * text is elided in the middle to fit the contents area. Gaining the focus puts back the full
 * path, and losing the focus or resizing elides it again. text() can therefore differ from path(),
 * which always holds the full value.
 */
#include "PathField.h"

#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>

PathField::PathField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The Ignored horizontal policy keeps a long path from widening the pane; elision fits the
    // path to whatever width it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathField::setPath(const QString& path)
{
    m_path = path;
    showPath();
}

void PathField::showPath()
{
    if (hasFocus()) {
        // setText is skipped when the text already matches, because it would reset the user's
        // selection and cursor.
        if (text() != m_path) {
            setText(m_path);
        }
        return;
    }
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The line edit keeps a small margin of its own on both sides.
    const int width = std::max(0, area.width() - 4);
    setText(fontMetrics().elidedText(m_path, Qt::ElideMiddle, width));
    // Moving the cursor to the start shows the elided text from its beginning.
    setCursorPosition(0);
}

void PathField::focusInEvent(QFocusEvent* event)
{
    setText(m_path);
    QLineEdit::focusInEvent(event);
}

void PathField::focusOutEvent(QFocusEvent* event)
{
    // The base handler runs first so that hasFocus() is already false and showPath elides.
    QLineEdit::focusOutEvent(event);
    showPath();
}

void PathField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    showPath();
}
