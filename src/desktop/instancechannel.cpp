#include "instancechannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

QString baseName() {
    // The session: a second login of the same user (another seat, a remote desktop) has Trellons of its own.
    QByteArray session;
    for (const char *variable : {"USER", "USERNAME", "XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "SESSIONNAME"}) {
        session += qgetenv(variable) + '\n';
    }
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(session, QCryptographicHash::Sha256).toHex().left(16));
    // Qt makes sure the runtime folder is the user's own and closed to others; where there is none (Windows),
    // the pipe itself is limited to the user.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("trellon-") + key;
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString instanceName(const QString &base, int number) {
    return base + QLatin1Char('-') + QString::number(number);
}
