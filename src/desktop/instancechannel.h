#pragma once

// The channel between the Trellons of one user and desktop session: a second start with a scenario that
// is open already brings that window forward instead of opening it twice, and `trellon --next`, `--stop`
// and `--show` reach the running Trellon as its global keys do. Each running Trellon listens under a name
// of its own, numbered from 0 in the order they started; the number also tells a new window how far to
// cascade from the others.
//
// One implementation per platform: named pipes on Windows (windows/winchannel.cpp), QLocalServer elsewhere
// (instancechannel_local.cpp), none where Qt lacks its network module (instancechannel_none.cpp).

#include <QObject>
#include <QString>
#include <functional>

// What one message asks of a running Trellon. OpenWithRows is Open with a table for a batch run over it
// (`trellon FILE --rows TABLE`), OpenWithSheet the same with a sheet of a book (`--sheet SHEET`); a Trellon
// older than such a request answers it as not done, so the start that asked opens the file and the table in
// a window of its own rather than lose the table or its sheet.
enum class InstanceRequest { Next, Stop, Show, Open, OpenWithRows, OpenWithSheet };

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
// runtime folder where the system has one; on Windows a pipe name that holds the user and the session.
QString baseName();

// The full name of the Trellon numbered `number`.
QString instanceName(const QString &base, int number);

// Asks the running Trellons, the first one first. Next, Stop and Show go to the first that answers, and
// the answer is whether one did; Open, OpenWithRows and OpenWithSheet go to each until one has the file (an
// absolute path) open and came forward. False when none did it, or none runs.
bool askRunning(const QString &base, InstanceRequest request, const QString &file = {}, const QString &table = {},
                const QString &sheet = {});
