// Where Qt was built without its network module there is no local channel: every start opens a window of
// its own, and the commands find no Trellon to reach.

#include "desktop/instancechannel.h"
#include "desktop/instanceprotocol.h"

bool InstanceServer::listen(InstanceHandler) {
    return false;
}

bool instanceprotocol::askInstance(const QString &, const QByteArray &, bool &reached) {
    reached = false;
    return false;
}

QString baseName() {
    return QStringLiteral("trellon");
}
