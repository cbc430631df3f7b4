// The settings: "Параметры" opens from Ctrl+, and from the gear, an untouched installation stores nothing,
// a change stores exactly that change, a key another program holds is reported beside it, and the
// window's place always lies on a screen.

#include "desktop/globalhotkeys.h"
#include "fakehotkeys.h"
#include "gui/appsettings.h"
#include "gui/settingsform.h"
#include "gui/windowplacement.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(Preferences)

namespace {

// Types a key into a key field as the person does, and ends the entry as the field's pause would.
void EnterKey(QKeySequenceEdit *edit, QKeyCombination key) {
    edit->clear();
    QTest::keyClick(edit, key.key(), key.keyboardModifiers());
    emit edit->editingFinished();
}

// A dialog over a settings file of its own, with the keys applied through a fake backend.
struct SettingsFixture {
    QTemporaryDir dir;
    FakeBackend *backend;
    GlobalHotkeys hotkeys;
    SettingsForm form;

    explicit SettingsFixture(FakeBackend *fake = new FakeBackend)
        : backend(fake), hotkeys(std::unique_ptr<HotkeyBackend>(fake)), form(hotkeys) {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            hotkeys.setKey(static_cast<HotkeyAction>(i), Preferences().keys[i]);
        }
        form.setPreferences(Preferences());
    }

    template <class T> T *find(const char *name) { return form.findChild<T *>(QLatin1String(name)); }
    QString status(const char *name) { return find<QLabel>(name)->text(); }
    bool okEnabled() { return find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled(); }
};

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString SaveError(const QString &path) {
    return QStringLiteral("Не удалось сохранить параметры в файл %1.").arg(QDir::toNativeSeparators(path));
}

// What the program has stored for the person.
QStringList StoredEntries() {
    return QSettings(QStringLiteral("Trellon"), QStringLiteral("Trellon")).allKeys();
}

} // namespace

class TstSettings : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir odd; // things at the settings file's place that are not a settings file

