/*
 * Tests the transfer footer and its list model against a Window connected to the loopback sshd,
 * and the row delegate's line wrapping on its own. Each run test gets its own Window, a new
 * temporary local folder and a new remote folder. It starts transfers by clicking a pane's
 * transfer button and then waits on the store's running and loading flags. It checks which footer
 * widgets are visible, the list height, each row's text by role, and that the model changes by
 * inserts and dataChanged rather than resets. cleanup drops the window before the remote folder.
 */
#include "AppFixture.h"
#include "BusyIndicator.h"
#include "ConnectionHeader.h"
#include "Style.h"
#include "TestMain.h"
#include "TransferFooter.h"
#include "TransferListModel.h"
#include "TransferRowDelegate.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace AppFixture;
using namespace StoreFixture;

namespace {

// Expected state of a row that finished; the other constants hold the state of a download refused
// by an existing name, the state of a run cancelled mid-copy, and the hint shown when there are no
// records.
const QString kDone = QStringLiteral("已完成");
const QString kExists = QStringLiteral("失败：目标存在同名文件，请先重命名后传输。");
const QString kCancelledRunning = QStringLiteral("已取消（可能留下部分文件）");
// The hint is compared exactly, so its trailing space must match what the footer shows.
const QString kHint = QStringLiteral(
    "选择文件后上传或下载，也支持整个目录。双击文件夹进入；本机文本在标签页打开，远程文本可编辑并"
    "保存。 ");

// The rows as shown, top first: "direction · name | state".
QStringList shownRows(const TransferListModel* model)
{
    QStringList rows;
    // Row 0 is the newest record, so the list reads in the order the footer shows it.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        rows.append(index.data(TransferListModel::DirectionAndNameRole).toString() + QStringLiteral(" | ") +
                    index.data(TransferListModel::StateRole).toString());
    }
    return rows;
}

} // namespace

// The transfer footer: its three states, its rows against a real run on the loopback sshd (upload
// and download of a small tree, refused rows, cancellation) and its updates by row.
class TransferFooterTest : public QObject
{
    Q_OBJECT

private:
    // Replaced by each connectFresh; destroying a QTemporaryDir removes its folder.
    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<RemoteFolder> m_remote;
    std::unique_ptr<Window> m_window;

    Window& w() { return *m_window; }
    TransferFooter* footer() { return w().view->fileWorkbench()->transferFooter(); }
    // The name may hold subfolders, as in "树/a.txt".
    QString local(const QString& name) const { return m_local->path() + QLatin1Char('/') + name; }

    bool connectFresh()
    {
        // The old window is dropped first, so it is gone before the folders it used are replaced
        // and removed.
        m_window.reset();
        m_local = std::make_unique<QTemporaryDir>();
        m_remote = std::make_unique<RemoteFolder>(TestHosts::passwordUser(), QStringLiteral("footer"));
        m_window = std::make_unique<Window>();
        Server server = TestHosts::passwordServer();
        // The remote pane opens in this test's own remote folder.
        server.initialPath = m_remote->path();
        // The host key is trusted before the connection starts.
        trust(server);
        w().store.refreshLocal(m_local->path());
        w().store.connect(server);
        // True only once the store is connected and idle with no error; an error ends the wait at
        // once but makes the result false.
        return waitUntil([&] { return (w().store.connected() && !w().store.busy()) || w().store.error(); }) &&
               !w().store.error();
    }

    // Selects every entry of the chosen pane by id, which is what the transfer button then acts
    // on.
    void selectAll(bool local)
    {
        QSet<QString> ids;
        for (const FileEntry& entry : local ? w().store.localFiles() : w().store.remoteFiles()) {
            ids.insert(entry.id());
        }
        local ? w().store.setLocalSelection(ids) : w().store.setRemoteSelection(ids);
    }

    bool waitForRunEnd()
    {
        // Waits up to 120000 ms until no transfer runs and no remote listing is loading, so the
        // next step reads a settled list.
        return waitUntil([&] { return !w().store.transferRunning() && !w().store.remoteLoading(); }, 120000);
    }

private Q_SLOTS:
    // Runs once before all tests, so no earlier application data is left.
    void initTestCase() { clearApplicationFolder(); }
    void cleanup()
    {
        m_window.reset();
        m_remote.reset();
    }

