// P3: a 200 MB upload through SSHService::transfer against a bare "sftp -b" of the same file with the
// same options, in the same run (budget: time ratio 1.05). Run through scripts/with-test-hosts.sh.
// Exits 1 when the ratio of the medians is over its budget.

#include "BareSftp.h"
#include "BenchFigures.h"
#include "Paths.h"
#include "ProcessEntry.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace {

// Decimal megabytes: 200,000,000 bytes in all.
constexpr qint64 kBytes = 200LL * 1000 * 1000;
constexpr int kRounds = 5;
// The transfer's median may be at most 5% above the bare sftp median.
constexpr double kBudgetRatio = 1.05;

// Fills the file with 1 MiB blocks of random words and cuts the last block to what remains: 190
// full blocks (199,229,440 bytes) and then 770,560 bytes, exactly kBytes.
void writeSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot write the source file");
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kBytes; written += block.size()) {
        // block.size() / 4 gives 262,144 quint32 values, which cover the whole block.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), qMin<qint64>(block.size(), kBytes - written));
    }
}

// sftp started directly, uploading the source in its batch.
void bareSftp(const SSHService& service, const QString& source, const QString& destination)
{
    // The batch holds one recursive put of the local source to the remote path, then bye.
    runBareSftp(service,
                "put -r " + Paths::sftp(source).toUtf8() + ' ' + Paths::sftp(destination).toUtf8() + "\nbye\n");
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    QCoreApplication application(argc, argv);

    const SSHService service(TestHosts::passwordServer());
    service.trust(TestTasks::wait(service.scanHost()).keys);
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("payload.bin"));
    writeSource(source);
    const QString remote = TestHosts::homeOf(service.server.username) + QStringLiteral("/bench-payload.bin");

    QList<double> transfers;
    QList<double> bare;
    for (int round = 0; round < kRounds; ++round) {
        // Each timed upload starts with no file at the destination, so neither method overwrites a
        // file the other left there.
        QFile::remove(remote);
        bare << BenchFigures::millisecondsOf([&] { bareSftp(service, source, remote); });
        QFile::remove(remote);
        transfers << BenchFigures::millisecondsOf(
            [&] { TestTasks::wait(service.transfer(true, source, remote), 600000); });
    }
    // The remote copy is removed before the figures are printed and judged.
    QFile::remove(remote);
    std::printf("P3 transfer rounds: %s ms\nP3 bare sftp rounds: %s ms\n",
                BenchFigures::joined(transfers).constData(), BenchFigures::joined(bare).constData());
    // For example, medians of 2100 ms for transfer and 2000 ms for bare sftp give 1.05, the budget
    // itself.
    const double ratio = BenchFigures::median(transfers) / BenchFigures::median(bare);
    return BenchFigures::report("P3 200 MB upload, transfer / bare sftp (medians)", ratio, kBudgetRatio, "")
               ? 0
               : 1;
}
