#include "PlatformError.h"

#include <cstring>

PlatformError PlatformError::fromErrno(const QString& path, int error)
{
    return PlatformError(QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}
