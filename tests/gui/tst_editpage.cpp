// The edit page: what the selection enables and shows, the five step buttons with the step editor and
// the delete question, duplicating, copying, pasting and dragging steps, undo and redo of every change, the
// title's mark of changed steps and the note after a save, and the question before closing with unsaved
// changes.

#include "core/scenariojson.h"
#include "gui/editpage.h"
#include "gui/helpform.h"
#include "gui/stepclipboard.h"
#include "mainwindowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// What the person types into the step editor, as UTF-8; no text leaves that field as it is.
struct EditorInput {
    // The object name of the radio button to click; null keeps the type the editor opened with.
    const char *typeButton = nullptr; // "Copy_RadioButton", "Display_RadioButton", "Input_RadioButton"
    const char *title = nullptr;
    const char *delay = nullptr;
    const char *variableName = nullptr;
    const char *text = nullptr;
    // False presses Cancel after the fields are filled in, so a test can show that typed values
    // are dropped.
    bool ok = true;
    bool help = false; // press the editor's help button first
};

// Replaces the whole content of a field by key events, as typing would, so the field's own checks
// and signals take part. A null text leaves the field alone, while an empty one clears it. It
// works for the line edits and the multi-line memo alike, since both know Ctrl+A and Delete.
void TypeInto(QWidget *field, const char *text) {
    if (!text) {
        return;
    }
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    // keyClicks() would narrow each character to Latin-1; these are Russian texts.
    for (const QChar ch : QString::fromUtf8(text)) {
        // The character travels as the event's text and the key code stays unknown, because the
        // fields insert the text and do not look at the code. One event goes out for each UTF-16
        // unit of the string.
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Answers the step editor that the next action opens, as soon as it is the active modal window. It
// polls only while it exists and stops once it has answered, so it never answers a later editor.
class StepEditorAnswer {
public:
    // Must be created before the click that opens the editor. That click does not return while the
    // modal editor is open, so the answer has to come from a timer that fires inside the editor's
    // own event loop.
    explicit StepEditorAnswer(const EditorInput &input) : input(input) {
        poll.setInterval(5);
        // The timer is also the context of the connection, so the connection ends with it, and the
        // captured pointer is not used after this object is gone.
        QObject::connect(&poll, &QTimer::timeout, &poll, [this] { answer(); });
        poll.start();
    }

    // Stays false when no editor came up; useEditor() reads it after the click has returned.
    bool answered = false;

private:
    // Runs at each tick. While there is no modal window, or the modal window is another one, it
    // returns and leaves the timer running, so a different dialog is neither filled in nor closed
    // by mistake.
    void answer() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("StepEdit_Form")) {
            return;
        }
        // Stopped before the first click, because a tick handled during the clicks and keys below
        // would otherwise start a second answer in the same editor.
        poll.stop();
        if (input.help) {
            modal->findChild<QAbstractButton *>(QStringLiteral("Help_Button"))->click();
        }
        // The type is chosen before the texts are typed, so that whatever the editor does to its
        // fields on a change of type is done by the time they are filled in.
        if (input.typeButton) {
            modal->findChild<QRadioButton *>(QLatin1String(input.typeButton))->click();
        }
        TypeInto(modal->findChild<QLineEdit *>(QStringLiteral("Title_Edit")), input.title);
        TypeInto(modal->findChild<QLineEdit *>(QStringLiteral("Delay_Edit")), input.delay);
        TypeInto(modal->findChild<QLineEdit *>(QStringLiteral("VariableName_Edit")), input.variableName);
        TypeInto(modal->findChild<QPlainTextEdit *>(QStringLiteral("Text_Memo")), input.text);
        auto *ok = modal->findChild<QAbstractButton *>(QStringLiteral("OK_Button"));
        // With OK disabled the editor is cancelled instead. If it stayed open, the click that
        // opened it would not return and the test would hang; this way the comparison after it
        // fails and shows what is missing.
        if (input.ok && ok->isEnabled()) {
            ok->click();
        } else {
            modal->findChild<QAbstractButton *>(QStringLiteral("Cancel_Button"))->click();
        }
        answered = true;
    }

    const EditorInput input;
    QTimer poll;
};

// One step of each type, with three different titles, so a list of titles is enough to tell which
// step was moved, deleted or copied. Tests also compare against a fresh call of this function to
// say that nothing changed, so editing a value here changes what many of them expect.
std::vector<TStep> ThreeSteps() {
    return {makeStep(stCopy, "Первый", 0, "один"), makeStep(stDisplay, "Второй", 5, "два"),
            makeStep(stInput, "Третий", 0, "", "%ИМЯ%")};
}

// A drag of `data` that ends over a row of the list, in its upper half (above) or its lower half, as the
// window system delivers it: enter, move, drop.
void DropOnRow(TStepListBox *list, const QMimeData *data, int row, bool above) {
    // One pixel inside the row's edge is enough to pick the half. For a row 20 pixels high that
    // starts at 40, above gives y = 41 and below gives y = 58, as QRect::bottom() is 59.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QPointF at(rect.center().x(), above ? rect.top() + 1 : rect.bottom() - 1);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // The events go to the viewport, whose coordinates visualRect() uses. sendEvent() returns when
    // the event has been handled, so the events can live on the stack, and the caller keeps `data`
    // and must hold it until this function returns.
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
}

// The titles in step order, converted from UTF-8, for comparison with the rows of a list or with
// the expected column of a table.
QStringList Titles(const std::vector<TStep> &steps) {
    QStringList titles;
    for (const TStep &step : steps) {
        titles.append(QString::fromStdString(step.Title));
    }
    return titles;
}

} // namespace

