#pragma once

#include "Error.h"

// The system's own failure: one complete message for the user, nothing added.
class AppError : public Error
{
public:
    explicit AppError(const QString& message) : Error(message) {}

    QString message() const { return description(); }
};
