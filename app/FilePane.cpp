/*
 * One side of the file workbench, local or remote, showing a store listing filtered by the view's
 * query through a FileTableModel. It has a header, path bar, filter field, table and footer. Store
 * and view signals drive refilter and the path, connection, spinner and enabled updates, and the
 * table's gestures come back through openRow, the context menu and writeTableSelection. The
 * selection lives in the store as a set of entry ids: applyStoreSelection pushes it into the table
 * and writeTableSelection pulls it back, with m_applyingSelection and m_writingSelection stopping
 * each direction from echoing into the other.
 */
#include "FilePane.h"

#include "BusyIndicator.h"
#include "ContentView.h"
#include "EmptyStateView.h"
#include "FileDates.h"
#include "FileManager.h"
#include "FileTableModel.h"
#include "FileTableView.h"
#include "PathField.h"
#include "Paths.h"
#include "PlainText.h"
#include "Store.h"
#include "Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The room a table cell's text keeps on each side.
constexpr int kCellPadding = 8;

// A symbol drawn as a label of the given side.
QLabel* symbolLabel(const QString& name, int side)
{
    auto* label = new QLabel;
    label->setPixmap(Style::symbol(name).pixmap(side, side));
    // The fixed size keeps the label from growing past its pixmap in the row.
    label->setFixedSize(side, side);
    return label;
}

QPushButton* symbolButton(const QString& symbol, const QString& help)
{
    auto* button = new QPushButton;
    button->setIcon(Style::symbol(symbol));
    button->setToolTip(help);
    button->setAccessibleName(help);
    // Fixed at 32 wide so the symbol buttons in the header share one width.
    button->setFixedWidth(32);
    return button;
}

// The rows as selection ranges: consecutive rows make one range.
QItemSelection rowRanges(std::vector<int> rows, const QAbstractItemModel* model)
{
    // Sorting lets runs be found in one pass: rows {5, 2, 3, 4, 9} sort to {2, 3, 4, 5, 9} and
    // give the ranges 2–5 and 9–9.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = model->columnCount() - 1;
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) {
            ++j;
        }
        // Each range spans every column, so whole rows are selected, which selectedRows needs in
        // order to report them.
        selection.select(model->index(rows[i], 0), model->index(rows[j], lastColumn));
        i = j + 1;
    }
    return selection;
}

// The path bar's fill: a plain rectangle in a faint shade of the text colour.
class PathBarFill : public QWidget
{
public:
    PathBarFill()
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        QColor fill = palette.color(QPalette::WindowText);
        // The text colour at 0.18 × 0.45, about 8% opacity, tints the bar in light and dark
        // palettes alike.
        fill.setAlphaF(0.18 * 0.45);
        palette.setColor(QPalette::Window, fill);
        setPalette(palette);
    }
};

} // namespace

FilePane::FilePane(Store& store, ContentView& view, bool local, QWidget* parent)
    : QWidget(parent), m_store(store), m_view(view), m_local(local)
{
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(makePathBar());
    layout->addWidget(makeFilterRow());

    // In the remote pane the placeholder is page 0 and the table page 1, which updateConnection
    // relies on; the local pane has only the table, at index 0.
    m_content = new QStackedWidget;
    if (!m_local) {
        m_placeholder = new EmptyStateView(QStringLiteral("externaldrive.connected.to.line.below"),
                                           QStringLiteral("连接一台服务器"));
        m_placeholder->setDescription(QStringLiteral("添加 SSH 地址，随时浏览目录和交换文件。") +
                                      QLatin1Char('\n') +
                                      QStringLiteral("外网连接需要服务器可达，或先连接 VPN。"));
        QPushButton* add = m_placeholder->addButton(QStringLiteral("添加服务器"));
        // Opens the editor sheet on an empty Server, as the connection header does when no server
        // is chosen.
        connect(add, &QPushButton::clicked, this, [this] { m_view.setEditing(Server()); });
        m_content->addWidget(m_placeholder);
    }
    m_content->addWidget(makeTablePage());
    layout->addWidget(m_content, 1);

    // Signals are wired first, then each update runs once by hand so the pane reflects the store
    // as it already is. refilter comes first because it fills the model that the selection and
    // count read.
    connectState();
    refilter();
    updatePath();
    updateConnection();
    updateSpinner();
    syncFilterField();
}

