#include <libsecret/secret.h> // before any Qt header: GLib uses the name "signals"

#include "KeyringOutage.h"

#include <QtGlobal>

namespace {

// libsecret asks for the keyring under this bus name when it connects; nothing owns this one and
// nothing on the bus can be started for it.
const char* const kVariable = "SECRET_SERVICE_BUS_NAME";
const QByteArray kNobody = "com.pelvar.PelvarSSH.Test.NoKeyring";

} // namespace

KeyringOutage::KeyringOutage()
    : m_busName(qgetenv(kVariable)), m_hadBusName(qEnvironmentVariableIsSet(kVariable))
{
    // The connection to the keyring is made anew, under the name that nobody owns.
    secret_service_disconnect();
    qputenv(kVariable, kNobody);
}

KeyringOutage::~KeyringOutage()
{
    secret_service_disconnect();
    if (m_hadBusName) {
        qputenv(kVariable, m_busName);
    } else {
        qunsetenv(kVariable);
    }
}
