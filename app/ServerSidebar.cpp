/*
 * Builds the sidebar column: a fixed header, a section title with the add button, a list of server
 * rows and a footer. The list is rebuilt from Store::servers() whenever the servers or the
 * connected server change; each row is a widget set into a list item, and m_shown keeps the same
 * records, index for index. Selection flows both ways. showSelection() copies the store's selected
 * id into the list, selectionEdited() copies the user's choice back, and m_syncing stops the
 * list's own changes from being echoed to the store. colourRows() repaints after every selection
 * change, and fitRows() sizes the rows to the viewport width.
 */
#include "ServerSidebar.h"

#include "PlainText.h"
#include "Store.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Blue tints the header symbol and the connected server's symbol; green fills the connected row's
// dot.
const QColor kBlue(0x0a, 0x84, 0xff);
const QColor kGreen(0x30, 0xd1, 0x58);

// A bundled symbol drawn in one colour.
QPixmap tinted(const QString& symbol, const QColor& color, int side, qreal ratio)
{
    // The pixmap is requested in device pixels and marked with the ratio, so side 16 at ratio 2
    // gives 32×32 pixels drawn as 16×16; SourceIn keeps the symbol's alpha and replaces its
    // colour.
    QPixmap pixmap = Style::symbol(symbol).pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // Plain text, so server names that look like markup show literally.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QFont weighted(Style::TextStyle style, QFont::Weight weight)
{
    QFont font = Style::font(style);
    font.setWeight(weight);
    return font;
}

// The one-line caption under a row's title, elided to the width it gets.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        // The full text is kept so each resize can elide it again from the whole string, and the
        // tooltip shows it in full.
        m_full = text;
        setToolTip(PlainText::toolTip(text));
        updateText();
    }
    // A minimum width of zero lets the layout narrow the label below its text, which is what makes
    // elision happen.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    // For example, a long "user@host" gets an ellipsis at its end once it is wider than the label.
    void updateText() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width())); }
    QString m_full;
};

} // namespace

ServerSidebar::ServerSidebar(Store& store, ServerAction edit, ServerAction remove, QWidget* parent)
    : QWidget(parent), m_store(store), m_edit(std::move(edit)), m_remove(std::move(remove))
{
    // The column stays between 190 and 300 pixels; sizeHint() asks for 230 within that range.
    setMinimumWidth(190);
    setMaximumWidth(300);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildSectionHeader());

    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // A custom policy makes the list emit customContextMenuRequested with the click position
    // instead of showing a default menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the list nor its viewport paints a background, so the sidebar's own background shows
    // through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    column->addWidget(buildFooter());

    // The viewport filter is needed for resizes, to refit rows, and for right presses, which it
    // swallows.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ServerSidebar::selectionEdited);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // indexAt() gives row -1 on empty space below the rows, and a row outside m_shown is
        // ignored too, so no menu opens there.
        const int row = m_list->indexAt(at).row();
        if (row < 0 || row >= m_shown.size()) {
            return;
        }
        QMenu* menu = contextMenu(m_shown.at(row), this);
        // The menu deletes itself when closed, because nothing else keeps it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    connect(&m_store, &Store::serversChanged, this, &ServerSidebar::rebuildRows);
    connect(&m_store, &Store::connectedChanged, this, &ServerSidebar::rebuildRows);
    connect(&m_store, &Store::selectedServerChanged, this, &ServerSidebar::showSelection);
    // The first build runs the same path as later store changes: rows, sizes, selection, colours.
    rebuildRows();
}

// A right click opens the row's menu without moving the highlight. The rows follow the list's width.
bool ServerSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        fitRows();
    }
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // Consuming the press stops the view from moving the selection; the context menu still
        // comes from the separate context-menu event.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QSize ServerSidebar::sizeHint() const
{
    return QSize(230, QWidget::sizeHint().height());
}

QWidget* ServerSidebar::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(10);
    const QFont title2 = Style::font(Style::TextStyle::Title2);
    auto* icon = new QLabel(header);
    // The header symbol is as tall as one line of the title font.
    const int side = QFontMetrics(title2).height();
    icon->setPixmap(tinted(QStringLiteral("network"), kBlue, side, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(QStringLiteral("Pelvar SSH"), Style::font(Style::TextStyle::Headline), header));
    QLabel* tagline =
        plainLabel(QStringLiteral("连接你的文件"), Style::font(Style::TextStyle::Caption), header);
    Style::makeSecondary(tagline);
    texts->addWidget(tagline);
    row->addLayout(texts);
    row->addStretch(1);
    return header;
}

