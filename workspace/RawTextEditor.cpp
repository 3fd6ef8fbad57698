#include "RawTextEditor.h"

#include "CodeTextView.h"
#include "Style.h"
#include "TextDocument.h"
#include "TextEditorState.h"

#include <QTimer>
#include <QVBoxLayout>

RawTextEditor::RawTextEditor(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    showState(std::make_shared<TextEditorState>());
    QTimer::singleShot(0, this, &RawTextEditor::takeFocus);
}

RawTextEditor::RawTextEditor(TextDocument* document, QWidget* parent) : RawTextEditor(parent)
{
    bind(document);
}

RawTextEditor::~RawTextEditor()
{
    handBack();
}

CodeTextView* RawTextEditor::textView() const
{
    return m_view;
}

// Shows the state's view in place of the one shown so far, styled as a code editor's surface: plain
// text in one fixed-pitch font, 16 points from each edge, soft wrap at the visible width, vertical
// scrolling only. Qt's plain-text view substitutes and corrects nothing by itself.
void RawTextEditor::showState(std::shared_ptr<TextEditorState> state)
{
    if (state == m_state) {
        return;
    }
    handBack();
    m_state = std::move(state); // a state no one else holds goes here, with its view
    m_view = qobject_cast<CodeTextView*>(m_state->view());
    if (!m_view) {
        m_view = new CodeTextView(*m_state);
        m_state->adoptView(m_view);
    }
    m_view->setFont(Style::monospace(14));
    m_view->document()->setDocumentMargin(16);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setParent(this);
    m_layout->addWidget(m_view);
    m_view->show();
    setFocusProxy(m_view);
    connect(m_view, &CodeTextView::rawTextChanged, this, [this] {
        if (m_view->parentWidget() == this) { // not after a newer editor of the text took the view
            Q_EMIT textEdited(m_view->rawText());
        }
    });
}

// The view belongs to its state: it leaves this editor before the editor's children are deleted or
// another view takes its place. A newer editor of the same text may have taken it already.
void RawTextEditor::handBack()
{
    if (!m_view) {
        return;
    }
    disconnect(m_view, nullptr, this, nullptr);
    if (focusProxy() == m_view) {
        setFocusProxy(nullptr);
    }
    if (m_view->parentWidget() == this) {
        m_layout->removeWidget(m_view);
        m_view->hide();
        m_view->setParent(nullptr);
    }
    m_view = nullptr;
}

void RawTextEditor::takeFocus()
{
    if (m_view && window() && window()->isVisible()) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void RawTextEditor::setText(const QString& text)
{
    const QString& shown = m_state->rawText();
    if (text.isSharedWith(shown) || text == shown) {
        return;
    }
    m_state->setRawText(text);
}

QString RawTextEditor::text() const
{
    return m_state->rawText();
}

void RawTextEditor::bind(TextDocument* document)
{
    disconnect(m_fromDocument);
    disconnect(m_toDocument);
    m_document = document;
    if (!document) {
        return;
    }
    // The editor state the document keeps fits its text as long as it shows that very text; a text
    // replaced while no editor showed it replaces the state's text and history here.
    showState(document->editorState());
    setText(document->text());
    m_fromDocument = connect(document, &TextDocument::textChanged, this, [this] {
        if (m_document) {
            setText(m_document->text());
        }
    });
    m_toDocument = connect(this, &RawTextEditor::textEdited, document, [this](const QString& text) {
        if (m_document) {
            m_document->setText(text);
        }
    });
}
