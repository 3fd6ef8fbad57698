/*
 * Reads the test hosts' settings from the environment and builds server records and account
 * lookups from them. Every getter goes through env, which throws when its variable is unset or
 * empty, so only the tests that ask for a value need it set.
 */
#include "TestHosts.h"

#include "Secrets.h"

#include <QtGlobal>
#include <pwd.h>
#include <stdexcept>

QString TestHosts::env(const char* name)
{
    const QByteArray value = qgetenv(name);
    // An empty value counts as unset.
    if (value.isEmpty()) {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through scripts/with-test-hosts.sh");
    }
    return QString::fromLocal8Bit(value);
}

QString TestHosts::host()
{
    return env("PELVAR_TEST_SSH_HOST");
}

qint64 TestHosts::port()
{
    // A port that is not a number reads as 0.
    return env("PELVAR_TEST_SSH_PORT").toLongLong();
}

QString TestHosts::passwordUser()
{
    return env("PELVAR_TEST_PW_USER");
}

QString TestHosts::password()
{
    return env("PELVAR_TEST_PW_PASSWORD");
}

QString TestHosts::keyUser()
{
    return env("PELVAR_TEST_KEY_USER");
}

QString TestHosts::keyPath()
{
    return env("PELVAR_TEST_KEY_PATH");
}

QString TestHosts::keyPassphrase()
{
    return env("PELVAR_TEST_KEY_PASSPHRASE");
}

QString TestHosts::otherUser()
{
    return env("PELVAR_TEST_OTHER_USER");
}

QString TestHosts::chattyUser()
{
    return env("PELVAR_TEST_CHATTY_USER");
}

QStringList TestHosts::shellUsers()
{
    return env("PELVAR_TEST_SHELL_USERS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString TestHosts::sshdScript()
{
    return env("PELVAR_TEST_SSHD_SCRIPT");
}

Server TestHosts::passwordServer(bool withSecret)
{
    Server server;
    server.name = QStringLiteral("test password");
    server.host = host();
    server.port = port();
    server.username = passwordUser();
    server.auth = Server::Auth::password;
    if (withSecret) {
        // The secret is saved in the keyring keyed by the record's id string.
        Secrets::save(password(), server.idString());
    }
    return server;
}

Server TestHosts::keyServer(bool withSecret)
{
    Server server;
    server.name = QStringLiteral("test key");
    server.host = host();
    server.port = port();
    server.username = keyUser();
    server.auth = Server::Auth::key;
    server.keyPath = keyPath();
    if (withSecret) {
        Secrets::save(keyPassphrase(), server.idString());
    }
    return server;
}

Server TestHosts::keyServerOf(const QString& user)
{
    // keyServer saves the pass phrase under the id it gave the record; after that only the name
    // and user are changed.
    Server server = keyServer();
    server.name = QStringLiteral("test ") + user;
    server.username = user;
    return server;
}

namespace {

const passwd& accountOf(const QString& user)
{
    // getpwnam returns shared storage that the next lookup may overwrite, so each caller reads its
    // field at once and copies it into a QString.
    const passwd* entry = getpwnam(user.toLocal8Bit().constData());
    if (!entry) {
        throw std::runtime_error("no such test user");
    }
    return *entry;
}

} // namespace

QString TestHosts::homeOf(const QString& user)
{
    return QString::fromLocal8Bit(accountOf(user).pw_dir);
}

QString TestHosts::loginShellOf(const QString& user)
{
    return QString::fromLocal8Bit(accountOf(user).pw_shell);
}
