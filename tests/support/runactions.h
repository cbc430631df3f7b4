#pragma once

// The person's actions on a run, by the names the tests' tables give them.

#include "run/runcontroller.h"

#include <QString>
#include <QTimer>

// start (the Start/Stop button), next ("Далее"), timer (the step timer fires), dblN (a double-click on step N),
// ok:VALUE (the input page's OK), cancel (its Stop). False for a name not among them, which the caller knows.
inline bool runAction(RunController &run, const QString &action) {
    if (action == QLatin1String("start")) {
        run.startStop();
    } else if (action == QLatin1String("next")) {
        run.next();
    } else if (action == QLatin1String("timer")) {
        QMetaObject::invokeMethod(const_cast<QTimer *>(&run.delayTimer()), "timeout");
    } else if (action.startsWith(QLatin1String("dbl"))) {
        run.jumpTo(action.mid(3).toInt());
    } else if (action.startsWith(QLatin1String("ok:"))) {
        run.confirmInput(action.mid(3));
    } else if (action == QLatin1String("cancel")) {
        run.cancelInput();
    } else {
        return false;
    }
    return true;
}
