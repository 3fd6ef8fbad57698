/*
 * Tests the server sidebar against a real Store. init wipes the support folder, then builds a
 * store and a sidebar whose edit and remove callbacks only record the server into m_edited and
 * m_removed. Each test changes the store through save, setSelectedServer, setConnected, setBusy or
 * remove, then checks the list rows, their labels found by object name, pixel colours grabbed from
 * the viewport, or the context menu's actions. inkIn and near compare drawn colours, and
 * menuStates reduces a menu to a map from action text to enabled state.
 */
#include "Paths.h"
#include "PlainText.h"
#include "ServerSidebar.h"
#include "Store.h"
#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

namespace {

Server named(const QString& name, const QString& host)
{
    Server server;
    server.name = name;
    server.host = host;
    server.username = QStringLiteral("deploy");
    return server;
}

// The drawn pixel in the rectangle that differs most from its top-left pixel (the background).
QColor inkIn(const QImage& image, const QRect& rect)
{
    // The top-left pixel counts as the background; each pixel is scored by its summed red, green
    // and blue difference from it.
    const QColor background = image.pixelColor(rect.topLeft());
    QColor ink = background;
    // Starts below zero so the first pixel, whose distance is 0, is taken; on a flat rectangle the
    // result is the background itself.
    int farthest = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) +
                                 std::abs(pixel.green() - background.green()) +
                                 std::abs(pixel.blue() - background.blue());
            if (distance > farthest) {
                farthest = distance;
                ink = pixel;
            }
        }
    }
    return ink;
}

bool near(const QColor& a, const QColor& b)
{
    // Summed channel difference under 60: for example (10,132,255) and (20,140,240) give 10 + 8 +
    // 15 = 33, which counts as near.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

QMap<QString, bool> menuStates(QMenu* menu)
{
    QMap<QString, bool> states;
    for (const QAction* action : menu->actions()) {
        // QMap::insert overwrites, so when two actions share a text the last one's state wins.
        states.insert(action->text(), action->isEnabled());
    }
    return states;
}

} // namespace

// The server sidebar over a real store: rows, selection both ways, the connected row and the menu.
class ServerSidebarTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServerSidebar> m_sidebar;
    // Reset in init so each test sees only the callback calls it caused.
    std::optional<Server> m_edited;
    std::optional<Server> m_removed;

    // Returns the widget set on the index-th list item, which carries the title and detail labels.
    QWidget* row(int index) const { return m_sidebar->list()->itemWidget(m_sidebar->list()->item(index)); }

