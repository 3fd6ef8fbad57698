/*
 * Builds the transfer band from the store: a header with title, spinner and two buttons, a hint,
 * and a list view fed by a TransferListModel and drawn by a TransferRowDelegate. The store's
 * transfersChanged refreshes the model and the list's height, while transferRunningChanged only
 * toggles the header controls. updateRows ends by calling updateControls, so either signal leaves
 * the controls matching the store. The buttons only write to the store, and the view follows
 * through those same signals.
 */
#include "TransferFooter.h"

#include "BusyIndicator.h"
#include "PlainText.h"
#include "Store.h"
#include "Style.h"
#include "SymbolLabel.h"
#include "TransferListModel.h"
#include "TransferRowDelegate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Auto-default is off so that, inside a dialog, a focused button of the footer is not pressed by
// Return. The button has no parent until the header layout is set on the footer.
QPushButton* smallButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setFont(Style::font(Style::TextStyle::Subheadline));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The list view and the spinner are created without a parent; the layouts below make them children
// of this footer.
TransferFooter::TransferFooter(Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_model(new TransferListModel(this)), m_list(new QListView),
      m_hint(new QLabel), m_cancel(smallButton(QStringLiteral("取消传输"))),
      m_clear(smallButton(QStringLiteral("清空记录"))), m_spinner(new BusyIndicator(nullptr, 12))
{
    QFont headline = Style::font(Style::TextStyle::Caption);
    headline.setWeight(QFont::DemiBold);
    auto* title =
        new SymbolLabel(QStringLiteral("arrow.left.arrow.right"), QStringLiteral("传输记录"), headline);

    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_spinner);
    header->addWidget(m_cancel);
    header->addWidget(m_clear);

    PlainText::makePlain(m_hint);
    m_hint->setText(
        QStringLiteral("选择文件后上传或下载，也支持整个目录。双击文件夹进入；本机文本在标签页打开，"
                       "远程文本可编辑并保存。 "));
    m_hint->setFont(Style::font(Style::TextStyle::Caption));
    m_hint->setWordWrap(true);
    Style::makeSecondary(m_hint);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new TransferRowDelegate(m_list));
    // Every row has the delegate's one constant size, so the view need not ask each row.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(QStringLiteral("传输记录"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_hint);
    layout->addWidget(m_list);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.cancelTransfers(); });
    // An empty list is shorter than the model's copy, so the model resets rather than removing
    // rows one by one.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_store.setTransfers({}); });
    connect(&m_store, &Store::transfersChanged, this, &TransferFooter::updateRows);
    connect(&m_store, &Store::transferRunningChanged, this, &TransferFooter::updateControls);
    // Shows the records already in the store at construction, or the hint when there are none.
    updateRows();
}

void TransferFooter::updateRows()
{
    m_model->update(m_store.transfers());
    const int count = m_model->rowCount();
    // At most three rows of 30 are shown: 2 records give 60 pixels, 5 records are capped at 90 and
    // the list scrolls. With no records the height is 0 and the hint takes the list's place.
    m_list->setFixedHeight(std::min(90, TransferRowDelegate::rowHeight * count));
    m_list->setVisible(count > 0);
    m_hint->setVisible(count == 0);
    updateControls();
}

void TransferFooter::updateControls()
{
    const bool running = m_store.transferRunning();
    const bool hasRecords = !m_store.transfers().isEmpty();
    m_spinner->setVisible(running);
    m_cancel->setVisible(running);
    // While a batch runs, the spinner and cancel button stand where the clear button would be.
    m_clear->setVisible(!running && hasRecords);
}
