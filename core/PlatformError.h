#pragma once

#include "Error.h"

// A failure of the platform (file, JSON, launch, keyring), carrying the platform's own text unchanged.
class PlatformError : public Error
{
public:
    explicit PlatformError(const QString& text) : Error(text) {}

    // A failed system call on a path: "<path>：<the system's message for the error number>".
    static PlatformError fromErrno(const QString& path, int error);
};
