// Batch runs in the window: the table's dialog with its preview, the row shown on the run page, skipping
// and stopping, and the offer to go on where the journal left off: for this scenario file only, naming the
// step, telling a scenario changed since and a batch already finished.

#include "core/numberformat.h"
#include "gui/tabledialog.h"
#include "mainwindowfixture.h"
#include "support/books.h"

#include "core/batchjournal.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// %ИМЯ% comes from a column, %КОД% is asked for.
std::vector<TStep> Steps() {
    // Tests count on these positions. With a table that has only the column ИМЯ, a row fills step
    // 1, so Start shows step 2; step 3 has to ask, and step 4 ends the row. The run page counts
    // steps from 1, while the list's rows count from 0.
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Приветствие", 0, "Привет, %ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"), makeStep(stCopy, "Итог", 0, "%ИМЯ% %КОД%")};
}

} // namespace

// Runs whole batches through real windows, with the table's dialog answered by a timer and the
// message boxes by scripted queues. The folder is shared by the tests, and a file table's journal
// lies beside it, so each test that starts a batch from a file in it gives its table a name of its
// own; a reused name could bring up the offer to go on from an earlier test.
class TstBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Takes raw bytes, so the caller decides the encoding and line ends. A short write aborts the
    // test program, since a table cut off would only fail later, in a place that doesn't show the
    // cause.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // Opens the scenario with its table as the command line would and returns once the dialog has
    // been answered. `preview` must be empty on entry: its filling is the sign waited for, so text
    // left from an earlier dialog would end the wait at once.
    std::unique_ptr<MainWindowFixture> openWithRows(const QString &scenario, const QString &table, QString *preview,
                                                    bool *okEnabled) {
        // The answering timer has to be running before the window is shown, because the dialog is
        // modal and is answered from inside its own event loop.
        AnswerTableDialog(preview, okEnabled);
        auto f = std::make_unique<MainWindowFixture>(QStringList{scenario, QStringLiteral("--rows"), table});
        f->form->show();
        if (!QTest::qWaitFor([preview] { return !preview->isEmpty(); })) {
            qFatal("the table's dialog did not open");
        }
        return f;
    }

    static QString memo(const MainWindowFixture &f) { return f.find<QPlainTextEdit>("Text_Memo")->toPlainText(); }
    static QString rowLabel(const MainWindowFixture &f) { return f.find<QLabel>("BatchRow_Label")->text(); }
    static QString progress(const MainWindowFixture &f) { return f.find<QLabel>("Progress_Label")->text(); }
    // "Далее" into the input step that asks, and its value confirmed.
    static void nextAndEnter(const MainWindowFixture &f, const QString &value) {
        f.click("Next_Button");
        f.find<QPlainTextEdit>("VarInput_Memo")->setPlainText(value);
        f.click("VarInputOK_Button");
    }

