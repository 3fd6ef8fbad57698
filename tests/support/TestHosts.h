#pragma once

#include "Server.h"

#include <QString>
#include <QStringList>

// The test hosts started by scripts/with-test-hosts.sh: a loopback sshd with its users, and the
// keyring. Values come from the environment; a missing one fails the test that asks for it.
class TestHosts
{
public:
    TestHosts() = delete;

    static QString env(const char* name);
    static QString host();
    static qint64 port();
    static QString passwordUser();
    static QString password();
    static QString keyUser();
    static QString keyPath();
    static QString keyPassphrase();
    static QString otherUser();
    // A key-login user whose start-up files the tests write.
    static QString chattyUser();
    // Key-login users, one for each login shell the tests try (bash, dash, zsh, fish, tcsh).
    static QStringList shellUsers();
    static QString sshdScript();

    // A fresh record for the password user; its secret is saved in the keyring when withSecret is set.
    static Server passwordServer(bool withSecret = true);
    // A fresh record for the key user with the key path; its pass phrase saved when withSecret is set.
    static Server keyServer(bool withSecret = true);
    // A record for another user who logs in with the test key, its pass phrase saved.
    static Server keyServerOf(const QString& user);
    // The login shell of a test user, as the password database gives it.
    static QString loginShellOf(const QString& user);
    // The home folder of a test user on the (local) test host.
    static QString homeOf(const QString& user);
};
