#include "TextPage.h"

#include "BusyIndicator.h"
#include "Buttons.h"
#include "Detached.h"
#include "ElidedLabel.h"
#include "Error.h"
#include "GraphemeCount.h"
#include "RawTextEditor.h"
#include "SignalWatcher.h"
#include "Style.h"
#include "SymbolLabel.h"
#include "TextDocument.h"
#include "Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString describe(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure)) {
        return error->description();
    }
    return QString::fromUtf8(failure.what());
}

} // namespace

TextPage::TextPage(std::shared_ptr<TextDocument> document, Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_document(std::move(document)), m_workspace(workspace),
      m_errorAlert(new ErrorAlert(this, QStringLiteral("无法保存")))
{
    connect(m_errorAlert, &ErrorAlert::dismissed, this, [this] { m_error.reset(); });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());
    stack->addWidget(divider(this));
    m_editor = new RawTextEditor(m_document.get(), this);
    stack->addWidget(m_editor, 1);
    stack->addWidget(divider(this));
    stack->addWidget(makeStatusBar());

    connect(new SignalWatcher(m_document.get(), this), &SignalWatcher::fired, this, &TextPage::refresh);
    // Only a change of the text itself changes the count (which the document keeps up to date).
    connect(m_document.get(), &TextDocument::textChanged, this, &TextPage::refreshCount);
    refresh();
    refreshCount();
}

TextPage::~TextPage()
{
    // A failure the user has not dismissed, its alert waiting behind another sheet or on screen, is
    // not lost with the page.
    if (m_error) {
        handOver(m_workspace, *m_error);
    }
}

QWidget* TextPage::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    m_title = new SymbolLabel(QStringLiteral("doc.text"), QString(), Style::font(Style::TextStyle::Headline),
                              header, SymbolLabel::Overflow::Elide);
    row->addWidget(m_title);
    row->addStretch(1);
    const bool remote = m_document->remote().has_value();
    m_saveAsButton =
        new QPushButton(remote ? QStringLiteral("另存到本机…") : QStringLiteral("另存为…"), header);
    m_spinner = new BusyIndicator(header);
    m_saveButton = new QPushButton(remote ? QStringLiteral("保存到服务器") : QStringLiteral("保存"), header);
    Buttons::makeNotAutoDefault(m_saveAsButton);
    Buttons::makeProminent(m_saveButton);
    row->addWidget(m_saveAsButton);
    row->addWidget(m_spinner);
    row->addWidget(m_saveButton);
    connect(m_saveAsButton, &QPushButton::clicked, this, [this] { save(true); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(false); });
    return header;
}

QWidget* TextPage::makeStatusBar()
{
    auto* bar = new QWidget(this);
    bar->setFont(Style::font(Style::TextStyle::Caption));
    Style::makeSecondary(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    m_location = new ElidedLabel(Qt::ElideMiddle, bar);
    row->addWidget(m_location, 1);
    row->addStretch(0);
    auto* hint = new QLabel(QStringLiteral("Tab 缩进 · ⇧Tab 取消缩进 · 2 空格"), bar);
    hint->setTextFormat(Qt::PlainText);
    row->addWidget(hint);
    m_count = new QLabel(bar);
    m_count->setTextFormat(Qt::PlainText);
    row->addWidget(m_count);
    return bar;
}

QWidget* TextPage::divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = Style::secondary();
    colour.setAlphaF(0.35);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

QString TextPage::headerTitle(const QString& title, bool modified)
{
    return modified ? title + QStringLiteral(" · 未保存") : title;
}

qsizetype TextPage::graphemeCount(const QString& text)
{
    return GraphemeCount::of(text);
}

QString TextPage::characterCount(const QString& text)
{
    return countText(graphemeCount(text));
}

QString TextPage::countText(qsizetype count)
{
    return QStringLiteral("UTF-8 · ") + QString::number(count) + QStringLiteral(" 字符");
}

void TextPage::refresh()
{
    const bool saving = m_document->saving();
    // A title too long for the header is shortened before its unsaved marker, which stays in view.
    const QString title = m_document->title();
    const QString shown = headerTitle(title, m_document->modified());
    m_title->setText(shown, shown.size() - title.size());
    m_saveAsButton->setEnabled(!saving);
    m_saveButton->setEnabled(!saving);
    m_spinner->setVisible(saving);
    m_location->setText(m_document->location());
}

void TextPage::refreshCount()
{
    m_count->setText(countText(m_document->characterCount()));
}

// ---- saving ----

void TextPage::save(bool as)
{
    Detached::start(runSave(QPointer<TextPage>(this), m_workspace, m_document, as));
}

QCoro::Task<void> TextPage::runSave(QPointer<TextPage> page, QPointer<Workspace> workspace,
                                    std::shared_ptr<TextDocument> document, bool as)
{
    co_await Detached::nextTurn();
    // The click is done even when its tab was left in the same turn: the page is gone then, and the
    // save's panel belongs to the workspace's window, its failure to the window's alert.
    QWidget* dialogParent = page ? page->window() : (workspace ? workspace->window() : nullptr);
    try {
        co_await document->save(as, dialogParent); // a save that did not happen shows nothing
    } catch (const std::exception& failure) {
        if (page) {
            page->setError(describe(failure));
        } else {
            handOver(workspace, describe(failure)); // the user left the tab: its page is gone
        }
    }
}

// The window's alert shows the failure once the turn that took the page away has ended.
void TextPage::handOver(const QPointer<Workspace>& workspace, const QString& error)
{
    if (!workspace) {
        return;
    }
    Workspace* target = workspace.data();
    QMetaObject::invokeMethod(
        target, [target, error] { target->reportSaveFailure(error); }, Qt::QueuedConnection);
}

void TextPage::setError(const std::optional<QString>& error)
{
    m_error = error;
    QMetaObject::invokeMethod(this, &TextPage::syncErrorAlert, Qt::QueuedConnection);
}

// The alert "无法保存" shows while error is set; closing it in any way clears the error.
void TextPage::syncErrorAlert()
{
    m_errorAlert->follow(m_error);
}
