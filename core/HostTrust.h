#pragma once

#include "Server.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

// One host-key scan awaiting the user's approval.
struct HostTrust
{
    HostTrust() = default; // for Qt's meta-type system
    HostTrust(Server server, QByteArray keys, QString fingerprint);

    QUuid id;
    Server server;
    QByteArray keys;     // ssh-keyscan's output as received
    QString fingerprint; // ssh-keygen's fingerprint listing, untrimmed
};

Q_DECLARE_METATYPE(HostTrust)
