#pragma once

#include <QPersistentModelIndex>
#include <QTableView>
#include <functional>

// The table of a file pane: read-only, rows selected whole, no sorting. It reports the gestures that
// open an entry — a click on a folder's chevron, a double click, Return — and the context menu
// request; it never opens on one click and has no use for the activated signal.
class FileTableView : public QTableView
{
    Q_OBJECT

public:
    explicit FileTableView(QWidget* parent = nullptr);

    // Also gives the table a selection model that reports every selection command (see below).
    void setModel(QAbstractItemModel* model) override;

    // Asked on Return; true when it opened an entry, and only then is the key press consumed.
    void setReturnHandler(std::function<bool()> handler);
    // True when the point of the viewport lies on the chevron of a folder row.
    bool isOnChevron(const QPoint& viewportPos) const;

Q_SIGNALS:
    void chevronClicked(int row);
    void rowDoubleClicked(int row);
    // row and column are -1 when the click hits no row.
    void contextMenuRequested(const QPoint& globalPos, int row, int column);
    // After every command that set the selection, whether or not it changed: replaced is true when the
    // command cleared the selection first (a plain click, a click on empty space, moving with the
    // keys, select-all), false when it changed only the rows it names (a click with Ctrl or Shift).
    void selectionCommanded(bool replaced);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QModelIndex chevronAt(const QPoint& viewportPos) const;

    std::function<bool()> m_returnHandler;
    // The chevron the left button went down on; a release on the same chevron clicks it.
    QPersistentModelIndex m_pressedChevron;
    // A chevron was just clicked: the second click of a double click is not a click on whatever the
    // opened folder now shows under the pointer.
    bool m_afterChevronClick = false;
    bool m_swallowRelease = false;
};
