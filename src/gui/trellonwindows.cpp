#include "trellonwindows.h"

#include "core/nativefiles.h"
#include "core/textoutput.h"
#include "desktop/desktopservices.h"
#include "desktop/instancechannel.h"
#include "gui/appinfo.h"
#include "gui/helpform.h"
#include "gui/stepeditform.h"
#include "gui/userdialogs.h"
#include "gui/windowplacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QPixmap>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <future>
#include <iterator>
#include <system_error>

// Said where the channel between starts is missing: the user learns why a second start opens a window of its
// own and a command reaches nobody, and what would mend it.
static const char NoChannelText[] =
    "Trellon: связь между запусками отключена: нет личной папки, закрытой для других пользователей "
    "(XDG_RUNTIME_DIR).\n";
#include <utility>

// The icons are compiled into this static library; nothing references them by symbol, so they are
// registered by hand before the first window or the application icon needs them.
static void InitResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(trellon);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QString iconFile(int size) {
    return QStringLiteral(":/icons/trellon-%1.png").arg(size);
}

// The icon in six sizes, every one decoded now: the window system is handed all of them with the first
// window. The files are the installed icons (packaging/icons, 16 bits per channel) with 8 bits, which
// decode in half the time, each pixel chosen so that the pixmap is the same. They are decoded on this
// thread: an image reader on a thread of its own ended the program under Wine as the thread ended, in
// Qt's regular expressions' per-thread stack (pcre2_jit_stack_free).
QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QSize dimensions(size, size);
        const QImage image = QImageReader(iconFile(size)).read();
        if (image.size() == dimensions) {
            icon.addPixmap(QPixmap::fromImage(image));
        } else {
            icon.addFile(iconFile(size), dimensions);
        }
    }
    return icon;
}

// The system's list of fonts takes a fifth of the start-up to read, and the first window needs it only
// for its first text: it is read on a thread of its own while the application and the windows are set up,
// and so are the fonts that stand in for missing letters, which the font system finds for the windows'
// font and the application's (the list of them is shared; the fonts themselves each thread loads anew).
std::future<void> &fontsRead() {
    static std::future<void> read;
    return read;
}

void readFontsMeanwhile() {
    if (!fontListReadableOnThread()) {
        return;
    }
    // The application, and the font system with it, goes only once the thread is done, however soon it ends.
    qAddPostRoutine([] {
        if (fontsRead().valid()) {
            fontsRead().wait();
        }
    });
    try {
        fontsRead() = std::async(std::launch::async, [] {
            QFontDatabase::hasFamily(QStringLiteral("Segoe UI"));
            for (const QFont &font : {QFont(), QFont(QStringLiteral("Segoe UI"))}) {
                QFontMetrics(font).horizontalAdvance(QStringLiteral("Aя"));
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the list is read when the first text needs it.
    }
}

// Once the window it watches has been painted the first time, fits the captions put off meanwhile.
class FitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, [] { fitPutOffCaptions(); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

// Qt 6.4's GDI font engine asks a font for its outline metrics without looking whether it got any, and then
// reads the unfilled buffer. A font that has a character map but bitmap glyphs only (the colour emoji font
// Noto Color Emoji, which Wine lists from the Linux system, or such a font installed on Windows) makes it
// follow a wild pointer: the first character that only such a font has (👍 under Wine) ends the program
// once a field lays it out. So Trellon uses outline fonts only: Segoe UI and the fonts Windows falls back to
// are outline fonts, and only its old raster fonts are left out. A fallback font is looked for with the
// strategy of the font it stands in for, so a bitmap-only font is never loaded, and a character that only
// such a font has shows as a box.
static void useOutlineFontsOnly() {
    const auto outline = [](QFont font) {
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::ForceOutline));
        return font;
    };
    // The kinds of widgets the platform gives fonts of their own. Setting the application's font drops
    // those, so they are set again; a kind missing here takes the application's font, an outline one too.
    static const char *const classes[] = {
        "QMenu",       "QMenuBar",    "QMenuItem",    "QMessageBox",           "QLabel",
        "QTipLabel",   "QTitleBar",   "QStatusBar",   "QMdiSubWindowTitleBar", "QDockWidgetTitle",
        "QPushButton", "QCheckBox",   "QRadioButton", "QToolButton",           "QAbstractItemView",
        "QListView",   "QHeaderView", "QListBox",     "QComboMenuItem",        "QComboLineEdit",
        "QSmallFont",  "QMiniFont"};
    const QFont general = QApplication::font();
    QList<std::pair<const char *, QFont>> own;
    for (const char *name : classes) {
        const QFont font = QApplication::font(name);
        if (font != general) {
            own.append({name, outline(font)});
        }
    }
    QApplication::setFont(outline(general));
    for (const auto &[name, font] : own) {
        QApplication::setFont(font, name);
    }
}

TTrellonWindows CreateWindows(UserDialogs &dialogs, const CommandLine &line, DesktopServices desktop,
                              std::unique_ptr<SettingsStore> store) {
    InitResources();
    TTrellonWindows windows;
    windows.session = std::make_unique<Session>(dialogs, std::move(desktop), std::move(store));
    windows.Main_Form = std::make_unique<TMain_Form>(*windows.session, line);
    {
        // The step editor is not seen before it is opened: its captions are fitted after the main window is
        // painted the first time, when it is first shown if that is sooner.
        const PutOffCaptionFitting later;
        windows.StepEdit_Form = new TStepEdit_Form(windows.Main_Form.get());
    }
    windows.Main_Form->installEventFilter(new FitAfterFirstPaint(windows.Main_Form.get()));
    windows.Help_Form = new THelp_Form(windows.Main_Form.get());
    QObject::connect(windows.StepEdit_Form, &TStepEdit_Form::helpRequested, windows.Help_Form,
                     &THelp_Form::ShowSection);
    windows.Main_Form->SetWindows(windows.StepEdit_Form, windows.Help_Form);
    return windows;
}

std::unique_ptr<QTranslator> SetUpApplication(QApplication &app) {
    InitResources();
    app.setApplicationName(QString::fromLatin1(AppTitle));
    // The windows were drawn for Segoe UI. Where it is missing (Wine, Linux), the platform's own UI font
    // stands in, then common sans-serif faces, never whatever the font system picks first (a serif face
    // under Wine).
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                                QStringLiteral("Tahoma"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Liberation Sans")});
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        useOutlineFontsOnly();
    }
    // Once the fonts are chosen: the thread uses them as they are.
    readFontsMeanwhile();
    // Every window takes the application's icon; the desktop file name lets a Wayland compositor find
    // the installed entry, and with it the same icon, for the task bar.
    app.setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.trellon.Trellon"));
    auto translator = std::make_unique<QTranslator>();
    // A deployed program (the Windows folder and installer) carries Qt's translation beside itself, where
    // Qt's compiled-in path means nothing; a system-wide Qt (the Linux packages) keeps it at that path.
    // Without the translation the standard buttons read English; that is no reason to refuse to start.
    const QStringList folders = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            app.installTranslator(translator.get());
            break;
        }
    }
    return translator;
}

