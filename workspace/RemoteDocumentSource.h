#pragma once

#include "SSHService.h"

#include <QString>

// Where a remote text came from: the service it was opened with (kept for every later save, its
// title and its location) and the remote path, used unchanged.
struct RemoteDocumentSource
{
    RemoteDocumentSource(SSHService service, QString path)
        : service(std::move(service)), path(std::move(path))
    {}

    SSHService service;
    QString path;
};