QWidget* ServerSidebar::buildSectionHeader()
{
    auto* section = new QWidget(this);
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(20, 0, 20, 10);
    QLabel* title =
        plainLabel(QStringLiteral("服务器"), weighted(Style::TextStyle::Caption, QFont::DemiBold), section);
    Style::makeSecondary(title);
    row->addWidget(title);
    row->addStretch(1);
    m_add = new QPushButton(section);
    m_add->setIcon(Style::symbol(QStringLiteral("plus")));
    m_add->setFlat(true);
    m_add->setAutoDefault(false);
    m_add->setToolTip(QStringLiteral("添加服务器"));
    m_add->setAccessibleName(QStringLiteral("添加服务器"));
    m_add->setFixedSize(22, 22);
    // A default-constructed Server asks the editor for a new record.
    connect(m_add, &QPushButton::clicked, this, [this] { m_edit(Server()); });
    row->addWidget(m_add);
    return section;
}

QWidget* ServerSidebar::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    const QFont caption = weighted(Style::TextStyle::Caption, QFont::Medium);
    auto* icon = new QLabel(footer);
    const int side = QFontMetrics(caption).height();
    icon->setPixmap(Style::symbol(QStringLiteral("lock.shield")).pixmap(side, side));
    line->addWidget(icon);
    line->addWidget(plainLabel(QStringLiteral("文件始终在你手中"), caption, footer));
    line->addStretch(1);
    stack->addLayout(line);
    QLabel* note = plainLabel(QStringLiteral("SSH 加密连接 · 密码存于钥匙串"),
                              Style::font(Style::TextStyle::Caption2), footer);
    note->setWordWrap(true);
    Style::makeSecondary(note);
    stack->addWidget(note);
    return footer;
}

bool ServerSidebar::isConnected(const Server& server) const
{
    // No connected server gives false; the match is by id alone, so a record whose other fields
    // changed still counts as connected.
    return m_store.connected() && m_store.connected()->id == server.id;
}

QWidget* ServerSidebar::buildRow(const Server& server, bool connected)
{
    // The row has no parent here; setItemWidget() gives it to the list, and the list's clear()
    // deletes it.
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);

    auto* icon = new QLabel(rowWidget); // drawn by colourRows()
    icon->setFixedSize(16, 16);
    // The object name follows the same connected rule that colourRows() uses to find this label.
    icon->setObjectName(connected ? QStringLiteral("connectedSymbol") : QStringLiteral("symbol"));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    QLabel* title = plainLabel(server.title(), titleFont, rowWidget);
    // A wrapped title can make the row taller; fitRows() asks for that height.
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    auto* detail = new ElidedLabel(rowWidget);
    detail->setTextFormat(Qt::PlainText);
    detail->setFont(Style::font(Style::TextStyle::Caption));
    detail->setObjectName(QStringLiteral("detail"));
    detail->setFullText(server.username + QLatin1Char('@') + server.host);
    Style::makeSecondary(detail);
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    if (connected) {
        auto* dot = new QLabel(rowWidget);
        dot->setObjectName(QStringLiteral("connectedDot"));
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;").arg(kGreen.name()));
        row->addWidget(dot, 0, Qt::AlignVCenter);
    }
    return rowWidget;
}

void ServerSidebar::rebuildRows()
{
    // clear() and the new items would change the selection, and selectionEdited() would then clear
    // the store's selection; m_syncing stops that, and showSelection() restores the highlight
    // afterwards.
    m_syncing = true;
    m_list->clear();
    m_shown = m_store.servers();
    for (const Server& server : std::as_const(m_shown)) {
        auto* item = new QListWidgetItem(m_list);
        // The id in UserRole is what selectionEdited() hands back to the store.
        item->setData(Qt::UserRole, server.id);
        item->setData(Qt::AccessibleTextRole, server.title());
        m_list->setItemWidget(item, buildRow(server, isConnected(server)));
    }
    m_syncing = false;
    fitRows();
    showSelection();
}