// ---- layout ----

QWidget* FilePane::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(
        symbolLabel(m_local ? QStringLiteral("laptopcomputer") : QStringLiteral("server.rack"), 16));
    auto* side = new QLabel(m_local ? QStringLiteral("本机") : QStringLiteral("服务器"));
    side->setFont(Style::font(Style::TextStyle::Headline));
    row->addWidget(side);
    row->addStretch(1);
    if (!m_local) {
        // Only the remote pane gets a spinner; updateSpinner checks for null.
        m_spinner = new BusyIndicator(nullptr, 16);
        row->addWidget(m_spinner);
    }
    if (m_local) {
        m_folderButton = symbolButton(QStringLiteral("folder"), QStringLiteral("选择本机目录"));
        connect(m_folderButton, &QPushButton::clicked, this, [this] { m_store.pickLocalFolder(); });
        row->addWidget(m_folderButton);
    }
    m_parentButton = symbolButton(QStringLiteral("arrow.up"), QStringLiteral("上级目录"));
    connect(m_parentButton, &QPushButton::clicked, this, &FilePane::goUp);
    row->addWidget(m_parentButton);
    return header;
}

QWidget* FilePane::makePathBar()
{
    auto* fill = new PathBarFill;
    auto* row = new QHBoxLayout(fill);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Style::symbol(QStringLiteral("folder")).pixmap(14, 14));
    icon->setFixedSize(14, 14);
    row->addWidget(icon);
    m_path = new PathField;
    // A monospaced font at the caption's point size.
    QFont font = Style::monospace(Style::font(Style::TextStyle::Caption).pointSizeF());
    m_path->setFont(font);
    m_path->setAccessibleName(QStringLiteral("路径"));
    row->addWidget(m_path, 1);

    // The outer bar adds 12-pixel side margins so the tinted fill is inset from the pane's edges.
    auto* bar = new QWidget;
    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(12, 0, 12, 0);
    outer->addWidget(fill);
    return bar;
}

QWidget* FilePane::makeFilterRow()
{
    auto* filterRow = new QWidget;
    auto* row = new QHBoxLayout(filterRow);
    row->setContentsMargins(10, 10, 10, 10);
    auto* icon = new QLabel;
    icon->setPixmap(Style::symbol(QStringLiteral("magnifyingglass")).pixmap(14, 14));
    icon->setFixedSize(14, 14);
    row->addWidget(icon);
    m_filter = new QLineEdit;
    m_filter->setFrame(false);
    m_filter->setPlaceholderText(QStringLiteral("筛选文件…"));
    m_filter->setAccessibleName(QStringLiteral("筛选文件"));
    QPalette palette = m_filter->palette();
    // A transparent base lets the row's background show through instead of a field box.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_filter->setPalette(palette);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The comparison ends the loop with syncFilterField: text set from the view's query
        // already equals it and is not written back.
        if (text != m_view.query(m_local)) {
            m_view.setQuery(m_local, text);
        }
    });
    row->addWidget(m_filter, 1);
    return filterRow;
}

