/*
 * Builds the description of a terminal child: either the user's login shell or an ssh login, each
 * with a complete environment copied from the application's and with TERM and COLORTERM set for
 * the emulator. The ssh path validates the server first, then either merges the environment
 * SSHService supplies or turns askpass off, and puts the service's options before the fixed ssh
 * arguments.
 */
#include "TerminalLaunch.h"

#include "SSHService.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <pwd.h>
#include <unistd.h>

namespace {

// Used only when the application's environment has no PATH variable at all; a PATH that is present
// but empty is kept as it is.
const QString kDefaultPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");

QString loginShell()
{
    // getpwuid returns null when the uid has no entry; that case, a null shell and an empty shell
    // all fall back to /bin/sh.
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_shell || entry->pw_shell[0] == '\0') {
        return QStringLiteral("/bin/sh");
    }
    return QFile::decodeName(entry->pw_shell);
}

} // namespace

TerminalLaunch::TerminalLaunch(QString executable_, QStringList arguments_, Environment environment_,
                               QString directory_)
    : executable(std::move(executable_)), arguments(std::move(arguments_)),
      environment(std::move(environment_)), directory(std::move(directory_))
{}

TerminalLaunch::Environment TerminalLaunch::baseEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    // Every variable is copied, because the launch's environment replaces the child's environment
    // whole rather than adding to it.
    for (const QString& name : system.keys()) {
        environment.insert(name, system.value(name));
    }
    // insert overwrites, so these two values win over whatever the application inherited.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    return environment;
}

TerminalLaunch TerminalLaunch::localShell()
{
    Environment environment = baseEnvironment();
    if (!environment.contains(QStringLiteral("PATH"))) {
        environment.insert(QStringLiteral("PATH"), kDefaultPath);
    }
    return TerminalLaunch(loginShell(), {QStringLiteral("-l")}, environment, QDir::homePath());
}

TerminalLaunch TerminalLaunch::ssh(const Server& server, bool useSavedCredential)
{
    // Runs before SSHService is built, so an invalid server throws before the service does
    // anything.
    server.validate();
    const SSHService service(server);
    Environment environment = baseEnvironment();
    if (useSavedCredential) {
        // The service's variables overwrite same-named ones from the base environment.
        const QMap<QString, QString> askpass = service.environment();
        for (auto it = askpass.cbegin(); it != askpass.cend(); ++it) {
            environment.insert(it.key(), it.value());
        }
    } else {
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("never"));
        // An inherited PELVAR_CREDENTIAL is removed so the child does not receive it.
        environment.remove(QStringLiteral("PELVAR_CREDENTIAL"));
    }
    QStringList arguments = service.options();
    // The destination comes last, after every option; for port 22, user "admin" and host "h" the
    // tail is -tt -p 22 -l admin h.
    arguments << QStringLiteral("-tt") << QStringLiteral("-p") << QString::number(server.port)
              << QStringLiteral("-l") << server.username << server.host;
    return TerminalLaunch(QStringLiteral("/usr/bin/ssh"), arguments, environment, QDir::homePath());
}
