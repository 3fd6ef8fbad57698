/*
 * Adapts a table view to file panes. The constructor gives it a read-only, whole-row, unsorted
 * look with fixed row heights. setModel swaps in a FileSelectionModel whose commands are
 * re-emitted. The mouse handlers turn a press and release on a folder row's chevron into
 * chevronClicked without touching the selection. Press, release and double-click share three
 * members, so a chevron click and the double click that may follow it open one folder only. Return
 * goes to an installed handler, and context menus are reported with the row and column they hit.
 */
#include "FileTableView.h"

#include "FileSelectionModel.h"
#include "NameDelegate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

FileTableView::FileTableView(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // chevronAt only looks in column 0, the column this delegate draws.
    setItemDelegateForColumn(0, new NameDelegate(this));
    // A double click on empty space gives an invalid index and is not reported.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            Q_EMIT rowDoubleClicked(index.row());
        }
    });

    // Fixed row heights keep folders of 100,000 entries cheap to show.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height, floored at 16, plus 8; a 20-pixel font gives rows of 28.
    rows->setDefaultSectionSize(std::max(16, fontMetrics().height()) + 8);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setMinimumSectionSize(40);
}

void FileTableView::setModel(QAbstractItemModel* model)
{
    // Setting the same model again keeps the current selection model and its connection.
    if (model == this->model()) {
        return;
    }
    QTableView::setModel(model);
    // The base setModel made a default selection model. It is replaced by one that reports
    // commands and then deleted, because setSelectionModel does not delete the old one.
    QItemSelectionModel* made = selectionModel();
    auto* selection = new FileSelectionModel(model, this);
    connect(selection, &FileSelectionModel::commandDone, this, &FileTableView::selectionCommanded);
    setSelectionModel(selection);
    delete made;
}

void FileTableView::setReturnHandler(std::function<bool()> handler)
{
    m_returnHandler = std::move(handler);
}

QModelIndex FileTableView::chevronAt(const QPoint& viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid() || index.column() != 0) {
        return QModelIndex();
    }
    return NameDelegate::chevronRect(visualRect(index), index).contains(viewportPos) ? index : QModelIndex();
}

bool FileTableView::isOnChevron(const QPoint& viewportPos) const
{
    return chevronAt(viewportPos).isValid();
}

void FileTableView::mousePressEvent(QMouseEvent* event)
{
    // Each press starts a fresh gesture and clears what an earlier chevron click left.
    m_afterChevronClick = false;
    m_swallowRelease = false;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex chevron = chevronAt(event->pos());
        if (chevron.isValid()) {
            // A button in the row: pressing it leaves the selection alone.
            m_pressedChevron = chevron;
            event->accept();
            return;
        }
    }
    m_pressedChevron = QPersistentModelIndex();
    QTableView::mousePressEvent(event);
}

void FileTableView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release that ends a swallowed double click is consumed too, so the base table does not
    // act on it.
    if (m_swallowRelease) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_pressedChevron.isValid()) {
        const QModelIndex chevron = chevronAt(event->pos());
        // A press on one chevron released over another, or off any chevron, cancels the click; row
        // is then -1 but is not used.
        const bool clicked = chevron.isValid() && chevron == m_pressedChevron;
        const int row = chevron.row();
        m_pressedChevron = QPersistentModelIndex();
        event->accept();
        if (clicked) {
            m_afterChevronClick = true;
            Q_EMIT chevronClicked(row);
        }
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    if (m_afterChevronClick) {
        // The chevron already opened its folder on the first click.
        m_afterChevronClick = false;
        // The release of this second click is also consumed, in mouseReleaseEvent.
        m_swallowRelease = true;
        event->accept();
        return;
    }
    const QModelIndex chevron = chevronAt(event->pos());
    if (chevron.isValid()) {
        // A double click whose first click did not click the chevron: this one presses it.
        m_pressedChevron = chevron;
        event->accept();
        return;
    }
    // The table reports a double click only on the row its first click went down on: after that
    // click the list may have changed under the pointer.
    QTableView::mouseDoubleClickEvent(event);
}

void FileTableView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a bare Return or keypad Enter asks the handler. With Ctrl held, for example, the key is
    // ignored like any unhandled Return.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_returnHandler &&
        m_returnHandler()) {
        event->accept();
        return;
    }
    if (isReturn) {
        // Passed on: the table itself does nothing with Return.
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // A click on empty space reports row and column -1. The event is always accepted, so it does
    // not reach the parent.
    Q_EMIT contextMenuRequested(event->globalPos(), index.isValid() ? index.row() : -1,
                                index.isValid() ? index.column() : -1);
    event->accept();
}