QWidget* FilePane::makeTablePage()
{
    m_model = new FileTableModel(this);
    m_table = new FileTableView;
    m_table->setModel(m_model);
    m_table->setAccessibleName(m_local ? QStringLiteral("本机文件") : QStringLiteral("服务器文件"));
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(FileTableModel::NameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(FileTableModel::SizeColumn, QHeaderView::Fixed);
    columns->setSectionResizeMode(FileTableModel::DateColumn, QHeaderView::Fixed);
    columns->resizeSection(FileTableModel::SizeColumn, 70);
    // The date column is 110 wide, or as wide as the locale's longest date needs in this font.
    const int dateWidth = FileDates::widestLabel(Style::font(Style::TextStyle::Caption)) + 2 * kCellPadding;
    // E.g. a widest label of 84 px plus 16 of padding gives 100, so the floor of 110 wins; a 104
    // px label gives 120.
    columns->resizeSection(FileTableModel::DateColumn, std::max(110, dateWidth));

    // The handler returns false when nothing is selected or the selected entry is not in the shown
    // list.
    m_table->setReturnHandler([this] { return openFromReturn(); });
    connect(m_table, &FileTableView::chevronClicked, this, &FilePane::openRow);
    connect(m_table, &FileTableView::rowDoubleClicked, this, &FilePane::openRow);
    connect(m_table, &FileTableView::contextMenuRequested, this, &FilePane::showContextMenu);
    connect(m_table, &FileTableView::selectionCommanded, this, &FilePane::writeTableSelection);

    // The empty state lies over the table and lets every click through to it.
    m_empty = new EmptyStateView(QStringLiteral("folder"), QStringLiteral("没有文件"));
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Laid out inside the table's viewport, so it covers only the rows area and resizes with it.
    auto* overlay = new QVBoxLayout(m_table->viewport());
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_empty);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    layout->addWidget(makeFooter());
    return page;
}

QWidget* FilePane::makeFooter()
{
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    m_count = new QLabel;
    PlainText::makePlain(m_count);
    m_count->setFont(Style::font(Style::TextStyle::Caption));
    Style::makeSecondary(m_count);
    row->addWidget(m_count);
    row->addStretch(1);
    m_transferButton = new QPushButton(m_local ? QStringLiteral("上传 →") : QStringLiteral("← 下载"));
    m_transferButton->setIcon(
        Style::symbol(m_local ? QStringLiteral("arrow.up.doc") : QStringLiteral("arrow.down.doc")));
    // Called without entries, unlike the context menu's single-entry transfer.
    connect(m_transferButton, &QPushButton::clicked, this, [this] { m_store.transfer(m_local); });
    row->addWidget(m_transferButton);
    return footer;
}

void FilePane::connectState()
{
    Store* store = &m_store;
    // Each pane listens to its own half of the store and view; only the remote pane follows the
    // loading flags, since only it has a spinner.
    if (m_local) {
        connect(store, &Store::localFilesChanged, this, &FilePane::refilter);
        connect(store, &Store::localPathChanged, this, &FilePane::updatePath);
        connect(store, &Store::localSelectionChanged, this, &FilePane::applyStoreSelection);
        connect(&m_view, &ContentView::localQueryChanged, this, &FilePane::refilter);
    } else {
        connect(store, &Store::remoteFilesChanged, this, &FilePane::refilter);
        connect(store, &Store::remotePathChanged, this, &FilePane::updatePath);
        connect(store, &Store::remoteSelectionChanged, this, &FilePane::applyStoreSelection);
        connect(&m_view, &ContentView::remoteQueryChanged, this, &FilePane::refilter);
        connect(store, &Store::remoteLoadingChanged, this, &FilePane::updateSpinner);
        connect(&m_view, &ContentView::previewLoadingChanged, this, &FilePane::updateSpinner);
    }
    // Both panes recompute their enabled state on connection, transfer and remote-loading changes,
    // because the transfer button depends on all three.
    connect(store, &Store::showHiddenChanged, this, &FilePane::refilter);
    connect(store, &Store::connectedChanged, this, &FilePane::updateConnection);
    connect(store, &Store::transferRunningChanged, this, &FilePane::updateEnabled);
    connect(store, &Store::remoteLoadingChanged, this, &FilePane::updateEnabled);
}

// ---- state to view ----

const QList<FileEntry>& FilePane::files() const
{
    return m_local ? m_store.localFiles() : m_store.remoteFiles();
}

const QSet<QString>& FilePane::selection() const
{
    return m_local ? m_store.localSelection() : m_store.remoteSelection();
}

void FilePane::setSelection(const QSet<QString>& ids)
{
    if (m_local) {
        m_store.setLocalSelection(ids);
    } else {
        m_store.setRemoteSelection(ids);
    }
}

