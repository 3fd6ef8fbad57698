#pragma once

#include "HostTrust.h"
#include "Server.h"

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// The optional values that state holders publish as properties.
Q_DECLARE_METATYPE(std::optional<QUuid>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<Server>)
Q_DECLARE_METATYPE(std::optional<HostTrust>)
