// What the global keys do to a run. The keys themselves need a real window system (the end-to-end
// journeys press them); here their signal is sent as the window system's part would send it.

#include "desktop/globalhotkeys.h"
#include "desktop/instancechannel.h"
#include "fakehotkeys.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

class TstHotkey : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static void press(MainWindowFixture &fixture, HotkeyAction action) {
        emit fixture.windows.session->findChild<GlobalHotkeys *>()->activated(action);
    }

    QString scenario(const std::vector<TStep> &steps) {
        const QString path = dir.filePath(QStringLiteral("клавиши.trellon"));
        return WriteScenario(path, steps) ? path : QString();
    }

private slots:
    void initTestCase() {
        // Defaults only: the person's own settings (a file, or the registry on Windows) stay out of reach.
        QVERIFY(dir.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }

    void nextStepKeyDrivesTheWholeRun() {
        MainWindowFixture fixture({scenario({makeStep(stCopy, "Фамилия", 0, "Иванов"), makeStep(stDisplay, "Смотрите"),
                                             makeStep(stInput, "Имя?", 0, "", "%ИМЯ%"),
                                             makeStep(stCopy, "Обращение", 0, "Уважаемый %ИМЯ%")})});
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        QCOMPARE(fixture.page(), QStringLiteral("Task_TabSheet"));

        press(fixture, HotkeyAction::NextStep); // Старт
        QVERIFY(fixture.form->run().Running);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Иванов"));
        press(fixture, HotkeyAction::NextStep); // Далее
        QCOMPARE(fixture.form->run().CurrentStep, 1);
        press(fixture, HotkeyAction::NextStep);
        QCOMPARE(fixture.page(), QStringLiteral("InputData_TabSheet"));
        auto *value = fixture.find<QPlainTextEdit>("VarInput_Memo");
        QTRY_VERIFY(value->hasFocus());
        // The value can only be typed: the key does not skip the input.
        press(fixture, HotkeyAction::NextStep);
        QCOMPARE(fixture.page(), QStringLiteral("InputData_TabSheet"));
        QCOMPARE(fixture.form->run().CurrentStep, 2);

        value->setPlainText(QStringLiteral("Анна"));
        fixture.click("VarInputOK_Button");
        QCOMPARE(fixture.dialogs.messages(), QStringList{QStringLiteral("Это последний шаг.")});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Уважаемый Анна"));
        QVERIFY(!fixture.form->run().Running);
        // The run has ended; the key starts the next one.
        press(fixture, HotkeyAction::NextStep);
        QVERIFY(fixture.form->run().Running);
        QCOMPARE(fixture.form->run().CurrentStep, 0);
    }

    void stopKeyStopsARunOnTheRunPage() {
        MainWindowFixture fixture({scenario(
            {makeStep(stCopy, "1", 30, "один"), makeStep(stInput, "2", 0, "", "%X%"), makeStep(stCopy, "3")})});
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        press(fixture, HotkeyAction::Stop);
        QVERIFY(!fixture.form->run().Running);
        press(fixture, HotkeyAction::NextStep);
        QVERIFY(fixture.windows.session->findChild<QTimer *>(QStringLiteral("Delay_Timer"))->isActive());
        press(fixture, HotkeyAction::Stop);
        QVERIFY(!fixture.form->run().Running);
        QVERIFY(!fixture.windows.session->findChild<QTimer *>(QStringLiteral("Delay_Timer"))->isActive());
        QCOMPARE(fixture.find<QAbstractButton>("StartStop_Button")->text(), QStringLiteral("Старт"));

        // The input page is left the same way: back to the run page, stopped.
        fixture.click("Next_Button");
        QCOMPARE(fixture.page(), QStringLiteral("InputData_TabSheet"));
        press(fixture, HotkeyAction::Stop);
        QCOMPARE(fixture.page(), QStringLiteral("Task_TabSheet"));
        QVERIFY(!fixture.form->run().Running);
    }

    void keysWaitWhileADialogIsOpen() {
        MainWindowFixture fixture({scenario({makeStep(stCopy, "1", 0, "один"), makeStep(stCopy, "2", 0, "два")})});
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        bool checked = false;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            press(fixture, HotkeyAction::NextStep);
            QVERIFY(!fixture.form->run().Running);
            checked = true;
            dialog->close();
        });
        fixture.find<QAbstractButton>("settingsButton")->click();
        QVERIFY(checked);
    }

    void keysDoNothingOutsideTheRunPage() {
        MainWindowFixture fixture;
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form));
        QCOMPARE(fixture.page(), QStringLiteral("Start_TabSheet"));
        press(fixture, HotkeyAction::NextStep);
        press(fixture, HotkeyAction::Stop);
        QCOMPARE(fixture.page(), QStringLiteral("Start_TabSheet"));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    // A key another program holds is said quietly on the run page, not in a message box, and asked for
    // again when the run page comes back: once the other program lets it go, it works and the note goes.
    void keyHeldElsewhereIsNotedAndRetried() {
        auto *backend = new FakeBackend(true, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space)});
        DesktopServices desktop = createPassiveDesktopServices();
        desktop.hotkeys.reset(backend);
        MainWindowFixture fixture({scenario({makeStep(stCopy, "Первый"), makeStep(stCopy, "Второй")})},
                                  std::move(desktop));
        fixture.form->show();
        auto *notice = fixture.find<QLabel>("KeyNotice_Label");
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().contains(
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space).toString(QKeySequence::NativeText)));
        QVERIFY(fixture.dialogs.shown.isEmpty());

        // Still held: the run page shows again and so does the note.
        fixture.click("Edit_Button");
        fixture.click("Run_Button");
        QVERIFY(notice->isVisible());

        backend->heldElsewhere.clear();
        fixture.click("Edit_Button");
        fixture.click("Run_Button");
        QVERIFY(!notice->isVisible());
        QCOMPARE(fixture.windows.session->findChild<GlobalHotkeys *>()->status(HotkeyAction::NextStep),
                 HotkeyStatus::Active);
    }

    // A second Trellon window finds the keys taken by the first: it says so, learning it from the first over
    // the channel between starts, rather than blame another program.
    void keyHeldByAnotherTrellonWindowIsNamed() {
        const QKeySequence next(Qt::CTRL | Qt::ALT | Qt::Key_Space);
        DesktopServices firstDesktop = createPassiveDesktopServices();
        firstDesktop.hotkeys.reset(new FakeBackend);
        MainWindowFixture first({}, std::move(firstDesktop));
        InstanceServer channel(baseName());
        QVERIFY(channel.listen(
            [&first](InstanceRequest request, const QString &file, const QString &table, const QString &sheet) {
                return first.windows.session->answerRequest(request, file, table, sheet);
            }));
        first.form->setCascadePlace(channel.place());
        QCOMPARE(first.windows.session->findChild<GlobalHotkeys *>()->status(HotkeyAction::NextStep),
                 HotkeyStatus::Active);

        DesktopServices secondDesktop = createPassiveDesktopServices();
        secondDesktop.hotkeys.reset(new FakeBackend(true, {next}));
        MainWindowFixture second({scenario({makeStep(stCopy, "Первый")})}, std::move(secondDesktop));
        second.form->show();
        auto *notice = second.find<QLabel>("KeyNotice_Label");
        QVERIFY(notice->isVisible());
        QTRY_COMPARE(notice->text(), QStringLiteral("Клавиша %1 уже назначена другому окну Trellon.")
                                         .arg(next.toString(QKeySequence::NativeText)));
    }

    // While "Параметры" is open Trellon holds no key, so that its own keys reach the key fields; Cancel
    // and OK take the keys again.
    void settingsDialogGivesTheKeysBack() {
        const QKeySequence next(Qt::CTRL | Qt::ALT | Qt::Key_Space);
        auto *backend = new FakeBackend;
        DesktopServices desktop = createPassiveDesktopServices();
        desktop.hotkeys.reset(backend);
        MainWindowFixture fixture({}, std::move(desktop));
        fixture.form->show();
        QCOMPARE(backend->taken[0], next);
        for (const QDialogButtonBox::StandardButton button : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
            bool heldWhileOpen = true;
            QTimer::singleShot(0, fixture.form, [&] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                heldWhileOpen = !backend->taken[0].isEmpty();
                dialog->findChild<QDialogButtonBox *>()->button(button)->click();
            });
            fixture.click("settingsButton");
            QVERIFY(!heldWhileOpen);
            QCOMPARE(backend->taken[0], next);
        }
    }
};

QTEST_MAIN(TstHotkey)
#include "tst_hotkey.moc"
