/*
 * Drives a main window through QTest to check the local and remote file panes: filtering of the
 * shown list, the count line and empty overlays, opening by double click, Return and chevron,
 * selection kept in step with the store both ways, the entry and selection menus, the path bar and
 * the remote pane before, during and after a connection. Each test calls openFolder, which drops
 * the old window before replacing the temporary folder and then builds a fresh Window whose store
 * lists the new folder. cleanup drops the window after every test. The helpers below supply a
 * single-click style, a session-bus file manager and a witness that counts Return presses passed
 * up from the table.
 */
#include "AppFixture.h"
#include "BusyIndicator.h"
#include "EmptyStateView.h"
#include "NameDelegate.h"
#include "PathField.h"
#include "TestMain.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUrl>

using namespace AppFixture;
using namespace StoreFixture;

namespace {

// A style whose item views activate on one click, as some desktops set it.
class SingleClickStyle : public QProxyStyle
{
public:
    // Answers 1 only for the single-click activation hint, so the table emits activated on a plain
    // click. Every other hint is left to the base style, so nothing else about the table's look or
    // behaviour changes.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Filled by ShowItems with the URIs the pane asked to reveal. It stays empty until a call
    // arrives, and the reveal test polls for that.
    QStringList shown;
    // Starts as a non-empty marker so the test can tell that a call passed an empty startup id,
    // rather than that no call was made.
    QString startupId = QStringLiteral("unset");

public Q_SLOTS:
    // Exported as a D-Bus method through ExportAllSlots under the FileManager1 interface. It
    // records both arguments so the test can compare them after the call.
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown = uris;
        startupId = startup;
    }
};

// Sees the key presses that reach a widget after the widgets below it passed them on.
class KeyWitness : public QObject
{
public:
    // Counts Return and Enter presses that reached the watched object; the tests expect one per
    // press the table did not consume.
    int returns = 0;

protected:
    // Installed on the pane, it sees the key presses the table ignored and passed on to its
    // parent.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ++returns;
            }
        }
        // Returning false lets every event go on to its target, so the witness only observes and
        // never changes what happens.
        return false;
    }
};

// Collects the text of each action of the menu in menu order, so whole menus can be compared as
// one list.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

} // namespace

// The local and the remote file pane: the shown list, the count line, opening, the chevron, the
// selection kept with the store, the menus and the path bar.
class FilePanesTest : public QObject
{
    Q_OBJECT

private:
    // The folder the local pane lists. Reassigning it deletes the previous temporary folder.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Reset at the start of openFolder, so the window goes before the folder it lists is deleted.
    std::unique_ptr<Window> m_window;

    // Joins a name to the current folder with a slash; e.g. "inner/deep.txt" gives
    // <folder>/inner/deep.txt. Needs openFolder to have run first.
    QString path(const QString& name) const { return m_folder->path() + QLatin1Char('/') + name; }

    // A fresh window whose local pane lists a fresh folder with the given files (a trailing "/"
    // makes a folder).
    void openFolder(const QStringList& names)
    {
        // The old window goes first; the old folder is then deleted when m_folder is reassigned on
        // the next line.
        m_window.reset();
        m_folder = std::make_unique<QTemporaryDir>();
        for (const QString& name : names) {
            // Names ending in a slash become folders through mkpath, which also makes missing
            // parents. Every other name goes to makeFile.
            if (name.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(path(name));
            } else {
                makeFile(path(name));
            }
        }
        // The store is pointed at the fresh folder only after the window exists, so the local pane
        // lists it from the start.
        m_window = std::make_unique<Window>();
        m_window->store.refreshLocal(m_folder->path());
    }

    Window& w() { return *m_window; }
    // Maps names to full paths, which the store uses as selection ids; e.g. {"a"} gives
    // {<folder>/a}.
    QSet<QString> ids(const QStringList& names) const
    {
        QSet<QString> set;
        for (const QString& name : names) {
            set.insert(path(name));
        }
        return set;
    }

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase() { clearApplicationFolder(); }
    // Runs after each test, so no window outlives the test that made it.
    void cleanup() { m_window.reset(); }