class TstEditPage : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Numbers the files edit() makes up, so tests that share the folder do not open each other's
    // scenario: the first is scenario1.trellon, the next scenario2.trellon.
    int files = 0;

    // A shown main window on the edit page of a scenario opened from a file.
    std::unique_ptr<MainWindowFixture> edit(const std::vector<TStep> &steps, QString file = {}) {
        // A test that needs the file later passes its own path; it is written anew here, so what
        // an earlier row of the table left in it is overwritten.
        if (file.isEmpty()) {
            file = dir.filePath(QStringLiteral("scenario%1.trellon").arg(++files));
        }
        if (!WriteScenario(file, steps)) {
            // A QVERIFY would not compile here, since it returns without a value on failure and
            // this function returns a fixture. Without the file no test can go on, so the program
            // stops.
            qFatal("cannot write %s", qPrintable(file));
        }
        auto f = std::make_unique<MainWindowFixture>(QStringList{file});
        // The window has to be shown, not just created: checkPage() asks widgets whether they are
        // visible, and that is false for anything inside a hidden window.
        f->form->show();
        f->click("Edit_Button");
        return f;
    }

    // Clicks the middle of a row, in viewport coordinates. The row must exist: for -1 there is no
    // rectangle to aim at, so tests with nothing to select skip this call.
    static void clickRow(const MainWindowFixture &f, int row) {
        auto *list = f.find<TStepListBox>("EditSteps_ListBox");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }

    // Clicks a button that opens the step editor and has the editor answered meanwhile. When it
    // returns, the change has been taken over or cancelled, and the caller can look at Task
    // straight away.
    static void useEditor(const MainWindowFixture &f, const char *button, const EditorInput &input) {
        // The answer lives until the click has returned, which is when the editor has closed again.
        const StepEditorAnswer answer(input);
        f.click(button);
        // A failed check in a helper returns from the helper alone. The test is marked as failed
        // but runs on, so further failures may follow this one.
        QVERIFY2(answer.answered, "the step editor did not open");
    }

    // Buttons, panel and hint against the selected row, and the list against Task.
    static void checkPage(const MainWindowFixture &f, int selected) {
        // Called after a change with the row that should be selected, -1 for none. It ties three
        // things together that have to agree at any moment: the rows of the list, the steps in
        // Task and the state of the buttons and the panel.
        const int n = f.find<TStepListBox>("EditSteps_ListBox")->count();
        QCOMPARE(f.selectedRow("EditSteps_ListBox"), selected);
        QCOMPARE(f.rows("EditSteps_ListBox"), Titles(f.form->Task.Steps));
        // Up needs a row above and Down a row below. With three steps, row 0 allows Down, row 1
        // both and row 2 Up; a single step allows neither. Down has to rule out -1 by itself,
        // because -1 < n - 1 holds as soon as there is a step.
        QCOMPARE(f.enabled("StepUp_Button"), selected > 0);
        QCOMPARE(f.enabled("StepDown_Button"), selected != -1 && selected < n - 1);
        QCOMPARE(f.enabled("StepDel_Button"), selected != -1);
        QCOMPARE(f.enabled("StepEdit_Button"), selected != -1);
        QVERIFY(f.enabled("StepAdd_Button"));
        // The panel and the hint take turns: one of them is visible, depending on whether a step
        // is selected.
        QCOMPARE(f.find<QGroupBox>("Data_GroupBox")->isVisible(), selected != -1);
        QCOMPARE(f.find<QLabel>("Hint_Label")->isVisible(), selected == -1);
        if (selected != -1) {
            QCOMPARE(f.find<QLineEdit>("StepTitle_Edit")->text(),
                     QString::fromStdString(f.form->Task.Steps[std::size_t(selected)].Title));
        }
    }

