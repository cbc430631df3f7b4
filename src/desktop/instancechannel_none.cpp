// Where Qt was built without its network module there is no local channel: every start opens a window of
// its own, and the commands find no Trellon to reach.

#include "instancechannel.h"

InstanceServer::InstanceServer(QString base, QObject *parent) : QObject(parent), base(std::move(base)) {}

bool InstanceServer::listen(InstanceHandler) {
    return false;
}

bool askRunning(const QString &, InstanceRequest, const QString &) {
    return false;
}
