// P6, under Xvfb: from the process start to the end of the first paint of the window that shows the
// home folder's 200 entries in the local pane (budget 500 ms, median of 10 starts after one discarded,
// the page cache warm), and the resident memory 2 s after that paint (budget 80 MB).
// Run as: xvfb-run -a build/bench/bench_startup ; exits 1 when a figure is over its budget.
//
// Each start is a fresh process of this program in its child mode, which builds the application the
// way the executable does (the same one-window guard, PelvarApp and window) and watches the local pane
// with an event filter, so the product carries no benchmark hook.

#include "BenchFigures.h"
#include "ContentView.h"
#include "FilePane.h"
#include "FileTableModel.h"
#include "FileTableView.h"
#include "FileWorkbenchPage.h"
#include "InstanceGuard.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PelvarApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kEntries = 200;
constexpr int kStarts = 10;
constexpr double kStartBudgetMs = 500;
constexpr double kMemoryBudgetMb = 80;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Notes the end of the first paint of the local pane's rows: the paint runs inside the window's
// update, which has been flushed when the event loop next turns.
class FirstPaint : public QObject
{
public:
    FirstPaint(FilePane* pane, std::function<void()> done) : m_pane(pane), m_done(std::move(done))
    {
        m_pane->table()->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && m_pane->model()->rowCount() >= kEntries) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_done(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FilePane* m_pane;
    std::function<void()> m_done;
    bool m_seen = false;
};

// One start, measured from inside: prints "<paint end, monotonic ns> <VmRSS kB>".
int child(int argc, char** argv)
{
    InstanceGuard guard(Paths::support());
    if (!guard.isFirst()) {
        return 1;
    }
    PelvarApp::prepareProcess();
    QApplication application(argc, argv);
    PelvarApp app;
    guard.listen();
    qint64 paintEnd = 0;
    FirstPaint watch(app.window().contentView()->fileWorkbench()->filePane(true), [&] {
        paintEnd = monotonicNs();
        QTimer::singleShot(2000, &application, [&] {
            std::printf("%lld %lld\n", static_cast<long long>(paintEnd),
                        static_cast<long long>(residentKb()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    app.show();
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(1); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        return child(argc, argv);
    }
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup needs an X server: run it under xvfb-run\n");
        return 2;
    }
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/pelvar bench XXXXXX"));
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    for (int i = 0; i < kEntries; ++i) {
        QFile file(home + QStringLiteral("/文件 %1.txt").arg(i, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) {
            qFatal("cannot make the home folder");
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QList<double> starts;
    QList<double> memory;
    for (int round = 0; round <= kStarts; ++round) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 begin = monotonicNs();
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            std::fprintf(stderr, "start %d failed\n", round);
            return 2;
        }
        const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
        const double startMs = double(figures.value(0).toLongLong() - begin) / 1e6;
        const double rssMb = double(figures.value(1).toLongLong()) / 1024.0;
        if (round == 0) {
            continue; // the page cache warms up
        }
        starts.append(startMs);
        memory.append(rssMb);
    }
    std::printf("starts (ms): %s\nVmRSS (MB): %s\n", BenchFigures::joined(starts).constData(),
                BenchFigures::joined(memory).constData());
    const bool startOk = BenchFigures::report("start to first paint, median", BenchFigures::median(starts),
                                              kStartBudgetMs, " ms");
    const bool memoryOk = BenchFigures::report("VmRSS 2 s after the paint, median",
                                               BenchFigures::median(memory), kMemoryBudgetMb, " MB");
    return startOk && memoryOk ? 0 : 1;
}
