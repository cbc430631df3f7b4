#include "app/terminationsignals.h"
#include "core/nativefiles.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    ignoreFileSizeLimitSignal();
    if (AnswerCommandLine(argc, argv)) {
        return 0;
    }
    QApplication app(argc, argv);
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows = CreateWindows(dialogs, applicationArguments(argc, argv).mid(1),
                                                  createDesktopServices(), std::make_unique<SettingsStore>());
    closeOnTerminationSignals(*windows.Main_Form);
    windows.Main_Form->show();
    return app.exec();
}
