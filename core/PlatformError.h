#pragma once

#include "Error.h"

// A failure of the platform (file, JSON, launch, keyring), carrying the platform's own text unchanged.
class PlatformError : public Error
{
public:
    explicit PlatformError(const QString& text) : Error(text) {}
};
