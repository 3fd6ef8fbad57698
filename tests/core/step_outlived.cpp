// Not a test: a program that starts one remote-step child through the process runner and then ends
// while that child still runs, the way the test tells it: "kill" stops here until it is killed,
// "return" leaves main without cancelling anything.
//   step_outlived PID_FILE kill|return

#include "Command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: step_outlived PID_FILE kill|return\n", stderr);
        return 2;
    }
    const QString pidFile = QString::fromLocal8Bit(argv[1]);
    const bool waitForKill = qstrcmp(argv[2], "kill") == 0;
    // The child writes its pid, then stays as long as a slow remote step would. Its run is left
    // running for good, as a step that nothing cancels: no destructor ends the child.
    const QStringList arguments = {
        QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 60"),
        pidFile};
    new QCoro::Task<CommandResult>(Command::run(QStringLiteral("/bin/sh"), arguments, {}, 120));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (QFileInfo::exists(pidFile)) {
            std::puts("running");
            std::fflush(stdout);
            poll.stop();
            if (!waitForKill) {
                QCoreApplication::quit();
            }
        }
    });
    poll.start(10);
    return QCoreApplication::exec();
}
