// The real executable launched while its window already runs: one window per application folder.

#include "InstanceGuard.h"
#include "Secrets.h"
#include "Server.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kStartMs = 20000;
// The launch's own limit for the running window's answer is 4 s; the test allows for a loaded machine.
constexpr int kSecondLaunchMs = 8000;

// One user's setting: a home and an application data folder of its own.
struct Desktop
{
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/pelvar launch XXXXXX")};

    QString dataHome() const { return root.filePath(QStringLiteral("data home")); }
    QString folder() const { return dataHome() + QStringLiteral("/PelvarSSH"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("PELVAR_CREDENTIAL"));
        return environment;
    }

    // A saved server, so that the folder holds what a second window would have rewritten.
    void saveServer() const
    {
        QDir().mkpath(root.filePath(QStringLiteral("home")));
        QDir().mkpath(folder());
        Server server;
        server.name = QStringLiteral("生产 web");
        server.host = QStringLiteral("127.0.0.1");
        QFile file(folder() + QStringLiteral("/servers.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{server.toJson()}).toJson());
    }
};

struct Finished
{
    int status = -1;
    QByteArray output;
    QByteArray error;
    qint64 elapsedMs = 0;
};

Finished run(const Desktop& desktop, const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    QProcessEnvironment environment = desktop.environment();
    for (const QString& name : extra.keys()) {
        environment.insert(name, extra.value(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(PELVAR_EXECUTABLE), arguments);
    if (!process.waitForFinished(kSecondLaunchMs * 2)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError(), clock.elapsed()};
}

// Every entry of the folder with its kind, size, change times and content.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray content;
        QFile file(path);
        if (S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly)) {
            content = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        entries << QStringLiteral("%1 %2 %3 %4.%5 %6.%7 %8")
                       .arg(path)
                       .arg(status.st_mode, 0, 8)
                       .arg(status.st_size)
                       .arg(status.st_mtim.tv_sec)
                       .arg(status.st_mtim.tv_nsec)
                       .arg(status.st_ctim.tv_sec)
                       .arg(status.st_ctim.tv_nsec)
                       .arg(QString::fromLatin1(content));
    }
    entries.sort();
    return entries;
}

// True once the window of the folder answers a request to come forward, while the process runs.
bool answering(const Desktop& desktop, const std::function<bool()>& running)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartMs && running()) {
        if (InstanceGuard::requestActivation(desktop.folder(), std::chrono::milliseconds(1000))) {
            return true;
        }
    }
    return false;
}

// A window of the real executable, ready once it listens for later launches.
class Window
{
public:
    explicit Window(const Desktop& desktop) : m_desktop(desktop)
    {
        m_process.setProcessEnvironment(desktop.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PELVAR_EXECUTABLE), QStringList());
        m_process.waitForStarted(kStartMs);
    }
    ~Window()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Ready once it answers a request to come forward: its event loop runs.
    bool waitUntilAnswering()
    {
        return answering(m_desktop, [this] { return running(); });
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    void waitGone() { m_process.waitForFinished(10000); }

private:
    const Desktop& m_desktop;
    QProcess m_process;
};

} // namespace

class SecondLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The running window answers (it came forward) and keeps running; the second launch ends at once
    // and leaves every file of the folder as it was.
    void secondLaunchHandsOver()
    {
        Desktop desktop;
        desktop.saveServer();
        Window first(desktop);
        QVERIFY(first.waitUntilAnswering());
        const QStringList before = snapshot(desktop.folder());

        const Finished second = run(desktop, QStringList());
        QCOMPARE(second.status, 0);
        QCOMPARE(second.error, QByteArray());
        QVERIFY2(second.elapsedMs < kSecondLaunchMs, qPrintable(QString::number(second.elapsedMs)));
        QTest::qWait(300);
        QVERIFY(first.running());
        QCOMPARE(snapshot(desktop.folder()), before);
    }

    // A stopped window never answers: the launch says so within a few seconds and touches nothing.
    void stoppedWindowNeverHoldsALaunch()
    {
        Desktop desktop;
        desktop.saveServer();
        Window first(desktop);
        QVERIFY(first.waitUntilAnswering());
        const QStringList before = snapshot(desktop.folder());
        first.signal(SIGSTOP);

        const Finished second = run(desktop, QStringList());
        first.signal(SIGCONT);
        QCOMPARE(second.status, 0);
        QVERIFY2(second.error.contains("Pelvar SSH 已在运行"), second.error.constData());
        QVERIFY2(second.elapsedMs < kSecondLaunchMs, qPrintable(QString::number(second.elapsedMs)));
        QCOMPARE(snapshot(desktop.folder()), before);
        QVERIFY(first.running());
    }

    // A window that goes away before it answered (it was ending, or it was stopped and then killed) does
    // not lose the launch that waited for it: that launch takes the folder and becomes the window, and
    // answers a later launch itself. The waiting launch never says the window did not answer.
    void launchBecomesTheWindowWhenTheHolderGoes()
    {
        Desktop desktop;
        desktop.saveServer();
        Window first(desktop);
        QVERIFY(first.waitUntilAnswering());
        first.signal(SIGSTOP);

        QProcess waiting;
        waiting.setProcessEnvironment(desktop.environment());
        waiting.start(QStringLiteral(PELVAR_EXECUTABLE), QStringList());
        QVERIFY(waiting.waitForStarted(kStartMs));
        QTest::qWait(1000);
        QCOMPARE(waiting.state(), QProcess::Running);
        first.signal(SIGKILL);
        first.waitGone();

        // It runs on as the window, and a later launch hands over to it.
        QVERIFY(answering(desktop, [&waiting] { return waiting.state() == QProcess::Running; }));
        const Finished later = run(desktop, QStringList());
        QCOMPARE(later.status, 0);
        QCOMPARE(later.error, QByteArray());
        QVERIFY(!waiting.readAllStandardError().contains("Pelvar SSH"));
        waiting.kill();
        waiting.waitForFinished();
    }

    // Another application folder is another user's setting: its launch runs beside the first.
    void anotherFolderRunsBeside()
    {
        Desktop desktop;
        Desktop other;
        Window first(desktop);
        QVERIFY(first.waitUntilAnswering());
        Window beside(other);
        QVERIFY(beside.waitUntilAnswering());
        QTest::qWait(300);
        QVERIFY(first.running());
        QVERIFY(beside.running());
    }

    // A killed window leaves its lock file and socket behind; neither blocks the next start, which
    // then answers later launches itself.
    void killedWindowNeverBlocksTheNextStart()
    {
        Desktop desktop;
        {
            Window killed(desktop);
            QVERIFY(killed.waitUntilAnswering());
            killed.signal(SIGKILL);
            killed.waitGone();
        }
        QVERIFY(QFileInfo::exists(desktop.folder() + QStringLiteral("/instance.socket")));
        Window next(desktop);
        QVERIFY(next.waitUntilAnswering());
        const Finished second = run(desktop, QStringList());
        QCOMPARE(second.status, 0);
        QCOMPARE(second.error, QByteArray());
        QVERIFY(next.running());
    }

    // ssh starts the same executable as its askpass program while the window runs: it answers.
    void askpassAnswersWhileTheWindowRuns()
    {
        Desktop desktop;
        Window first(desktop);
        QVERIFY(first.waitUntilAnswering());
        const QString id = Server::uuidText(QUuid::createUuid());
        Secrets::save(QStringLiteral("口令 of the window's server"), id);
        QProcessEnvironment credential;
        credential.insert(QStringLiteral("PELVAR_CREDENTIAL"), id);
        const Finished askpass =
            run(desktop, {QStringLiteral("--askpass"), QStringLiteral("Password:")}, credential);
        Secrets::save(QString(), id);
        QCOMPARE(askpass.status, 0);
        QCOMPARE(askpass.output, QStringLiteral("口令 of the window's server\n").toUtf8());
        QVERIFY(first.running());
    }
};

PELVAR_TEST_MAIN(SecondLaunchTest)
#include "tst_second_launch.moc"
