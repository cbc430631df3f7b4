// Trellon's main window under KWin on Wayland. Qt's stay-on-top hint needs a window manager that reads it
// (X11); on Wayland no protocol carries it, and no program learns or sets another's focus. But KWin runs
// scripts that a program loads over D-Bus, and a script may set keepAbove on a window, make a window the
// active one, and tell a program over D-Bus which window is active. A window of ours is found by the process
// that made it, another by the id KWin gives it.

#include "desktop/wayland/wayland.h"

#include "desktop/qtwindowactivation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <map>
#include <utility>

namespace {

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString ReportPath = QStringLiteral("/ru/trellon/KWinFocus");

// Where a script tells which window was the active one, and that it has run. Only KWin is heard: another
// program on the bus could otherwise choose the window Trellon gives the focus to.
class ScriptReport : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ru.trellon.KWinFocus")

public:
    explicit ScriptReport(QString kwin) : kwin(std::move(kwin)) {}

    QString remembered;

signals:
    void ran(const QString &script);

public slots:
    Q_SCRIPTABLE void focusWas(const QString &window) {
        if (message().service() == kwin) {
            remembered = window;
        }
    }

    Q_SCRIPTABLE void scriptRan(const QString &script) {
        if (message().service() == kwin) {
            emit ran(script);
        }
    }

private:
    QString kwin;
};

// A text as a string of the script: JSON's quoting is JavaScript's.
QString quoted(const QString &text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

// A script names Trellon's window by our process and its caption; KWin tells two windows of one caption
// apart with " <2>" and so on.
QString windowTest(const QString &caption) {
    return QStringLiteral("function ours(w) { return w && w.pid === %1 && (w.caption === %2 || "
                          "w.caption.indexOf(%2 + \" <\") === 0); }\n")
        .arg(QCoreApplication::applicationPid())
        .arg(quoted(caption));
}

class KWinWindowActivation : public QtWindowActivation {
public:
    explicit KWinWindowActivation(const QString &kwin) : bus(QDBusConnection::sessionBus()), report(kwin) {
        bus.registerObject(ReportPath, &report, QDBusConnection::ExportScriptableSlots);
        QObject::connect(&report, &ScriptReport::ran, &context, [this](const QString &name) {
            if (name == running) {
                nextScript();
            }
        });
        waitForScript.setSingleShot(true);
        QObject::connect(&waitForScript, &QTimer::timeout, &context, [this] { nextScript(); });
    }

    ~KWinWindowActivation() override {
        bus.unregisterObject(ReportPath);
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
                Lifetime::Kept);
        }
    }

    // What was active is asked in the same script that activates Trellon, where one follows (as it does for
    // an input step), else on its own right after.
    void rememberFocus() override {
        report.remembered.clear();
        rememberPending = true;
        QTimer::singleShot(0, &context, [this] { runPending(); });
    }

    // A dialog of ours that is closing (the last step's message) hands the focus to the main window as the
    // focus goes back, and Qt asks for it for the main window too: for a moment the script gives it back
    // again when one of ours takes it.
    void returnFocus() override {
        const QString id = std::exchange(report.remembered, {});
        if (id.isEmpty()) {
            return;
        }
        run(QStringLiteral(
                "var started = Date.now(), target = null;\n"
                "workspace.clientList().forEach(function (w) { if (w.internalId.toString() === %1) {"
                " target = w; } });\n"
                "function back(c) {\n"
                "    if (Date.now() - started > %3) { workspace.clientActivated.disconnect(back); return; }\n"
                "    if (c && c.pid === %2) { workspace.activeClient = target; } }\n"
                "if (target) { workspace.activeClient = target; workspace.clientActivated.connect(back); }\n")
                .arg(quoted(id))
                .arg(QCoreApplication::applicationPid())
                .arg(FocusHeldMs),
            Lifetime::ForAWhile);
    }

    void bringForward() override {
        QtWindowActivation::bringForward();
        activatePending = window != nullptr;
        runPending();
    }