private slots:
    // When this fails, QTest runs none of the tests, which all need the folder or a window.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // A row may click, press keys or do both, in that order; the last column is the row selected
    // in the end.
    void selection_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("click");       // -1: no click
        QTest::addColumn<QList<int>>("keys"); // then these keys on the list
        QTest::addColumn<int>("selected");
        QTest::newRow("none") << 3 << -1 << QList<int>() << -1;
        QTest::newRow("the only row") << 1 << 0 << QList<int>() << 0;
        QTest::newRow("first of several") << 3 << 0 << QList<int>() << 0;
        QTest::newRow("between first and last") << 3 << 1 << QList<int>() << 1;
        QTest::newRow("last of several") << 3 << 2 << QList<int>() << 2;
        QTest::newRow("keyboard down to the last") << 3 << 0 << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("keyboard home") << 3 << 2 << QList<int>{Qt::Key_Home} << 0;
        // With nothing selected, both Down and Up choose the first row. Up does not wrap round to
        // the last one.
        QTest::newRow("keyboard down with none selected") << 3 << -1 << QList<int>{Qt::Key_Down} << 0;
        QTest::newRow("keyboard up with none selected") << 3 << -1 << QList<int>{Qt::Key_Up} << 0;
    }

    void selection() {
        QFETCH(int, count);
        QFETCH(int, click);
        QFETCH(QList<int>, keys);
        QFETCH(int, selected);
        std::vector<TStep> steps = ThreeSteps();
        // Cuts the steps down to the first `count`. A larger count than three would append default
        // steps, so the table stays within 1 to 3.
        steps.resize(std::size_t(count));
        auto f = edit(steps);
        // The keys go where the person's would: into the list, which has the keyboard on this page.
        f->form->activateWindow();
        // Keyboard focus is given to an active window, and activation arrives from the window
        // system some time later. Both waits come before the first key, as a key sent too early
        // would test something else.
        QVERIFY(QTest::qWaitForWindowActive(f->form));
        QTRY_VERIFY(f->find<TStepListBox>("EditSteps_ListBox")->hasFocus());
        if (click != -1) {
            clickRow(*f, click);
        }
        for (int key : keys) {
            QTest::keyClick(f->find<TStepListBox>("EditSteps_ListBox"), Qt::Key(key));
        }
        checkPage(*f, selected);
    }

    // Each row is one step and what the labels should say about its type and delay; the other
    // fields are compared with the step itself.
    void panel_data() {
        QTest::addColumn<TStep>("step");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("delay");
        QTest::newRow("copy waiting for the user") << makeStep(stCopy, "К", 0, "текст") << "Копирование"
                                                   << "0";
        QTest::newRow("display keeps an old variable name, text as stored")
            << makeStep(stDisplay, "Д %ИМЯ%", 12, "Строка 1\nстрока %ИМЯ%", "%ИМЯ%") << "Отображение"
            << "12";
        QTest::newRow("input") << makeStep(stInput, "В", 0, "", "%X%") << "Ввод переменной"
                               << "0";
        QTest::newRow("negative delay") << makeStep(stCopy, "Н", -3, "т") << "Копирование"
                                        << "-3";
        // A type code the program does not know gives an empty type label, and the other fields
        // are still shown.
        QTest::newRow("type code from a file that no editor offers") << makeStep(7, "?", 0, "т") << ""
                                                                     << "0";
    }

    void panel() {
        QFETCH(TStep, step);
        QFETCH(QString, type);
        QFETCH(QString, delay);
        // The step under test is the second one, and the first differs from it in its texts and
        // its delay. A panel that showed the wrong row, or values left from another, would be
        // noticed.
        auto f = edit({makeStep(stCopy, "Другой", 9, "другой", "другая"), step});
        clickRow(*f, 1);
        QCOMPARE(f->find<QLabel>("StepType_Label")->text(), type);
        QCOMPARE(f->find<QLineEdit>("StepTitle_Edit")->text(), QString::fromStdString(step.Title));
        QCOMPARE(f->find<QLabel>("StepDelay_Label")->text(), delay);
        QCOMPARE(f->find<QLineEdit>("StepVariableName_Edit")->text(), QString::fromStdString(step.VariableName));
        QCOMPARE(f->find<QPlainTextEdit>("StepText_Memo")->toPlainText(), QString::fromStdString(step.Text));
        // The panel displays the step; changes go through the step editor, so the memo must not
        // take input.
        QVERIFY(f->find<QPlainTextEdit>("StepText_Memo")->isReadOnly());
    }

    // Builds a scenario from nothing, so the page is also checked with no rows at all: nothing
    // selected, the hint visible and just the Add button enabled among the five.
    void addSteps() {
        MainWindowFixture f;
        f.form->show();
        f.click("Create_Button");
        checkPage(f, -1);

        // The values follow the order of EditorInput: type, title, delay, variable name, text. An
        // empty pair of braces is a null pointer, so that field is not typed into.
        useEditor(f, "StepAdd_Button", {"Copy_RadioButton", "Скопировать", "0", {}, "текст"});
        QCOMPARE(f.form->Task.Steps.size(), std::size_t(1));
        QCOMPARE(f.form->Task.Steps[0], makeStep(stCopy, "Скопировать", 0, "текст"));
        checkPage(f, 0);

        // Neither delay nor text is typed here, and the step is expected with 0 and an empty text,
        // so these are what the editor must give for a new step of this type.
        useEditor(f, "StepAdd_Button", {"Input_RadioButton", "Имя", {}, "%ИМЯ%", {}});
        useEditor(f, "StepAdd_Button", {"Display_RadioButton", "Показать", "4", {}, "смотри"});
        QCOMPARE(f.rows("EditSteps_ListBox"), Texts({"Скопировать", "Имя", "Показать"}));
        QCOMPARE(f.form->Task.Steps[1], makeStep(stInput, "Имя", 0, "", "%ИМЯ%"));

        // A new step goes to the end, whatever row was selected.
        clickRow(f, 0);
        useEditor(f, "StepAdd_Button", {"Copy_RadioButton", "Четвёртый", "1", {}, "ч"});
        checkPage(f, 3);
        QCOMPARE(f.form->Task.Steps[3].Title, std::string("Четвёртый"));

        // Cancel changes nothing, not even the selection.
        clickRow(f, 1);
        // A copy of the steps, not a reference, so that the comparison after Cancel is with the
        // state before the editor was opened.
        const std::vector<TStep> before = f.form->Task.Steps;
        useEditor(f, "StepAdd_Button", {"Copy_RadioButton", "Отменённый", "0", {}, "о", false});
        QCOMPARE(f.form->Task.Steps, before);
        checkPage(f, 1);

        // The run page lists the new steps once the person goes there.
        f.click("Run_Button");
        QCOMPARE(f.rows("ExecSteps_ListBox"), f.rows("EditSteps_ListBox"));
        QCOMPARE(f.find<QLabel>("Title_Label")->text(), QStringLiteral("Нажмите Старт"));
        QVERIFY(f.dialogs.unscripted.isEmpty());
    }

    // The editor's help button opens the section on step types in the program's one help window.
    void editorHelp() {
        // The editor is cancelled after its help button was pressed, so the count of steps at the
        // end also shows that asking for help adds nothing.
        auto f = edit(ThreeSteps());
        EditorInput input;
        input.ok = false;
        input.help = true;
        useEditor(*f, "StepAdd_Button", input);
        QVERIFY(f->windows.Help_Form->isVisible());
        // The help window keeps its sections as pages of a stacked widget, and the page in front
        // is known by its object name. Checking that the window is visible would not tell which
        // section it opened at.
        QCOMPARE(f->windows.Help_Form->findChild<QStackedWidget *>(QStringLiteral("Help_PageControl"))
                     ->currentWidget()
                     ->objectName(),
                 QStringLiteral("StepTypes_TabSheet"));
        QCOMPARE(f->form->Task.Steps.size(), std::size_t(3));
    }

    // After a deletion the row number stays the same unless it is now past the end, which makes it
    // the smaller of the old row and the new last row. Row 1 of three stays 1, row 2 of three
    // becomes 1, and row 0 of one becomes -1, nothing selected.
    void deleteStep_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("selected");
        QTest::newRow("middle selects the next") << 3 << 1 << true << Texts({"Первый", "Третий"}) << 1;
        QTest::newRow("last selects the new last") << 3 << 2 << true << Texts({"Первый", "Второй"}) << 1;
        QTest::newRow("the only step leaves nothing selected") << 1 << 0 << true << QStringList() << -1;
        QTest::newRow("answer No changes nothing") << 3 << 1 << false << Texts({"Первый", "Второй", "Третий"}) << 1;
    }

    void deleteStep() {
        QFETCH(int, count);
        QFETCH(int, row);
        QFETCH(bool, yes);
        QFETCH(QStringList, titles);
        QFETCH(int, selected);
        std::vector<TStep> steps = ThreeSteps();
        steps.resize(std::size_t(count));
        auto f = edit(steps);
        clickRow(*f, row);
        // The answer is laid ready before the click, because the question is asked and answered
        // while the click is still being handled.
        f->dialogs.yesNoAnswers = {yes};
        f->click("StepDel_Button");

        // One question and nothing else: a second dialog, or a deletion without asking, would show
        // in this count.
        QCOMPARE(f->dialogs.shown.size(), 1);
        QCOMPARE(f->dialogs.shown[0].kind, QStringLiteral("yesno"));
        QCOMPARE(f->dialogs.shown[0].caption, QStringLiteral("Удалить шаг"));
        QCOMPARE(f->dialogs.shown[0].text, QStringLiteral("Вы уверены?"));
        QCOMPARE(Titles(f->form->Task.Steps), titles);
        checkPage(*f, selected);
    }

    // The selection goes with the step that moves, so pressing the same button again moves the
    // same step on. The first row moving up and the last moving down are missing because
    // checkPage() expects the buttons to be disabled there.
    void moveStep_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("selected");
        QTest::newRow("up from the second row") << "StepUp_Button" << 1 << Texts({"Второй", "Первый", "Третий"}) << 0;
        QTest::newRow("up from the last row") << "StepUp_Button" << 2 << Texts({"Первый", "Третий", "Второй"}) << 1;
        QTest::newRow("down to the last row") << "StepDown_Button" << 1 << Texts({"Первый", "Третий", "Второй"}) << 2;
        QTest::newRow("down from the first row")
            << "StepDown_Button" << 0 << Texts({"Второй", "Первый", "Третий"}) << 1;
    }

    void moveStep() {
        QFETCH(QString, button);
        QFETCH(int, row);
        QFETCH(QStringList, titles);
        QFETCH(int, selected);
        auto f = edit(ThreeSteps());
        clickRow(*f, row);
        // The table holds the button's object name as a QString, while the fixture takes a plain C
        // string; the names are ASCII, so nothing is lost.
        f->click(button.toLatin1().constData());
        QCOMPARE(Titles(f->form->Task.Steps), titles);
        checkPage(*f, selected);
    }

    // Replaces a step in place. The step at row 1 starts as a display step with delay 5, so the
    // type, title, delay and text all change, and its position and the selection must not.
    void editStep() {
        auto f = edit(ThreeSteps());
        clickRow(*f, 1);
        useEditor(*f, "StepEdit_Button", {"Copy_RadioButton", "Новое имя", "7", {}, "новый текст"});
        QCOMPARE(f->form->Task.Steps[1], makeStep(stCopy, "Новое имя", 7, "новый текст"));
        checkPage(*f, 1);
        QCOMPARE(f->find<QLabel>("StepType_Label")->text(), QStringLiteral("Копирование"));
        QCOMPARE(f->find<QLabel>("StepDelay_Label")->text(), QStringLiteral("7"));
        // The run page's list is refilled when the person goes there.
        f->click("Run_Button");
        QCOMPARE(f->rows("ExecSteps_ListBox"), Texts({"Первый", "Новое имя", "Третий"}));

        // Coming back shows no selection.
        f->click("Edit_Button");
        // The selection is not kept across a visit to the run page, although the steps are, so the
        // page comes back as it first opened.
        checkPage(*f, -1);

        // Cancel after changing every field leaves the step and its row as they were.
        clickRow(*f, 2);
        const std::vector<TStep> before = f->form->Task.Steps;
        useEditor(*f, "StepEdit_Button", {"Display_RadioButton", "Другое", "3", "x", "y", false});
        QCOMPARE(f->form->Task.Steps, before);
        checkPage(*f, 2);
        QCOMPARE(f->find<QLabel>("StepType_Label")->text(), QStringLiteral("Ввод переменной"));
    }

    // A save that fails says so and leaves the scenario unsaved: closing still asks, the file on disk
    // keeps what it held, and a later save that succeeds makes the scenario saved again.
    void failedSave_data() {
        // Each row makes the save fail in a different way; failedSave() picks the set-up by this
        // text, and then the same checks follow for all of them.
        QTest::addColumn<QString>("fault");
        QTest::newRow("save as into a missing folder") << "missing folder";
        QTest::newRow("save in place after the folder was removed") << "folder removed";
#if defined(Q_OS_UNIX)
        // The file size limit fails every write, as a full disk does, and needs no special rights.
        QTest::newRow("save in place beyond the file size limit") << "size limit";
#endif
    }

    void failedSave() {
        QFETCH(QString, fault);
        const QString folder = dir.filePath(QStringLiteral("failedSave"));
        // The folder is shared by the rows, and one of them deletes it, so it is cleared and made
        // again each time. Removing a folder that is not there counts as success, which covers the
        // first row.
        QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/scenario.trellon");
        std::unique_ptr<MainWindowFixture> f;
        if (fault == QLatin1String("missing folder")) {
            f = std::make_unique<MainWindowFixture>();
            f->form->show();
            f->click("Create_Button");
            useEditor(*f, "StepAdd_Button", {"Copy_RadioButton", "Новый", "0", {}, "н"});
            // The parent folder of this path does not exist, so the file cannot be created there,
            // whatever rights the test runs with.
            f->dialogs.savePaths = {folder + QStringLiteral("/no such folder/x.trellon")};
            f->click("SaveAs_Button");
        } else {
            f = edit(ThreeSteps(), file);
            // One move makes the steps differ from the file. Without a change there would be
            // nothing unsaved for the question at closing to ask about.
            clickRow(*f, 1);
            f->click("StepUp_Button");
            if (fault == QLatin1String("folder removed")) {
                QVERIFY(QDir(folder).removeRecursively());
                f->dialogs.yesNoAnswers = {true}; // save it again under its name, although it is gone
                f->click("Save_Button");
            }
#if defined(Q_OS_UNIX)
            if (fault == QLatin1String("size limit")) {
                rlimit before{};
                QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
                // The soft limit alone is lowered. The hard limit stays as it was, so an ordinary
                // user may raise the soft one again afterwards.
                rlimit none = before;
                none.rlim_cur = 0;
                // A write beyond the limit raises SIGXFSZ, which by default ends the process.
                // Ignored, it makes the write fail with an error that the program can report. It
                // has to be ignored before the limit drops.
                const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
                f->click("Save_Button");
                // The limit holds for the whole process, QTest's own log file included, so it is
                // lifted right after the click and before any check writes its result. The
                // signal's old handling comes back last, when no write can run into the limit any
                // more.
                setrlimit(RLIMIT_FSIZE, &before);
                std::signal(SIGXFSZ, oldHandler);
            }
#endif
        }
        // The failure is told in one message with some text in it. The wording is left open, since
        // it may depend on the system's error.
        QCOMPARE(f->dialogs.messages().size(), 1);
        QVERIFY(!f->dialogs.messages().first().isEmpty());
        if (fault == QLatin1String("size limit")) {
            // The file is read back from disk into a separate object: it must hold the steps in
            // their first order, not the moved ones, so a failed save neither truncates nor half
            // overwrites it.
            TTaskFile onDisk;
            onDisk.FileName = nativeFileName(file);
            QVERIFY(onDisk.LoadFromFile());
            QCOMPARE(onDisk.Steps, ThreeSteps());
            // Hidden files are listed too, so a temporary file left behind by the failed save
            // would be found here.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), Texts({"scenario.trellon"}));
        }

        f->dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Cancel};
        // close() returns false when the window refuses, which shows that the failed save did not
        // mark the scenario as saved.
        QVERIFY(!f->form->close());
        QCOMPARE(f->dialogs.shown.last().kind, QStringLiteral("yesnocancel"));

        // Makes the folder again for the row that removed it; for the others it is there and the
        // call changes nothing.
        QVERIFY(QDir().mkpath(folder));
        f->dialogs.savePaths = {folder + QStringLiteral("/saved.trellon")};
        f->click("SaveAs_Button");
        // Still the one message from the failure: the save that succeeded adds none. After it the
        // close below goes through without another question.
        QCOMPARE(f->dialogs.messages().size(), 1);
        QVERIFY(f->form->close());
        QVERIFY(f->dialogs.unscripted.isEmpty());
    }

    // Each change is undone and redone exactly, with its row selected; back at the saved steps the scenario
    // counts as unchanged and closing asks nothing, and undoing past a save counts as a change again.
    void undoRedo_data() {
        // The word chooses the branch in undoRedo(); the two numbers are the row selected after
        // the change and the row that undo has to bring back, which is the one chosen before it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("changed"); // titles after the change
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<int>("selectedUndone");

        // Row 2 is selected first, the new step goes to row 3, and undo has to return to row 2.
        // The other rows of the table start from row 1.
        QTest::newRow("add") << "add" << Texts({"Первый", "Второй", "Третий", "Новый"}) << 3 << 2;
        QTest::newRow("delete") << "delete" << Texts({"Первый", "Третий"}) << 1 << 1;
        QTest::newRow("move up") << "move" << Texts({"Второй", "Первый", "Третий"}) << 0 << 1;
        QTest::newRow("edit") << "edit" << Texts({"Первый", "Иной", "Третий"}) << 1 << 1;
    }

    void undoRedo() {
        QFETCH(QString, change);
        QFETCH(QStringList, changed);
        QFETCH(int, selectedAfter);
        QFETCH(int, selectedUndone);

        const std::unique_ptr<MainWindowFixture> f = edit(ThreeSteps());
        auto *list = f->find<TStepListBox>("EditSteps_ListBox");
        clickRow(*f, change == QLatin1String("add") ? 2 : 1);
        if (change == QLatin1String("add")) {
            useEditor(*f, "StepAdd_Button", {"Copy_RadioButton", "Новый", "0", {}, "н"});
        } else if (change == QLatin1String("delete")) {
            f->dialogs.yesNoAnswers = {true};
            f->click("StepDel_Button");
        } else if (change == QLatin1String("move")) {
            f->click("StepUp_Button");
        } else {
            // The title alone is typed; the type, delay, variable name and text keep what the
            // editor opened with, and OK is pressed by default.
            useEditor(*f, "StepEdit_Button", {nullptr, "Иной"});
        }
        QCOMPARE(Titles(f->form->Task.Steps), changed);
        const std::vector<TStep> after = f->form->Task.Steps;

        QVERIFY(Activate(f->form));
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // Whole steps are compared, not titles, so a step that comes back with a lost delay or
        // variable name is caught as well.
        QVERIFY(f->form->Task.Steps == ThreeSteps());
        checkPage(*f, selectedUndone);
        QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(f->form->Task.Steps == after);
        checkPage(*f, selectedAfter);
        // Redo has two shortcuts, Ctrl+Y and Ctrl+Shift+Z. This undoes once more so that the
        // second one has something to redo.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(f->form->Task.Steps == after);
        // The first run page shows the steps as they are now.
        f->click("Run_Button");
        QCOMPARE(f->rows("ExecSteps_ListBox"), changed);
        f->click("Edit_Button");

        // Saved, undone (a change), redone (the saved steps again): closing asks nothing.
        f->click("Save_Button");
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // Undone past the save: the file holds other steps, so closing asks; Cancel keeps the window.
        f->dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Cancel};
        QVERIFY(!f->form->close());
        // Redo returns to the steps the file holds, so the next close has to go through although a
        // change was undone and redone since the save.
        QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(f->form->close());
        // Counted by kind, because the delete row has also shown its own yes/no question. Of the
        // two attempts to close, the first alone may have asked.
        int questions = 0;
        for (const auto &shown : f->dialogs.shown) {
            questions += shown.kind == QLatin1String("yesnocancel") ? 1 : 0;
        }
        QCOMPARE(questions, 1);
        QVERIFY(f->dialogs.unscripted.isEmpty());
    }

    // Duplicate, copy and paste, and a drag in the list: each changes the steps as asked, and undo and redo
    // give back exactly the steps and the selection before and after.
    void listEditing_data() {
        // The text is a small script that listEditing() splits at the spaces: the first word says
        // what is done, the numbers are rows, and "above" or "below" is the half of the target
        // row, as in "drag 0 below 2".
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("selected"); // before the change, -1: none
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<int>("selectedAfter");

        QTest::newRow("Ctrl+D duplicates below")
            << "duplicate" << 1 << Texts({"Первый", "Второй", "Второй", "Третий"}) << 2;
        QTest::newRow("Ctrl+D of the last step")
            << "duplicate" << 2 << Texts({"Первый", "Второй", "Третий", "Третий"}) << 3;
        QTest::newRow("Ctrl+C, then Ctrl+V below another step")
            << "copy 0 paste" << 1 << Texts({"Первый", "Второй", "Первый", "Третий"}) << 2;
        QTest::newRow("Ctrl+V with no step chosen appends")
            << "copy 1 paste" << -1 << Texts({"Первый", "Второй", "Третий", "Второй"}) << 3;
        // All steps of the text go in below the selected row in their order, and the last of them
        // ends up selected: pasted below row 0, the two take rows 1 and 2, so 2 is expected.
        QTest::newRow("a scenario file's text pastes all its steps")
            << "file text paste" << 0 << Texts({"Первый", "Файл 1", "Файл 2", "Второй", "Третий"}) << 2;
        // Taking a step out shifts the rows behind it up by one. Dropped below row 2, the step is
        // aimed at position 3, and without itself in the list it lands at 2. Dragging upwards, as
        // in the next row, needs no such correction.
        QTest::newRow("drag the first step below the last")
            << "drag 0 below 2" << 0 << Texts({"Второй", "Третий", "Первый"}) << 2;
        QTest::newRow("drag the last step above the first")
            << "drag 2 above 0" << 2 << Texts({"Третий", "Первый", "Второй"}) << 0;
        QTest::newRow("drag a step down by one") << "drag 0 below 1" << 0 << Texts({"Второй", "Первый", "Третий"}) << 1;
        // Dropped on the upper half of row 1, the foreign step takes row 1, and the three own
        // steps all stay.
        QTest::newRow("steps dropped from another window are copied in")
            << "drop other" << 0 << Texts({"Первый", "Чужой", "Второй", "Третий"}) << 1;
    }

    void listEditing() {
        QFETCH(QString, change);
        QFETCH(int, selected);
        QFETCH(QStringList, changed);
        QFETCH(int, selectedAfter);

        const std::unique_ptr<MainWindowFixture> f = edit(ThreeSteps());
        auto *list = f->find<TStepListBox>("EditSteps_ListBox");
        // The commands are shortcuts of actions on the list, and Qt matches shortcuts in the
        // active window; without this and the focus, the keys would do nothing.
        QVERIFY(Activate(f->form));
        list->setFocus();
        const QStringList words = change.split(QLatin1Char(' '));
        const QString &first = words.first();
        // Copying comes first, because it needs a selection of its own. The row the change starts
        // from is set afterwards, so "copy 0 paste" with row 1 copies the first step and pastes it
        // below the second.
        if (first == QLatin1String("copy")) {
            clickRow(*f, words[1].toInt());
            QVERIFY(f->enabled("StepDel_Button"));
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        } else if (first == QLatin1String("file")) {
            const std::vector<TStep> file = {makeStep(stCopy, "Файл 1", 2, "ф"),
                                             makeStep(stInput, "Файл 2", 0, "", "%Ф%")};
            // What a person gets who copies the content of a scenario file in a text editor: plain
            // text, without Trellon's own type.
            QGuiApplication::clipboard()->setText(QString::fromStdString(WriteScenarioJson(file)));
        }
        // Sets the starting row without a mouse click, so that -1 can be given as well and leaves
        // no step chosen.
        list->setCurrentRow(selected);
        const std::vector<TStep> before = f->form->Task.Steps;
        if (first == QLatin1String("duplicate")) {
            QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
        } else if (words.last() == QLatin1String("paste")) {
            QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        } else if (first == QLatin1String("drag")) {
            const int from = words[1].toInt();
            // The list's own model makes the data, as it does when a real drag starts, so the drop
            // can be known as coming from this list and moves the step instead of copying it.
            // mimeData() hands over a new object, which the pointer frees.
            const std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(from, 0)}));
            DropOnRow(list, data.get(), words[3].toInt(), words[2] == QLatin1String("above"));
        } else {
            // This data is made outside the list, as for a drag from another window, so the same
            // drop handling has to insert the steps and remove none.
            const std::unique_ptr<QMimeData> data(stepsMimeData({makeStep(stDisplay, "Чужой", 1, "ч")}));
            DropOnRow(list, data.get(), 1, true);
        }
        QCOMPARE(Titles(f->form->Task.Steps), changed);
        checkPage(*f, selectedAfter);
        const std::vector<TStep> after = f->form->Task.Steps;
        QVERIFY(f->form->isWindowModified());

        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // One Ctrl+Z has to be enough, also for a drag or for a paste of two steps: a change
        // counts as a single entry, not as one for each step moved or added.
        QVERIFY(f->form->Task.Steps == before);
        checkPage(*f, selected);
        // The mark goes away because the steps are again those of the file, not because something
        // was saved.
        QVERIFY(!f->form->isWindowModified());
        QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(f->form->Task.Steps == after);
        checkPage(*f, selectedAfter);
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    // What the clipboard holds when it holds no steps pastes nothing, changes nothing, leaves nothing to undo
    // and says so on the page.
    void pasteWhatIsNoSteps_data() {
        // An empty format puts data without any type on the clipboard, and the content is then not
        // used.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("nothing") << "" << QByteArray();
        QTest::newRow("a sentence") << "text/plain" << QByteArray("Привет, мир");
        QTest::newRow("JSON of something else") << "text/plain" << QByteArray("{ \"name\" : \"x\" }");
        QTest::newRow("a scenario without steps") << "text/plain" << QByteArray("{ \"steps\" : [] }");
        // The JSON is well formed and has steps, but the delay is a text. The whole paste is
        // refused instead of taking the step with a made-up delay.
        QTest::newRow("a step with a text for a number")
            << "text/plain" << QByteArray("{ \"steps\" : [{ \"delay\" : \"пять\" }] }");
        // Ends inside a string, as text does that was copied in part; the parser must report it
        // and not hand over the steps read so far.
        QTest::newRow("cut short") << "text/plain" << QByteArray("{ \"steps\" : [{ \"title\" : \"А");
        // The type says Trellon, but the bytes are neither UTF-8 nor complete JSON, so the content
        // has to be checked even under the program's own type.
        QTest::newRow("Trellon's own type, broken") << "application/x-trellon-steps" << QByteArray("\xff\xfe{[");
    }

    void pasteWhatIsNoSteps() {
        QFETCH(QString, format);
        QFETCH(QByteArray, content);
        const std::unique_ptr<MainWindowFixture> f = edit(ThreeSteps());
        auto *list = f->find<TStepListBox>("EditSteps_ListBox");
        // Created without an owner because the clipboard takes it over in setMimeData() and
        // deletes it later.
        auto *data = new QMimeData;
        if (!format.isEmpty()) {
            data->setData(format, content);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        QVERIFY(Activate(f->form));
        clickRow(*f, 1);
        QVERIFY(f->enabled("StepDel_Button"));
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(f->form->Task.Steps == ThreeSteps());
        checkPage(*f, 1);
        // The refusal is told in the note on the page, and the last check makes sure that no
        // dialog is opened for it.
        QCOMPARE(f->find<QLabel>("EditNote_Label")->text(),
                 QStringLiteral("В буфере обмена нет шагов Trellon: вставлять нечего."));
        QVERIFY(!f->form->isWindowModified());
        // Nothing was changed, so there is nothing to take back, and Ctrl+Z must leave the steps
        // as they were opened.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(f->form->Task.Steps == ThreeSteps());
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    // A step copied in one Trellon window is pasted in another through the system's clipboard, where it is
    // Trellon's own type and plain text a text editor takes.
    void stepsBetweenWindows() {
        // Both windows live in this process, but they have nothing in common except the clipboard,
        // so the step has to pass through it in full.
        const std::unique_ptr<MainWindowFixture> from = edit(ThreeSteps());
        const std::unique_ptr<MainWindowFixture> to = edit({makeStep(stCopy, "Своё", 0, "с")});
        auto *fromList = from->find<TStepListBox>("EditSteps_ListBox");
        auto *toList = to->find<TStepListBox>("EditSteps_ListBox");

        QVERIFY(Activate(from->form));
        clickRow(*from, 2);
        QTest::keyClick(fromList, Qt::Key_C, Qt::ControlModifier);
        // The clipboard owns this object and it is good until the content is replaced, so it is
        // used up before the paste in the other window.
        const QMimeData *held = QGuiApplication::clipboard()->mimeData();
        QVERIFY(held->hasFormat(QStringLiteral("application/x-trellon-steps")));
        // The plain text is read by the same function as a scenario file. It must give the third
        // step complete, with its type and variable name, so a person could save the text as a
        // scenario.
        std::vector<TStep> fromText;
        QCOMPARE(ReadScenario(held->text().toStdString(), fromText), ScenarioRead::Loaded);
        QVERIFY(fromText == std::vector<TStep>{ThreeSteps()[2]});

        // The second window has to be made active in its turn, or Ctrl+V would not reach its list.
        QVERIFY(Activate(to->form));
        clickRow(*to, 0);
        QTest::keyClick(toList, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(to->form->Task.Steps == (std::vector<TStep>{makeStep(stCopy, "Своё", 0, "с"), ThreeSteps()[2]}));
        QVERIFY(from->form->Task.Steps == ThreeSteps());
        // Copying is no change: the window copied from stays unmarked, and just the one pasted
        // into has something to save.
        QVERIFY(!from->form->isWindowModified());
        QVERIFY(to->form->isWindowModified());
    }

    // Duplicate and copy need a chosen step; paste does not.
    void listCommandsFollowTheSelection() {
        const std::unique_ptr<MainWindowFixture> f = edit(ThreeSteps());
        auto *list = f->find<TStepListBox>("EditSteps_ListBox");
        QVERIFY(Activate(f->form));
        list->setFocus();
        // A text to recognise afterwards: if Ctrl+C acted without a chosen step, it would replace
        // this on the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("ничего"));
        QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(f->form->Task.Steps == ThreeSteps());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ничего"));
        // The actions are sorted by whether they are enabled and known by their shortcut.
        // toString() gives the portable form by default, so "Ctrl+D" holds in any language of the
        // desktop.
        QStringList disabled, enabled;
        for (const QAction *action : list->actions()) {
            (action->isEnabled() ? enabled : disabled).append(action->shortcut().toString());
        }
        QVERIFY2(disabled.contains(QStringLiteral("Ctrl+D")) && disabled.contains(QStringLiteral("Ctrl+C")),
                 qPrintable(disabled.join(QLatin1Char(' '))));
        QVERIFY(enabled.contains(QStringLiteral("Ctrl+V")));
        clickRow(*f, 0);
        for (const QAction *action : list->actions()) {
            // Row 0 is selected, so Ctrl+Up may be disabled, as no row is above it. All other
            // actions of the list must be available, Ctrl+Down too, as there are three steps.
            QVERIFY2(action->isEnabled() || action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Up),
                     qPrintable(action->shortcut().toString()));
        }
    }

    // The title marks changed steps as the desktop shows them ("*"), until they are saved or undone back to
    // the file's; a save says so below the list, for a few seconds.
    void titleAndSaveNote() {
        const QString file = dir.filePath(QStringLiteral("заголовок.trellon"));
        const std::unique_ptr<MainWindowFixture> f = edit(ThreeSteps(), file);
        auto *list = f->find<TStepListBox>("EditSteps_ListBox");
        auto *note = f->find<QLabel>("EditNote_Label");
        const QString clean = QStringLiteral("заголовок.trellon - Trellon");
        const QString marked = QStringLiteral("заголовок.trellon* - Trellon");
        // The title is read from the window handle, where the mark is already worked out.
        // QWidget::windowTitle() returns the text as it was set, in which Qt's placeholder for the
        // mark would still stand.
        QCOMPARE(f->form->windowHandle()->title(), clean);
        QVERIFY(Activate(f->form));
        clickRow(*f, 1);
        QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(f->form->windowHandle()->title(), marked);
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f->form->windowHandle()->title(), clean);
        QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f->form->windowHandle()->title(), marked);
        // Changes, undo and redo put nothing into the note, so the text found after Ctrl+S can
        // come from the save alone.
        QVERIFY(note->text().isEmpty());

        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f->form->windowHandle()->title(), clean);
        QVERIFY(!f->form->isWindowModified());
        // The time is whatever the clock says, so its form is checked: two digits, a colon, two
        // digits and nothing before or after the sentence.
        const QRegularExpression saved(QStringLiteral("^Сохранено в \\d\\d:\\d\\d$"));
        QVERIFY2(saved.match(note->text()).hasMatch(), qPrintable(note->text()));
        QVERIFY(note->isVisible());
        // Waits for the note to clear itself and passes as soon as it has; four times its normal
        // duration leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(note->text().isEmpty(), 4 * EditPage::NoteMs);
        TTaskFile onDisk;
        onDisk.FileName = nativeFileName(file);
        QVERIFY(onDisk.LoadFromFile());
        // The duplicate is in the window again after the redo, so the file must hold four steps,
        // not the three it was written with.
        QVERIFY(onDisk.Steps == f->form->Task.Steps);

        // Undone past the save: the file holds other steps now.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f->form->windowHandle()->title(), marked);
        f->dialogs.yesNoCancelAnswers = {UserDialogs::Answer::No};
        QVERIFY(f->form->close());
    }

    void closeQuestion_data() {
        QTest::addColumn<QString>("change");  // "", "move", "add" (to a new scenario), "edit unchanged"
        QTest::addColumn<bool>("savedFirst"); // Save pressed after the change
        // The answers are held as int, for which QTest needs no declaration of its own;
        // closeQuestion() turns them back into the enum.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("savePaths");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written"); // the file holds the changed steps

        using A = UserDialogs::Answer;
        const QList<int> yes = {int(A::Yes)}, no = {int(A::No)}, cancel = {int(A::Cancel)};
        QTest::newRow("no change closes at once")
            << "" << false << QList<int>() << QStringList() << false << true << false;
        QTest::newRow("an edit that changed nothing")
            << "edit unchanged" << false << QList<int>() << QStringList() << false << true << false;
        QTest::newRow("changes saved before closing")
            << "move" << true << QList<int>() << QStringList() << false << true << true;
        QTest::newRow("No closes without saving") << "move" << false << no << QStringList() << true << true << false;
        QTest::newRow("Cancel keeps the window open")
            << "move" << false << cancel << QStringList() << true << false << false;
        QTest::newRow("Yes saves to the open file and closes")
            << "move" << false << yes << QStringList() << true << true << true;
        // The "%dir%" stands for the test's temporary folder; closeQuestion() puts the real path
        // in before the name dialog is answered with it.
        QTest::newRow("Yes on a new scenario asks for a name")
            << "add" << false << yes << Texts({"%dir%/closed.trellon"}) << true << true << true;
        // An empty path is what the name dialog gives when it is cancelled. Nothing has been saved
        // then, so closing would lose the steps.
        QTest::newRow("Yes with the name dialog cancelled keeps the window open")
            << "add" << false << yes << Texts({""}) << true << false << false;
        QTest::newRow("Yes with a failed save keeps the window open")
            << "add" << false << yes << Texts({"%dir%/no such folder/x.trellon"}) << true << false << false;
    }

    void closeQuestion() {
        QFETCH(QString, change);
        QFETCH(bool, savedFirst);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, savePaths);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        QFETCH(bool, written);

        const QString file = dir.filePath(QStringLiteral("close.trellon"));
        std::unique_ptr<MainWindowFixture> f;
        if (change == QLatin1String("add")) {
            f = std::make_unique<MainWindowFixture>();
            f->form->show();
            f->click("Create_Button");
            useEditor(*f, "StepAdd_Button", {"Copy_RadioButton", "Новый", "0", {}, "н"});
        } else {
            // Writes the file again in each row, so the steps an earlier row saved into it are
            // gone and the comparison at the end starts from the first order.
            f = edit(ThreeSteps(), file);
            if (change == QLatin1String("move")) {
                clickRow(*f, 1);
                f->click("StepUp_Button");
            } else if (change == QLatin1String("edit unchanged")) {
                clickRow(*f, 1);
                // Nothing is typed and OK is pressed, so the step is replaced by an equal one.
                // That must not count as a change, although the editor was confirmed.
                useEditor(*f, "StepEdit_Button", {});
            }
        }
        if (savedFirst) {
            f->click("Save_Button");
        }
        for (int answer : answers) {
            f->dialogs.yesNoCancelAnswers.append(UserDialogs::Answer(answer));
        }
        for (const QString &path : savePaths) {
            f->dialogs.savePaths.append(QString(path).replace(QLatin1String("%dir%"), dir.path()));
        }
        // Opens the help window beside the main one, so that the check below can see whether it is
        // closed along with it and stays when closing is refused.
        f->click("HelpEdit_Button");
        // Taken before closing; these are the steps the file should hold if they were saved.
        const std::vector<TStep> steps = f->form->Task.Steps;

        QCOMPARE(f->form->close(), closed);

        QStringList questions;
        for (const auto &shown : f->dialogs.shown) {
            if (shown.kind == QLatin1String("yesnocancel")) {
                questions.append(shown.text);
            }
        }
        QCOMPARE(questions, asked ? Texts({"Сохранить изменения в сценарии?"}) : QStringList());
        QCOMPARE(f->form->isVisible(), !closed);
        // A help window left open after the main window is gone would keep the program running, as
        // Qt by default quits when the last window closes.
        QCOMPARE(f->windows.Help_Form->isVisible(), !closed);
        QVERIFY(f->dialogs.unscripted.isEmpty());
        // A new scenario that was not saved has no file to read, so this case alone is left out.
        if (change != QLatin1String("add") || written) {
            TTaskFile saved;
            saved.FileName =
                nativeFileName(change == QLatin1String("add") ? dir.filePath(QStringLiteral("closed.trellon")) : file);
            QVERIFY(saved.LoadFromFile());
            // Where nothing was changed, the file equals the steps without having been written, so
            // these two cases expect equality too. After "move" with the answer No, the window has
            // the second step first and the file still the first, so both sides are false.
            QCOMPARE(saved.Steps == steps, written || change.isEmpty() || change == QLatin1String("edit unchanged"));
        }
    }
};

// Unlike a test without windows, this one needs a full QApplication, for the widgets, the
// clipboard and the keyboard focus.
QTEST_MAIN(TstEditPage)
#include "tst_editpage.moc"
