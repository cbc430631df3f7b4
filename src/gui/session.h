#pragma once

// What one start of Trellon works with, apart from its windows: the scenario and its document, the run,
// the global keys, the person's settings, the recent scenarios, the answers to later starts of the program,
// and the order in which all of it ends. The main window renders it and passes the person's commands on.

#include "core/taskfile.h"
#include "desktop/desktopservices.h"
#include "desktop/instancechannel.h"
#include "gui/appsettings.h"
#include "gui/keyholders.h"
#include "gui/recentfiles.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class GlobalHotkeys;
class QTimer;
class RunController;
class ScenarioDocument;
class SettingsForm;
class UserDialogs;
class QWidget;

class Session : public QObject {
    Q_OBJECT

public:
    // desktop and store: what the desktop offers and where the settings live; tests hand in their own.
    Session(UserDialogs &dialogs, DesktopServices desktop, std::unique_ptr<SettingsStore> store);
    ~Session() override;

    // The window that the session's messages and dialogs belong to; the scenario's document is made with it,
    // so this comes first, before the document is used.
    void setWindow(QWidget *window);

    TTaskFile &task() { return scenario; }
    ScenarioDocument &document() const { return *doc; }
    RunController &run() const { return *runner; }
    GlobalHotkeys &hotkeys() const { return *keys; }
    WindowActivation &activation() const { return *desktop.activation; }
    UserDialogs &dialogs() const { return userDialogs; }
    QStringList recentScenarios() const { return recent.files(); }

    // Opening and creating replace the scenario: not while it runs or asks for a value.
    bool fileCommandsAllowed() const;
    // Opens the file, which is then a recent one; so is every file the scenario is saved to, by Save, Save As
    // or the question before it goes.
    bool open(const QString &path);

    // "Параметры": the settings dialog, and what it changed taken into use and stored.
    void editSettings();
    // The global keys that could not be taken, as the person reads them: those another program holds, and
    // those another Trellon window holds (asked of the other windows: known a moment later).
    QStringList takenKeys() const { return keysTaken(false); }
    QStringList keysOfOtherTrellons() const { return keysTaken(true); }
    // This Trellon is the place-th to listen for other starts (-1: none): it does not ask itself about keys.
    void setOwnPlace(int place) { holders->setOwnPlace(place); }

    // A request from another start of Trellon (instancechannel.h): the keys' actions, and Open, which
    // brings this window forward when it has that file open; OpenWithRows and OpenWithSheet then offer the
    // table, as `trellon FILE --rows TABLE [--sheet SHEET]` does in a window of its own. True when it was done.
    bool answerRequest(InstanceRequest request, const QString &file, const QString &table = {},
                       const QString &sheet = {});

    // The window is closing: false when the person kept the scenario open. Otherwise `leave` puts help away
    // and says where the window stands of its own, the place is kept where the person wants it, and the
    // clipboard and the keys are given back.
    bool close(const std::function<QPoint()> &leave);
    // Where the window stood when the program last ended, when that is to be kept.
    std::optional<QPoint> rememberedPosition() const;

signals:
    // The recent scenarios changed.
    void recentChanged();
    // A global key is held by another program or another Trellon window, or let go again.
    void keysChanged();
    // A sentence of the keys that auto-paste sends, for the run page's note line.
    void keyNotice(const QString &notice);
    // Another start asked for this window: it comes out of the task bar, if it was minimised.
    void windowWanted();
    // A table handed over by another start, once no dialog waits for the person.
    void tableOffered(const QString &table, const QString &sheet);

private:
    // The preferences in use: the clipboard's options, auto-paste and the global keys.
    void applyPreferences();
    void remember(const QString &path);
    // A global key, passed on to the run unless a message or dialog waits for the person.
    void hotkeyActivated(HotkeyAction action);
    // Acts once no message or dialog waits for the person, which comes first.
    void whenNoDialogWaits(const std::function<void()> &act);
    void updateKeyRetry();
    QStringList keysTaken(bool byTrellon) const;
    // Settings that could not be written: the person is told, once per program run.
    void reportSettingsError();

    UserDialogs &userDialogs;
    DesktopServices desktop;
    std::unique_ptr<SettingsStore> store;
    Preferences prefs;
    RecentFiles recent;
    TTaskFile scenario;
    QWidget *window = nullptr;
    ScenarioDocument *doc = nullptr; // a child of the window, made by setWindow()
    RunController *runner;
    GlobalHotkeys *keys;
    QTimer *keyRetry;
    KeyHolders *holders;
    // Made when first opened: most runs never need it.
    SettingsForm *settingsForm = nullptr;
    bool settingsErrorReported = false;
};