private:
    void runPending() {
        QString script;
        if (rememberPending) {
            script +=
                QStringLiteral("var active = workspace.activeClient;\n"
                               "callDBus(%1, %2, \"ru.trellon.KWinFocus\", \"focusWas\", active && active.pid !== %3 ?"
                               " active.internalId.toString() : \"\");\n")
                    .arg(quoted(bus.baseService()), quoted(ReportPath))
                    .arg(QCoreApplication::applicationPid());
        }
        // A program may not take the focus on Wayland; KWin gives it to the window the script names.
        if (activatePending && window) {
            script += windowTest(window->title()) +
                      QStringLiteral("workspace.clientList().forEach(function (w) { if (ours(w)) {"
                                     " workspace.activeClient = w; } });\n");
        }
        rememberPending = false;
        activatePending = false;
        if (!script.isEmpty()) {
            run(script, Lifetime::UntilRan);
        }
    }

    // KWin reads a script's file in a thread of its own once it is asked to run it: two scripts asked for
    // together may run in either order, and the focus would end up where the earlier one put it. So a script
    // runs once the one before has said that it ran, or has had ScriptRunMs to do so. One that ends by itself
    // is unloaded then, and its file removed.
    static constexpr int ScriptRunMs = 2000;
    // How long a focus given back is kept from Trellon's own windows.
    static constexpr int FocusHeldMs = 1000;

    // A script ends when it has run, stays for FocusHeldMs, or stays until Trellon ends.
    enum class Lifetime { UntilRan, ForAWhile, Kept };

    void run(const QString &script, Lifetime lifetime) {
        const QString name = QStringLiteral("trellon-%1-%2").arg(QCoreApplication::applicationPid()).arg(++scripts);
        queue.push_back({name,
                         script + QStringLiteral("callDBus(%1, %2, \"ru.trellon.KWinFocus\", \"scriptRan\", %3);\n")
                                      .arg(quoted(bus.baseService()), quoted(ReportPath), quoted(name)),
                         lifetime});
        if (running.isEmpty()) {
            nextScript();
        }
    }

    void nextScript() {
        waitForScript.stop();
        if (const auto ending = lifetimes.find(running); ending != lifetimes.end()) {
            const QString name = running;
            if (ending->second == Lifetime::UntilRan) {
                end(name);
            } else if (ending->second == Lifetime::ForAWhile) {
                QTimer::singleShot(FocusHeldMs * 2, &context, [this, name] { end(name); });
            }
        }
        running.clear();
        while (!queue.empty() && running.isEmpty()) {
            Script next = std::move(queue.front());
            queue.pop_front();
            start(next);
        }
    }

    void end(const QString &name) {
        unload(name);
        loaded.erase(name);
        lifetimes.erase(name);
    }

    struct Script {
        QString name;
        QString text;
        Lifetime lifetime;
    };

    void start(const Script &script) {
        auto file =
            std::make_unique<QTemporaryFile>(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                                                 .filePath(QStringLiteral("trellon-kwin-XXXXXX.js")));
        if (!file->open() || file->write(script.text.toUtf8()) < 0 || !file->flush()) {
            return;
        }
        QDBusMessage load = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"),
                                                           ScriptingInterface, QStringLiteral("loadScript"));
        load << file->fileName() << script.name;
        loaded[script.name] = std::move(file);
        lifetimes[script.name] = script.lifetime;
        running = script.name;
        waitForScript.start(ScriptRunMs);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(load), &context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                         [this, name = script.name](QDBusPendingCallWatcher *reply) {
                             reply->deleteLater();
                             const QDBusReply<int> id = *reply;
                             if (!id.isValid() || id.value() < 0) {
                                 if (name == running) {
                                     nextScript();
                                 }
                                 return;
                             }
                             bus.call(QDBusMessage::createMethodCall(KWinService, QStringLiteral("/%1").arg(id.value()),
                                                                     QStringLiteral("org.kde.kwin.Script"),
                                                                     QStringLiteral("run")),
                                      QDBus::NoBlock);
                         });
    }

    void unload(const QString &name) {
        QDBusMessage unload = QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"),
                                                             ScriptingInterface, QStringLiteral("unloadScript"));
        unload << name;
        bus.call(unload, QDBus::NoBlock);
    }

    QDBusConnection bus;
    ScriptReport report;
    bool rememberPending = false;
    bool activatePending = false;
    // Answers and timers of the scripts end with this object.
    QObject context;
    QTimer waitForScript;
    std::deque<Script> queue;
    QString running;
    // The scripts loaded and their files, which KWin reads only when it runs them; those that end by themselves.
    std::map<QString, std::unique_ptr<QTemporaryFile>> loaded;
    std::map<QString, Lifetime> lifetimes;
    int scripts = 0;
};

} // namespace

std::unique_ptr<WindowActivation> createKWinWindowActivation() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return nullptr;
    }
    const QString kwin = bus.interface()->serviceOwner(KWinService);
    if (kwin.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<KWinWindowActivation>(kwin);
}

#include "kwinactivation.moc"
