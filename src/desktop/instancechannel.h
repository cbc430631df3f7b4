#pragma once

// The channel between the Trellons of one user and desktop session: a second start with a scenario that
// is open already brings that window forward instead of opening it twice, and `trellon --next`, `--stop`
// and `--show` reach the running Trellon as its global keys do. Each running Trellon listens under a name
// of its own, numbered from 0 in the order they started; the number also tells a new window how far to
// cascade from the others.
//
// One implementation per platform: named pipes on Windows (windows/winchannel.cpp), QLocalServer elsewhere
// (instancechannel_local.cpp) on Linux, none where Qt lacks its network module or the system cannot tell who
// is at the other end of a socket (instancechannel_none.cpp).

#include <QObject>
#include <QString>
#include <functional>

// What one message asks of a running Trellon. OpenWithRows is Open with a table for a batch run over it
// (`trellon FILE --rows TABLE`), OpenWithSheet the same with a sheet of a book (`--sheet SHEET`); a Trellon
// older than such a request answers it as not done, so the start that asked opens the file and the table in
// a window of its own rather than lose the table or its sheet.
// HoldsKey asks whether that Trellon holds, as one of its global keys, the key in the file's place (in Qt's
// portable text): a key another Trellon window holds is no other program's.
enum class InstanceRequest { Next, Stop, Show, Open, OpenWithRows, OpenWithSheet, HoldsKey };

// The answer a running Trellon gives: true when it did what was asked (for Open: it has that file open and
// came forward; for OpenWithRows and OpenWithSheet also that it takes up the table, an absolute path, and the
// sheet, empty for the first one).
using InstanceHandler =
    std::function<bool(InstanceRequest request, const QString &file, const QString &table, const QString &sheet)>;

class InstanceServer : public QObject {
    Q_OBJECT

public:
    // base: the names' common part, baseName() outside the tests.
    explicit InstanceServer(QString base, QObject *parent = nullptr);

    // Listens under the first free name; false when none could be taken (the program runs on without).
    // The handler is called on this object's thread, from its event loop.
    bool listen(InstanceHandler handler);
    // The number of the name taken, 0 for the first Trellon; -1 before listen() succeeded.
    int place() const { return number; }

private:
    const QString base;
    int number = -1;
};

// How many Trellons of one session answer at most; a further one runs without the channel.
inline constexpr int MaxInstances = 16;

// The names' common part for this user and desktop session, closed to other users: in the user's private
// runtime folder; on Windows a pipe name that holds the user and the session. Empty where there is no
// place closed to other users: then there is no channel, and no start listens or asks.
QString baseName();

// Whether a running Trellon other than the one numbered `own` (-1: none is this one) holds `key`, in Qt's
// portable text, as one of its global keys. Blocks while it asks, up to the channel's waits for each
// Trellon: not for the GUI thread, whose Trellon may be asked the same meanwhile.
bool heldByAnotherInstance(const QString &base, int own, const QString &key);

// The full name of the Trellon numbered `number`.
QString instanceName(const QString &base, int number);

// Asks the running Trellons, the first one first. Next, Stop and Show go to the first that answers, and
// the answer is whether one did; Open, OpenWithRows and OpenWithSheet go to each until one has the file (an
// absolute path) open and came forward. False when none did it, or none runs.
bool askRunning(const QString &base, InstanceRequest request, const QString &file = {}, const QString &table = {},
                const QString &sheet = {});
