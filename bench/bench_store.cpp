// Workbench store figures: the event loop's longest stall while a remote folder of 5,000 entries is
// listed (budget 50 ms), and the time of listing a local folder of 100,000 files (budget 400 ms).
// Run through scripts/with-test-hosts.sh; exits 1 when a figure is over its budget.

#include "ProcessEntry.h"
#include "SSHService.h"
#include "Store.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRemoteEntries = 5000;
constexpr int kLocalEntries = 100000;
constexpr double kStallBudgetMs = 50;
constexpr double kLocalBudgetMs = 400;
constexpr int kRounds = 5;

// Creates count empty files named "entry 0.txt" upward, gives each to owner and group through its
// open descriptor, then gives the folder itself away; any failure ends the run with qFatal.
void createFiles(const QString& folder, int count, uid_t owner, gid_t group)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/entry %1.txt").arg(i));
        // O_TRUNC empties a file that is already there, so a folder left from an earlier run still
        // holds only empty entries.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::fchown(fd, owner, group) != 0) {
            qFatal("cannot create a fixture file");
        }
        ::close(fd);
    }
    if (::chown(QFile::encodeName(folder).constData(), owner, group) != 0) {
        qFatal("cannot give the fixture folder away");
    }
}

// Runs the event loop in waits of at most 5 ms until the condition holds or the deadline passes,
// then tests the condition once more, so one that turns true right at the deadline still counts.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return condition();
}

// The longest gap between two ticks of a 1 ms timer while one remote listing runs.
double remoteStallMs(Store& store, const QString& folder)
{
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    qint64 last = 0;
    qint64 longest = 0;
    // Each tick records the gap since the previous one. Because last starts at 0, the first gap
    // runs from clock.start() to the first tick.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    store.refreshRemote(folder);
    // Fails unless the listing ended with no error and exactly kRemoteEntries files.
    if (!spinUntil([&] { return !store.remoteLoading(); }, 120000) || store.error() ||
        store.remoteFiles().size() != kRemoteEntries) {
        qFatal("the remote listing failed: %s", qPrintable(store.error().value_or(QStringLiteral("?"))));
    }
    ticker.stop();
    // The span from the last tick to the end also counts, so a stall at the very end of the
    // listing is not missed.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    // Nanoseconds to milliseconds, e.g. 12,500,000 ns gives 12.5 ms.
    return longest / 1e6;
}

double localListingMs(Store& store, const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    store.refreshLocal(folder);
    // The clock stops as the call returns, and the count is checked right after, so the whole
    // listing must be done by then or the run ends.
    const double ms = clock.nsecsElapsed() / 1e6;
    if (store.localFiles().size() != kLocalEntries) {
        qFatal("the local listing failed");
    }
    return ms;
}

// Judged by the worst round, or by the median where a shared machine's noise would decide the worst.
int report(const char* what, std::vector<double> figures, double budget, bool byMedian)
{
    std::printf("%s:", what);
    for (double figure : figures) {
        std::printf(" %.1f", figure);
    }
    // figures is a copy, so sorting it leaves the caller's order alone. With kRounds = 5, the
    // median is index 2, the third smallest. With an even count, size()/2 takes the upper of the
    // two middle figures.
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2];
    const double worst = figures.back();
    const double judged = byMedian ? median : worst;
    std::printf(" ms (median %.1f, worst %.1f, budget %.0f ms on the %s) %s\n", median, worst, budget,
                byMedian ? "median" : "worst", judged <= budget ? "ok" : "OVER");
    // Returns 1 for a figure over budget, so run() can add the results to count the failures.
    return judged <= budget ? 0 : 1;
}

int run()
{
    Server server = TestHosts::passwordServer();
    // The uid and gid give the remote fixture to the test user.
    const passwd* user = getpwnam(server.username.toLocal8Bit().constData());
    if (!user) {
        qFatal("no test user");
    }
    // A fresh UUID keeps this run's remote folder apart from any other bench folder.
    const QString remote = TestHosts::homeOf(server.username) + QStringLiteral("/bench-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    createFiles(remote, kRemoteEntries, user->pw_uid, user->pw_gid);
    QTemporaryDir local;
    createFiles(local.path(), kLocalEntries, getuid(), getgid());

    const SSHService service(server);
    // The keys returned by the host scan are approved before the store connects.
    service.trust(TestTasks::wait(service.scanHost()).keys);
    Store store;
    store.init();
    store.connect(server);
    if (!spinUntil([&] { return store.connected() && !store.busy(); }, 60000)) {
        qFatal("cannot connect to the test host");
    }

    std::vector<double> stalls;
    std::vector<double> listings;
    // Rounds alternate remote and local listings on the same store and connection.
    for (int round = 0; round < kRounds; ++round) {
        stalls.push_back(remoteStallMs(store, remote));
        listings.push_back(localListingMs(store, local.path()));
    }
    QDir(remote).removeRecursively();

    // The stall is judged by its worst round and the local listing by its median.
    int over =
        report("longest event-loop stall while listing 5,000 remote entries", stalls, kStallBudgetMs, false);
    over += report("refreshLocal of 100,000 local files", listings, kLocalBudgetMs, true);
    return over == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    QCoreApplication application(argc, argv);
    return run();
}