private Q_SLOTS:
    void init()
    {
        QDir(Paths::support()).removeRecursively();
        m_store = std::make_unique<Store>();
        m_store->init();
        m_edited.reset();
        m_removed.reset();
        // The sidebar is built over *m_store, so cleanup resets it before the store.
        m_sidebar = std::make_unique<ServerSidebar>(
            *m_store, [this](const Server& server) { m_edited = server; },
            [this](const Server& server) { m_removed = server; });
        m_sidebar->resize(230, 600);
        m_sidebar->show();
    }

    void cleanup()
    {
        m_sidebar.reset();
        m_store.reset();
    }

    // Even with no servers the header and footer labels show; the width stays between 190 and 300,
    // and the add button hands the edit callback a new Server with port 22, password login and an
    // empty host.
    void emptyListKeepsHeaderAndFooter()
    {
        QCOMPARE(m_sidebar->list()->count(), 0);
        QStringList texts;
        for (const QLabel* label : m_sidebar->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        // Each expected text must be among the texts of all labels found in the sidebar.
        for (const QString& text :
             {QStringLiteral("Pelvar SSH"), QStringLiteral("连接你的文件"), QStringLiteral("服务器"),
              QStringLiteral("文件始终在你手中"), QStringLiteral("SSH 加密连接 · 密码存于钥匙串")}) {
            QVERIFY2(texts.contains(text), qPrintable(text));
        }
        QCOMPARE(m_sidebar->addButton()->toolTip(), QStringLiteral("添加服务器"));
        QVERIFY(m_sidebar->minimumWidth() >= 190);
        QVERIFY(m_sidebar->maximumWidth() <= 300);

        m_sidebar->addButton()->click();
        QVERIFY(m_edited);
        QCOMPARE(m_edited->port, qint64(22));
        QCOMPARE(m_edited->auth, Server::Auth::password);
        QVERIFY(m_edited->host.isEmpty());
    }

    // Titles and details are plain text; an empty name shows the host.
    void rowsShowTitleAndDetail()
    {
        // The markup in the name must show literally, not as bold text.
        m_store->save(named(QStringLiteral("<b>生产</b>"), QStringLiteral("10.0.0.1")), QString(), false);
        // No name, so the title falls back to the host.
        m_store->save(named(QString(), QStringLiteral("example.org")), QString(), false);
        QCOMPARE(m_sidebar->list()->count(), 2);
        auto* title = row(0)->findChild<QLabel*>(QStringLiteral("title"));
        QCOMPARE(title->text(), QStringLiteral("<b>生产</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(row(1)->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("example.org"));
        auto* detail = row(1)->findChild<QLabel*>(QStringLiteral("detail"));
        QCOMPARE(detail->textFormat(), Qt::PlainText);
        // The detail's tooltip is built by PlainText::toolTip from user@host.
        QCOMPARE(detail->toolTip(), PlainText::toolTip(QStringLiteral("deploy@example.org")));
    }

    // A long name wraps at the list's real width and its row grows to hold every line of it and
    // the login line below; the rows follow when the sidebar gets narrower or wider.
    void longNameRowHoldsTitleAndDetail()
    {
        const QString name =
            QStringLiteral("生产环境数据库主服务器 primary database archive node 01, east zone (backup)");
        // The name is 64 characters, and the store's title() keeps all of them, so any wrapping
        // comes from the row and not from shortening.
        QCOMPARE(name.size(), 64);
        m_store->save(named(name, QStringLiteral("db.example.org")), QString(), false);
        m_store->save(named(QStringLiteral("web"), QStringLiteral("10.0.0.2")), QString(), false);
        QListWidget* list = m_sidebar->list();
        QCOMPARE(m_store->servers().constFirst().title().size(), 64);

        // A row fits when its widget's geometry equals the item's rect inside the viewport width,
        // the title is at least as tall as its wrapped text needs at its width, and both labels
        // lie inside the row with the detail visible at full height.
        const auto rowFits = [&](int index) {
            const QRect rect = list->visualItemRect(list->item(index));
            const QWidget* shown = row(index);
            const auto* title = shown->findChild<QLabel*>(QStringLiteral("title"));
            const auto* detail = shown->findChild<QLabel*>(QStringLiteral("detail"));
            return shown->geometry() == rect && rect.left() >= 0 &&
                   rect.right() <= list->viewport()->rect().right() &&
                   title->height() >= title->heightForWidth(title->width()) &&
                   shown->rect().contains(title->geometry()) && shown->rect().contains(detail->geometry()) &&
                   detail->height() >= detail->sizeHint().height() && detail->isVisible();
        };
        const auto height = [&] {
            return list->visualItemRect(list->item(0)).height();
        };

        // QTRY_VERIFY polls because rows are re-laid out through posted events after each save or
        // resize.
        QTRY_VERIFY(rowFits(0) && rowFits(1));
        const int atFirst = height();
        const int oneLine = row(1)->height();
        // The long row must exceed a one-line row by more than one text line, so its title wrapped
        // at least once.
        QVERIFY2(atFirst > oneLine + QFontMetrics(list->font()).height(),
                 qPrintable(QString::number(atFirst)));

        // Narrower means more title lines and a taller first row; wider means fewer; the short
        // second row keeps its height throughout.
        m_sidebar->resize(190, 600);
        QTRY_VERIFY(height() > atFirst && rowFits(0) && rowFits(1));
        m_sidebar->resize(300, 600);
        QTRY_VERIFY(height() < atFirst && rowFits(0) && rowFits(1));
        QCOMPARE(row(1)->height(), oneLine);
    }

    // The highlighted row draws its symbol and texts in the highlighted-text colour; elsewhere the
    // symbol is blue for the connected server, grey for the others.
    void highlightedRowTakesHighlightedTextColour_data()
    {
        // Three cases; a row that is neither connected nor highlighted is not drawn here.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("selected");
        QTest::newRow("connected, highlighted") << true << true;
        QTest::newRow("highlighted") << false << true;
        QTest::newRow("connected") << true << false;
    }

    void highlightedRowTakesHighlightedTextColour()
    {
        QFETCH(bool, connected);
        QFETCH(bool, selected);
        const Server server = named(QStringLiteral("数据库"), QStringLiteral("10.0.0.1"));
        m_store->save(server, QString(), false);
        m_store->save(named(QStringLiteral("other"), QStringLiteral("10.0.0.2")), QString(), false);
        if (connected) {
            m_store->setConnected(server);
        }
        m_store->setSelectedServer(selected ? std::optional<QUuid>(server.id) : std::nullopt);
        QListWidget* list = m_sidebar->list();
        // Waits until row 0's widget sits on its item rect before grabbing, so the pixels come
        // from the final layout.
        QTRY_COMPARE(list->visualItemRect(list->item(0)), row(0)->geometry());

        const QImage image = list->viewport()->grab().toImage();
        const auto inkOf = [&](const QString& name) {
            const QWidget* part = row(0)->findChild<QLabel*>(name);
            return inkIn(image, QRect(part->mapTo(list->viewport(), QPoint(0, 0)), part->size()));
        };
        const QColor highlighted = list->palette().color(QPalette::HighlightedText);
        // A connected row draws its symbol in a label with a different object name.
        const QColor symbol = inkOf(connected ? QStringLiteral("connectedSymbol") : QStringLiteral("symbol"));
        // Unhighlighted rows in these cases are always connected, so their symbol is expected in
        // the blue.
        const QColor expected = selected ? highlighted : QColor(0x0a, 0x84, 0xff);
        QVERIFY2(near(symbol, expected), qPrintable(symbol.name() + QStringLiteral(" ≠ ") + expected.name()));
        if (selected) {
            for (const QString& text : {QStringLiteral("title"), QStringLiteral("detail")}) {
                const QColor ink = inkOf(text);
                QVERIFY2(near(ink, highlighted), qPrintable(text + QLatin1Char(' ') + ink.name()));
            }
        }
    }

    // Selecting a row only highlights it; the store's own selection moves the highlight.
    void selectionBothWays()
    {
        const Server first = named(QStringLiteral("a"), QStringLiteral("10.0.0.1"));
        const Server second = named(QStringLiteral("b"), QStringLiteral("10.0.0.2"));
        m_store->save(first, QString(), false);
        m_store->save(second, QString(), false);
        // Rows follow save order and saving selects, so the second server is row 1.
        QCOMPARE(m_sidebar->list()->currentRow(), 1); // saving selects

        // Picking a row writes the store's selection only; it neither connects nor starts an
        // attempt.
        m_sidebar->list()->setCurrentRow(0);
        QCOMPARE(m_store->selectedServer(), first.id);
        QVERIFY(!m_store->connected());
        QVERIFY(!m_store->busy());

        // A right click on another row opens its menu but leaves the highlight.
        const QRect secondRow = m_sidebar->list()->visualItemRect(m_sidebar->list()->item(1));
        QTest::mouseClick(m_sidebar->list()->viewport(), Qt::RightButton, Qt::NoModifier, secondRow.center());
        QCOMPARE(m_store->selectedServer(), first.id);

        // The store's selection moves the highlight back to exactly one row, row 1.
        m_store->setSelectedServer(second.id);
        QCOMPARE(m_sidebar->list()->selectedItems().size(), 1);
        QCOMPARE(m_sidebar->list()->row(m_sidebar->list()->selectedItems().constFirst()), 1);

        m_store->remove(second); // the highlighted one: the highlight goes
        QVERIFY(m_sidebar->list()->selectedItems().isEmpty());
        QVERIFY(!m_store->selectedServer());
    }

    void connectedRowAndMenu()
    {
        const Server first = named(QStringLiteral("a"), QStringLiteral("10.0.0.1"));
        const Server second = named(QStringLiteral("b"), QStringLiteral("10.0.0.2"));
        m_store->save(first, QString(), false);
        m_store->save(second, QString(), false);

        // The caller owns the returned menu, hence the unique_ptr; it holds three actions:
        // connect, edit and delete.
        std::unique_ptr<QMenu> menu(m_sidebar->contextMenu(first));
        QCOMPARE(menu->actions().size(), 3);
        const QMap<QString, bool> allOn{
            {QStringLiteral("连接"), true}, {QStringLiteral("编辑"), true}, {QStringLiteral("删除"), true}};
        QCOMPARE(menuStates(menu.get()), allOn);
        // No dot before any server is connected.
        QVERIFY(!row(0)->findChild<QLabel*>(QStringLiteral("connectedDot")));

        // Only the connected server's row gets the dot, and its menu disables edit; the other
        // server's menu stays all on.
        m_store->setConnected(first);
        QVERIFY(row(0)->findChild<QLabel*>(QStringLiteral("connectedDot")));
        QVERIFY(!row(1)->findChild<QLabel*>(QStringLiteral("connectedDot")));
        menu.reset(m_sidebar->contextMenu(first));
        QCOMPARE(menuStates(menu.get()), (QMap<QString, bool>{{QStringLiteral("连接"), true},
                                                              {QStringLiteral("编辑"), false},
                                                              {QStringLiteral("删除"), true}}));
        menu.reset(m_sidebar->contextMenu(second));
        QCOMPARE(menuStates(menu.get()), allOn);

        m_store->setBusy(true); // an attempt runs: no connect, no edit, but delete stays
        menu.reset(m_sidebar->contextMenu(second));
        QCOMPARE(menuStates(menu.get()), (QMap<QString, bool>{{QStringLiteral("连接"), false},
                                                              {QStringLiteral("编辑"), false},
                                                              {QStringLiteral("删除"), true}}));
        m_store->setBusy(false);

        menu.reset(m_sidebar->contextMenu(second));
        // Action 1 runs the edit callback and action 2 the remove callback, each with the menu's
        // server.
        menu->actions().at(1)->trigger();
        QCOMPARE(m_edited->id, second.id);
        menu->actions().at(2)->trigger();
        QCOMPARE(m_removed->id, second.id);
        QCOMPARE(m_store->servers().size(), 2); // removal waits for the alert
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, ServerSidebarTest)
#include "tst_server_sidebar.moc"
