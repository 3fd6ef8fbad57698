/*
 * Builds the title row of a tab chip: an elided document title, with a painted dot beside it that
 * shows only while the document is modified. Each time the SignalWatcher on the document fires,
 * refresh reads the title and modified state again. The row holds a shared owner of the document,
 * so the document outlives the row.
 */
#include "DocumentTabTitle.h"

#include "ElidedLabel.h"
#include "SignalWatcher.h"
#include "Style.h"
#include "TextDocument.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The unsaved-changes dot: a 5 by 5 circle in the accent colour.
class Dot : public QWidget
{
public:
    explicit Dot(QWidget* parent) : QWidget(parent)
    {
        // With a fixed size, the layout can never stretch the dot into an oval.
        setFixedSize(5, 5);
        setAccessibleName(QStringLiteral("未保存"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::accent());
        painter.drawEllipse(rect());
    }
};

} // namespace

DocumentTabTitle::DocumentTabTitle(std::shared_ptr<TextDocument> document, QWidget* parent)
    : QWidget(parent), m_document(std::move(document)), m_title(new ElidedLabel(Qt::ElideRight, this)),
      m_dot(new Dot(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Only the title takes stretch, so it gets all spare width and is the part that elides when
    // the chip is narrow.
    row->addWidget(m_title, 1);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    connect(new SignalWatcher(m_document.get(), this), &SignalWatcher::fired, this,
            &DocumentTabTitle::refresh);
    // Fills the label and the dot at once, before the watcher has fired for the first time.
    refresh();
}

void DocumentTabTitle::refresh()
{
    m_title->setText(m_document->title());
    m_dot->setVisible(m_document->modified());
}
