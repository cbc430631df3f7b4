#include "trellonwindows.h"
#include "userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows = CreateWindows(dialogs, QApplication::arguments().mid(1));
    windows.Main_Form->show();
    return app.exec();
}
