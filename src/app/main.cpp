#include "app/terminationsignals.h"
#include "core/nativefiles.h"
#include "desktop/desktopservices.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    ignoreFileSizeLimitSignal();
    if (AnswerCommandLine(argc, argv)) {
        return 0;
    }
    if (const int sent = SendCommandLine(argc, argv); sent >= 0) {
        return sent;
    }
    preparePlatform();
    QApplication app(argc, argv);
    const QStringList arguments = applicationArguments(argc, argv).mid(1);
    if (ShowInRunningWindow(arguments)) {
        return 0;
    }
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows =
        CreateWindows(dialogs, arguments, createDesktopServices(), std::make_unique<SettingsStore>());
    const auto channel = ListenForOtherStarts(*windows.Main_Form);
    closeOnTerminationSignals(*windows.Main_Form);
    windows.Main_Form->show();
    return app.exec();
}
