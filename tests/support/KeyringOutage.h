#pragma once

#include <QByteArray>

// While it lives, this process finds no keyring service on the session bus: the keyring is out, as when
// its daemon is not running. Reads give nothing and every store is refused with the keyring's error.
// Only this process is affected; the keyring and the other processes that use it go on as before.
class KeyringOutage
{
public:
    KeyringOutage();
    ~KeyringOutage();
    KeyringOutage(const KeyringOutage&) = delete;
    KeyringOutage& operator=(const KeyringOutage&) = delete;

private:
    QByteArray m_busName;
    bool m_hadBusName;
};
