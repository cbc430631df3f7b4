#pragma once

// Asking to end the program from outside (kill, the terminal's Ctrl+C, a closed terminal) ends it the way
// closing its window does: with the question about unsaved steps. One source file per system.

class QWidget;

// From now on SIGTERM, SIGINT and SIGHUP close `window` as its close box would.
void closeOnTerminationSignals(QWidget &window);
