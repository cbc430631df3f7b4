#pragma once

// What the channel over a local socket (instancechannel_local.cpp) needs from the system, one file per
// system: whether the folder of its sockets is closed to other users, and whether the program at the other
// end of a connection runs as this user. The socket's rights alone do not settle the second: whoever can
// put a socket of their own where a Trellon looks would otherwise be told the requests and the files.

#include <QString>
#include <QtGlobal>

// Whether `folder` is a folder (not a link to one) that belongs to this user and that no one else may
// enter, list or write to (mode 0700).
bool isPrivateFolder(const QString &folder);

// Whether the other end of the connected local socket `descriptor` runs as this user.
bool peerIsThisUser(qintptr descriptor);
