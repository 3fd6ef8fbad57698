#pragma once

#include "Error.h"

// The awaiting task was cancelled. Never shown to the user.
class CancellationError : public Error
{
public:
    CancellationError() : Error(QStringLiteral("操作已取消。")) {}
};