    // A window that never connected has no records: only the hint shows.
    void hintWithoutRecords()
    {
        m_window = std::make_unique<Window>();
        QVERIFY(!footer()->hint()->isHidden());
        QCOMPARE(footer()->hint()->text(), kHint);
        QVERIFY(footer()->list()->isHidden());
        QVERIFY(footer()->cancelButton()->isHidden());
        QVERIFY(footer()->clearButton()->isHidden());
        QVERIFY(footer()->spinner()->isHidden());
    }

    void uploadAndDownloadOfATree()
    {
        QVERIFY(connectFresh());
        // Three files in two top-level entries, the folder 树 and 单.txt, so the upload makes two
        // records, not three.
        makeFile(local(QStringLiteral("树/a.txt")), "a");
        makeFile(local(QStringLiteral("树/子/b.txt")), "b");
        makeFile(local(QStringLiteral("单.txt")), "single");
        w().store.refreshLocal();
        selectAll(true);
        TransferListModel* model = footer()->model();
        // The spies start before the click, so they count every change the run makes.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        QPushButton* upload = w().pane(true)->transferButton();
        QVERIFY(upload->isEnabled());
        // The click starts the run at once: right after it the store is running and both rows
        // exist.
        QTest::mouseClick(upload, Qt::LeftButton);
        // Running: the spinner and "取消传输", no "清空记录"; "断开" disabled.
        QVERIFY(w().store.transferRunning());
        QVERIFY(!footer()->spinner()->isHidden());
        QVERIFY(!footer()->cancelButton()->isHidden());
        QVERIFY(footer()->clearButton()->isHidden());
        QVERIFY(!upload->isEnabled());
        ConnectionHeader* header = w().view->fileWorkbench()->header();
        QVERIFY(!header->disconnectButton()->isEnabled());
        QVERIFY(header->terminalButton()->isEnabled());
        QCOMPARE(model->rowCount(), 2);
        // Two rows give a height of 60; one row gives 30 and four rows give 90 in later checks.
        QCOMPARE(footer()->list()->height(), 60);
        QVERIFY(footer()->hint()->isHidden());

        QVERIFY(waitForRunEnd());
        // Newest on top: the store appends in the pane's order (folders first).
        QCOMPARE(shownRows(model), (QStringList{QStringLiteral("上传 · 单.txt | ") + kDone,
                                                QStringLiteral("上传 · 树 | ") + kDone}));
        QVERIFY(model->index(0).data(TransferListModel::FinishedRole).toBool());
        QCOMPARE(model->index(0).data(TransferListModel::DestinationRole).toString(),
                 m_remote->file(QStringLiteral("单.txt")));
        // The nested file shows that the whole tree was copied.
        QCOMPARE(readFile(m_remote->file(QStringLiteral("树/子/b.txt"))), QByteArray("b"));
        QVERIFY(footer()->spinner()->isHidden());
        QVERIFY(footer()->cancelButton()->isHidden());
        QVERIFY(!footer()->clearButton()->isHidden());
        QVERIFY(header->disconnectButton()->isEnabled());
        // Updated by row: inserted once per record, never reset.
        QCOMPARE(resets.size(), 0);
        // One insert per record and no reset: the model follows the store row by row.
        QCOMPARE(inserted.size(), 2);

        // Downloading the same names into the same folder: refused rows, in orange with the reason.
        QVERIFY(waitUntil([&] { return w().store.remoteFiles().size() == 2; }));
        selectAll(false);
        // The local pane is still the folder that holds 树 and 单.txt, so both downloads are
        // refused.
        QTest::mouseClick(w().pane(false)->transferButton(), Qt::LeftButton);
        QVERIFY(waitForRunEnd());
        // The two refused rows come on top of the two upload rows, at rows 0 and 1.
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(footer()->list()->height(), 90);
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = model->index(row);
            QCOMPARE(index.data(TransferListModel::StateRole).toString(), kExists);
            QVERIFY(index.data(TransferListModel::FailedRole).toBool());
            QVERIFY(!index.data(TransferListModel::FinishedRole).toBool());
            QVERIFY(index.data(Qt::ToolTipRole).toString().contains(kExists));
            QVERIFY(index.data(TransferListModel::DirectionAndNameRole)
                        .toString()
                        .startsWith(QStringLiteral("下载 · ")));
        }