private slots:
    void initTestCase() {
        // The person's own settings (a file, or the registry on Windows) stay out of reach: the program's
        // store becomes a file in a folder of the test's own.
        QVERIFY(home.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    }

    void cleanup() { QSettings(QStringLiteral("Trellon"), QStringLiteral("Trellon")).clear(); }

    // Both ways in open the same dialog; closing it, with OK or not, without a change writes nothing.
    void openingWithoutChangeStoresNothing_data() {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("ok");
        QTest::newRow("Ctrl+, then OK") << true << true;
        QTest::newRow("gear then Cancel") << false << false;
    }

    void openingWithoutChangeStoresNothing() {
        QFETCH(bool, byKey);
        QFETCH(bool, ok);
        {
            MainWindowFixture fixture;
            fixture.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
            QString seen;
            QTimer::singleShot(0, [&] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!dialog) {
                    return;
                }
                seen = dialog->objectName() + QLatin1Char('|') + dialog->windowTitle();
                auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            });
            if (byKey) {
                fixture.form->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(fixture.form));
                QTest::keyClick(fixture.form, Qt::Key_Comma, Qt::ControlModifier);
            } else {
                fixture.find<QToolButton>("settingsButton")->click();
            }
            QCOMPARE(seen, QStringLiteral("SettingsForm|Параметры"));
            fixture.form->close();
        }
        QCOMPARE(StoredEntries(), QStringList());
    }

    // A change writes that one value; everything else keeps its default by having no entry.
    void changeStoresOnlyThatValue_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("restore") << "restoreClipboardCheck"
                                 << "clipboard/restoreAfterRun" << QVariant(true);
        QTest::newRow("clear") << "clearClipboardCheck"
                               << "clipboard/clearAfterSeconds" << QVariant(30);
        QTest::newRow("history") << "keepOutOfHistoryCheck"
                                 << "clipboard/keepOutOfHistory" << QVariant(true);
        QTest::newRow("position") << "rememberPositionCheck"
                                  << "window/rememberPosition" << QVariant(true);
        QTest::newRow("next-step key removed") << "nextStepKeyEdit"
                                               << "hotkeys/nextStep" << QVariant(QString());
    }

    void changeStoresOnlyThatValue() {
        QFETCH(QString, control);
        QFETCH(QString, entry);
        QFETCH(QVariant, value);
        SettingsFixture fixture;
        const QString path = fixture.dir.filePath(QStringLiteral("Trellon.ini"));
        SettingsStore store(path);
        const Preferences before = store.load();
        QCOMPARE(before, Preferences());
        if (auto *check = fixture.find<QCheckBox>(qPrintable(control))) {
            check->click();
        } else {
            fixture.find<QKeySequenceEdit>(qPrintable(control))->clear();
        }
        store.save(fixture.form.preferences(), before);

        QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.allKeys(), QStringList{entry});
        QCOMPARE(written.value(entry).toString(), value.toString());
        QCOMPARE(store.load(), fixture.form.preferences());
    }

    void keyIsStoredAndReadBack() {
        SettingsFixture fixture;
        EnterKey(fixture.find<QKeySequenceEdit>("stopKeyEdit"), Qt::CTRL | Qt::SHIFT | Qt::Key_F12);
        const Preferences chosen = fixture.form.preferences();
        QCOMPARE(chosen.key(HotkeyAction::Stop), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
        QCOMPARE(fixture.backend->taken[int(HotkeyAction::Stop)], chosen.key(HotkeyAction::Stop));
        const QString path = fixture.dir.filePath(QStringLiteral("Trellon.ini"));
        SettingsStore store(path);
        store.save(chosen, Preferences());
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("hotkeys/stop").toString(),
                 QStringLiteral("Ctrl+Shift+F12"));
        QCOMPARE(store.load(), chosen);
    }

    // A hand-edited mistake gives the default and a word on stderr: it neither removes a key nor switches an
    // option on.
    void unreadableValuesGiveDefaults_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("warned"); // the entry named on stderr, if any
        QTest::addColumn<Preferences>("expected");
        const Preferences defaults;
        Preferences removed;
        removed.keys[int(HotkeyAction::NextStep)] = QKeySequence();
        Preferences lowerCase;
        lowerCase.keys[int(HotkeyAction::ShowWindow)] = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W);
        Preferences digits;
        digits.clipboard.restoreAfterRun = true;
        Preferences remembering;
        remembering.rememberPosition = true;
        QTest::newRow("a word for a key")
            << QByteArray("[hotkeys]\nnextStep=garbage\n") << "hotkeys/nextStep" << defaults;
        QTest::newRow("an unknown key name") << QByteArray("[hotkeys]\nstop=Ctrl+Foo\n") << "hotkeys/stop" << defaults;
        QTest::newRow("two keys without quotes")
            << QByteArray("[hotkeys]\nnextStep=Ctrl+K, Ctrl+L\n") << "hotkeys/nextStep" << defaults;
        QTest::newRow("a removed key") << QByteArray("[hotkeys]\nnextStep=\n") << QString() << removed;
        QTest::newRow("a key in lower case")
            << QByteArray("[hotkeys]\nshowWindow=ctrl+alt+w\n") << QString() << lowerCase;
        QTest::newRow("maybe for a switch")
            << QByteArray("[clipboard]\nrestoreAfterRun=maybe\n") << "clipboard/restoreAfterRun" << defaults;
        QTest::newRow("switches as digits and capitalised")
            << QByteArray("[clipboard]\nrestoreAfterRun=1\nkeepOutOfHistory=False\n") << QString() << digits;
        QTest::newRow("a word for seconds")
            << QByteArray("[clipboard]\nclearAfterSeconds=soon\n") << "clipboard/clearAfterSeconds" << defaults;
        QTest::newRow("negative seconds")
            << QByteArray("[clipboard]\nclearAfterSeconds=-5\n") << "clipboard/clearAfterSeconds" << defaults;
        QTest::newRow("a place that is not a point")
            << QByteArray("[window]\nrememberPosition=true\nposition=here\n") << "window/position" << remembering;
        Preferences typing;
        typing.autoPaste.mode = AutoPasteOptions::Mode::Type;
        typing.autoPaste.keyAfter = KeyAfter::Enter;
        typing.autoPaste.pasteKeys = PasteKeys::ShiftInsert;
        typing.autoPaste.keyDelayMs = 20;
        QTest::newRow("auto-paste words in any case")
            << QByteArray("[autoPaste]\nmode=Type\nkeyAfter=ENTER\npasteKeys=shift+insert\nkeyDelayMs=20\n")
            << QString() << typing;
        QTest::newRow("an unknown auto-paste mode")
            << QByteArray("[autoPaste]\nmode=always\n") << "autoPaste/mode" << defaults;
        QTest::newRow("an unknown key after")
            << QByteArray("[autoPaste]\nkeyAfter=space\n") << "autoPaste/keyAfter" << defaults;
        QTest::newRow("a key delay beyond the bound")
            << QByteArray("[autoPaste]\nkeyDelayMs=100000\n") << "autoPaste/keyDelayMs" << defaults;
    }

    void unreadableValuesGiveDefaults() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, warned);
        QFETCH(Preferences, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Trellon.ini"));
        QVERIFY(WriteFile(path, ini));
        if (!warned.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warned) +
                                                                  QStringLiteral(" .*не распознано")));
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        SettingsStore store(path);
        QCOMPARE(store.load(), expected);
        QVERIFY(!store.position());
    }

    // Only a regular file is read. Anything else at the settings file's place gives the defaults at once and a
    // word on stderr, and stays as it was: a change cannot be stored there, and the store says so.
    void oddSettingsFileIsLeftAlone_data() {
        QTest::addColumn<QString>("path");
        QVERIFY(odd.isValid());
        const QString folder = odd.filePath(QStringLiteral("folder.ini"));
        QVERIFY(QDir().mkpath(folder));
        QTest::newRow("a folder") << folder;
        // Comment lines pad a key past the bound: had the file been read, the key would be set.
        const QString large = odd.filePath(QStringLiteral("large.ini"));
        QVERIFY(WriteFile(large, "[hotkeys]\nstop=Ctrl+Q\n" + QByteArray(1 << 20, ';')));
        QTest::newRow("larger than 1 MiB") << large;
#ifdef Q_OS_UNIX
        // Opening a FIFO without a writer waits for one for good.
        const QString fifo = odd.filePath(QStringLiteral("fifo.ini"));
        QVERIFY(QFileInfo::exists(fifo) || mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString link = odd.filePath(QStringLiteral("link to fifo.ini"));
        QVERIFY(QFileInfo(link).isSymLink() || QFile::link(fifo, link));
        QTest::newRow("a FIFO") << fifo;
        QTest::newRow("a link to a FIFO") << link;
#endif
    }

    void oddSettingsFileIsLeftAlone() {
        QFETCH(QString, path);
        const QFileInfo before(path);
        // Once when the store is made, once when it is asked to write.
        for (int i = 0; i < 2; ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("не прочитаны")));
        }
        SettingsStore store(path);
        QCOMPARE(store.load(), Preferences());
        Preferences changed;
        changed.clipboard.keepOutOfHistory = true;
        QVERIFY(!store.save(changed, Preferences()));
        QCOMPARE(store.errorString(), SaveError(path));
        const QFileInfo after(path);
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.lastModified(), before.lastModified());
    }

    // A change that does not reach the file is reported by the store and in the dialog, and the report goes
    // once a change reaches it again.
    void unstoredChangeIsReported_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("blocker"); // removed to let the next write through
        const QString file = odd.filePath(QStringLiteral("a file"));
        QVERIFY(WriteFile(file, {}));
        QTest::newRow("the folder is a file") << file + QStringLiteral("/Trellon.ini") << file;