void FilePane::refilter()
{
    // Synced first so that a query changed elsewhere shows in this pane's field.
    syncFilterField();
    // A new shown list never writes the selection: ids of rows that leave it stay in the set.
    m_applyingSelection = true;
    m_model->show(files(), m_view.query(m_local), m_store.showHidden());
    m_applyingSelection = false;
    // The store's set is then reapplied to the new rows, selecting every id that is still shown.
    applyStoreSelection();
    updateEmpty();
}

void FilePane::applyStoreSelection()
{
    // A change this pane wrote itself already matches the table, so only the count and buttons are
    // updated.
    if (m_writingSelection) {
        updateCount();
        updateEnabled();
        return;
    }
    std::vector<int> rows;
    for (const QString& id : selection()) {
        // Ids not in the shown list, where rowOf is negative, are skipped here but stay in the
        // store.
        const int row = m_model->rowOf(id);
        if (row >= 0) {
            rows.push_back(row);
        }
    }
    m_applyingSelection = true;
    // ClearAndSelect replaces the table's selection in one call; the flag stops the resulting
    // selection signal from being written back.
    m_table->selectionModel()->select(rowRanges(std::move(rows), m_model),
                                      QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
    updateCount();
    updateEnabled();
}

void FilePane::writeTableSelection(bool replaced)
{
    if (m_applyingSelection) {
        return;
    }
    // A gesture that replaces the selection drops the ids the shown list hides; one that changes
    // only the rows it touches keeps them.
    QSet<QString> ids;
    // E.g. the store holds {a, b}, the filter hides b, and the user Ctrl-clicks c: replaced is
    // false, so b is kept and the set becomes {a, b, c}. A plain click on c gives {c}.
    if (!replaced) {
        for (const QString& id : selection()) {
            if (m_model->rowOf(id) < 0) {
                ids.insert(id);
            }
        }
    }
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows) {
        ids.insert(m_model->entry(row.row()).id());
    }
    // An unchanged set is not written, so a gesture that changed nothing fires no store signal.
    if (ids == selection()) {
        return;
    }
    m_writingSelection = true;
    setSelection(ids);
    m_writingSelection = false;
}

void FilePane::updatePath()
{
    if (m_local) {
        m_path->setPath(m_store.localPath());
    } else {
        // Before a remote path exists, the field shows a hint in its place.
        m_path->setPath(m_store.remotePath().isEmpty() ? QStringLiteral("连接后浏览远程目录")
                                                       : m_store.remotePath());
    }
}

bool FilePane::showsPlaceholder() const
{
    return m_placeholder && m_content->currentWidget() == m_placeholder;
}

void FilePane::updateConnection()
{
    if (!m_local) {
        // Index 1 is the table and 0 the connect placeholder; the local pane keeps its single
        // page.
        m_content->setCurrentIndex(m_store.connected() ? 1 : 0);
    }
    updateEnabled();
}

void FilePane::updateCount()
{
    // The first figure counts the shown rows, but the selected figure is the store's whole set,
    // including ids the filter hides.
    m_count->setText(QString::number(m_model->rowCount()) + QStringLiteral(" 项 · 已选 ") +
                     QString::number(selection().size()) + QStringLiteral(" 项"));
}

void FilePane::updateEnabled()
{
    const bool connected = m_store.connected().has_value();
    // The transfer button also needs a non-empty selection. The parent button is always enabled in
    // the local pane, and in the remote pane only while connected.
    const bool canTransfer = connected && !m_store.transferRunning() && !m_store.remoteLoading();
    m_transferButton->setEnabled(canTransfer && !selection().isEmpty());
    m_parentButton->setEnabled(m_local || connected);
}

void FilePane::updateSpinner()
{
    if (m_spinner) {
        // The remote spinner shows while a listing or a remote text is being fetched.
        m_spinner->setVisible(m_store.remoteLoading() || m_view.previewLoading());
    }
}

void FilePane::updateEmpty()
{
    m_empty->setVisible(m_model->rowCount() == 0);
    // Whether the query is empty decides the text, which tells an empty folder apart from a filter
    // that matched nothing.
    m_empty->setDescription(m_view.query(m_local).isEmpty() ? QStringLiteral("这个目录是空的。")
                                                            : QStringLiteral("没有匹配的文件。"));
}

