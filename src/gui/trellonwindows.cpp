#include "trellonwindows.h"

#include "appinfo.h"
#include "helpform.h"
#include "stepeditform.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The icons are compiled into this static library; nothing references them by symbol, so they are
// registered by hand before the first window or the application icon needs them.
static void InitResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(trellon);
        return true;
    }();
    Q_UNUSED(registered);
}

TTrellonWindows CreateWindows(UserDialogs &dialogs, const QStringList &arguments) {
    InitResources();
    TTrellonWindows windows;
    windows.Main_Form = std::make_unique<TMain_Form>(dialogs, arguments);
    windows.StepEdit_Form = new TStepEdit_Form(windows.Main_Form.get());
    windows.Help_Form = new THelp_Form(windows.Main_Form.get());
    QObject::connect(windows.StepEdit_Form, &TStepEdit_Form::helpRequested, windows.Help_Form,
                     &THelp_Form::ShowSection);
    windows.Main_Form->SetWindows(windows.StepEdit_Form, windows.Help_Form);
    return windows;
}

std::unique_ptr<QTranslator> SetUpApplication(QApplication &app) {
    InitResources();
    app.setApplicationName(AppTitle);
    // Every window takes the application's icon; the desktop file name lets a Wayland compositor find
    // the installed entry, and with it the same icon, for the task bar.
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/trellon.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("trellon"));
    auto translator = std::make_unique<QTranslator>();
    // Without the translation the standard buttons read English; that is no reason to refuse to start.
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator.get());
    }
    return translator;
}
