// The main window's frame: start-up paths, the window itself, the header links, page switching, the
// file commands with their captions, and the refill of the step lists.

#include "gui/appinfo.h"
#include "gui/helpform.h"
#include "mainwindowfixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <utility>

// The real dialogs with the file dialog answered instead of shown; records how the save dialog was set up.
class SaveDialogCheck : public QtUserDialogs {
public:
    // The answer given for every file dialog, set by the test before it presses a button.
    QString path;
    int saveDialogs = 0;
    // Holds the setting of the latest save dialog and stays false until one has been requested.
    bool asksBeforeReplacing = false;

protected:
    // By the time this is called the dialog has been configured but not run, so its options can be
    // read here without anything appearing on screen. Open dialogs get the same answer but are not
    // counted.
    QString choosePath(QFileDialog &dialog) override {
        if (dialog.acceptMode() == QFileDialog::AcceptSave) {
            ++saveDialogs;
            // QFileDialog asks about an existing file by default; the option switches that off, so
            // its absence means that the dialog will ask.
            asksBeforeReplacing = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        }
        return path;
    }
};

// The tests share one temporary folder and the files that initTestCase() puts there, while each
// test creates its own windows. Rows that write files must therefore use names of their own or
// remove what an earlier row left.
class TstMainForm : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The names contain Cyrillic letters, so the literal is read as UTF-8.
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // "%dir%" in a test row stands for the test's own folder.
    // Paths in the system's form, as the window shows them.
    QString resolved(QString text) const {
        // With a folder C:/t, "%dir%/valid.trellon" becomes C:\t\valid.trellon on Windows;
        // elsewhere the slashes stay. Text without the placeholder passes through the same
        // conversion. The argument is taken by value because replace() changes it in place.
        return QDir::toNativeSeparators(text.replace(QLatin1String("%dir%"), dir.path()));
    }
    QStringList resolved(const QStringList &texts) const {
        QStringList out;
        for (const QString &text : texts) {
            out.append(resolved(text));
        }
        return out;
    }
    // The page of the section the help window shows, empty while it is hidden.
    static QString helpPage(const MainWindowFixture &f) {
        // A hidden window still has a current page in its stack, so visibility decides first.
        if (!f.windows.Help_Form->isVisible()) {
            return QString();
        }
        return f.windows.Help_Form->findChild<QStackedWidget *>(QStringLiteral("Help_PageControl"))
            ->currentWidget()
            ->objectName();
    }
    // The file is opened without text mode, so line ends arrive exactly as stored and \r\n can be
    // compared. A file that cannot be read gives an empty array, which does not match the content
    // the callers expect.
    static QByteArray bytes(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // One step of each of three kinds, with %ИМЯ% in a title as well, to show that the step
        // lists print titles without filling in variables.
        QVERIFY(WriteScenario(path("valid.trellon"),
                              {makeStep(stCopy, "Первый", 0, "один"), makeStep(stDisplay, "Второй %ИМЯ%", 0, "два"),
                               makeStep(stInput, "Третий", 0, "", "%ИМЯ%")}));
        // Changed on disk by one row; the other rows keep valid.trellon as it is.
        QVERIFY(QFile::copy(path("valid.trellon"), path("saved in place.trellon")));
        QVERIFY(WriteScenario(path("мой сценарий с пробелами.trellon"), {makeStep(stCopy, "Один шаг", 0, "текст")}));
        // A valid file with no steps is a case of its own: it opens normally but cannot be run.
        QVERIFY(WriteScenario(path("empty.trellon"), {}));
        QFile broken(path("broken.trellon"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ \"steps\" : [");
    }

    void startup_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("page");
        // Messages are listed in the order of appearance, so an empty list also demands that
        // start-up showed none.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("steps");

        const QStringList valid = Texts({"Первый", "Второй %ИМЯ%", "Третий"});
        QTest::newRow("no argument") << QStringList() << "Start_TabSheet" << QStringList() << ""
                                     << "" << QStringList();
        QTest::newRow("valid scenario") << Texts({"%dir%/valid.trellon"}) << "Task_TabSheet" << QStringList()
                                        << "Нажмите Старт"
                                        << "%dir%/valid.trellon" << valid;
        QTest::newRow("missing file") << Texts({"%dir%/missing.trellon"}) << "Start_TabSheet"
                                      << Texts({"Ошибка чтения файла."}) << ""
                                      << "" << QStringList();
        QTest::newRow("not a scenario") << Texts({"%dir%/broken.trellon"}) << "Start_TabSheet"
                                        << Texts({"Ошибка парсинга файла\nФайл: broken.trellon\nстрока 1, символ 13: "
                                                  "скобка «[» не закрыта до конца файла"})
                                        << ""
                                        << "" << QStringList();
        // The second file does not exist, so any attempt to open it as well would add an error
        // message and fail the row.
        QTest::newRow("two arguments, only the first opened") << Texts({"%dir%/valid.trellon", "%dir%/missing.trellon"})
                                                              << "Task_TabSheet" << QStringList() << "Нажмите Старт"
                                                              << "%dir%/valid.trellon" << valid;
        QTest::newRow("path with blanks")
            << Texts({"%dir%/мой сценарий с пробелами.trellon"}) << "Task_TabSheet" << QStringList() << "Нажмите Старт"
            << "%dir%/мой сценарий с пробелами.trellon" << Texts({"Один шаг"});
        // The file is accepted and the run page appears, but with nothing to run: Start must be
        // disabled while Edit stays available.
        QTest::newRow("scenario without steps") << Texts({"%dir%/empty.trellon"}) << "Task_TabSheet" << QStringList()
                                                << "Сценарий пуст, выполнение невозможно"
                                                << "%dir%/empty.trellon" << QStringList();
    }

    void startup() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, page);
        QFETCH(QStringList, messages);
        QFETCH(QString, title);
        QFETCH(QString, field);
        QFETCH(QStringList, steps);

        MainWindowFixture f(resolved(arguments));
        QString pageWhenMessageShown;
        // The hook must be in place before show(), since showing the window is what opens the
        // scenario and may bring up the error message. It notes the page at that very moment,
        // which could no longer be told afterwards.
        f.dialogs.whileShown = [&](const ScriptedDialogs::Shown &) { pageWhenMessageShown = f.page(); };
        f.form->show();

        QCOMPARE(f.page(), page);
        QCOMPARE(f.dialogs.messages(), messages);
        // The opened scenario's name is in the title at once.
        QCOMPARE(f.form->windowHandle()->title(), field.isEmpty()
                                                      ? QStringLiteral("Trellon")
                                                      : QFileInfo(field).fileName() + QStringLiteral(" - Trellon"));
        QCOMPARE(f.find<QLineEdit>("FileName_Edit")->text(), resolved(field));
        QCOMPARE(f.rows("ExecSteps_ListBox"), steps);
        QCOMPARE(f.rows("EditSteps_ListBox"), steps);
        // Rows that end on the start page carry no title here, and the state of the run controls
        // is not checked for them.
        if (!title.isEmpty()) {
            QCOMPARE(f.find<QLabel>("Title_Label")->text(), title);
            QCOMPARE(f.enabled("StartStop_Button"), !steps.isEmpty());
            // Row 0 is selected when there is a step to begin with; an empty list has no
            // selection, which reads as -1.
            QCOMPARE(f.selectedRow("ExecSteps_ListBox"), steps.isEmpty() ? -1 : 0);
            QVERIFY(f.enabled("Edit_Button"));
            QVERIFY(!f.enabled("Next_Button"));
        }
        if (!messages.isEmpty()) {
            // The failure is reported while the start page is still the one the user came from.
            QCOMPARE(pageWhenMessageShown, QStringLiteral("Start_TabSheet"));
        }

        // Showing the window again (a restore from the task bar) opens nothing a second time.
        f.form->hide();
        f.form->show();
        // A second attempt to open a missing or broken file would repeat its error, so the
        // unchanged list shows that nothing was reopened.
        QCOMPARE(f.dialogs.messages(), messages);
    }

    void window() {
        MainWindowFixture f;
        f.form->show();
        // The frame's size and place are settled only when the window system has mapped the
        // window, and the check of the centre below needs them.
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        // A fixed size: the person cannot make the window larger or smaller.
        QCOMPARE(f.form->minimumSize(), f.form->size());
        QCOMPARE(f.form->maximumSize(), f.form->size());
        QVERIFY(f.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.form->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
        QCOMPARE(f.form->windowHandle()->title(), QStringLiteral("Trellon"));
        const QPoint screenCentre = f.form->screen()->availableGeometry().center();
        // Centres are whole pixels, so rounding can shift them by one in each direction; the
        // distance adds both axes, hence the limit of 2.
        QVERIFY2((f.form->frameGeometry().center() - screenCentre).manhattanLength() <= 2, "not centred");

        QCOMPARE(f.find<QLabel>("Site_Label")->text(), QString::fromLatin1(TrellonSiteAddress));

        // Every single-line field is for reading and copying only.
        for (const QLineEdit *field : f.form->findChildren<QLineEdit *>()) {
            if (field->window() != f.form) {
                continue; // a field of the step editor, which the main window owns
            }
            // The message carries the field's name, because the loop would otherwise not tell
            // which of them failed.
            QVERIFY2(field->isReadOnly(), qPrintable(field->objectName()));
            QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
        }
        // Picture buttons: a picture, the hint as tooltip and as the name a screen reader reads.
        const QList<QPair<const char *, QString>> pictures = {{"Run_Button", QStringLiteral("Запуск")},
                                                              {"StepAdd_Button", QStringLiteral("Добавить")},
                                                              {"StepUp_Button", QStringLiteral("Вверх")},
                                                              {"StepDown_Button", QStringLiteral("Вниз")},
                                                              {"StepEdit_Button", QStringLiteral("Редактировать")},
                                                              {"StepDel_Button", QStringLiteral("Удалить")}};
        for (const auto &[name, hint] : pictures) {
            const auto *button = f.find<QToolButton>(name);
            // The opening bracket after the hint makes sure that a key follows it and that the
            // hint is not just the start of a longer word.
            QVERIFY(button->toolTip().startsWith(hint + QStringLiteral(" (")));
            QCOMPARE(button->accessibleName(), hint);
            // An icon without a usable picture still counts as an icon, so the picture is
            // requested at the size at which the button draws it.
            QVERIFY2(!button->icon().pixmap(button->iconSize()).isNull(), name);
            // Text on the button is acceptable as long as the style keeps it from being drawn
            // beside the picture.
            QVERIFY(button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly);
        }
    }

    void links() {
        UrlRecorder recorder;
        // Addresses go to the recorder for the length of the test, so no browser opens.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        MainWindowFixture f;
        f.form->show();
        QTest::mouseClick(f.find<QLabel>("Site_Label"), Qt::LeftButton);
        QTest::mouseClick(f.find<QLabel>("Credit_Label"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The list is in the order of the clicks, so each label must open its own address once.
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl(QString::fromLatin1(TrellonSiteAddress)),
                                             QUrl(QString::fromLatin1(QtSiteAddress))}));
    }

    void pagesAndHelp() {
        MainWindowFixture f({path("valid.trellon")});
        f.form->show();
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));

        f.click("HelpExec_Button");
        QCOMPARE(helpPage(f), QStringLiteral("ExecMode_TabSheet"));
        // Hidden again so that the next help check proves that HelpEdit_Button itself brings the
        // window up.
        f.windows.Help_Form->hide();

        f.click("Edit_Button");
        QCOMPARE(f.page(), QStringLiteral("EditTask_TabSheet"));
        // The edit page opens with no step chosen, unlike the run page, which selects its first
        // row.
        QCOMPARE(f.selectedRow("EditSteps_ListBox"), -1);
        f.click("HelpEdit_Button");
        QCOMPARE(helpPage(f), QStringLiteral("ScriptEdit_TabSheet"));

        // Back to the run page: prepared again, first row selected, ready to start.
        f.find<TStepListBox>("ExecSteps_ListBox")->setCurrentRow(2);
        // Row 2 was chosen just before, so finding row 0 afterwards proves that the list was reset
        // and not simply left as it was.
        f.click("Run_Button");
        QCOMPARE(f.page(), QStringLiteral("Task_TabSheet"));
        QCOMPARE(f.find<QLabel>("Title_Label")->text(), QStringLiteral("Нажмите Старт"));
        QCOMPARE(f.selectedRow("ExecSteps_ListBox"), 0);

        // Closing the main window ends the program, so the help window goes with it.
        QVERIFY(f.form->close());
        QVERIFY(!f.windows.Help_Form->isVisible());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void startHelp() {
        MainWindowFixture f;
        f.form->show();
        // Both windows have a page called Start_TabSheet. The first check below reads the help
        // window's stack, the second the main window's, which must not have moved.
        f.click("StartHelp_Button");
        QCOMPARE(helpPage(f), QStringLiteral("Start_TabSheet"));
        QCOMPARE(f.page(), QStringLiteral("Start_TabSheet"));
    }

    void fileCommands_data() {
        // Actions are words that fileCommands() turns into button presses, in order. The two path
        // lists are the answers for the dialogs, used up one by one, and saveDialogs is how often
        // the save dialog must appear.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("openPaths");
        QTest::addColumn<QStringList>("savePaths");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("saveDialogs");

        const QString noDir = QStringLiteral("%dir%/no such folder/x.trellon");
        // The path still contains %dir% here. arg() fills in only the numbered %1 and leaves that
        // placeholder alone, and resolved() replaces it later, when the real folder is known.
        const QString createError = QStringLiteral("Unable to create file \"%1\"").arg(noDir);

        QTest::newRow("open") << Texts({"open"}) << Texts({"%dir%/valid.trellon"}) << QStringList()
                              << "valid.trellon - Trellon"
                              << "%dir%/valid.trellon"
                              << "Task_TabSheet" << QStringList() << 0;
        QTest::newRow("open cancelled") << Texts({"open"}) << Texts({""}) << QStringList() << "Trellon"
                                        << ""
                                        << "Start_TabSheet" << QStringList() << 0;
        QTest::newRow("open a typed name of a missing file")
            << Texts({"open"}) << Texts({"%dir%/typed.trellon"}) << QStringList() << "Trellon"
            << ""
            << "Start_TabSheet" << Texts({"Ошибка чтения файла."}) << 0;
        // The first file fails and leaves the start page up, so the same button can be used again.
        // The message of the first attempt must be the only one.
        QTest::newRow("open fails, then succeeds")
            << Texts({"open", "open"}) << Texts({"%dir%/broken.trellon", "%dir%/valid.trellon"}) << QStringList()
            << "valid.trellon - Trellon"
            << "%dir%/valid.trellon"
            << "Task_TabSheet"
            << Texts({"Ошибка парсинга файла\nФайл: broken.trellon\nстрока 1, символ 13: скобка «[» не закрыта до "
                      "конца файла"})
            << 0;
        QTest::newRow("create") << Texts({"create"}) << QStringList() << QStringList() << "Новый - Trellon"
                                << ""
                                << "EditTask_TabSheet" << QStringList() << 0;
        // One path is queued for two saves. The first uses it up and gives the scenario its name;
        // a second dialog would find no answer and raise the count to 2.
        QTest::newRow("create, save asks for a name, save again does not")
            << Texts({"create", "save", "save"}) << QStringList() << Texts({"%dir%/new.trellon"})
            << "new.trellon - Trellon"
            << "%dir%/new.trellon"
            << "EditTask_TabSheet" << QStringList() << 1;
        QTest::newRow("create, save with the dialog cancelled")
            << Texts({"create", "save"}) << QStringList() << Texts({""}) << "Новый - Trellon"
            << ""
            << "EditTask_TabSheet" << QStringList() << 1;
        QTest::newRow("opened scenario saved in place")
            << Texts({"open", "edit", "change on disk", "save"}) << Texts({"%dir%/saved in place.trellon"})
            << QStringList() << "saved in place.trellon - Trellon"
            << "%dir%/saved in place.trellon"
            << "EditTask_TabSheet" << QStringList() << 0;
        QTest::newRow("save as") << Texts({"open", "edit", "saveas"}) << Texts({"%dir%/valid.trellon"})
                                 << Texts({"%dir%/copy.trellon"}) << "copy.trellon - Trellon"
                                 << "%dir%/copy.trellon"
                                 << "EditTask_TabSheet" << QStringList() << 1;
        QTest::newRow("save as cancelled")
            << Texts({"create", "saveas"}) << QStringList() << Texts({""}) << "Новый - Trellon"
            << ""
            << "EditTask_TabSheet" << QStringList() << 1;
        // The failed path is not the scenario's: Save asks for a file again instead of writing there.
        QTest::newRow("save as fails: the path stays as it was, save asks again")
            << Texts({"create", "saveas", "save"}) << QStringList() << QStringList{noDir, QString()}
            << "Новый - Trellon"
            << ""
            << "EditTask_TabSheet" << QStringList{createError} << 2;
    }

    void fileCommands() {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, openPaths);
        QFETCH(QStringList, savePaths);
        QFETCH(QString, caption);
        QFETCH(QString, field);
        QFETCH(QString, page);
        QFETCH(QStringList, messages);
        QFETCH(int, saveDialogs);

        // An earlier row may have written these files. They are removed so that the content read
        // at the end was written by this row; remove() on a missing file just returns false.
        QFile::remove(path("new.trellon"));
        QFile::remove(path("copy.trellon"));
        MainWindowFixture f;
        // The answers must be queued before the first button is pressed, because a dialog takes
        // its answer as soon as it is opened.
        f.dialogs.openPaths = resolved(openPaths);
        f.dialogs.savePaths = resolved(savePaths);
        f.form->show();
        const QMap<QString, const char *> buttons = {{QStringLiteral("open"), "Open_Button"},
                                                     {QStringLiteral("create"), "Create_Button"},
                                                     {QStringLiteral("edit"), "Edit_Button"},
                                                     {QStringLiteral("save"), "Save_Button"},
                                                     {QStringLiteral("saveas"), "SaveAs_Button"}};
        // The bytes of the opened file, before something else changed it on disk.
        QByteArray opened;
        for (const QString &action : actions) {
            // This word presses no button: it stands for another program writing to the file
            // between opening and saving.
            if (action == QLatin1String("change on disk")) {
                const QString file = f.find<QLineEdit>("FileName_Edit")->text();
                opened = bytes(file);
                QFile changed(file);
                // The file is closed when this block is left through continue, so the new content
                // is on disk before the next action saves.
                QVERIFY(changed.open(QIODevice::WriteOnly) && changed.write("changed elsewhere") > 0);
                f.dialogs.yesNoAnswers.append(true); // Save then asks before replacing it
                continue;
            }
            f.click(buttons.value(action));
        }

        QCOMPARE(f.form->windowHandle()->title(), caption);
        QCOMPARE(f.find<QLineEdit>("FileName_Edit")->text(), resolved(field));
        QCOMPARE(f.page(), page);
        // The expected message names a path, so it goes through the same replacement as the paths
        // do.
        QCOMPARE(f.dialogs.messages(), resolved(messages));
        int shownSaveDialogs = 0;
        for (const auto &shown : f.dialogs.shown) {
            shownSaveDialogs += shown.kind == QLatin1String("save") ? 1 : 0;
        }
        QCOMPARE(shownSaveDialogs, saveDialogs);
        // The two checks work as a pair: no dialog appeared without a prepared answer, and no
        // prepared answer was left over. Together they fix which dialogs the actions may open.
        QVERIFY(f.dialogs.unscripted.isEmpty());
        QVERIFY(f.dialogs.openPaths.isEmpty() && f.dialogs.savePaths.isEmpty());

        // What was saved is exactly what the window holds.
        if (messages.isEmpty() && !field.isEmpty()) {
            TTaskFile reread;
            // The file is read back through a separate object, so the comparison is with what is
            // on disk and not with the window's own copy.
            reread.FileName = nativeFileName(resolved(field));
            QVERIFY(reread.LoadFromFile());
            QCOMPARE(reread.Steps, f.form->Task.Steps);
        }
        if (actions.contains(QLatin1String("create")) && !field.isEmpty() && messages.isEmpty()) {
            // A scenario created and saved without edits has no steps, so the exact bytes are
            // known, including the Windows line end.
            QCOMPARE(bytes(resolved(field)), QByteArray("{ \"steps\" : [] }\r\n"));
        }
        // Save in place writes the window's scenario back over whatever the file holds now.
        if (!opened.isEmpty()) {
            // The steps were not edited after opening, so saving must reproduce the original file
            // byte for byte. This holds the format stable as well as showing that the foreign
            // content is gone.
            QCOMPARE(bytes(resolved(field)), opened);
        }
    }

    void saveAsReplacesAnExistingFileTheDialogAskedAbout() {
        QVERIFY(WriteScenario(path("old.trellon"), {makeStep(stCopy, "Старый", 0, "старый")}));
        // The real dialogs, with the file dialog answered instead of shown: the dialog asks before it hands on
        // the name of a file that exists, and the window then asks nothing more.
        SaveDialogCheck dialogs;
        // The file named here was written just above, so the save replaces an existing one.
        dialogs.path = path("old.trellon");
        // The dialogs object is declared before the windows and so is destroyed after them.
        // MainWindowFixture is not used here because it brings scripted dialogs, and this test
        // needs the real setup of the save dialog.
        TTrellonWindows windows =
            CreateWindows(dialogs, {}, createPassiveDesktopServices(), std::make_unique<SettingsStore>());
        TMain_Form *form = windows.Main_Form.get();
        form->show();
        form->findChild<QAbstractButton *>(QStringLiteral("Create_Button"))->click();
        form->findChild<QAbstractButton *>(QStringLiteral("SaveAs_Button"))->click();
        // Exactly one save dialog: the confirmation belongs to that dialog, and no further round
        // of asking follows.
        QCOMPARE(dialogs.saveDialogs, 1);
        QVERIFY(dialogs.asksBeforeReplacing);
        // The old step must be gone completely, which comparing the whole content shows.
        QCOMPARE(bytes(path("old.trellon")), QByteArray("{ \"steps\" : [] }\r\n"));
        QCOMPARE(form->windowHandle()->title(), QStringLiteral("old.trellon - Trellon"));
    }

    void fillStepLists_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("calls");
        QTest::newRow("no steps") << QStringList() << 1;
        QTest::newRow("three steps, a variable name listed literally") << Texts({"Первый", "Имя %ИМЯ%", "Третий"}) << 1;
        // The second call must replace the rows of the first; if it appended them, the lists would
        // hold four rows instead of two.
        QTest::newRow("called twice") << Texts({"Первый", "Второй"}) << 2;
    }

    void fillStepLists() {
        QFETCH(QStringList, titles);
        QFETCH(int, calls);
        MainWindowFixture f;
        f.form->show();
        f.click("Create_Button");
        // Leave the edit page with a selected step and its panel shown before the refill.
        f.form->Task.Steps = {makeStep(stCopy, "Старый 1"), makeStep(stCopy, "Старый 2")};
        // The task is changed directly here, so the lists know nothing of it until they are
        // refilled.
        f.form->FillStepLists();
        f.find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(1);
        // isHidden() looks at the widget's own state and not at whether its parents are on screen,
        // so it tells exactly whether the panel was switched on.
        QVERIFY(!f.find<QGroupBox>("Data_GroupBox")->isHidden());

        // The selected row 1 belongs to steps that no longer exist after this. The refill must
        // drop the selection together with the old rows, or the panel would go on describing a
        // removed step.
        f.form->Task.Steps.clear();
        for (const QString &title : titles) {
            f.form->Task.Steps.push_back(makeStep(stDisplay, title.toUtf8().constData()));
        }
        for (int i = 0; i < calls; ++i) {
            f.form->FillStepLists();
        }
        QCOMPARE(f.rows("EditSteps_ListBox"), titles);
        QCOMPARE(f.rows("ExecSteps_ListBox"), titles);
        // Both lists end without a selection. Selecting the first row of the run list belongs to
        // preparing a run, not to filling the lists.
        QCOMPARE(f.selectedRow("EditSteps_ListBox"), -1);
        QCOMPARE(f.selectedRow("ExecSteps_ListBox"), -1);
        // These four act on a chosen step, so without a selection they have to be disabled; adding
        // a step needs none and stays available.
        for (const char *name : {"StepUp_Button", "StepDown_Button", "StepDel_Button", "StepEdit_Button"}) {
            QVERIFY2(!f.enabled(name), name);
        }
        QVERIFY(f.enabled("StepAdd_Button"));
        QVERIFY(!f.find<QLabel>("Hint_Label")->isHidden());
        QVERIFY(f.find<QGroupBox>("Data_GroupBox")->isHidden());
    }

    // A caption beside a field sits on the field's middle line.
    void captionsBesideTheirFields() {
        MainWindowFixture f;
        f.form->show();
        for (const auto &[label, field] : {std::pair<const char *, const char *>{"Label6", "FileName_Edit"},
                                           {"Label8", "StepTitle_Edit"},
                                           {"Label10", "StepVariableName_Edit"}}) {
            // Positions are relative to the parent, so each caption and its field are expected to
            // share one.
            const QRect caption = f.find<QLabel>(label)->geometry();
            const QRect box = f.find<QWidget>(field)->geometry();
            // One pixel is allowed for rounding: a box 22 pixels high that starts at 0 ends at 21,
            // and its centre is given as 10 and not 10.5.
            QVERIFY2(qAbs(caption.center().y() - box.center().y()) <= 1, label);
        }
    }

    // The gear takes the palette's text colour: light on a dark theme, dark on a light one.
    void gearFollowsThePalette_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        // Pure greys, so one lightness value describes the colour: 238 for the text on the dark
        // theme and 16 on the light one.
        QTest::newRow("dark theme") << QColor(0x2d, 0x2d, 0x2d) << QColor(0xee, 0xee, 0xee);
        QTest::newRow("light theme") << QColor(0xf0, 0xf0, 0xf0) << QColor(0x10, 0x10, 0x10);
    }

    void gearFollowsThePalette() {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        MainWindowFixture f;
        // Works on a copy of the form's palette, so the colours not named here keep their values.
        QPalette palette = f.form->palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        f.form->setPalette(palette);
        auto *gear = f.find<QToolButton>("settingsButton");
        // The icon is fetched after the palette was changed, because an icon kept from before
        // would still have the old colour.
        const QImage image = gear->icon().pixmap(gear->iconSize()).toImage();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels on the smoothed edges are partly transparent and do not carry the full
                // colour, so just the nearly opaque ones are judged.
                if (pixel.alpha() > 200) {
                    ++drawn;
                    // With a text lightness of 238 this accepts 199 and up, with 16 it accepts up
                    // to 55. The ranges lie far apart, so a gear drawn for the other theme fails.
                    QVERIFY(qAbs(pixel.lightness() - text.lightness()) < 40);
                }
            }
        }
        // An empty picture would pass the loop without a single comparison, so at least one solid
        // pixel is required.
        QVERIFY(drawn > 0);
    }
};

QTEST_MAIN(TstMainForm)
#include "tst_mainform.moc"
