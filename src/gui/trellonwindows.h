#pragma once

// Start-up wiring: the three windows of the program, created once in their fixed order, and the
// application-wide setup (Qt's Russian texts, the icon). The program and the window tests share it, so
// a test gets the same set of windows a user gets.

#include "desktop/desktopservices.h"
#include "gui/appsettings.h"
#include "gui/commandline.h"
#include "gui/mainform.h"
#include "gui/session.h"

#include <QStringList>
#include <QTranslator>
#include <memory>

class InstanceServer;
class QApplication;
class TStepEdit_Form;
class THelp_Form;
class UserDialogs;

struct TTrellonWindows {
    // What the windows show; it outlives them.
    std::unique_ptr<Session> session;
    std::unique_ptr<TMain_Form> Main_Form;
    TStepEdit_Form *StepEdit_Form = nullptr; // owned by Main_Form
    THelp_Form *Help_Form = nullptr;         // owned by Main_Form
};

// Creates the session, then Main_Form, StepEdit_Form and Help_Form in this order, and connects them. The
// command line's scenario is opened when Main_Form is first shown. desktop and store: what the desktop offers
// and where the settings live; tests hand in their own.
TTrellonWindows CreateWindows(UserDialogs &dialogs, const CommandLine &line, DesktopServices desktop,
                              std::unique_ptr<SettingsStore> store);

// Installs Qt's own Russian translation (standard buttons, file dialogs), looked for in "translations"
// beside the executable first and then at Qt's own path, and sets the application icon. The translator
// is returned so that it lives as long as the application.
std::unique_ptr<QTranslator> SetUpApplication(QApplication &app);

// trellon --next, --stop and --show, passed to the running Trellon before any window exists: the exit code
// (0 when one took it, 1 with a message on the standard error when none runs), or -1 when the command line
// is no such command.
int SendCommandLine(const CommandLine &line, int argc, char *argv[]);

// A scenario that a running Trellon of this session has open already: that window comes forward (and takes
// the table of "--rows TABLE"), and true says that this start has nothing more to do.
bool ShowInRunningWindow(const CommandLine &line);

// Makes the windows reachable by later starts and commands, and cascades the main window from the Trellons
// already running. The server lives as long as the returned object; none when the channel cannot be had.
std::unique_ptr<InstanceServer> ListenForOtherStarts(const TTrellonWindows &windows);

// Answers --help and --version before any window exists, so that a terminal without a display gets its
// answer too: printed on the standard output, and on Windows, where a windowed program has no console,
// also shown in a message box. True when the program has answered and ends.
bool AnswerCommandLine(const CommandLine &line, int argc, char *argv[]);