void FilePane::syncFilterField()
{
    const QString& query = m_view.query(m_local);
    // The text is only set when it differs, so the cursor is not reset when the field already
    // matches.
    if (m_filter->text() != query) {
        m_filter->setText(query);
    }
}

// ---- actions ----

void FilePane::goUp()
{
    if (m_local) {
        m_store.refreshLocal(Paths::parent(m_store.localPath()));
    } else {
        m_store.refreshRemote(Paths::parent(m_store.remotePath()));
    }
}

void FilePane::openRow(int row)
{
    // Rows from table signals are bounds-checked, so a stale row or -1 is ignored.
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const FileEntry entry = m_model->entry(row); // a copy: opening a folder replaces the list
    m_view.open(entry, m_local);
}

std::optional<FileEntry> FilePane::lookup(const QSet<QString>& ids) const
{
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    // With several ids, whichever the set yields first is used, since a QSet has no defined order.
    const int row = m_model->rowOf(*ids.constBegin());
    if (row < 0) {
        return std::nullopt;
    }
    return m_model->entry(row);
}

bool FilePane::openFromReturn()
{
    const std::optional<FileEntry> entry = lookup(selection());
    if (!entry) {
        return false;
    }
    m_view.open(*entry, m_local);
    return true;
}

void FilePane::showContextMenu(const QPoint& globalPos, int row, int column)
{
    std::unique_ptr<QMenu> menu;
    // A right-click on a name cell gets the full entry menu; anywhere else gets the smaller
    // selection menu.
    if (row >= 0 && column == FileTableModel::NameColumn) {
        menu = entryMenu(m_model->entry(row));
    } else {
        // Outside a name cell: the clicked row, or the whole selection when the row belongs to it.
        QSet<QString> targets;
        if (row >= 0) {
            const QString id = m_model->entry(row).id();
            // E.g. right-clicking row x outside its name while {x, y} is selected targets {x, y};
            // with only y selected it targets {x}.
            targets = selection().contains(id) ? selection() : QSet<QString>{id};
        }
        // Row -1 gives an empty target set, so selectionMenu returns nullptr and no menu opens.
        menu = selectionMenu(targets);
    }
    if (menu) {
        // exec blocks until the menu closes, and the unique_ptr deletes the menu afterwards.
        menu->exec(globalPos);
    }
}

std::unique_ptr<QMenu> FilePane::entryMenu(const FileEntry& entry)
{
    auto menu = std::make_unique<QMenu>(this);
    // The entry is captured by value so the action still works after the listing is replaced.
    menu->addAction(entry.directory ? QStringLiteral("打开目录") : QStringLiteral("打开文本"), this,
                    [this, entry] { m_view.open(entry, m_local); });
    QAction* transfer = menu->addAction(
        m_local ? QStringLiteral("上传到服务器") : QStringLiteral("下载到本机"), this, [this, entry] {
            const QList<FileEntry> one{entry};
            // Transfers just this entry, whatever the selection holds.
            m_store.transfer(m_local, one);
        });
    // The same three conditions as the footer button, without its selection check.
    transfer->setEnabled(m_store.connected() && !m_store.transferRunning() && !m_store.remoteLoading());
    menu->addAction(QStringLiteral("复制路径"), this, [path = entry.path] {
        QGuiApplication::clipboard()->setText(path, QClipboard::Clipboard);
    });
    if (m_local) {
        menu->addAction(QStringLiteral("在文件管理器中显示"), this,
                        [path = entry.path] { FileManager::reveal(path); });
    }
    return menu;
}

std::unique_ptr<QMenu> FilePane::selectionMenu(const QSet<QString>& targets)
{
    // Whatever the number of targets, the menu only opens the single entry lookup finds.
    const std::optional<FileEntry> entry = lookup(targets);
    if (!entry) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(entry->directory ? QStringLiteral("打开目录") : QStringLiteral("打开文本"), this,
                    [this, found = *entry] { m_view.open(found, m_local); });
    return menu;
}
