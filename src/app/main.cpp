#include "app/terminationsignals.h"
#include "core/nativefiles.h"
#include "desktop/desktopservices.h"
#include "gui/commandline.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    ignoreFileSizeLimitSignal();
    const CommandLine line = parseCommandLine(applicationArguments(argc, argv).mid(1));
    if (AnswerCommandLine(line, argc, argv)) {
        return 0;
    }
    if (const int sent = SendCommandLine(line, argc, argv); sent >= 0) {
        return sent;
    }
    preparePlatform();
    QApplication app(argc, argv);
    if (ShowInRunningWindow(line)) {
        return 0;
    }
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows =
        CreateWindows(dialogs, line, createDesktopServices(), std::make_unique<SettingsStore>());
    const auto channel = ListenForOtherStarts(windows);
    closeOnTerminationSignals(*windows.Main_Form);
    windows.Main_Form->show();
    return app.exec();
}
