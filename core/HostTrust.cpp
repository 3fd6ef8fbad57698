/*
 * Builds one pending host-key approval and gives it a fresh random UUID.
 */
#include "HostTrust.h"

HostTrust::HostTrust(Server server_, QByteArray keys_, QString fingerprint_)
    : id(QUuid::createUuid()), server(std::move(server_)), keys(std::move(keys_)),
      fingerprint(std::move(fingerprint_))
{}