// Each row is as high as its title needs, wrapped at the width the list gives it.
void ServerSidebar::fitRows()
{
    const int width = m_list->viewport()->width();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const QWidget* row = m_list->itemWidget(item);
        if (!row) {
            continue;
        }
        // A row with height-for-width gets the height it needs at the viewport width: a title that
        // wraps to two lines gives a taller row.
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        const QSize size(width, height);
        // Only changed sizes are set, so refitting at an unchanged width causes no new layout.
        if (item->sizeHint() != size) {
            item->setSizeHint(size);
        }
    }
}

// On the highlighted row the symbol and the texts take the highlighted-text colour; elsewhere the
// symbol is blue for the connected server and grey otherwise.
void ServerSidebar::colourRows()
{
    const QColor highlighted = m_list->palette().color(QPalette::HighlightedText);
    // The loop is bounded by both the list and m_shown, so a list and a copy of different lengths
    // never read past either.
    for (int i = 0; i < m_list->count() && i < m_shown.size(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        QWidget* row = m_list->itemWidget(item);
        if (!row) {
            continue;
        }
        const bool selected = item->isSelected();
        const bool connected = isConnected(m_shown.at(i));
        auto* icon =
            row->findChild<QLabel*>(connected ? QStringLiteral("connectedSymbol") : QStringLiteral("symbol"));
        // Highlighted rows use the highlighted-text colour; otherwise the connected server is blue
        // and every other row grey.
        const QColor ink = selected ? highlighted : connected ? kBlue : Style::secondary();
        icon->setPixmap(tinted(QStringLiteral("server.rack"), ink, 16, devicePixelRatioF()));
        for (const QString& name : {QStringLiteral("title"), QStringLiteral("detail")}) {
            row->findChild<QLabel*>(name)->setForegroundRole(selected ? QPalette::HighlightedText
                                                                      : QPalette::WindowText);
        }
    }
}

// The highlighted row follows the store.
void ServerSidebar::showSelection()
{
    // Guarded so setCurrentRow() and clearSelection() do not write back to the store.
    m_syncing = true;
    const std::optional<QUuid> selected = m_store.selectedServer();
    int found = -1;
    for (int i = 0; selected && i < m_shown.size(); ++i) {
        if (m_shown.at(i).id == *selected) {
            found = i;
            break;
        }
    }
    // A selected id with no row, for example a removed server, and no selection at all both clear
    // the highlight.
    if (found >= 0) {
        m_list->setCurrentRow(found, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->clearSelection();
    }
    m_syncing = false;
    // Colours are refreshed here because selectionEdited() returned early during the sync.
    colourRows();
}

// A row chosen by the user becomes the store's selection.
void ServerSidebar::selectionEdited()
{
    // Changes made by rebuildRows() or showSelection() are skipped; showSelection() colours the
    // rows itself.
    if (m_syncing) {
        return;
    }
    colourRows();
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty()) {
        m_store.setSelectedServer(std::nullopt);
        return;
    }
    // Single selection means the first selected item is the only one.
    m_store.setSelectedServer(items.constFirst()->data(Qt::UserRole).toUuid());
}

Server ServerSidebar::serverAt(int row) const
{
    // value() gives a default-constructed Server for a row out of range instead of failing.
    return m_shown.value(row);
}

QMenu* ServerSidebar::contextMenu(const Server& server, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const bool connected = isConnected(server);
    // Connect is disabled while the store is busy or a transfer runs.
    QAction* connectAction = menu->addAction(QStringLiteral("连接"));
    connectAction->setEnabled(!m_store.busy() && !m_store.transferRunning());
    // The server is captured by value, so each action uses the record as it was when the menu was
    // built, even if the rows are rebuilt meanwhile.
    connect(connectAction, &QAction::triggered, this, [this, server] { m_store.connect(server); });

    QAction* editAction = menu->addAction(QStringLiteral("编辑"));
    // Editing is disabled for the connected server and while the store is busy; deleting only
    // while a transfer runs.
    editAction->setEnabled(!connected && !m_store.busy());
    connect(editAction, &QAction::triggered, this, [this, server] { m_edit(server); });

    QAction* deleteAction = menu->addAction(QStringLiteral("删除"));
    deleteAction->setEnabled(!m_store.transferRunning());
    connect(deleteAction, &QAction::triggered, this, [this, server] { m_remove(server); });
    return menu;
}