        // Into an empty folder the download goes through.
        QTemporaryDir target;
        // Switching the local pane to an empty folder gives the downloads a target without name
        // clashes.
        w().store.refreshLocal(target.path());
        selectAll(false);
        QTest::mouseClick(w().pane(false)->transferButton(), Qt::LeftButton);
        QVERIFY(waitForRunEnd());
        QCOMPARE(model->rowCount(), 6);
        // The two new rows are on top, above the refused and uploaded ones.
        QCOMPARE(shownRows(model).mid(0, 2), (QStringList{QStringLiteral("下载 · 单.txt | ") + kDone,
                                                          QStringLiteral("下载 · 树 | ") + kDone}));
        QCOMPARE(readFile(target.path() + QStringLiteral("/树/子/b.txt")), QByteArray("b"));
        QCOMPARE(resets.size(), 0);

        // "清空记录" removes every record and brings the hint back.
        QTest::mouseClick(footer()->clearButton(), Qt::LeftButton);
        // Clearing empties the store's list, not only the view.
        QVERIFY(w().store.transfers().isEmpty());
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!footer()->hint()->isHidden());
        QVERIFY(footer()->list()->isHidden());
        QVERIFY(footer()->clearButton()->isHidden());
    }

    void cancelEndsTheRun()
    {
        QVERIFY(connectFresh());
        // 256 MiB keeps the copy running long enough to cancel it while it runs.
        makeFile(local(QStringLiteral("big.bin")), QByteArray(256 * 1024 * 1024, 'x'));
        w().store.refreshLocal();
        selectAll(true);
        QTest::mouseClick(w().pane(true)->transferButton(), Qt::LeftButton);
        // The remote file's appearance shows the copy has started before cancel is clicked.
        QVERIFY(waitUntil([&] { return QFileInfo::exists(m_remote->file(QStringLiteral("big.bin"))); }));
        QCOMPARE(footer()->list()->height(), 30);
        QTest::mouseClick(footer()->cancelButton(), Qt::LeftButton);
        QVERIFY(waitForRunEnd());
        const QModelIndex row = footer()->model()->index(0);
        QCOMPARE(row.data(TransferListModel::StateRole).toString(), kCancelledRunning);
        // A cancelled run counts as failed, so the row is shown as a failure.
        QVERIFY(row.data(TransferListModel::FailedRole).toBool());
        QVERIFY(!footer()->clearButton()->isHidden());
    }

    // A folder whose copy left links out ends as a failed row that names them; the tooltip carries the
    // whole text where the row shortens it.
    void folderThatLeftEntriesOutFails()
    {
        QVERIFY(connectFresh());
        makeFile(local(QStringLiteral("照片 2024/原图/a.jpg")), "a");
        QStringList links;
        // Each link is relative and points at the sibling folder 原图, so the folder holds one real
        // subtree and four links.
        for (const char* name : {"最新", "上一版", "备份链接", "外部磁盘"}) {
            links << QStringLiteral("照片 2024/") + QString::fromUtf8(name);
            QFile::link(QStringLiteral("原图"), local(links.constLast()));
        }
        w().store.refreshLocal();
        selectAll(true);
        QTest::mouseClick(w().pane(true)->transferButton(), Qt::LeftButton);
        QVERIFY(waitForRunEnd());

        const QModelIndex row = footer()->model()->index(0);
        const QString state = row.data(TransferListModel::StateRole).toString();
        // Three of the four in the panes' order (which depends on the locale), then the count.
        const QString head = QStringLiteral("失败：未复制链接或特殊文件：");
        const QString tail = QStringLiteral(" 等 4 项");
        QVERIFY2(state.startsWith(head) && state.endsWith(tail), qPrintable(state));
        // Keeps the part between the fixed head and the " 等 4 项" tail and splits it at the "、"
        // separator.
        const QStringList shown =
            state.mid(head.size(), state.size() - head.size() - tail.size()).split(QStringLiteral("、"));
        QCOMPARE(shown.size(), 3);
        for (const QString& entry : shown) {
            // Each name shown is one of the links, given with its path below the local folder.
            QVERIFY2(links.contains(entry), qPrintable(entry));
        }
        QVERIFY(row.data(TransferListModel::FailedRole).toBool());
        QVERIFY(!row.data(TransferListModel::FinishedRole).toBool());
        QTextDocument tip;
        // The tooltip is HTML, so its plain text is compared with the full state.
        tip.setHtml(row.data(Qt::ToolTipRole).toString());
        QVERIFY2(tip.toPlainText().contains(state), qPrintable(tip.toPlainText()));
        QCOMPARE(readFile(m_remote->file(QStringLiteral("照片 2024/原图/a.jpg"))), QByteArray("a"));
        // The link itself is not recreated on the remote side.
        QVERIFY(!QFileInfo::exists(m_remote->file(QStringLiteral("照片 2024/最新"))));
    }

    void stateTextTakesAtMostTwoLines_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << QStringLiteral("已完成") << 1;
        QTest::newRow("two lines") << QStringLiteral("失败：目标存在同名文件，请先重命名后传输。") << 2;
        QTest::newRow("longer, shortened")
            << QStringLiteral(
                   "失败：Connection closed by 127.0.0.1 port 22: kex_exchange_identification: read: "
                   "Connection reset by peer; 连接中断、超时或命令执行失败。")
            << 2;
    }

    void stateTextTakesAtMostTwoLines()
    {
        QFETCH(QString, state);
        QFETCH(int, lines);
        const QFont font = Style::font(Style::TextStyle::Caption);
        // The width fits exactly the first part of the refused-name text, so that text breaks into
        // two lines at its comma; the long third row needs more than two lines and so gets
        // shortened.
        const int width =
            QFontMetrics(font).horizontalAdvance(QStringLiteral("失败：目标存在同名文件，")) + 2;
        const QStringList shown = TransferRowDelegate::stateLines(state, font, width);
        QCOMPARE(shown.size(), lines);
        for (const QString& line : shown) {
            // Each line must fit the width it was wrapped to.
            QVERIFY2(QFontMetrics(font).horizontalAdvance(line) <= width, qPrintable(line));
        }
        // Text wider than two full lines must end in an ellipsis. Shorter text must come back
        // whole, with nothing lost or added when the lines are joined.
        if (QFontMetrics(font).horizontalAdvance(state) > 2 * width) {
            QVERIFY(shown.constLast().endsWith(QChar(0x2026)));
        } else {
            QCOMPARE(shown.join(QString()), state);
        }
    }

    void rowsFollowTheStoreById()
    {
        m_window = std::make_unique<Window>();
        TransferListModel* model = footer()->model();
        Transfer first(QStringLiteral("a"), QStringLiteral("上传"), QStringLiteral("/r/a"));
        Transfer second(QStringLiteral("b"), QStringLiteral("上传"), QStringLiteral("/r/b"));
        // Set directly on the store, with no connection; the later record shows on top.
        w().store.setTransfers({first, second});
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->transferAt(0).id, second.id);

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        // A state with markup characters, to check that the tooltip escapes them.
        first.state = QStringLiteral("失败：<b>bold</b> & more");
        first.failed = true;
        w().store.setTransfers({first, second});
        QCOMPARE(changed.size(), 1);
        // Only the changed record is updated; it is the older one, so it shows at row 1.
        QCOMPARE(changed.constFirst().at(0).toModelIndex().row(), 1);
        QCOMPARE(resets.size(), 0);
        // The tooltip shows the text itself, brackets included.
        QTextDocument tip;
        tip.setHtml(model->index(1).data(Qt::ToolTipRole).toString());
        // An exact plain-text match means the tags and ampersand were escaped, not rendered.
        QCOMPARE(tip.toPlainText(), first.state);

        // A list that does not continue the shown one starts anew.
        w().store.setTransfers({second});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(footer()->list()->height(), 30);
    }
};

// The footer is made of widgets, so the test runs under a QApplication.
PELVAR_TEST_MAIN_WITH(QApplication, TransferFooterTest)
#include "tst_transfer_footer.moc"
