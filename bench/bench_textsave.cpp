// P5: the staged save of a small remote text against one bare ssh login running "true"
// (budget: time ratio 4.5). Run through scripts/with-test-hosts.sh. Exits 1 when the ratio of the
// medians is over its budget.

#include "BenchFigures.h"
#include "ProcessEntry.h"
#include "SSHService.h"
#include "TestHosts.h"
#include "TestMain.h"
#include "TestTasks.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <pwd.h>
#include <unistd.h>

namespace {

// Rounds per measurement; each round times one bare login and then one save.
constexpr int kRounds = 7;
// The save's median may be up to 4.5 times the bare login's median; a larger ratio makes main
// return 1.
constexpr double kBudgetRatio = 4.5;

// Runs ssh with the service's own options and environment against the same port, user and host,
// but executes only "true", so the time covers one login and nothing more; a failure, or a wait of
// more than 60 seconds, ends the benchmark.
void bareLogin(const SSHService& service)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The service's variables are laid over the system environment and replace any variable of the
    // same name.
    const QMap<QString, QString> askpass = service.environment();
    for (auto it = askpass.cbegin(); it != askpass.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    QProcess ssh;
    ssh.setProcessEnvironment(environment);
    // With the null device as input, ssh reads the end of its input at once.
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.start(QStringLiteral("/usr/bin/ssh"),
              service.options() + QStringList{QStringLiteral("-p"), QString::number(service.server.port),
                                              QStringLiteral("-l"), service.server.username,
                                              service.server.host, QStringLiteral("true")});
    // waitForFinished returns false on the 60 second limit, which also ends in qFatal, with
    // whatever ssh wrote to standard error.
    if (!ssh.waitForFinished(60000) || ssh.exitCode() != 0) {
        qFatal("bare ssh failed: %s", ssh.readAllStandardError().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    ProcessEntry::runAskpassIfRequested(argc, argv);
    TestMain::prepareEnvironment();
    QCoreApplication application(argc, argv);

    const SSHService service(TestHosts::passwordServer());
    // The host keys are scanned and trusted once, before any round is timed.
    service.trust(TestTasks::wait(service.scanHost()).keys);
    // The target lies in the test user's home and is written through the local file system, so the
    // account is looked up here to give the file that user's owner and group.
    const passwd* user = getpwnam(service.server.username.toLocal8Bit().constData());
    const QString target = TestHosts::homeOf(service.server.username) + QStringLiteral("/bench-notes.txt");
    {
        QFile file(target);
        // A failed open or write, an unknown user, or a failed chown each stop the benchmark
        // before any round is timed.
        if (!file.open(QIODevice::WriteOnly) || file.write("first version\n") < 0 || !user ||
            ::chown(QFile::encodeName(target).constData(), user->pw_uid, user->pw_gid) != 0) {
            qFatal("cannot make the remote text");
        }
    }

    // The text the save is told the file holds now; round 0 saves "version 0 of a small text" over
    // "first version", and each later round's baseline is the previous round's text.
    QByteArray baseline = "first version\n";
    QList<double> saves;
    QList<double> logins;
    for (int round = 0; round < kRounds; ++round) {
        // Login and save alternate inside each round rather than running as two separate batches.
        logins << BenchFigures::millisecondsOf([&] { bareLogin(service); });
        const QByteArray next = "version " + QByteArray::number(round) + " of a small text\n";
        saves << BenchFigures::millisecondsOf(
            [&] { TestTasks::wait(service.saveTextFile(target, next, baseline)); });
        baseline = next;
    }
    // The remote text is removed before the figures are printed and judged.
    QFile::remove(target);
    std::printf("P5 save rounds: %s ms\nP5 bare login rounds: %s ms\n",
                BenchFigures::joined(saves).constData(), BenchFigures::joined(logins).constData());
    // For example, a save median of 90 ms over a login median of 20 ms gives 4.5.
    const double ratio = BenchFigures::median(saves) / BenchFigures::median(logins);
    return BenchFigures::report("P5 small text save / bare ssh login (medians)", ratio, kBudgetRatio, "") ? 0
                                                                                                          : 1;
}