    // Each row gives the folder's names, the filter text, the hidden switch and the names expected
    // to show. The expected names may be listed in any order, because the test puts them in the
    // store's order before comparing. The rows cover case-insensitive matching beyond ASCII,
    // blanks kept as typed, no match against the folder path, and composed accents matching
    // decomposed ones.
    void filterKeepsNamesContainingTheText_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("shown");
        const QStringList mixed{QStringLiteral("Alpha.txt"), QStringLiteral("beta.TXT"),
                                QStringLiteral("报告 1.md"), QStringLiteral("报告2.md"),
                                QStringLiteral(".hidden")};
        QTest::newRow("empty filter, hidden off")
            << mixed << QString() << false
            << QStringList{QStringLiteral("Alpha.txt"), QStringLiteral("beta.TXT"),
                           QStringLiteral("报告 1.md"), QStringLiteral("报告2.md")};
        QTest::newRow("hidden on") << mixed << QString() << true
                                   << QStringList{QStringLiteral(".hidden"), QStringLiteral("Alpha.txt"),
                                                  QStringLiteral("beta.TXT"), QStringLiteral("报告 1.md"),
                                                  QStringLiteral("报告2.md")};
        QTest::newRow("upper-case letter matches both cases")
            << mixed << QStringLiteral("A") << false
            << QStringList{QStringLiteral("Alpha.txt"), QStringLiteral("beta.TXT")};
        QTest::newRow("Chinese") << mixed << QStringLiteral("报告") << false
                                 << QStringList{QStringLiteral("报告 1.md"), QStringLiteral("报告2.md")};
        // Only "报告 1.md" contains a space, so a single blank must match exactly that one name.
        QTest::newRow("a blank is not trimmed")
            << mixed << QStringLiteral(" ") << false << QStringList{QStringLiteral("报告 1.md")};
        // ".hidden" contains "hid", but while hidden names are off it is not listed, so the filter
        // cannot bring it back.
        QTest::newRow("hidden names stay hidden while filtered")
            << mixed << QStringLiteral("hid") << false << QStringList{};
        QTest::newRow("hidden names match once shown")
            << mixed << QStringLiteral("hid") << true << QStringList{QStringLiteral(".hidden")};
        // Every name lies under the folder path, which contains slashes, so a match on full paths
        // would show all five names; none may show.
        QTest::newRow("paths are not matched") << mixed << QStringLiteral("/") << true << QStringList{};
        QTest::newRow("capitals beyond ASCII")
            << QStringList{QStringLiteral("Ärger.txt"), QStringLiteral("ärmel.txt"),
                           QStringLiteral("ΣΟΦΙΑ.md"), QStringLiteral("arm.txt")}
            << QStringLiteral("äR") << false
            << QStringList{QStringLiteral("Ärger.txt"), QStringLiteral("ärmel.txt")};
        // "σοφ" must match "ΣΟΦΙΑ.md" through case folding, but not the Latin "sofia.md".
        QTest::newRow("Greek capitals")
            << QStringList{QStringLiteral("ΣΟΦΙΑ.md"), QStringLiteral("sofia.md")} << QStringLiteral("σοφ")
            << false << QStringList{QStringLiteral("ΣΟΦΙΑ.md")};
        // The name spells e followed by a combining acute, while the filter holds the single
        // precomposed é, and the two must still match.
        QTest::newRow("composed filter finds decomposed name")
            << QStringList{QStringLiteral("cafe\u0301.txt"), QStringLiteral("cafe.txt")}
            << QStringLiteral("caf\u00e9") << false << QStringList{QStringLiteral("cafe\u0301.txt")};
    }

    void filterKeepsNamesContainingTheText()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, query);
        QFETCH(bool, showHidden);
        QFETCH(QStringList, shown);
        openFolder(names);
        w().store.setShowHidden(showHidden);
        w().pane(true)->filterField()->setText(query);

        // Typing into the pane's filter field reaches the view's local query unchanged.
        QCOMPARE(w().view->localQuery(), query);
        // In the store's order.
        QStringList expected;
        // namesOf on the store's files gives the store's order. Keeping only the expected names in
        // that order makes the comparison independent of how the data row listed them.
        for (const QString& name : StoreFixture::namesOf(w().store.localFiles())) {
            if (shown.contains(name)) {
                expected.append(name);
            }
        }
        // Guards the data: a name missing from the store would drop out of the reordered list
        // unnoticed.
        QCOMPARE(expected.size(), shown.size());
        QCOMPARE(w().shownNames(true), expected);
        // visible() applied to the store's files must give the same list, so the pane shows
        // exactly what the view computes for that query.
        QCOMPARE(StoreFixture::namesOf(w().view->visible(w().store.localFiles(), query)), expected);
        // The remote pane's filter is its own.
        QCOMPARE(w().view->remoteQuery(), QString());
    }

    // Seven plain names plus three containing "match" give 10 rows. The filter "match" leaves 3,
    // and selecting two of them shows 3 and 2 in the count line. A filter that matches nothing
    // then shows the overlay with the no-match text.
    void countLineAndEmptyOverlay()
    {
        QStringList names;
        for (int i = 0; i < 7; ++i) {
            names.append(QStringLiteral("file %1.txt").arg(i));
        }
        names << QStringLiteral("match a") << QStringLiteral("match b") << QStringLiteral("match c");
        openFolder(names);
        FilePane* pane = w().pane(true);
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("10 项 · 已选 0 项"));
        QVERIFY(pane->emptyOverlay()->isHidden());

        // Setting the query on the view also updates the pane's filter field, so the two stay in
        // step both ways.
        w().view->setLocalQuery(QStringLiteral("match"));
        QCOMPARE(pane->filterField()->text(), QStringLiteral("match"));
        w().store.setLocalSelection(ids({QStringLiteral("match a"), QStringLiteral("match c")}));
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("3 项 · 已选 2 项"));

        w().view->setLocalQuery(QStringLiteral("nothing like it"));
        QVERIFY(!pane->emptyOverlay()->isHidden());
        QCOMPARE(pane->emptyOverlay()->title(), QStringLiteral("没有文件"));
        QCOMPARE(pane->emptyOverlay()->description(), QStringLiteral("没有匹配的文件。"));
        // The selection of rows that left the shown list is kept.
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("0 项 · 已选 2 项"));
    }

    // A folder holding only a dot file lists nothing while hidden names are off. The overlay
    // therefore shows the empty-folder text rather than the no-match text. Turning hidden names on
    // brings one row back and hides the overlay.
    void emptyFolderOverlay()
    {
        openFolder({QStringLiteral(".only-hidden")});
        FilePane* pane = w().pane(true);
        QVERIFY(!pane->emptyOverlay()->isHidden());
        QCOMPARE(pane->emptyOverlay()->description(), QStringLiteral("这个目录是空的。"));
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("0 项 · 已选 0 项"));
        w().store.setShowHidden(true);
        QVERIFY(pane->emptyOverlay()->isHidden());
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("1 项 · 已选 0 项"));
    }

    void doubleClickAndReturnOpenOneClickDoesNot_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("double click") << false;
        QTest::newRow("Return") << true;
    }

    // A click on the folder's size cell only selects it. The second step, either Return or the
    // second press of a double click, enters the folder, lists its one file and clears the
    // selection.
    void doubleClickAndReturnOpenOneClickDoesNot()
    {
        QFETCH(bool, byReturn);
        openFolder({QStringLiteral("inner/"), QStringLiteral("inner/deep.txt"), QStringLiteral("note.txt")});
        FileTableView* table = w().table(true);
        const int row = w().rowOf(true, QStringLiteral("inner"));
        // The size column is used so the press lands away from the name cell, where the folder
        // row's chevron sits and would open the folder on a single click.
        const QPoint centre = w().cellCentre(true, row, FileTableModel::SizeColumn);

        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(w().store.localSelection(), ids({QStringLiteral("inner")}));
        QCOMPARE(w().store.localPath(), m_folder->path()); // one click selects only
        // One tab means no text tab was opened; opening a text file adds a second one.
        QCOMPARE(w().workspace.tabs().size(), 1);

        if (byReturn) {
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Return);
        } else {
            // The second click of a double click; the first was the click above.
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        }
        QCOMPARE(w().store.localPath(), path(QStringLiteral("inner")));
        QCOMPARE(w().shownNames(true), QStringList{QStringLiteral("deep.txt")});
        QVERIFY(w().store.localSelection().isEmpty());
    }

    // Under a style that asks for activation on a single click, the table does emit activated. Yet
    // neither the folder nor the text file opens, and no tab is added, so opening must not rely on
    // that signal.
    void oneClickNeverOpensEvenWhereClicksActivate()
    {
        openFolder({QStringLiteral("folder/"), QStringLiteral("text.txt")});
        SingleClickStyle style;
        FileTableView* table = w().table(true);
        table->setStyle(&style);
        QSignalSpy activated(table, &QAbstractItemView::activated);
        for (const QString& name : {QStringLiteral("folder"), QStringLiteral("text.txt")}) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                              w().cellCentre(true, w().rowOf(true, name), FileTableModel::DateColumn));
        }
        QVERIFY(!activated.isEmpty()); // the style did ask for activation
        QCOMPARE(w().store.localPath(), m_folder->path());
        QCOMPARE(w().workspace.tabs().size(), 1);
        // Puts the table back on the default style before the local style object is destroyed at
        // the end of this scope.
        table->setStyle(nullptr);
    }

    // Double-clicking a text file adds a second tab, titled with the file name, and makes it the
    // active one.
    void doubleClickOnATextOpensItsTab()
    {
        openFolder({QStringLiteral("文本 一.txt")});
        // A double click: the first click, then the second (QTest's double click is the second alone).
        const QPoint centre = w().cellCentre(true, 0);
        QTest::mouseClick(w().table(true)->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseDClick(w().table(true)->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(w().workspace.tabs().size(), 2);
        QCOMPARE(w().workspace.active()->title(), QStringLiteral("文本 一.txt"));
    }

    // Registers the fake under the standard FileManager1 object path and service name, then
    // triggers the last action of the file's entry menu. It waits up to 5000 ms for ShowItems. The
    // pane must send a single fully encoded file URL and an empty startup id. The test is skipped
    // without a session bus, and both registrations are released at the end.
    void revealAsksTheFileManager()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("no session bus");
        }
        FakeFileManager fake;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                   QDBusConnection::ExportAllSlots));
        // Fails if another connection already owns the name, for example a running file manager,
        // and the test stops here.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        openFolder({QStringLiteral("要显示 的文件.txt")});
        const FileEntry entry = w().model(true)->entry(0);
        std::unique_ptr<QMenu> menu = w().pane(true)->entryMenu(entry);
        menu->actions().constLast()->trigger();
        QVERIFY(waitUntil([&] { return !fake.shown.isEmpty(); }, 5000));
        // FullyEncoded turns the space and the Chinese characters into percent escapes, the form
        // the call must carry.
        QCOMPARE(fake.shown, QStringList{QUrl::fromLocalFile(entry.path).toString(QUrl::FullyEncoded)});
        QCOMPARE(fake.startupId, QString());
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    // Return with nothing selected opens nothing and is passed on, so the pane's event filter sees
    // it. The same holds when the only selected id belongs to a row the filter hides.
    void returnWithoutEntryIsPassedOn()
    {
        openFolder({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        FileTableView* table = w().table(true);
        KeyWitness witness;
        w().pane(true)->installEventFilter(&witness);
        table->setFocus();

        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(witness.returns, 1);

        // A selected id whose row the filter hides finds nothing either.
        w().store.setLocalSelection(ids({QStringLiteral("a.txt")}));
        // "b" hides a.txt while its id stays in the selection.
        w().view->setLocalQuery(QStringLiteral("b"));
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(witness.returns, 2);
        QCOMPARE(w().workspace.tabs().size(), 1);
        // Neither press opened a tab or changed the folder.
        QCOMPARE(w().store.localPath(), m_folder->path());
    }

    // With two folders selected, Return opens exactly one. Which one is not fixed, so either path
    // passes, and the failure message prints the path actually opened.
    void returnWithSeveralSelectedOpensOne()
    {
        openFolder({QStringLiteral("one/"), QStringLiteral("two/")});
        w().store.setLocalSelection(ids({QStringLiteral("one"), QStringLiteral("two")}));
        w().table(true)->setFocus();
        QTest::keyClick(w().table(true), Qt::Key_Return);
        const QString opened = w().store.localPath();
        QVERIFY2(opened == path(QStringLiteral("one")) || opened == path(QStringLiteral("two")),
                 qPrintable(opened));
    }

    // A folder row's chevron opens the folder on one click without selecting it. It also carries a
    // tooltip and an accessible description that names the folder. A file row has an empty chevron
    // rect.
    void chevronEntersFolderWithoutSelecting()
    {
        openFolder(
            {QStringLiteral("目录 甲/"), QStringLiteral("目录 甲/内.txt"), QStringLiteral("file.txt")});
        FileTableView* table = w().table(true);
        const int row = w().rowOf(true, QStringLiteral("目录 甲"));
        const QModelIndex index = w().model(true)->index(row, 0);
        // The chevron's place is derived from the name cell's visual rect, so it follows scrolling
        // and column width.
        const QRect chevron = NameDelegate::chevronRect(table->visualRect(index), index);
        QVERIFY(!chevron.isEmpty());
        QVERIFY(table->isOnChevron(chevron.center()));
        // A file row has no chevron.
        const QModelIndex file = w().model(true)->index(w().rowOf(true, QStringLiteral("file.txt")), 0);
        QVERIFY(NameDelegate::chevronRect(table->visualRect(file), file).isEmpty());
        // Its help text and accessible name.
        QHelpEvent help(QEvent::ToolTip, chevron.center(), table->viewport()->mapToGlobal(chevron.center()));
        // Sending the help event to the viewport makes the view show its tooltip, whose text is
        // then read back.
        QApplication::sendEvent(table->viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("打开目录"));
        QCOMPARE(index.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("打开目录 目录 甲"));

        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, chevron.center());
        QCOMPARE(w().store.localPath(), path(QStringLiteral("目录 甲")));
        QCOMPARE(w().shownNames(true), QStringList{QStringLiteral("内.txt")});
        QVERIFY(w().store.localSelection().isEmpty());
    }

    // The first click enters 外. 内 then takes row 0, so its chevron sits under the same point,
    // which isOnChevron confirms. The double click's second press and the release must not open 内,
    // so the path stays at 外 and no tab appears.
    void doubleClickOnAChevronOpensOnce()
    {
        openFolder({QStringLiteral("外/"), QStringLiteral("外/内/"), QStringLiteral("外/内/底.txt")});
        FileTableView* table = w().table(true);
        const QModelIndex index = w().model(true)->index(0, 0);
        const QPoint chevron = NameDelegate::chevronRect(table->visualRect(index), index).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, chevron);
        QCOMPARE(w().store.localPath(), path(QStringLiteral("外")));
        // The second click lands on the chevron of "内", now in the same place: it does not open it.
        QVERIFY(table->isOnChevron(chevron));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, chevron);
        // The explicit release completes the gesture, so opening on release would also be caught.
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, chevron);
        QCOMPARE(w().store.localPath(), path(QStringLiteral("外")));
        QCOMPARE(w().workspace.tabs().size(), 1);
    }

    // The parent button goes up one level, from sub back to the folder. At "/" a click leaves the
    // path at "/".
    void parentFolderButton()
    {
        openFolder({QStringLiteral("sub/"), QStringLiteral("sub/x.txt")});
        w().store.refreshLocal(path(QStringLiteral("sub")));
        QVERIFY(w().pane(true)->parentButton()->isEnabled());
        QTest::mouseClick(w().pane(true)->parentButton(), Qt::LeftButton);
        QCOMPARE(w().store.localPath(), m_folder->path());

        w().store.refreshLocal(QStringLiteral("/"));
        QTest::mouseClick(w().pane(true)->parentButton(), Qt::LeftButton);
        QCOMPARE(w().store.localPath(), QStringLiteral("/"));
    }

    // Each click writes the selection into the store once. A plain click on b makes one emission;
    // Ctrl+click on d adds d and makes a second.
    void selectionFollowsTheTable()
    {
        openFolder({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        FileTableView* table = w().table(true);
        QSignalSpy written(&w().store, &Store::localSelectionChanged);

        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          w().cellCentre(true, w().rowOf(true, QStringLiteral("b")), 1));
        QCOMPARE(w().store.localSelection(), ids({QStringLiteral("b")}));
        QCOMPARE(written.size(), 1);

        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          w().cellCentre(true, w().rowOf(true, QStringLiteral("d")), 2));
        QCOMPARE(w().store.localSelection(), ids({QStringLiteral("b"), QStringLiteral("d")}));
        QCOMPARE(written.size(), 2);
        QCOMPARE(w().pane(true)->countLabel()->text(), QStringLiteral("4 项 · 已选 2 项"));
        // Two rows are selected but no server is connected, so the transfer button stays off.
        QVERIFY(w().pane(true)->transferButton()->isEnabled() == false); // not connected
    }

    // A selection set in the store is shown in the table without being written back: the spy
    // counts only the store's own emission for each set.
    void selectionFollowsTheStore()
    {
        openFolder({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        QItemSelectionModel* selection = w().table(true)->selectionModel();
        QSignalSpy written(&w().store, &Store::localSelectionChanged);

        w().store.setLocalSelection(ids({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
        // The table shows it and writes nothing back.
        QCOMPARE(written.size(), 1);
        QStringList selected;
        for (const QModelIndex& row : selection->selectedRows()) {
            selected.append(w().model(true)->entry(row.row()).name);
        }
        // The order of selectedRows is not relied on, so the names are sorted before comparing.
        selected.sort();
        QCOMPARE(selected, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));

        w().store.setLocalSelection({});
        QCOMPARE(written.size(), 2);
        QVERIFY(selection->selectedRows().isEmpty());
    }

    // Changing the filter text or the hidden switch never writes the selection, even when selected
    // rows leave the table. The table marks only the selected rows it shows, here other.txt. A
    // later plain click replaces the whole set, .dot included.
    void refilteringNeverWritesTheSelection()
    {
        openFolder({QStringLiteral("keep.txt"), QStringLiteral("other.txt"), QStringLiteral(".dot")});
        w().store.setShowHidden(true);
        w().store.setLocalSelection(ids({QStringLiteral("other.txt"), QStringLiteral(".dot")}));
        QSignalSpy written(&w().store, &Store::localSelectionChanged);

        w().pane(true)->filterField()->setText(QStringLiteral("k"));
        w().store.setShowHidden(false);
        w().pane(true)->filterField()->setText(QString());
        QCOMPARE(written.size(), 0);
        QCOMPARE(w().store.localSelection(), ids({QStringLiteral("other.txt"), QStringLiteral(".dot")}));
        QCOMPARE(w().table(true)->selectionModel()->selectedRows().size(), 1); // ".dot" is hidden

        // A plain click selects anew: the hidden id goes with the rest.
        QTest::mouseClick(w().table(true)->viewport(), Qt::LeftButton, Qt::NoModifier,
                          w().cellCentre(true, w().rowOf(true, QStringLiteral("keep.txt")), 1));
        QCOMPARE(w().store.localSelection(), ids({QStringLiteral("keep.txt")}));
    }

    // Gestures that select anew replace the whole set, hidden ids included; Ctrl and Shift change only
    // the rows they touch. Each step is "gesture" or "gesture:name".
    void selectionGesturesAndHiddenIds_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("selected");
        // Every row starts with a.log and b.txt selected and a.log hidden by the ".txt" filter;
        // the expected sets show whether each gesture keeps the hidden id.
        const QString hidden = QStringLiteral("a.log");
        QTest::newRow("plain click") << QStringList{QStringLiteral("click:c.txt")}
                                     << QStringList{QStringLiteral("c.txt")};
        QTest::newRow("plain click on the selected row")
            << QStringList{QStringLiteral("click:b.txt")} << QStringList{QStringLiteral("b.txt")};
        QTest::newRow("click on empty space") << QStringList{QStringLiteral("empty")} << QStringList{};
        QTest::newRow("Ctrl+click adds")
            << QStringList{QStringLiteral("ctrl:d.txt")}
            << QStringList{hidden, QStringLiteral("b.txt"), QStringLiteral("d.txt")};
        QTest::newRow("Ctrl+click removes")
            << QStringList{QStringLiteral("ctrl:b.txt")} << QStringList{hidden};
        QTest::newRow("Shift+click extends")
            << QStringList{QStringLiteral("ctrl:c.txt"), QStringLiteral("shift:d.txt")}
            << QStringList{hidden, QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt")};
        // Ctrl+A selects every shown row and drops the hidden id, since it selects anew.
        QTest::newRow("Ctrl+A") << QStringList{QStringLiteral("selectAll")}
                                << QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                               QStringLiteral("d.txt")};
        // Ctrl+click makes c.txt current, then a plain Down moves to d.txt and selects only that
        // row, dropping the hidden id.
        QTest::newRow("arrow key") << QStringList{QStringLiteral("ctrl:c.txt"), QStringLiteral("down")}
                                   << QStringList{QStringLiteral("d.txt")};
        QTest::newRow("Shift+arrow key")
            << QStringList{QStringLiteral("ctrl:c.txt"), QStringLiteral("shiftDown")}
            << QStringList{hidden, QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt")};
        // Clearing the filter alone changes nothing: the set stays a.log and b.txt.
        QTest::newRow("filter change alone")
            << QStringList{QStringLiteral("unfilter")} << QStringList{hidden, QStringLiteral("b.txt")};
    }

    void selectionGesturesAndHiddenIds()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, selected);
        openFolder({QStringLiteral("a.log"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                    QStringLiteral("d.txt")});
        Server server;
        server.host = QStringLiteral("example.org");
        w().store.setConnected(server); // the transfer button follows the set alone
        w().store.setLocalSelection(ids({QStringLiteral("a.log"), QStringLiteral("b.txt")}));
        w().view->setLocalQuery(QStringLiteral(".txt")); // hides a.log, which stays selected
        FilePane* pane = w().pane(true);
        FileTableView* table = w().table(true);
        // Three .txt rows are shown and two ids are selected, although only b.txt of them is
        // visible.
        QCOMPARE(pane->countLabel()->text(), QStringLiteral("3 项 · 已选 2 项"));
        table->setFocus();

        for (const QString& step : steps) {
            // "ctrl:d.txt" splits into the gesture "ctrl" and the name "d.txt". A step without a
            // colon gives an empty name, which only the gestures that ignore the name use.
            const QString gesture = step.section(QLatin1Char(':'), 0, 0);
            const QString name = step.section(QLatin1Char(':'), 1);
            const auto click = [&](Qt::KeyboardModifiers modifiers) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                                  w().cellCentre(true, w().rowOf(true, name), FileTableModel::SizeColumn));
            };
            if (gesture == QLatin1String("click")) {
                click(Qt::NoModifier);
            } else if (gesture == QLatin1String("ctrl")) {
                click(Qt::ControlModifier);
            } else if (gesture == QLatin1String("shift")) {
                click(Qt::ShiftModifier);
            } else if (gesture == QLatin1String("empty")) {
                // A point 20 px right of and 10 px above the viewport's bottom-left corner. It is
                // checked first to hit no row, so the click really lands on empty space.
                const QRect below = table->viewport()->rect();
                QVERIFY(!table->indexAt(below.bottomLeft() + QPoint(20, -10)).isValid());
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  below.bottomLeft() + QPoint(20, -10));
            } else if (gesture == QLatin1String("selectAll")) {
                QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
            } else if (gesture == QLatin1String("down")) {
                QTest::keyClick(table, Qt::Key_Down);
            } else if (gesture == QLatin1String("shiftDown")) {
                QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
            } else if (gesture == QLatin1String("unfilter")) {
                w().view->setLocalQuery(QString());
            } else {
                // An unknown gesture fails the row instead of passing silently.
                QFAIL(qPrintable(step));
            }
        }

        QCOMPARE(w().store.localSelection(), ids(selected));
        // The count line shows the model's row count, 3 here, and the size of the whole set,
        // hidden ids included.
        QCOMPARE(pane->countLabel()->text(),
                 QStringLiteral("%1 项 · 已选 %2 项").arg(w().model(true)->rowCount()).arg(selected.size()));
        // With a server set as connected, the transfer button is on exactly when the set is
        // non-empty.
        QCOMPARE(pane->transferButton()->isEnabled(), !selected.isEmpty());
        // The table shows the shown part of the set.
        QCOMPARE(table->selectionModel()->selectedRows().size(),
                 int(std::count_if(selected.cbegin(), selected.cend(),
                                   [&](const QString& name) { return w().rowOf(true, name) >= 0; })));
    }

    // A folder's entry menu lists open, upload, copy path and reveal, with upload off while
    // nothing is connected. A text file's first item opens the text. Copy path puts the full path
    // on the clipboard. The selection menu is null for an empty set or for a set whose only id the
    // filter hides; otherwise it holds one open item that acts on the entry.
    void entryMenuAndSelectionMenu()
    {
        openFolder({QStringLiteral("dir/"), QStringLiteral("text.txt")});
        FilePane* pane = w().pane(true);
        const FileEntry dir = w().model(true)->entry(w().rowOf(true, QStringLiteral("dir")));
        const FileEntry text = w().model(true)->entry(w().rowOf(true, QStringLiteral("text.txt")));

        std::unique_ptr<QMenu> menu = pane->entryMenu(dir);
        QCOMPARE(actionTexts(menu.get()),
                 (QStringList{QStringLiteral("打开目录"), QStringLiteral("上传到服务器"),
                              QStringLiteral("复制路径"), QStringLiteral("在文件管理器中显示")}));
        QVERIFY(!menu->actions().at(1)->isEnabled()); // not connected
        QVERIFY(menu->actions().at(2)->isEnabled() && menu->actions().at(3)->isEnabled());
        QCOMPARE(actionTexts(pane->entryMenu(text).get()).constFirst(), QStringLiteral("打开文本"));

        // Seeding the clipboard with other text proves that the copy really wrote to it.
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        pane->entryMenu(text)->actions().at(2)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), text.path);

        // The selection menu: one open item for the entry found, none for an empty set or a hidden id.
        QCOMPARE(actionTexts(pane->selectionMenu(ids({QStringLiteral("dir")})).get()),
                 QStringList{QStringLiteral("打开目录")});
        QVERIFY(!pane->selectionMenu({}));
        w().view->setLocalQuery(QStringLiteral("text"));
        QVERIFY(!pane->selectionMenu(ids({QStringLiteral("dir")})));
        // The open item for the text file opens its tab, making two tabs.
        pane->selectionMenu(ids({QStringLiteral("text.txt")}))->actions().constFirst()->trigger();
        QCOMPARE(w().workspace.tabs().size(), 2);
    }

    // A four-level path in a 160 px wide field is drawn shortened with an ellipsis. path() and a
    // copy of the selected text still give the full path.
    void pathBarCopiesTheWholePath()
    {
        const QString deep =
            QStringLiteral("一个很长的目录名称/another rather long folder name/第三层/fourth level");
        openFolder({deep + QLatin1Char('/')});
        w().store.refreshLocal(path(deep));
        PathField* field = w().pane(true)->pathField();
        field->resize(160, field->height());
        QCOMPARE(field->path(), path(deep));
        // U+2026 is the horizontal ellipsis, which marks the shortened display.
        QVERIFY(field->text().contains(QChar(0x2026))); // shortened on screen

        field->setFocus();
        QVERIFY(field->hasFocus());
        field->selectAll();
        // The copy must yield the whole path rather than the shortened text drawn on screen.
        field->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), path(deep));
    }

    // A name containing HTML tags appears literally in the shown list and in the model. The count
    // label uses plain text, so no markup is rendered.
    void namesAreShownAsPlainText()
    {
        openFolder({QStringLiteral("<b>粗体<br>.txt")});
        QCOMPARE(w().shownNames(true), QStringList{QStringLiteral("<b>粗体<br>.txt")});
        QCOMPARE(w().model(true)->index(0, 0).data().toString(), QStringLiteral("<b>粗体<br>.txt"));
        QCOMPARE(w().pane(true)->countLabel()->textFormat(), Qt::PlainText);
    }

    // With no server, the remote pane shows its placeholder and a hint in the path field. The
    // parent button is off, the filter stays usable, the transfer button is hidden, the spinner is
    // hidden and there is no folder button. The placeholder's only button starts editing a new
    // server.
    void remotePaneBeforeConnecting()
    {
        openFolder({});
        FilePane* remote = w().pane(false);
        QVERIFY(remote->showsPlaceholder());
        QCOMPARE(remote->placeholder()->title(), QStringLiteral("连接一台服务器"));
        QCOMPARE(remote->placeholder()->description(),
                 QStringLiteral(
                     "添加 SSH 地址，随时浏览目录和交换文件。\n外网连接需要服务器可达，或先连接 VPN。"));
        QVERIFY(!remote->parentButton()->isEnabled());
        QCOMPARE(remote->pathField()->path(), QStringLiteral("连接后浏览远程目录"));
        QVERIFY(remote->filterField()->isVisible() && remote->filterField()->isEnabled());
        QVERIFY(!remote->transferButton()->isVisible());
        QVERIFY(remote->spinner()->isHidden());
        // No folder button exists on the remote pane before connecting.
        QVERIFY(!remote->folderButton());

        // "添加服务器" opens the editor for a new server.
        QSignalSpy editing(w().view.get(), &ContentView::editingChanged);
        const QList<QPushButton*> buttons = remote->placeholder()->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.constFirst()->text(), QStringLiteral("添加服务器"));
        QTest::mouseClick(buttons.constFirst(), Qt::LeftButton);
        QCOMPARE(editing.size(), 1);
        QVERIFY(w().view->editing());
        // The new server defaults to port 22, the usual SSH port, with an empty host.
        QCOMPARE(w().view->editing()->port, 22);
        QVERIFY(w().view->editing()->host.isEmpty());
    }

    // Needs the test SSH host. A remote folder gets a file, a dot file and a subfolder holding one
    // file. The server starts in that folder, is trusted and connected, and the test waits until
    // it is either connected or in error.
    void remotePaneWhileConnected()
    {
        openFolder({QStringLiteral("local.txt")});
        RemoteFolder remote(TestHosts::passwordUser(), QStringLiteral("panes"));
        remote.write(QStringLiteral("远程 文件.txt"), "remote");
        remote.write(QStringLiteral(".profile-like"), "hidden");
        remote.mkdir(QStringLiteral("子目录"));
        remote.write(QStringLiteral("子目录/inner.txt"), "inner");
        Server server = TestHosts::passwordServer();
        server.initialPath = remote.path();
        trust(server);
        w().store.setServers({server});
        w().store.connect(server);
        FilePane* pane = w().pane(false);
        // Waiting for either outcome lets a failed connection end the wait early; the next check
        // then reports it.
        QVERIFY(waitUntil([&] { return w().store.connected().has_value() || w().store.error(); }));
        QVERIFY(!w().store.error());

        QVERIFY(!pane->showsPlaceholder());
        QVERIFY(pane->parentButton()->isEnabled());
        QCOMPARE(pane->pathField()->path(), remote.path());
        // The dot file is left out while hidden names are off.
        QCOMPARE(w().shownNames(false),
                 (QStringList{QStringLiteral("子目录"), QStringLiteral("远程 文件.txt")}));
        // The hidden switch applies to the remote list, which grows to 3; the local list keeps its
        // single file.
        w().store.setShowHidden(true);
        QCOMPARE(w().shownNames(false).size(), 3);
        QCOMPARE(w().shownNames(true), QStringList{QStringLiteral("local.txt")});

        // Transfer controls follow the selection and the remote listing.
        QVERIFY(!w().pane(true)->transferButton()->isEnabled());
        w().store.setLocalSelection(ids({QStringLiteral("local.txt")}));
        QVERIFY(w().pane(true)->transferButton()->isEnabled());
        // While the remote side loads, upload is off both in the button and in the local entry
        // menu, and the remote spinner shows. All three come back when loading ends.
        w().store.setRemoteLoading(true);
        QVERIFY(!w().pane(true)->transferButton()->isEnabled());
        QVERIFY(!w().pane(true)->entryMenu(w().model(true)->entry(0))->actions().at(1)->isEnabled());
        QVERIFY(!pane->spinner()->isHidden());
        w().store.setRemoteLoading(false);
        QVERIFY(w().pane(true)->entryMenu(w().model(true)->entry(0))->actions().at(1)->isEnabled());
        QVERIFY(pane->spinner()->isHidden());

        // The remote entry menu has no reveal item and copies the remote path.
        const FileEntry file = w().model(false)->entry(w().rowOf(false, QStringLiteral("远程 文件.txt")));
        std::unique_ptr<QMenu> menu = pane->entryMenu(file);
        QCOMPARE(actionTexts(menu.get()),
                 (QStringList{QStringLiteral("打开文本"), QStringLiteral("下载到本机"),
                              QStringLiteral("复制路径")}));
        menu->actions().at(2)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), remote.file(QStringLiteral("远程 文件.txt")));

        // Opening a remote folder by its chevron lists it; the parent button comes back.
        const int row = w().rowOf(false, QStringLiteral("子目录"));
        const QModelIndex index = w().model(false)->index(row, 0);
        // Scrolled into view first, so the chevron's rect is on screen and the click lands on it.
        w().table(false)->scrollTo(index);
        const QPoint chevron = NameDelegate::chevronRect(w().table(false)->visualRect(index), index).center();
        QTest::mouseClick(w().table(false)->viewport(), Qt::LeftButton, Qt::NoModifier, chevron);
        // Loading starts on the click, so the spinner is checked before waiting for it to end.
        QVERIFY(!pane->spinner()->isHidden());
        QVERIFY(waitUntil([&] { return !w().store.remoteLoading(); }));
        QCOMPARE(w().store.remotePath(), remote.file(QStringLiteral("子目录")));
        QCOMPARE(w().shownNames(false), QStringList{QStringLiteral("inner.txt")});
        // The parent button leads back to the starting folder after another load.
        QTest::mouseClick(pane->parentButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !w().store.remoteLoading(); }));
        QCOMPARE(w().store.remotePath(), remote.path());

        // Disconnecting brings back the placeholder, the hint in the path field and the disabled
        // parent button.
        w().store.disconnect();
        QVERIFY(pane->showsPlaceholder());
        QCOMPARE(pane->pathField()->path(), QStringLiteral("连接后浏览远程目录"));
        QVERIFY(!pane->parentButton()->isEnabled());
    }
};

PELVAR_TEST_MAIN_WITH(QApplication, FilePanesTest)
#include "tst_file_panes.moc"
