// File pane figures, offscreen with the window shown at 1280×800: the time from Store::setLocalFiles
// with 100,000 entries to the end of the local table's next paint (budget 200 ms), and from one
// filter keystroke that keeps about a tenth of them to the end of the next paint (budget 50 ms).
// Hidden files shown, no selection; median of 20 runs each. Exits 1 when a median is over budget.

#include "BenchFigures.h"
#include "ContentView.h"
#include "FilePane.h"
#include "FileTableModel.h"
#include "FileTableView.h"
#include "FileWorkbenchPage.h"
#include "ProcessEntry.h"
#include "Store.h"
#include "TestMain.h"
#include "Workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

constexpr int kEntries = 100000;
constexpr int kRuns = 20;
constexpr double kListBudgetMs = 200;
constexpr double kKeyBudgetMs = 50;

// Ten kinds of names; only one holds a "q", so that keystroke keeps about a tenth.
const QStringList kStems{
    QStringLiteral("报告"),           QStringLiteral("照片"),         QStringLiteral("会议纪要 notes"),
    QStringLiteral("budget"),         QStringLiteral("设计稿 draft"), QStringLiteral("readme"),
    QStringLiteral("合同 contract"),  QStringLiteral("invoice"),      QStringLiteral("数据 data"),
    QStringLiteral("季度 quarterly"),
};
const QStringList kExtensions{QStringLiteral(".txt"), QStringLiteral(".md"), QStringLiteral(".png"),
                              QStringLiteral(".pdf")};

QList<FileEntry> makeEntries(const QString& folder, int seed)
{
    QList<FileEntry> entries;
    entries.reserve(kEntries);
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < kEntries; ++i) {
        FileEntry entry;
        entry.directory = i % 20 == 0;
        if (i % 50 == 1) {
            entry.name = QStringLiteral(".缓存 %1").arg(i);
        } else {
            entry.name = kStems.at((i + seed) % kStems.size()) + QStringLiteral(" %1").arg(i) +
                         (entry.directory ? QString() : kExtensions.at(i % kExtensions.size()));
        }
        entry.path = folder + QLatin1Char('/') + entry.name;
        entry.symlink = i % 97 == 0;
        entry.size = entry.directory ? 0 : qint64(i) * 37;
        entry.modified = base.addSecs(qint64(i) * 61);
        entries.append(entry);
    }
    return FileEntry::sorted(entries);
}

// Notes the paint events of one widget.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

// Runs the work, then the event loop until the watched widget has painted: the milliseconds from the
// start of the work to the return of the event-loop pass that painted.
double untilPainted(PaintWatch& watch, const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    watch.painted = false;
    work();
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (clock.elapsed() > 10000) {
            qFatal("no paint within 10 s");
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

int run()
{
    Store store;
    Workspace workspace;
    ContentView view(store, workspace);
    view.resize(1280, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        qFatal("the window was not exposed");
    }
    store.setShowHidden(true);
    FilePane* pane = view.fileWorkbench()->filePane(true);
    PaintWatch watch(pane->table()->viewport());

    const QList<QList<FileEntry>> lists{makeEntries(QStringLiteral("/bench/一"), 0),
                                        makeEntries(QStringLiteral("/bench/二"), 3)};
    QList<double> listing;
    for (int run = 0; run < kRuns; ++run) {
        const QList<FileEntry>& next = lists.at(run % 2);
        listing.append(untilPainted(watch, [&] { store.setLocalFiles(next); }));
        settle();
    }
    if (pane->model()->rowCount() != kEntries) {
        qFatal("the pane does not show every entry");
    }

    QLineEdit* filter = pane->filterField();
    filter->setFocus();
    QList<double> typing;
    int kept = 0;
    for (int run = 0; run < kRuns; ++run) {
        if (!filter->text().isEmpty()) {
            untilPainted(watch, [&] { filter->clear(); });
            settle();
        }
        typing.append(untilPainted(watch, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
            QApplication::sendEvent(filter, &press);
        }));
        kept = pane->model()->rowCount();
        settle();
    }
    if (view.localQuery() != QStringLiteral("q")) {
        qFatal("the keystroke did not reach the filter");
    }

    std::printf("setLocalFiles(100,000) to painted, ms: %s\n", BenchFigures::joined(listing).constData());
    std::printf("filter keystroke keeping %d of %d to painted, ms: %s\n", kept, kEntries,
                BenchFigures::joined(typing).constData());
    bool ok = BenchFigures::report("P7 list 100,000 entries, median", BenchFigures::median(listing),
                                   kListBudgetMs, "ms");
    ok = BenchFigures::report("P7 filter keystroke, median", BenchFigures::median(typing), kKeyBudgetMs,
                              "ms") &&
         ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    return run();
}
