// Auto-paste as the window wires it: the stored choice reaches the run, a paste that could not be made is
// said on the run page's note line, and the settings say why where no keys can be sent.

#include "desktop/globalhotkeys.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// Keys that are only recorded; the focus is in window 7 until a test moves it, and no key is held unless it says so.
class RecordedKeys : public KeyInjector {
public:
    QStringList *sent;
    quintptr focus = 7;
    bool held = false;

    explicit RecordedKeys(QStringList *sent) : sent(sent) {}
    QString unavailableReason() const override { return {}; }
    quintptr focusedWindow() override { return focus; }
    bool keysHeld() override { return held; }
    bool sendPaste(PasteKeys) override {
        sent->append(QStringLiteral("Ctrl+V"));
        return true;
    }
    bool typeText(const QString &text, int) override {
        sent->append(text);
        return true;
    }
    bool pressKey(KeyAfter key) override {
        if (key == KeyAfter::Tab) {
            sent->append(QStringLiteral("Tab"));
        }
        return true;
    }
};

// The focus's comings and goings, in the log the keys and the messages write to as well.
class RecordedFocus : public PassiveWindowActivation {
public:
    QStringList *log;

    explicit RecordedFocus(QStringList *log) : log(log) {}
    void rememberFocus() override { log->append(QStringLiteral("remember")); }
    void returnFocus() override { log->append(QStringLiteral("return")); }
    void bringForward() override { log->append(QStringLiteral("forward")); }
};

} // namespace

class TstAutoPasteWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString scenario() {
        const QString path = dir.filePath(QStringLiteral("вставка.trellon"));
        return WriteScenario(path, {makeStep(stCopy, "Фамилия", 0, "Иванов"), makeStep(stCopy, "Имя", 0, "Анна"),
                                    makeStep(stDisplay, "Готово")})
                   ? path
                   : QString();
    }

    static void press(MainWindowFixture &fixture) {
        emit fixture.windows.session->findChild<GlobalHotkeys *>()->activated(HotkeyAction::NextStep);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }

    void cleanup() {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"), QStringLiteral("Trellon"))
            .clear();
    }

    void storedChoiceDrivesTheKey() {
        {
            QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"),
                             QStringLiteral("Trellon"));
            stored.setValue(QStringLiteral("autoPaste/mode"), QStringLiteral("type"));
            stored.setValue(QStringLiteral("autoPaste/keyAfter"), QStringLiteral("tab"));
        }
        QStringList sent;
        DesktopServices desktop = createPassiveDesktopServices();
        auto keys = std::make_unique<RecordedKeys>(&sent);
        RecordedKeys *recorded = keys.get();
        desktop.keys = std::move(keys);
        MainWindowFixture fixture({scenario()}, std::move(desktop));
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));

        press(fixture);
        QTRY_COMPARE(sent, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Tab")}));
        // The other program lost the focus: nothing is sent, the note line says so, the step stays.
        recorded->held = true;
        press(fixture);
        recorded->focus = 8;
        recorded->held = false;
        QTRY_VERIFY(fixture.find<QLabel>("Delay_Label")->toolTip().contains(QStringLiteral("фокус перешёл")));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(fixture.form->run().CurrentStep, 1);
        // "Далее" is clicked in Trellon: no paste.
        fixture.click("Next_Button");
        QTest::qWait(3 * RunController::PastePollMs);
        QCOMPARE(sent.size(), 2);
    }

    // One key press, one field: the value typed in Trellon and confirmed with Ctrl+Enter goes into the field
    // with the next press, and the press after that fills the next field.
    void theValueTypedGoesInWithTheNextPress() {
        {
            QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"),
                             QStringLiteral("Trellon"));
            stored.setValue(QStringLiteral("autoPaste/mode"), QStringLiteral("type"));
            stored.setValue(QStringLiteral("autoPaste/keyAfter"), QStringLiteral("tab"));
        }
        const QString path = dir.filePath(QStringLiteral("поля.trellon"));
        QVERIFY(WriteScenario(path, {makeStep(stInput, "Фамилия", 0, "", "%ФАМИЛИЯ%"),
                                     makeStep(stCopy, "Поле Фамилия", 0, "%ФАМИЛИЯ%"),
                                     makeStep(stCopy, "Поле Имя", 0, "Иван")}));
        QStringList sent;
        DesktopServices desktop = createPassiveDesktopServices();
        desktop.keys = std::make_unique<RecordedKeys>(&sent);
        MainWindowFixture fixture({path}, std::move(desktop));
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));

        press(fixture);
        QCOMPARE(fixture.page(), QStringLiteral("InputData_TabSheet"));
        QVERIFY(Activate(fixture.form));
        auto *value = fixture.find<QPlainTextEdit>("VarInput_Memo");
        value->setPlainText(QStringLiteral("Сидоров"));
        QTest::keyClick(value, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(fixture.page(), QStringLiteral("Task_TabSheet"));
        QCOMPARE(sent, QStringList());
        press(fixture);
        QTRY_COMPARE(sent, (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Tab")}));
        press(fixture);
        QTRY_COMPARE(sent, (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Tab"), QStringLiteral("Иван"),
                                        QStringLiteral("Tab")}));
    }

    // The note line holds one line: a longer note ends in an ellipsis within the line, and the whole note is
    // its tooltip and what a screen reader reads. The next note, a short one, is whole again.
    void longNoteFitsItsLine() {
        {
            QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"),
                             QStringLiteral("Trellon"));
            stored.setValue(QStringLiteral("autoPaste/mode"), QStringLiteral("paste"));
        }
        QStringList sent;
        DesktopServices desktop = createPassiveDesktopServices();
        auto keys = std::make_unique<RecordedKeys>(&sent);
        keys->focus = 0; // the key was pressed in Trellon itself
        desktop.keys = std::move(keys);
        MainWindowFixture fixture({scenario()}, std::move(desktop));
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        auto *note = fixture.find<QLabel>("Delay_Label");

        press(fixture);
        const QString whole = QStringLiteral(
            "Текст не вставлен: при нажатии клавиши фокус был не в другой программе. Он в буфере обмена.");
        QTRY_COMPARE(note->toolTip(), whole);
        QCOMPARE(note->accessibleName(), whole);
        QVERIFY(note->text().endsWith(QChar(0x2026)));
        QVERIFY(whole.startsWith(note->text().chopped(1)));
        QVERIFY(note->fontMetrics().horizontalAdvance(note->text()) <= note->contentsRect().width());
        QVERIFY(sent.isEmpty());

        fixture.click("Next_Button");
        QTRY_COMPARE(note->text(), QStringLiteral("\"Далее\" для продолжения"));
        QCOMPARE(note->toolTip(), QString());
        QCOMPARE(note->accessibleName(), QString());
    }

    // The batch ends as its last field goes in, and says so over the other program, which gets the focus back
    // once the person has closed the message, as after the last step's message.
    void theBatchEndGivesTheFocusBack() {
        {
            QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Trellon"),
                             QStringLiteral("Trellon"));
            stored.setValue(QStringLiteral("autoPaste/mode"), QStringLiteral("type"));
        }
        const QString path = dir.filePath(QStringLiteral("пакет.trellon"));
        QVERIFY(
            WriteScenario(path, {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Поле Имя", 0, "%ИМЯ%")}));
        const QString table = dir.filePath(QStringLiteral("пакет.csv"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("ИМЯ\nАнна\n") > 0);
        file.close();
        QStringList log;
        DesktopServices desktop = createPassiveDesktopServices();
        desktop.keys = std::make_unique<RecordedKeys>(&log);
        desktop.activation = std::make_unique<RecordedFocus>(&log);
        MainWindowFixture fixture({path}, std::move(desktop));
        fixture.dialogs.whileShown = [&](const ScriptedDialogs::Shown &shown) { log.append(shown.text); };
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        QString preview;
        bool ok = false;
        AnswerTableDialog(&preview, &ok);
        fixture.form->ChooseTable(table);
        QVERIFY2(ok, qPrintable(preview));
        log.clear();

        press(fixture);
        QTRY_COMPARE(log, (QStringList{QStringLiteral("remember"), QStringLiteral("forward"),
                                       QStringLiteral("Это последний шаг."), QStringLiteral("return"),
                                       QStringLiteral("Анна"), QStringLiteral("remember"), QStringLiteral("forward"),
                                       QStringLiteral("Пакет завершён: все записи таблицы пройдены."),
                                       QStringLiteral("return")}));
    }

    void settingsSayWhyNoKeysCanBeSent() {
        MainWindowFixture fixture;
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        QString note;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("autoPasteNote"));
            note = label->isHidden() ? QString() : label->text();
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Cancel)
                ->click();
        });
        fixture.find<QToolButton>("settingsButton")->click();
        QCOMPARE(note, QStringLiteral(
                           "Здесь Trellon не может вводить клавиши в другие программы: текст вставляется вручную."));
    }
};

QTEST_MAIN(TstAutoPasteWindow)
#include "tst_autopastewindow.moc"
