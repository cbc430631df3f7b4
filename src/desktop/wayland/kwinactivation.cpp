// Trellon's main window under KWin on Wayland. Qt's stay-on-top hint needs a window manager that reads it
// (X11); on Wayland no protocol carries it, but KWin runs scripts that a program loads over D-Bus, and a
// script may set keepAbove on a window and make a window the active one. A window is found by the process
// that made it.

#include "desktop/wayland/wayland.h"

#include "desktop/qtwindowactivation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <map>

namespace {

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

// A script names Trellon's window by our process and its caption; KWin tells two windows of one caption
// apart with " <2>" and so on.
QString windowTest(const QString &caption) {
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{caption}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
    return QStringLiteral("function ours(w) { return w && w.pid === %1 && (w.caption === %2 || "
                          "w.caption.indexOf(%2 + \" <\") === 0); }\n")
        .arg(QCoreApplication::applicationPid())
        .arg(quoted);
}

class KWinWindowActivation : public QtWindowActivation {
public:
    KWinWindowActivation() : bus(QDBusConnection::sessionBus()) {}

    ~KWinWindowActivation() override {
        for (const auto &[name, file] : loaded) {
            unload(name);
        }
    }

    void setWindow(QWindow *window) override {
        QtWindowActivation::setWindow(window);
        if (window && (window->flags() & Qt::WindowStaysOnTopHint)) {
            // The main window is the first of ours that is not a dialog of another; its caption changes once
            // a scenario is open. Kept loaded until it has been mapped.
            run(QStringLiteral(
                    "var kept = false;\n"
                    "function keep(w) { if (!kept && w && w.pid === %1 && w.normalWindow && !w.transient) {\n"
                    "    w.keepAbove = true; kept = true; workspace.clientAdded.disconnect(keep); } }\n"
                    "workspace.clientAdded.connect(keep);\n"
                    "workspace.clientList().forEach(keep);\n")
                    .arg(QCoreApplication::applicationPid()),
                false);
        }
    }

    // Wayland tells no program which window has the focus.
    void rememberFocus() override {}
    void returnFocus() override {}

    void bringForward() override {
        QtWindowActivation::bringForward();
        // A program may not take the focus on Wayland; KWin gives it to the window the script names.
        if (window) {
            run(windowTest(window->title()) + QStringLiteral("workspace.clientList().forEach(function (w) { if "
                                                             "(ours(w)) { workspace.activeClient = w; } });\n"),
                true);
        }
    }

private:
    // KWin reads a script's file only once it runs the script, after the call that started it returned:
    // a script that ends by itself is unloaded, and its file removed, a while later.
    static constexpr int ScriptDoneMs = 10000;

    void run(const QString &script, bool once) {
        auto file =
            std::make_unique<QTemporaryFile>(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                                                 .filePath(QStringLiteral("trellon-kwin-XXXXXX.js")));
        if (!file->open() || file->write(script.toUtf8()) < 0 || !file->flush()) {
            return;
        }
        const QString name = QStringLiteral("trellon-%1-%2").arg(QCoreApplication::applicationPid()).arg(++scripts);
        QDBusMessage load = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"),
                                                           ScriptingInterface, QStringLiteral("loadScript"));
        load << file->fileName() << name;
        loaded[name] = std::move(file);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(load), &context);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, &context, [this, name, once](QDBusPendingCallWatcher *reply) {
                reply->deleteLater();
                const QDBusReply<int> id = *reply;
                if (!id.isValid() || id.value() < 0) {
                    loaded.erase(name);
                    return;
                }
                bus.call(QDBusMessage::createMethodCall(KWinService, QStringLiteral("/%1").arg(id.value()),
                                                        QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
                         QDBus::NoBlock);
                if (once) {
                    QTimer::singleShot(ScriptDoneMs, &context, [this, name] {
                        unload(name);
                        loaded.erase(name);
                    });
                }
            });
    }

    void unload(const QString &name) {
        QDBusMessage unload = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"),
                                                             ScriptingInterface, QStringLiteral("unloadScript"));
        unload << name;
        bus.call(unload, QDBus::NoBlock);
    }

    QDBusConnection bus;
    // Answers and timers of the scripts end with this object.
    QObject context;
    // The scripts loaded and their files, which KWin reads only when it runs them.
    std::map<QString, std::unique_ptr<QTemporaryFile>> loaded;
    int scripts = 0;
};

} // namespace

std::unique_ptr<WindowActivation> createKWinWindowActivation() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(KWinService)) {
        return nullptr;
    }
    return std::make_unique<KWinWindowActivation>();
}
