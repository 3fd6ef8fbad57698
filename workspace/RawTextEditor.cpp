#include "RawTextEditor.h"

#include "CodeTextView.h"
#include "Style.h"
#include "TextDocument.h"

#include <QTimer>
#include <QVBoxLayout>

RawTextEditor::RawTextEditor(QWidget* parent) : QWidget(parent), m_view(new CodeTextView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // A code editor's surface: plain text in one fixed-pitch font, 16 points from each edge, soft
    // wrap at the visible width, vertical scrolling only. Qt's plain-text view substitutes and
    // corrects nothing by itself.
    m_view->setFont(Style::monospace(14));
    m_view->document()->setDocumentMargin(16);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusProxy(m_view);

    connect(m_view, &CodeTextView::rawTextChanged, this, [this] { Q_EMIT textEdited(m_view->rawText()); });
    QTimer::singleShot(0, this, &RawTextEditor::takeFocus);
}

RawTextEditor::RawTextEditor(TextDocument* document, QWidget* parent) : RawTextEditor(parent)
{
    bind(document);
}

void RawTextEditor::takeFocus()
{
    if (window() && window()->isVisible()) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void RawTextEditor::setText(const QString& text)
{
    const QString& shown = m_view->rawText();
    if (text.isSharedWith(shown) || text == shown) {
        return;
    }
    m_view->setRawText(text);
}

QString RawTextEditor::text() const
{
    return m_view->rawText();
}

void RawTextEditor::bind(TextDocument* document)
{
    disconnect(m_fromDocument);
    disconnect(m_toDocument);
    m_document = document;
    if (!document) {
        return;
    }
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
