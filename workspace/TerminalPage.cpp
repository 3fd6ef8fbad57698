/*
 * Builds one tab page around a session's terminal view: a header with title and status labels, a
 * one-pixel divider, and a padded area painted in the terminal background that holds the borrowed
 * view. The constructor wires the session's title and status signals to the labels, starts the
 * session and asks for focus on a later turn of the event loop. Whether the view still belongs to
 * this page is judged by its parent being m_terminalArea, since a newer page may reparent it; the
 * destructor unparents it only in that case.
 */
#include "TerminalPage.h"

#include "Style.h"
#include "SymbolLabel.h"
#include "TerminalColorScheme.h"
#include "TerminalSession.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <qtermwidget.h>

namespace {

constexpr int kHeaderPadding = 14;
// The area's own background shows in this margin around the view, so it reads as padding in the
// terminal's colour.
constexpr int kTerminalMargin = 8;

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so a status containing markup-like characters is shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TerminalPage::TerminalPage(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)), m_view(m_session->view())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(makeDivider());
    // Stretch 1: the terminal area takes all height the header and divider leave.
    layout->addWidget(makeTerminalArea(), 1);

    connect(m_session.get(), &TerminalSession::titleChanged, this, &TerminalPage::showTitle);
    connect(m_session.get(), &TerminalSession::statusChanged, this, &TerminalPage::showStatus);
    // Filled once now, because the signals only report later changes.
    showTitle();
    showStatus();

    m_session->start();
    // The page may be deleted before the queued call runs (another tab switch), and the guarded
    // lambda then does nothing.
    const QPointer<TerminalPage> page(this);
    QTimer::singleShot(0, this, [page] {
        if (page) {
            page->focusTerminal();
        }
    });
}

TerminalPage::~TerminalPage()
{
    // The view belongs to the session: take it out before this page's children are deleted. A newer
    // page may have taken it already.
    if (m_view && m_view->parentWidget() == m_terminalArea) {
        // Hidden, then unparented, so that deleting this page's children does not delete the
        // session's view.
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

QWidget* TerminalPage::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);

    // A long title is shortened with "…" and leaves the status its room.
    m_title = new SymbolLabel(QStringLiteral("terminal"), QString(), Style::font(Style::TextStyle::Headline),
                              header, SymbolLabel::Overflow::Elide);
    row->addWidget(m_title);
    row->addStretch(1);

    m_status = plainLabel(header);
    m_status->setFont(Style::font(Style::TextStyle::Caption));
    Style::makeSecondary(m_status);
    row->addWidget(m_status);
    return header;
}

QWidget* TerminalPage::makeDivider()
{
    // One thin line in the palette's separator colour.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setLineWidth(1);
    divider->setFixedHeight(1);
    QPalette palette = divider->palette();
    // A plain HLine is drawn in WindowText, so setting WindowText to Mid sets the line's colour.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    divider->setPalette(palette);
    return divider;
}

QWidget* TerminalPage::makeTerminalArea()
{
    m_terminalArea = new QWidget(this);
    m_terminalArea->setAutoFillBackground(true);
    QPalette palette = m_terminalArea->palette();
    // The area is painted in the scheme's default background so the margins blend with the
    // terminal.
    palette.setColor(QPalette::Window, TerminalColorScheme::background());
    m_terminalArea->setPalette(palette);

    auto* layout = new QVBoxLayout(m_terminalArea);
    layout->setContentsMargins(kTerminalMargin, kTerminalMargin, kTerminalMargin, kTerminalMargin);
    layout->setSpacing(0);
    // Reparenting takes the view away from any earlier page's area; that page's destructor then
    // finds another parent and leaves the view alone.
    m_view->setParent(m_terminalArea);
    layout->addWidget(m_view);
    m_view->show();
    return m_terminalArea;
}

void TerminalPage::showTitle()
{
    m_title->setText(m_session->title());
}

void TerminalPage::showStatus()
{
    m_status->setText(m_session->status());
}

void TerminalPage::focusTerminal()
{
    // Only while the view is still this page's; a window that is not active yet gives it the focus
    // when it becomes active.
    if (m_view && m_view->parentWidget() == m_terminalArea) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
}
