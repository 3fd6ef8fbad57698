// P9: a remote folder of 5,000 files through SSHService::list against a bare "sftp -b" running
// "ls -la" of the same folder with the same options, in the same run (budget: time ratio 1.2 of the
// medians); and a remote folder of 100,000 files through SSHService::list, once, within the
// 60-second limit of a remote command. Run through scripts/with-test-hosts.sh. Exits 1 when a figure is over
// its budget.

#include "BareSftp.h"
#include "BenchFigures.h"
#include "Paths.h"
#include "ProcessEntry.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 5000;
constexpr int kLargeEntries = 100000;
constexpr int kRounds = 5;
constexpr double kBudgetRatio = 1.2;
constexpr double kLargeBudgetS = 60;

// A fresh folder in the user's home with `count` empty files of a few name shapes, owned by the user.
QString makeFolder(const passwd& user, int count)
{
    const QString folder = TestHosts::homeOf(QString::fromLocal8Bit(user.pw_name)) +
                           QStringLiteral("/bench-list-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(folder) ||
        ::chown(QFile::encodeName(folder).constData(), user.pw_uid, user.pw_gid) != 0) {
        qFatal("cannot make the folder");
    }
    const QStringList stems = {QStringLiteral("report "), QStringLiteral("IMG_"), QStringLiteral("数据-"),
                               QStringLiteral(".hidden-"), QStringLiteral("x")};
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + stems[i % stems.size()] +
                                                  QString::number(i) + QStringLiteral(".txt"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::fchown(fd, user.pw_uid, user.pw_gid) != 0) {
            qFatal("cannot make a file");
        }
        ::close(fd);
    }
    return folder;
}

// sftp started directly, listing the folder in its batch.
void bareSftpList(const SSHService& service, const QString& folder)
{
    if (runBareSftp(service, "ls -la " + Paths::sftp(folder).toUtf8() + "\nbye\n").count('\n') < kEntries) {
        qFatal("bare sftp listed too little");
    }
}

void list(const SSHService& service, const QString& folder, int expected)
{
    const SSHService::Listing listing = TestTasks::wait(service.list(folder), 120000);
    if (listing.entries.size() != expected) {
        qFatal("the listing has %d entries, not %d", static_cast<int>(listing.entries.size()), expected);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    QCoreApplication application(argc, argv);

    const SSHService service(TestHosts::passwordServer());
    service.trust(TestTasks::wait(service.scanHost()).keys);
    const passwd* user = getpwnam(service.server.username.toLocal8Bit().constData());
    if (!user) {
        qFatal("no test user");
    }

    const QString folder = makeFolder(*user, kEntries);
    QList<double> listings;
    QList<double> bare;
    for (int round = 0; round < kRounds; ++round) {
        bare << BenchFigures::millisecondsOf([&] { bareSftpList(service, folder); });
        listings << BenchFigures::millisecondsOf([&] { list(service, folder, kEntries); });
    }
    QDir(folder).removeRecursively();
    std::printf("P9 list rounds: %s ms\nP9 bare sftp ls -la rounds: %s ms\n",
                BenchFigures::joined(listings).constData(), BenchFigures::joined(bare).constData());
    bool ok =
        BenchFigures::report("P9 5,000 files, list / bare sftp ls -la (medians)",
                             BenchFigures::median(listings) / BenchFigures::median(bare), kBudgetRatio, "");

    const QString large = makeFolder(*user, kLargeEntries);
    const double largeListed = BenchFigures::millisecondsOf([&] { list(service, large, kLargeEntries); });
    QDir(large).removeRecursively();
    ok = BenchFigures::report("P9 list of 100,000 files", largeListed / 1000, kLargeBudgetS, " s") && ok;
    return ok ? 0 : 1;
}