private slots:
    // Walks two rows: the first to its last step, the second skipped. The table has a column for
    // %ИМЯ% but none for %КОД%, so each row passes step 1 by itself and stops at step 3 for a
    // value.
    void rowsFromTheCommandLine() {
        const QString scenario = dir.filePath(QStringLiteral("a.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        // Windows-1251, as Russian Excel saves, with an unused column.
        const QString table =
            writeFile(QStringLiteral("a.csv"), QByteArray("\xc8\xcc\xdf;\xc3\xee\xf0\xee\xe4\r\n"
                                                          "\xc0\xed\xed\xe0;\xd2\xf3\xeb\xe0\r\n"
                                                          "\xc1\xee\xf0\xe8\xf1;\xce\xf0\xb8\xeb\r\n"));
        QString preview;
        bool ok = false;
        auto f = openWithRows(scenario, table, &preview, &ok);
        QVERIFY2(ok, qPrintable(preview));
        QVERIFY(preview.contains(QStringLiteral("Записей: 2. Кодировка: Windows-1251, разделитель: точка с запятой.")));
        QVERIFY(preview.contains(QStringLiteral("%ИМЯ% ← ИМЯ")));
        // No column matches %КОД%, so the preview lists its step, numbered as in the scenario,
        // among those that will ask.
        QVERIFY(preview.contains(QStringLiteral("3. Код (%КОД%)")));
        QVERIFY(preview.contains(QStringLiteral("Неиспользуемые столбцы: Город")));

        QTRY_VERIFY(f->find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 1 из 2: Анна"));
        // The row is announced before Start, but there is no step to count until the run begins.
        QCOMPARE(progress(*f), QString());
        f->click("StartStop_Button");
        QCOMPARE(memo(*f), QStringLiteral("Привет, Анна"));
        // The row fills the first step: the run shows the second.
        QCOMPARE(progress(*f), QStringLiteral("Запись 1 из 2 · шаг 2 из 4"));
        f->click("Next_Button");
        QCOMPARE(f->page(), QStringLiteral("InputData_TabSheet"));
        QCOMPARE(progress(*f), QStringLiteral("Запись 1 из 2 · шаг 3 из 4"));
        f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("7"));
        f->click("VarInputOK_Button");
        QCOMPARE(memo(*f), QStringLiteral("Анна 7"));
        QCOMPARE(progress(*f), QStringLiteral("Запись 1 из 2 · шаг 4 из 4"));
        // Not the end of the batch: no last-step message.
        QVERIFY(f->dialogs.messages().isEmpty());
        // On a row's last step this button goes on to the next row. Row 2 gets its own value of
        // %ИМЯ% and again begins at step 2.
        f->click("StartStop_Button");
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 2 из 2: Борис"));
        QCOMPARE(memo(*f), QStringLiteral("Привет, Борис"));
        QCOMPARE(progress(*f), QStringLiteral("Запись 2 из 2 · шаг 2 из 4"));

        // Skipping the last row ends the batch.
        QCOMPARE(f->find<QAbstractButton>("SkipRow_Button")->toolTip(), QStringLiteral("Пропустить запись (Ctrl+K)"));
        f->click("SkipRow_Button");
        QCOMPARE(f->dialogs.messages(), QStringList{QStringLiteral("Пакет завершён: все записи таблицы пройдены.")});
        QTRY_VERIFY(!f->find<QLabel>("BatchRow_Label")->isVisible());
        QVERIFY(!f->enabled("SkipRow_Button"));
        // What the progress line says outside a batch is not this test's concern; it only must not
        // name a row any more.
        QVERIFY2(!progress(*f).contains(QStringLiteral("Запись")), qPrintable(progress(*f)));
    }

    // The table's name is shown as the system writes names (with backslashes on Windows), and the table is read
    // from what is shown.
    void tableNameAsTheSystemWritesIt() {
        // Both variables have a column here, so nothing is asked, and the test can look at the
        // file name alone.
        const QString scenario = dir.filePath(QStringLiteral("имена.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(QStringLiteral("клиенты.csv"), QByteArray("ИМЯ;КОД\nАнна;7\n"));
        QString shown;
        QString preview;
        bool ok = false;
        // The callback reads the field on one tick of the timer, and a later tick takes the table,
        // so the name is seen while the dialog still stands open.
        AnswerTableDialog(&preview, &ok, [&shown](QWidget *dialog) {
            shown = dialog->findChild<QLineEdit *>(QStringLiteral("fileEdit"))->text();
        });
        MainWindowFixture f({scenario, QStringLiteral("--rows"), table});
        f.form->show();
        QTRY_VERIFY(!preview.isEmpty());
        QCOMPARE(shown, QDir::toNativeSeparators(table));
#ifdef Q_OS_WIN
        // Elsewhere toNativeSeparators() returns the path unchanged, so the comparison above says
        // something about separators only on Windows; this check makes sure the path there really
        // had some to convert.
        QVERIFY(shown.contains(QLatin1Char('\\')) && !shown.contains(QLatin1Char('/')));
#endif
        QVERIFY2(ok, qPrintable(preview));
        QTRY_COMPARE(rowLabel(f), QStringLiteral("Запись 1 из 1: Анна"));
    }

    // Enter in the file field reads the name typed and shows the preview; only "Выбрать" takes the table.
    // "Таблица…" opened again starts on that table, read afresh.
    void enterPreviewsAndTheLastTableStays() {
        // The column is written as " имя ", with spaces and in small letters, so the table also
        // shows that a variable finds its column without an exact match.
        const QString scenario = dir.filePath(QStringLiteral("снова.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(QStringLiteral("снова.csv"), QByteArray(" имя ;КОД\nАнна;7\n"));
        MainWindowFixture f(QStringList{scenario});
        f.form->show();
        bool stillOpenAfterEnter = false;
        QString previewAfterEnter;
        QString fieldWhenReopened;
        QString previewWhenReopened;
        int openings = 0;
        // This timer serves both openings of the dialog, which AnswerTableDialog, made for a
        // single one, could not. It belongs to the test object and holds references to the locals
        // above, so it is stopped below before they go.
        auto *poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // The mark keeps a dialog from being handled twice if another tick finds it still
            // open. The second opening is counted because its dialog doesn't carry the mark.
            if (!dialog || dialog->objectName() != QLatin1String("TableDialog") || dialog->property("seen").toBool()) {
                return;
            }
            dialog->setProperty("seen", true);
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileEdit"));
            auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"));
            if (++openings == 1) {
                field->setText(QDir::toNativeSeparators(table));
                field->setFocus();
                // QDialog gives an Enter that the focused field leaves unhandled to its default
                // button, which would close the dialog. The field has to keep the key for itself,
                // and the dialog still being visible shows that it did.
                QTest::keyClick(field, Qt::Key_Return);
                stillOpenAfterEnter = dialog->isVisible();
                // Reading may go on after the key press has returned, so the preview is waited for
                // rather than compared at once.
                QTRY_VERIFY(memo->toPlainText().startsWith(QStringLiteral("Записей: 1.")));
                previewAfterEnter = memo->toPlainText();
                // The Enter of the number pad is a key code of its own in Qt and has to behave in
                // the same way.
                QTest::keyClick(field, Qt::Key_Enter);
                stillOpenAfterEnter = stillOpenAfterEnter && dialog->isVisible();
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            } else {
                // Nothing is typed this time: the name has to be in the field already, and the
                // preview has to come from reading the file again.
                fieldWhenReopened = field->text();
                QTRY_VERIFY(memo->toPlainText().startsWith(QStringLiteral("Записей: 1.")));
                previewWhenReopened = memo->toPlainText();
                dialog->reject();
            }
        });
        poll->start();
        // The click returns only when the dialog has closed, so what the timer stored can be
        // checked on the next line.
        f.click("Table_Button");
        QVERIFY(stillOpenAfterEnter);
        // The column named loosely fills the variable, and the preview says which column it is.
        QVERIFY2(previewAfterEnter.contains(QStringLiteral("%ИМЯ% ←  имя ")), qPrintable(previewAfterEnter));
        QTRY_COMPARE(rowLabel(f), QStringLiteral("Запись 1 из 1: Анна"));
        f.click("StopBatch_Button");
        f.click("Table_Button");
        poll->stop();
        // A disabled button ignores the click, so without this count a second dialog that never
        // opened would show up only as empty texts.
        QCOMPARE(openings, 2);
        QCOMPARE(fieldWhenReopened, QDir::toNativeSeparators(table));
        QCOMPARE(previewWhenReopened, previewAfterEnter);
    }

    // Leaves a journal with row 1 skipped, row 2 done and row 3 broken off at its step 2, then
    // opens the same files twice to answer the offer both ways.
    void goesOnWhereItLeftOff() {
        const QString scenario = dir.filePath(QStringLiteral("b.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(QStringLiteral("b.csv"), "ИМЯ\nАнна\nБорис\nВера\n");
        QString preview;
        bool ok = false;
        {
            auto f = openWithRows(scenario, table, &preview, &ok);
            QVERIFY(ok);
            f->click("StartStop_Button");
            f->click("SkipRow_Button");
            QCOMPARE(memo(*f), QStringLiteral("Привет, Борис"));
            // Row 2 has to reach its last step to count as done: step 3 asks for %КОД%, and the
            // value confirmed leads to step 4.
            f->click("Next_Button");
            f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("1"));
            f->click("VarInputOK_Button");
            f->click("StartStop_Button"); // row 3
            QCOMPARE(rowLabel(*f), QStringLiteral("Запись 3 из 3: Вера"));
            f->click("StopBatch_Button");
            QVERIFY(!f->form->run().Running);
        }
        // Yes comes first. It starts row 3 again but doesn't finish it, so the second opening
        // finds the same rows done, skipped and broken off and asks the same question. No begins
        // the batch afresh, so it has to come last.
        offer(scenario, table, UserDialogs::Answer::Yes, QStringLiteral("Привет, Вера"));
        offer(scenario, table, UserDialogs::Answer::No, QStringLiteral("Привет, Анна"));
    }

    // Another table chosen while a batch stands ready: cancelled while it is matched with its journal, the
    // batch stays as it was; not cancelled, the new table's batch takes its place.
    void cancelledChoiceKeepsTheBatch() {
        const QString scenario = dir.filePath(QStringLiteral("отмена.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString first = writeFile(QStringLiteral("первая.csv"), "ИМЯ\nАнна\nБорис\n");
        const QString second = writeFile(QStringLiteral("вторая.csv"), "ИМЯ\nВера\n");
        QString preview;
        bool ok = false;
        auto f = openWithRows(scenario, first, &preview, &ok);
        QVERIFY(ok);
        QTRY_COMPARE(rowLabel(*f), QStringLiteral("Запись 1 из 2: Анна"));

        // This cancels the work that follows the dialog, not the dialog itself: the table is still
        // accepted there, which is why `ok` is expected to be true below.
        f->dialogs.cancelWork = true;
        preview.clear();
        AnswerTableDialog(&preview, &ok);
        f->form->ChooseTable(second);
        QVERIFY(ok);
        // One piece of work for each table accepted: the first when the batch was made, the second
        // the one cancelled just now.
        QCOMPARE(f->dialogs.works.size(), 2);
        // A cancel is the person's own choice, so neither a message nor a question may follow it.
        QVERIFY(f->dialogs.shown.isEmpty());
        QVERIFY(f->find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 1 из 2: Анна"));
        f->click("StartStop_Button");
        QCOMPARE(memo(*f), QStringLiteral("Привет, Анна"));
        f->click("StartStop_Button");

        f->dialogs.cancelWork = false;
        // `preview` needs no clearing here, as nothing waits for it to fill: ChooseTable returns
        // after the dialog has been answered.
        AnswerTableDialog(&preview, &ok);
        f->form->ChooseTable(second);
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 1 из 1: Вера"));
    }

    // A sheet of a book LibreOffice wrote: named on the command line, then another chosen in the dialog.
    void rowsFromABook() {
        // Both input steps have a column in the sheet chosen in the end, so a row goes straight to
        // the third step.
        const QString scenario = dir.filePath(QStringLiteral("d.trellon"));
        QVERIFY(WriteScenario(scenario,
                              {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stInput, "Сумма", 0, "", "%Сумма%"),
                               makeStep(stCopy, "Итог", 0, "%ИМЯ%: %Сумма%")}));
        const QString book = QStringLiteral(TRELLON_WORKBOOKS "/lo-xlsx.xlsx");
        QString first;
        QString preview;
        bool ok = false;
        // Keeps the preview of the sheet named on the command line before another one is chosen.
        // The final preview is taken on a later tick, when the dialog no longer says that it is
        // reading.
        AnswerTableDialog(&preview, &ok, [&first](QWidget *dialog) {
            first = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"))->toPlainText();
            auto *sheets = dialog->findChild<QComboBox *>(QStringLiteral("sheetCombo"));
            QVERIFY(sheets->isVisible());
            // The encoding is a choice for text tables; a book leaves it disabled.
            QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("encodingCombo"))->isEnabled());
            sheets->setCurrentIndex(0);
            // QComboBox sends activated() only for a choice made by the user, not for
            // setCurrentIndex(), so the test sends it itself.
            emit sheets->activated(0);
        });
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), book, QStringLiteral("--sheet"),
                                        QStringLiteral("Второй лист")});
        f.form->show();
        QTRY_VERIFY(!preview.isEmpty());
        QVERIFY2(first.startsWith(QStringLiteral("Записей: 1. Лист «Второй лист» (2 из 2).")), qPrintable(first));
        QVERIFY2(ok, qPrintable(preview));
        QVERIFY(preview.startsWith(QStringLiteral("Записей: 5. Лист «Клиенты» (1 из 2).")));
        QVERIFY(preview.contains(QStringLiteral("%ИМЯ% ← ИМЯ\n  %Сумма% ← Сумма")));
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 5: Анна"));
        f.click("StartStop_Button");
        // A number as the book shows it, in this system's separators.
        std::string inexact;
        // The expected text comes from the program's own formatter with the system's locale, as
        // the separators differ between machines: 1234.5 is "1,234.50" with English ones and looks
        // different with Russian ones.
        const std::string sum =
            NumberFormat::fromCode("#,##0.00").render(1234.5, {QLocale::system(), QLocale::system()}, inexact);
        QCOMPARE(memo(f), QStringLiteral("Анна: ") + QString::fromStdString(sum));
    }

    // A large book is read in the background, the progress bar telling how far, and then shown.
    void aLargeBookShowsHowFarItIsRead() {
        // Each cell carries its text inline, so the sheet's rows are all that has to be built. The
        // heading is in row 1 and the 200000 records are in rows 2 to 200001.
        QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ИМЯ</t></is></c></row>";
        constexpr int Rows = 200000;
        for (int row = 2; row <= Rows + 1; ++row) {
            const QByteArray number = QByteArray::number(row);
            rows += "<row r=\"" + number + "\"><c r=\"A" + number + "\" t=\"inlineStr\"><is><t>Имя " + number +
                    "</t></is></c></row>";
        }
        const QString book = writeFile(QStringLiteral("большая.xlsx"), xlsxOf(rows));
        ScriptedDialogs dialogs;
        const std::vector<TStep> steps = Steps();
        // The dialog is used by itself and never shown, so the test can follow the reading without
        // a window or a modal loop.
        TableDialog dialog(dialogs, steps);
        auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("readProgress"));
        std::vector<int> shares;
        connect(bar, &QProgressBar::valueChanged, this, [&shares](int value) { shares.push_back(value); });
        auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"));
        dialog.setFile(book);
        // setFile() has returned with the reading still under way; a read that held up the caller
        // would already show the result here.
        QVERIFY(memo->toPlainText().startsWith(QStringLiteral("Читается «")));
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().startsWith(QStringLiteral("Записей: 200000.")), 60000);
        // isHidden() tells whether the bar itself was hidden. isVisible() would be false in any
        // case, since its dialog isn't shown.
        QVERIFY(bar->isHidden());
        QVERIFY(dialog.tableRead());
        // The bar may stand still but never goes back.
        QVERIFY(std::is_sorted(shares.begin(), shares.end()));
        // Values at 0 and at 1000 don't count, so a bar that only jumps from start to finish
        // fails: more than ten steps in between are wanted.
        QVERIFY(std::count_if(shares.begin(), shares.end(), [](int v) { return v > 0 && v < 1000; }) > 10);
        // Table rows count from 0 and leave out the heading, so index 199999 is row 200001 of the
        // sheet, whose text is "Имя 200001".
        QCOMPARE(std::string(dialog.table.cell(Rows - 1, 0)), "Имя " + std::to_string(Rows + 1));
    }

    // Cells a book does not let us show as the spreadsheet would are named before the batch types them.
    void previewNamesInexactCells() {
        Table table;
        TableError error;
        QVERIFY2(readTableFile(TRELLON_WORKBOOKS "/formulas.xlsx", {}, table, error), error.message.c_str());
        bool ok = false;
        const std::vector<TStep> steps = Steps();
        // The preview is made without a dialog, straight from the table and the columns matched to
        // the steps. `ok` starts as false, so the check below shows that inexact cells are a
        // warning and don't keep the table from being taken.
        const QString preview = tablePreview(table, mapColumns(table.columns, steps), steps, ok);
        QVERIFY(ok);
        // Cells are named by their address in the sheet, where the heading takes row 1, so the
        // first record's cells are in row 2.
        QVERIFY2(preview.startsWith(QStringLiteral("Записей: 1. Лист «Sheet» (1 из 1).\n"
                                                   "Ячейки, которые показаны не совсем так, как в книге (2), "
                                                   "проверьте:\n"
                                                   "  B2: у формулы нет сохранённого результата\n"
                                                   "  C2: дробь\n")),
                 qPrintable(preview));
    }

    void aTableFromTheClipboard() {
        const QString scenario = dir.filePath(QStringLiteral("c.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        // The tests' own data folder: a journal of an earlier run of this test would offer to go on.
        QDir journals(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journals"));
        // A folder that doesn't exist counts as removed, so a first run passes too. The count of
        // one journal at the end also relies on starting from none.
        QVERIFY(journals.removeRecursively());
        MainWindowFixture f(QStringList{scenario});
        f.form->show();
        QCOMPARE(f.find<QAbstractButton>("Table_Button")->toolTip(),
                 QStringLiteral("Таблица для пакетного запуска (Ctrl+T)"));
        // What a spreadsheet copies: tab-separated, the last line ended.
        QGuiApplication::clipboard()->setText(QStringLiteral("ИМЯ\tКОД\r\nАнна\t5\r\n"));
        QString preview;
        bool ok = false;
        // The paste button is pressed on one tick and the table taken on a later one, so the
        // preview kept is that of the pasted text.
        AnswerTableDialog(&preview, &ok, [](QWidget *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("pasteButton"))->click();
        });
        f.click("Table_Button");
        QVERIFY2(ok, qPrintable(preview));
        QVERIFY(preview.contains(QStringLiteral("разделитель: табуляция")));
        QVERIFY(preview.contains(QStringLiteral("%КОД% ← КОД")));
        // Both variables have a column, so the list of steps that will ask is empty and says so.
        QVERIFY(preview.contains(QStringLiteral("Шаги ввода, которые спросят значение:\n  нет")));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 1: Анна"));
        f.click("StartStop_Button");
        QCOMPARE(memo(f), QStringLiteral("Привет, Анна"));
        // The row also fills step 3 with 5, so one click goes from step 2 past the input to step
        // 4.
        f.click("Next_Button");
        QCOMPARE(memo(f), QStringLiteral("Анна 5"));
        // No file beside which to keep the journal: it lies in the data folder.
        QCOMPARE(journals.entryList({QStringLiteral("*.trellon-journal")}, QDir::Files).size(), 1);
    }

    // A batch stopped in row 2, its «Приветствие» shown, then the scenario and the table opened again after
    // `change`: the question asked (none: empty), the step the run page points to, and what Start shows once
    // the question is answered with Yes.
    void reopened_data() {
        // `selected` is a row of the step list, counted from 0: step 2 of the question is 1 here.
        // `first` can belong to a later step than `selected`, since Start passes an input step
        // that the row fills: with 0 selected, step 2 is shown.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("first");
        // The part shared by the questions about going on: row 1 was run to its end and row 2 was
        // stopped, so nothing is listed as skipped.
        const QString rows = QStringLiteral("\n\nВыполнены записи: 1.\nПропущены: нет.\nПрерваны: 2.\n\n«Нет» начинает "
                                            "пакет заново, с первой записи.");
        QTest::newRow("the step by its number and title")
            << "" << QStringLiteral("Продолжить с записи 2, шаг 2 «Приветствие»?") + rows << 1 << "Привет, Борис";
        // The other scenario has the very same steps and differs only in its file, which is enough
        // for no question to be asked.
        QTest::newRow("another scenario over the same table begins afresh") << "another"
                                                                            << "" << 0 << "Привет, Анна";
        // The new step stands before the one that was on show when the batch stopped. It has not
        // been done for row 2, so the offer names it, and not «Приветствие», which is now step 3.
        QTest::newRow("a step inserted since")
            << "inserted"
            << QStringLiteral("Сценарий изменён после прерванного пакета. Продолжить с записи 2, шаг 2 «Обращение» — с "
                              "первого шага, который по изменённому сценарию ещё не выполнен?") +
                   rows
            << 1 << "Уважаемый Борис";
        QTest::newRow("a finished batch begins again")
            << "finished"
            << "Пакет уже завершён: все записи таблицы выполнены.\n\nНачать пакет заново, с первой записи?" << 0
            << "Привет, Анна";
        QTest::newRow("a batch gone to its end with rows skipped")
            << "skipped"
            << "Пакет уже пройден до конца.\nВыполнены записи: 1, 3.\nПропущены: 2.\n\nНачать пакет заново, с первой "
               "записи?"
            << 0 << "Привет, Анна";
    }

    void reopened() {
        QFETCH(QString, change);
        // Each data row gets a folder of its own. In a shared one it would find the journals of
        // the rows before it, and the search for the single journal below would find several.
        QTemporaryDir here;
        QVERIFY(here.isValid());
        const QString scenario = here.filePath(QStringLiteral("a.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QByteArray tableText = "ИМЯ\nАнна\nБорис\nВера\n";
        const QString table = here.filePath(QStringLiteral("a.csv"));
        // The same bytes are parsed again below to get the row hashes, so the file has to hold
        // exactly this text.
        QVERIFY(appendToFile(nativeFileName(table), tableText.toStdString()));
        QString preview;
        bool ok = false;
        {
            // The windows of the first run are gone at the end of this block, before the files are
            // changed and opened again, as when the program is closed and started anew.
            auto f = openWithRows(scenario, table, &preview, &ok);
            QVERIFY(ok);
            f->click("StartStop_Button");
            f->click("Next_Button");
            f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("1"));
            f->click("VarInputOK_Button");
            f->click("StartStop_Button");
            QCOMPARE(memo(*f), QStringLiteral("Привет, Борис"));
            f->click("StopBatch_Button");
        }
        QString reopened = scenario;
        if (change == QLatin1String("another")) {
            reopened = here.filePath(QStringLiteral("b.trellon"));
            QVERIFY(WriteScenario(reopened, Steps()));
        } else if (change == QLatin1String("inserted")) {
            std::vector<TStep> steps = Steps();
            // begin() + 1 puts the step after the input of %ИМЯ%, so its text already has the
            // row's value.
            steps.insert(steps.begin() + 1, makeStep(stCopy, "Обращение", 0, "Уважаемый %ИМЯ%"));
            QVERIFY(WriteScenario(scenario, steps));
        } else if (change == QLatin1String("finished") || change == QLatin1String("skipped")) {
            // The records are added to the journal the program wrote itself, so its beginning,
            // whatever ties it to this scenario and table, stays real.
            const QStringList journals = QDir(here.path()).entryList({QStringLiteral("*.trellon-journal")});
            QCOMPARE(journals.size(), 1);
            Table rows;
            TableError error;
            QVERIFY(readTable(tableText.toStdString(), {}, rows, error));
            const std::vector<std::uint64_t> hashes = rowHashes(rows);
            std::string bytes;
            for (std::size_t row = 0; row < hashes.size(); ++row) {
                // Row index 1 is the second record, which gives "Выполнены записи: 1, 3" and
                // "Пропущены: 2" in the question.
                const bool skip = change == QLatin1String("skipped") && row == 1;
                // A record carries the row's hash beside its index, so both have to come from the
                // same table as the one opened again.
                bytes += journalRecord(skip ? JournalEvent::RowSkipped : JournalEvent::RowDone, row, hashes[row]);
            }
            QVERIFY(appendToFile(nativeFileName(here.filePath(journals.first())), bytes));
        }

        AnswerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{reopened, QStringLiteral("--rows"), table});
        // The data rows lead to different questions, or to none, so both queues hold a Yes; one
        // left over does no harm. The answers have to be there before the window is shown and its
        // event loop runs.
        f.dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Yes};
        f.dialogs.yesNoAnswers = {true};
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QStringList asked;
        // Every dialog is gathered, not just the questions, so a message nobody expected fails the
        // comparison as well.
        for (const ScriptedDialogs::Shown &shown : f.dialogs.shown) {
            asked.append(shown.text);
        }
        QFETCH(QString, question);
        QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
        QTEST(f.selectedRow("ExecSteps_ListBox"), "selected");
        f.click("StartStop_Button");
        QTEST(memo(f), "first");
    }

    // Every way into a run during a batch takes the row's values: Ctrl+G and Enter on a step after a plain run
    // (whose "Далее" is no longer offered), a double-click after a row's end. The last row's last step ends the
    // batch as it shows.
    void everyWayIntoARowTakesItsValues() {
        // The name Пётр, typed in a plain run, is the trap: if any of the ways into a row kept the
        // old run's values, he would turn up in place of Анна or Борис.
        const QString scenario = dir.filePath(QStringLiteral("d.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(QStringLiteral("d.csv"), "ИМЯ\nАнна\nБорис\n");
        MainWindowFixture f({scenario});
        f.form->show();
        f.click("StartStop_Button");
        f.find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("Пётр"));
        f.click("VarInputOK_Button");
        QCOMPARE(memo(f), QStringLiteral("Привет, Пётр"));
        f.click("StartStop_Button");
        // A stopped plain run can still be continued, and with it the value typed. This is the
        // state the table has to put an end to.
        QVERIFY(f.enabled("Next_Button"));

        QString preview;
        bool ok = false;
        AnswerTableDialog(&preview, &ok);
        // The table comes through the window's own method here, not the command line, as the plain
        // run had to come first in the same window.
        f.form->ChooseTable(table);
        QVERIFY2(ok, qPrintable(preview));
        QVERIFY(!f.enabled("Next_Button"));
        // Key presses reach only the active window, and the table's dialog has just closed over
        // this one.
        QVERIFY(Activate(f.form));
        QTest::keyClick(f.form, Qt::Key_G, Qt::ControlModifier);
        auto *list = f.find<TStepListBox>("ExecSteps_ListBox");
        QCOMPARE(QApplication::focusWidget(), list);
        // List row 1 is step 2, the first one that this record doesn't fill by itself.
        QCOMPARE(list->selectedRow(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(memo(f), QStringLiteral("Привет, Анна"));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 2: Анна"));

        nextAndEnter(f, QStringLiteral("7"));
        QCOMPARE(memo(f), QStringLiteral("Анна 7"));
        // Record 1 stands on its last step, so running a step again means the next record: the
        // text has to be that of Борис, though the step is the same.
        f.doubleClick("ExecSteps_ListBox", 1);
        QCOMPARE(memo(f), QStringLiteral("Привет, Борис"));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 2 из 2: Борис"));

        nextAndEnter(f, QStringLiteral("8"));
        QCOMPARE(memo(f), QStringLiteral("Борис 8"));
        // Both messages come from confirming the value: step 4 is shown and ends the row and the
        // batch, with no further click. Their order is checked too.
        QCOMPARE(f.dialogs.messages(), (QStringList{QStringLiteral("Это последний шаг."),
                                                    QStringLiteral("Пакет завершён: все записи таблицы пройдены.")}));
        QTRY_VERIFY(!f.find<QLabel>("BatchRow_Label")->isVisible());
    }

#ifndef Q_OS_WIN
    // A journal beside the table that someone else could have put there (a link to one of the user's files,
    // another user's journal with rows done) is neither read nor written: the batch says so, begins at the
    // first row and keeps its journal in the data folder, and what the name led to stays as it was.
    void plantedJournalIsNotUsed_data() {
        // `kind` also names the scenario and table files, so the two rows don't share a journal in
        // the common folder.
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("another user's journal") << "foreign";
    }

    void plantedJournalIsNotUsed() {
        QFETCH(QString, kind);
        const passwd *nobody = ::getpwnam("nobody");
        // getpwnam() gives null where there is no such user. Giving a file away takes root's
        // rights, so the second row is skipped for anyone else, while the link needs none.
        if (kind == QLatin1String("foreign") && (::geteuid() != 0 || nobody == nullptr)) {
            QSKIP("only root can give a file to another user");
        }
        const QString scenario = dir.filePath(kind + QStringLiteral(".trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(kind + QStringLiteral(".csv"), "ИМЯ\nАнна\nБорис\n");
        QString preview;
        bool ok = false;
        {
            // Has the program write a real journal with row 1 skipped. Were it read later, the
            // batch would offer to go on instead of starting at Анна.
            auto f = openWithRows(scenario, table, &preview, &ok);
            QVERIFY(ok);
            f->click("StartStop_Button");
            f->click("SkipRow_Button");
            f->click("StopBatch_Button");
        }
        const QStringList written = QDir(dir.path()).entryList({kind + QStringLiteral(".csv.*.trellon-journal")});
        QCOMPARE(written.size(), 1);
        const QString journal = dir.filePath(written.first());
        QString planted = journal; // what the journal's name leads to
        if (kind == QLatin1String("link")) {
            planted = dir.filePath(QStringLiteral("важное.txt"));
            // The file is moved and its old name made a link to it, so following the link would
            // still lead to a journal that can be read. That way only the link itself can be the
            // reason to leave it alone.
            QVERIFY(QFile::rename(journal, planted));
            QVERIFY(QFile::link(planted, journal));
        } else {
            // A group of -1 leaves the group as it is; only the owner changes.
            QCOMPARE(::chown(QFile::encodeName(journal).constData(), nobody->pw_uid, gid_t(-1)), 0);
        }
        const QByteArray before = contents(planted);
        // contents() gives nothing for a file it can't open, and two such results would be equal,
        // so the later comparison needs real bytes to start from.
        QVERIFY(!before.isEmpty());

        preview.clear();
        AnswerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), table});
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        // Exactly one dialog, and a message: a question about going on would mean that the journal
        // had been read.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("message"));
        const QString message = f.dialogs.shown[0].text;
        QVERIFY2(message.startsWith(QStringLiteral("Журнал пакетного запуска «%1» не прочитан и не изменён")
                                        .arg(QDir::toNativeSeparators(journal))),
                 qPrintable(message));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 2: Анна"));
        f.click("StartStop_Button");
        // Skipping a row gives the batch something to record, so the unchanged bytes below are
        // compared after a write was due.
        f.click("SkipRow_Button");
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 2 из 2: Борис"));
        QCOMPARE(contents(planted), before);
        // The journal the message names instead is the one written.
        const QString dataJournal = message.section(QStringLiteral("«"), 2).section(QStringLiteral("»"), 0, 0);
        QVERIFY2(dataJournal.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
                 qPrintable(dataJournal));
        QVERIFY(!contents(dataJournal).isEmpty());
        // This journal is outside the temporary folder, so nothing else would remove it after the
        // test.
        QVERIFY(QFile::remove(dataJournal));
    }
#endif

private:
    // An empty result means an empty file or one that can't be opened, so callers check that it
    // isn't empty where that matters.
    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opens the scenario and the table again and answers the offer to go on.
    void offer(const QString &scenario, const QString &table, UserDialogs::Answer answer, const QString &first) {
        QString preview;
        bool ok = false;
        AnswerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), table});
        // Queued before the window is shown, since the question comes up while the table from the
        // command line is being opened.
        f.dialogs.yesNoCancelAnswers = {answer};
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        // One question and nothing else, whichever answer is given.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Продолжить с записи 3, шаг 2 «Приветствие»?\n\n"
                                                         "Выполнены записи: 2.\n"
                                                         "Пропущены: 1.\nПрерваны: 3.\n\n«Нет» начинает пакет "
                                                         "заново, с первой записи."));
        f.click("StartStop_Button");
        QCOMPARE(memo(f), first);
    }
};

// Runs the private slots as tests in the order they are declared; a slot ending in _data only
// supplies rows to the test of the same name.
QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