int SendCommandLine(const CommandLine &line, int argc, char *argv[]) {
    if (line.kind != CommandLine::Kind::Command) {
        return -1;
    }
    // No window and no display needed: the command comes from a desktop's key binding or a script.
    QCoreApplication app(argc, argv);
    const QString base = baseName();
    if (base.isEmpty()) {
        writeText(stderr, NoChannelText);
        return 1;
    }
    if (askRunning(base, line.command)) {
        return 0;
    }
    writeText(stderr, "Trellon не запущен: команду некому передать.\n");
    return 1;
}

bool ShowInRunningWindow(const CommandLine &line) {
    if (line.kind != CommandLine::Kind::Window || !line.scenario || !fileExists(*line.scenario)) {
        return false;
    }
    const QString file = QFileInfo(*line.scenario).absoluteFilePath();
    // The running Trellon has another working folder: the table goes by its absolute name. A table without a
    // sheet goes as every Trellon that takes tables understands it.
    if (line.table.isEmpty()) {
        return askRunning(baseName(), InstanceRequest::Open, file);
    }
    return askRunning(baseName(), line.sheet.isEmpty() ? InstanceRequest::OpenWithRows : InstanceRequest::OpenWithSheet,
                      file, QFileInfo(line.table).absoluteFilePath(), line.sheet);
}

std::unique_ptr<InstanceServer> ListenForOtherStarts(const TTrellonWindows &windows) {
    const QString base = baseName();
    if (base.isEmpty()) {
        writeText(stderr, NoChannelText);
        return nullptr;
    }
    auto server = std::make_unique<InstanceServer>(base);
    Session &session = *windows.session;
    if (!server->listen(
            [&session](InstanceRequest request, const QString &file, const QString &table, const QString &sheet) {
                return session.answerRequest(request, file, table, sheet);
            })) {
        return nullptr;
    }
    windows.Main_Form->setCascadePlace(server->place());
    return server;
}

bool AnswerCommandLine(const CommandLine &line, int argc, char *argv[]) {
    const QString answer = commandLineAnswer(line);
    if (answer.isEmpty()) {
        return false;
    }
    writeText(stdout, answer.toUtf8().toStdString());
    if (QSysInfo::kernelType() == QLatin1String("winnt")) {
        QApplication app(argc, argv);
        const auto translator = SetUpApplication(app);
        QtUserDialogs().showMessage(nullptr, QString::fromLatin1(AppTitle), answer.trimmed());
    }
    return true;
}
