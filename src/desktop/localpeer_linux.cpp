// Linux: the folder by lstat(), the peer by SO_PEERCRED, which the kernel fills in when the connection is
// made and no peer can forge.

#include "desktop/localpeer.h"

#include <QFile>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

bool isPrivateFolder(const QString &folder) {
    struct stat info {};
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

bool peerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return descriptor >= 0 && ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}
