#include "terminationsignals.h"

void closeOnTerminationSignals(QWidget &) {
    // Trellon is a window program without a console on Windows. The end of the session reaches it as
    // WM_QUERYENDSESSION, which Qt turns into commitDataRequest, and taskkill without /F as WM_CLOSE,
    // which closes the window: nothing is left to catch here.
}