#ifdef Q_OS_UNIX
        const QString dangling = odd.filePath(QStringLiteral("dangling.ini"));
        QVERIFY(QFileInfo(dangling).isSymLink() ||
                QFile::link(odd.filePath(QStringLiteral("missing/Trellon.ini")), dangling));
        QTest::newRow("a dangling link") << dangling << dangling;
        const QString lock = odd.filePath(QStringLiteral("locked.ini.lock"));
        QVERIFY(QFileInfo::exists(lock) || mkfifo(QFile::encodeName(lock).constData(), 0600) == 0);
        QTest::newRow("a FIFO for the lock file") << odd.filePath(QStringLiteral("locked.ini")) << lock;
#endif
    }

    void unstoredChangeIsReported() {
        QFETCH(QString, path);
        QFETCH(QString, blocker);
        SettingsFixture fixture;
        auto *label = fixture.find<QLabel>("saveErrorLabel");
        QVERIFY(label->isHidden());
        SettingsStore store(path);
        Preferences changed;
        changed.clipboard.restoreAfterRun = true;
        QVERIFY(!store.save(changed, Preferences()));
        QCOMPARE(store.errorString(), SaveError(path));
        QVERIFY(!store.savePosition(QPoint(10, 20)));
        fixture.form.setSaveError(store.errorString());
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), SaveError(path));

        QVERIFY(QFile::remove(blocker));
        QVERIFY(store.save(changed, Preferences()));
        QCOMPARE(store.errorString(), QString());
        QCOMPARE(SettingsStore(path).load(), changed);
        fixture.form.setSaveError(store.errorString());
        QVERIFY(label->isHidden());
    }

    // Qt reports a file it could not wholly parse (here one edited by hand while Trellon runs) for as long as it
    // has it, which must not pass for a write that failed: Qt writes such a file anew.
    void fileQtCannotParseIsStillWritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Trellon.ini"));
        SettingsStore store(path);
        QVERIFY(WriteFile(path, "[hotkeys\nstop=Ctrl+Q\n"));
        Preferences changed;
        changed.clipboard.clearAfterSeconds = 45;
        QVERIFY(store.save(changed, Preferences()));
        QCOMPARE(store.errorString(), QString());
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("clipboard/clearAfterSeconds")).toInt(),
                 45);
    }

    // What is said beside a key after it was entered, and whether OK takes the set.
    void keyStatus_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("free") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S) << "Действует" << true;
        QTest::newRow("held by another program")
            << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T) << "Занято другой программой" << true;
        QTest::newRow("a plain letter") << QKeySequence(Qt::Key_S)
                                        << "Нужно сочетание с Ctrl, Alt или Win либо клавиша F1–F35" << false;
        QTest::newRow("a function key alone") << QKeySequence(Qt::Key_F9) << "Действует" << true;
        QTest::newRow("the next-step key again")
            << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space) << "Уже назначено другому действию" << false;
    }

    void keyStatus() {
        QFETCH(QKeySequence, key);
        QFETCH(QString, status);
        QFETCH(bool, okEnabled);
        SettingsFixture fixture(new FakeBackend(true, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T)}));
        QCOMPARE(fixture.status("nextStepKeyStatus"), QStringLiteral("Действует"));
        QCOMPARE(fixture.status("stopKeyStatus"), QString());
        EnterKey(fixture.find<QKeySequenceEdit>("stopKeyEdit"), key[0]);
        QCOMPARE(fixture.status("stopKeyStatus"), status);
        QCOMPARE(fixture.status("nextStepKeyStatus"), QStringLiteral("Действует"));
        QCOMPARE(fixture.okEnabled(), okEnabled);
        QVERIFY(fixture.find<QLabel>("hotkeysNote")->isHidden());
    }

    // Esc and Enter alone are the dialog's keys, in a key field too; with a modifier they are a key.
    void escAndEnterInAKeyField_data() {
        QTest::addColumn<QKeySequence>("pressed");
        QTest::addColumn<int>("result"); // -1: the dialog stays open
        QTest::addColumn<QKeySequence>("field");
        const QKeySequence before;
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape) << int(QDialog::Rejected) << before;
        QTest::newRow("Return") << QKeySequence(Qt::Key_Return) << int(QDialog::Accepted) << before;
        QTest::newRow("Enter on the keypad")
            << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter) << int(QDialog::Accepted) << before;
        QTest::newRow("Ctrl+Return") << QKeySequence(Qt::CTRL | Qt::Key_Return) << -1
                                     << QKeySequence(Qt::CTRL | Qt::Key_Return);
        QTest::newRow("Alt+Esc") << QKeySequence(Qt::ALT | Qt::Key_Escape) << -1
                                 << QKeySequence(Qt::ALT | Qt::Key_Escape);
    }

    void escAndEnterInAKeyField() {
        QFETCH(QKeySequence, pressed);
        QFETCH(int, result);
        QFETCH(QKeySequence, field);
        SettingsFixture fixture;
        fixture.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
        auto *edit = fixture.find<QKeySequenceEdit>("stopKeyEdit");
        edit->setFocus();
        QTest::keyClick(edit, pressed[0].key(), pressed[0].keyboardModifiers());
        QCOMPARE(fixture.form.isVisible(), result == -1);
        if (result != -1) {
            QCOMPARE(fixture.form.result(), result);
        }
        QCOMPARE(edit->keySequence(), field);
        QCOMPARE(fixture.form.preferences().key(HotkeyAction::Stop), field);
    }

    // A key that cannot be global never becomes one, and OK (Enter too, before the entry has finished)
    // waits for a usable one: an Esc taken from the field must not cost the hands-free key after a restart.
    void refusedKeyIsNeverTaken() {
        SettingsFixture fixture;
        fixture.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
        const QKeySequence refused(Qt::SHIFT | Qt::Key_Escape);
        auto *edit = fixture.find<QKeySequenceEdit>("nextStepKeyEdit");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
        QCOMPARE(edit->keySequence(), refused);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(fixture.form.isVisible());
        emit edit->editingFinished();
        QVERIFY(!fixture.okEnabled());
        QCOMPARE(fixture.status("nextStepKeyStatus"),
                 QStringLiteral("Нужно сочетание с Ctrl, Alt или Win либо клавиша F1–F35"));
        QVERIFY(fixture.hotkeys.key(HotkeyAction::NextStep) != refused);

        EnterKey(edit, Qt::CTRL | Qt::ALT | Qt::Key_N);
        QVERIFY(fixture.okEnabled());
        QCOMPARE(fixture.backend->taken[int(HotkeyAction::NextStep)], QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    }

    // The dialog opens outside the key fields, each time, so that its first key press is not taken as a key.
    void opensOutsideTheKeyFields() {
        SettingsFixture fixture;
        fixture.find<QKeySequenceEdit>("stopKeyEdit")->setFocus();
        fixture.form.setPreferences(Preferences());
        fixture.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.form));
        QCOMPARE(QApplication::focusWidget(), fixture.find<QCheckBox>("restoreClipboardCheck"));
    }

    // The dialog keeps its size: no maximise box, and the window system's default buttons do not apply.
    void frameWithoutMaximise() {
        SettingsFixture fixture;
        const Qt::WindowFlags flags = fixture.form.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    // "Параметры" opened from the window lies in the screen's available area with its OK and Cancel, whatever
    // the screen (the test runs on small ones at 125 % and 150 % too): where it is too small for all settings
    // (TRELLON_SMALL_SCREEN), they scroll, and the last of them can be scrolled to.
    void fitsTheScreen() {
        MainWindowFixture fixture;
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        QRect area;
        QRect frame;
        QList<QRect> buttons;
        bool scrolls = false;
        bool lastReached = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            if (QTest::qWaitForWindowExposed(dialog)) {
                area = dialog->screen()->availableGeometry();
                frame = dialog->frameGeometry();
                auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                for (const QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
                    const QPushButton *button = box->button(which);
                    buttons.append(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
                }
                auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
                scrolls = scroll->verticalScrollBar()->isVisible();
                auto *last = dialog->findChild<QCheckBox *>(QStringLiteral("rememberPositionCheck"));
                scroll->ensureWidgetVisible(last);
                lastReached = !last->visibleRegion().isEmpty();
            }
            qobject_cast<QDialog *>(dialog)->reject();
        });
        fixture.find<QToolButton>("settingsButton")->click();
        QVERIFY(!area.isEmpty());
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1×%2 at %3,%4 on %5×%6")
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(area.width())
                                                      .arg(area.height())));
        for (const QRect &button : buttons) {
            QVERIFY(area.contains(button));
        }
        if (qEnvironmentVariableIsSet("TRELLON_SMALL_SCREEN")) {
            QVERIFY(scrolls);
        }
        QVERIFY(lastReached);
    }

    // Qt's own placeholder of an empty key field, in Russian, shows whole.
    void placeholderShowsWhole() {
        QTranslator russian;
        if (!russian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QSKIP("Qt's Russian translation is not installed");
        }
        QCoreApplication::installTranslator(&russian);
        SettingsFixture fixture;
        QCoreApplication::removeTranslator(&russian);
        fixture.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
        auto *line = fixture.find<QKeySequenceEdit>("stopKeyEdit")->findChild<QLineEdit *>();
        QVERIFY(line && line->text().isEmpty());
        QVERIFY2(line->placeholderText().startsWith(QStringLiteral("Нажмите")), qPrintable(line->placeholderText()));
        // The text runs from the frame's inner edge to the clear button, which keeps its room while hidden.
        auto *clear = line->findChild<QToolButton *>();
        QVERIFY(clear);
        QStyleOptionFrame frame;
        frame.initFrom(line);
        frame.lineWidth = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, line);
        const QRect contents = line->style()->subElementRect(QStyle::SE_LineEditContents, &frame, line);
        const int room = clear->geometry().left() - contents.left() - line->textMargins().left();
        QVERIFY2(line->fontMetrics().horizontalAdvance(line->placeholderText()) <= room,
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(line->fontMetrics().horizontalAdvance(line->placeholderText()))
                                .arg(room)));
    }

    void aDesktopWithoutGlobalKeysSaysSo() {
        SettingsFixture fixture(new FakeBackend(false));
        QVERIFY(!fixture.find<QLabel>("hotkeysNote")->isHidden());
        QCOMPARE(fixture.find<QLabel>("hotkeysNote")->text(),
                 QStringLiteral("Этот рабочий стол не позволяет программам назначать клавиши, действующие в "
                                "других программах."));
        QCOMPARE(fixture.status("nextStepKeyStatus"), QStringLiteral("Не действует на этом рабочем столе"));
    }

    // The auto-paste choices are stored as the words of the file, and only those that apply can be changed.
    void autoPasteChoices() {
        SettingsFixture fixture;
        auto *mode = fixture.find<QComboBox>("pasteModeCombo");
        auto *pasteKeys = fixture.find<QComboBox>("pasteKeysCombo");
        auto *keyAfter = fixture.find<QComboBox>("keyAfterCombo");
        auto *delay = fixture.find<QSpinBox>("keyDelaySpin");
        QVERIFY(mode->isEnabled());
        QVERIFY(!pasteKeys->isEnabled() && !keyAfter->isEnabled() && !delay->isEnabled());
        QVERIFY(fixture.find<QLabel>("autoPasteNote")->isHidden());
        mode->setCurrentIndex(1);
        QVERIFY(pasteKeys->isEnabled() && keyAfter->isEnabled() && !delay->isEnabled());
        pasteKeys->setCurrentIndex(1);
        keyAfter->setCurrentIndex(1);

        const QString path = fixture.dir.filePath(QStringLiteral("Trellon.ini"));
        SettingsStore store(path);
        store.save(fixture.form.preferences(), Preferences());
        QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.allKeys(), (QStringList{QStringLiteral("autoPaste/keyAfter"), QStringLiteral("autoPaste/mode"),
                                                 QStringLiteral("autoPaste/pasteKeys")}));
        QCOMPARE(written.value("autoPaste/mode").toString(), QStringLiteral("paste"));
        QCOMPARE(written.value("autoPaste/keyAfter").toString(), QStringLiteral("tab"));
        QCOMPARE(written.value("autoPaste/pasteKeys").toString(), QStringLiteral("shift+insert"));
        QCOMPARE(store.load(), fixture.form.preferences());

        mode->setCurrentIndex(2);
        QVERIFY(!pasteKeys->isEnabled() && keyAfter->isEnabled() && delay->isEnabled());
    }

    // Where keys cannot be sent, the choices stay as stored but cannot be changed, and the reason is shown.
    void autoPasteUnavailableSaysWhy() {
        SettingsFixture fixture;
        Preferences stored;
        stored.autoPaste.mode = AutoPasteOptions::Mode::Paste;
        fixture.form.setPreferences(stored);
        fixture.form.setAutoPasteUnavailable(QStringLiteral("Нельзя здесь."));
        QVERIFY(!fixture.find<QComboBox>("pasteModeCombo")->isEnabled());
        QVERIFY(!fixture.find<QComboBox>("keyAfterCombo")->isEnabled());
        QVERIFY(!fixture.find<QLabel>("autoPasteNote")->isHidden());
        QCOMPARE(fixture.status("autoPasteNote"), QStringLiteral("Нельзя здесь."));
        QCOMPARE(fixture.form.preferences(), stored);
    }

    void cancelGivesTheKeysBack() {
        SettingsFixture fixture;
        EnterKey(fixture.find<QKeySequenceEdit>("nextStepKeyEdit"), Qt::META | Qt::Key_N);
        QCOMPARE(fixture.backend->taken[int(HotkeyAction::NextStep)], QKeySequence(Qt::META | Qt::Key_N));
        fixture.form.reject();
        QCOMPARE(fixture.hotkeys.key(HotkeyAction::NextStep), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
        QCOMPARE(fixture.backend->taken[int(HotkeyAction::NextStep)], QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
    }

    void onlyTheFirstKeyOfASequenceCounts() {
        SettingsFixture fixture;
        auto *edit = fixture.find<QKeySequenceEdit>("showWindowKeyEdit");
        edit->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_L));
        emit edit->editingFinished();
        QCOMPARE(edit->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_K));
        QCOMPARE(fixture.hotkeys.key(HotkeyAction::ShowWindow), QKeySequence(Qt::CTRL | Qt::Key_K));
    }

    // Two screens side by side, each with a panel at its top; the window's frame is 607 × 484.
    void placement_data() {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QVariant>("remembered");
        QTest::addColumn<QPoint>("expected");
        const QRect left(0, 30, 1280, 770), right(1280, 30, 1920, 1050);
        QTest::newRow("centred") << QList<QRect>{left, right} << QVariant() << QPoint(336, 173);
        QTest::newRow("remembered inside")
            << QList<QRect>{left, right} << QVariant(QPoint(100, 200)) << QPoint(100, 200);
        QTest::newRow("remembered on the second screen")
            << QList<QRect>{left, right} << QVariant(QPoint(2000, 500)) << QPoint(2000, 500);
        QTest::newRow("title bar under the panel")
            << QList<QRect>{left, right} << QVariant(QPoint(100, 0)) << QPoint(100, 30);
        QTest::newRow("past the bottom") << QList<QRect>{left} << QVariant(QPoint(100, 700)) << QPoint(100, 316);
        QTest::newRow("across both screens, more on the right")
            << QList<QRect>{left, right} << QVariant(QPoint(1000, 100)) << QPoint(1280, 100);
        QTest::newRow("second screen gone") << QList<QRect>{left} << QVariant(QPoint(2000, 500)) << QPoint(336, 173);
        QTest::newRow("screen smaller than the window")
            << QList<QRect>{QRect(0, 0, 500, 400)} << QVariant(QPoint(50, 50)) << QPoint(0, 0);
    }

    void placement() {
        QFETCH(QList<QRect>, areas);
        QFETCH(QVariant, remembered);
        QFETCH(QPoint, expected);
        const std::optional<QPoint> place =
            remembered.isValid() ? std::optional<QPoint>(remembered.toPoint()) : std::nullopt;
        const QPoint corner = placeWindow(QSize(607, 484), areas, areas.first(), place);
        QCOMPARE(corner, expected);
        const QRect frame(corner, QSize(607, 484));
        QVERIFY(std::any_of(areas.begin(), areas.end(),
                            [&](const QRect &area) { return area.contains(frame) || frame.contains(area); }));
    }

    void rememberedPlaceIsStoredOnCloseAndUsedNextTime() {
        {
            SettingsStore store;
            Preferences remembering;
            remembering.rememberPosition = true;
            store.save(remembering, Preferences());
        }
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The corner inside the frame is kept and restored, the same kind of place both ways: restarts
        // never move the window.
        QPoint place;
        {
            MainWindowFixture fixture;
            fixture.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
            fixture.form->move(area.topLeft() + QPoint(40, 50));
            place = fixture.form->geometry().topLeft();
            fixture.form->close();
        }
        for (int start = 0; start < 3; ++start) {
            QCOMPARE(SettingsStore().position(), std::optional<QPoint>(place));
            MainWindowFixture again;
            again.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(again.form));
            QCOMPARE(again.form->geometry().topLeft(), place);
            again.form->close();
        }
    }
};

QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
