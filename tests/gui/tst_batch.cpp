// Batch runs in the window: the table's dialog with its preview, the row shown on the run page, skipping
// and stopping, and the offer to go on where the journal left off.

#include "core/numberformat.h"
#include "gui/tabledialog.h"
#include "mainwindowfixture.h"
#include "support/books.h"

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
#include <QTimer>
#include <functional>

namespace {

// %ИМЯ% comes from a column, %КОД% is asked for.
std::vector<TStep> Steps() {
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Приветствие", 0, "Привет, %ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"), makeStep(stCopy, "Итог", 0, "%ИМЯ% %КОД%")};
}

// Answers the table's dialog once it is open and done reading: `before` acts in it first, then, once the
// reading it started is done, the preview is kept, and OK clicked when it is enabled.
void answerTableDialog(QString *preview, bool *okEnabled, std::function<void(QWidget *)> before = {}) {
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=]() mutable {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("TableDialog") ||
            dialog->findChild<QProgressBar *>(QStringLiteral("readProgress"))->isVisible()) {
            return;
        }
        if (before) {
            std::exchange(before, {})(dialog);
            return;
        }
        poll->deleteLater();
        poll->stop();
        *preview = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"))->toPlainText();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        *okEnabled = ok->isEnabled();
        if (ok->isEnabled()) {
            ok->click();
        } else {
            qobject_cast<QDialog *>(dialog)->reject();
        }
    });
    poll->start();
}

} // namespace

class TstBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    std::unique_ptr<MainWindowFixture> openWithRows(const QString &scenario, const QString &table, QString *preview,
                                                    bool *okEnabled) {
        answerTableDialog(preview, okEnabled);
        auto f = std::make_unique<MainWindowFixture>(QStringList{scenario, QStringLiteral("--rows"), table});
        f->form->show();
        if (!QTest::qWaitFor([preview] { return !preview->isEmpty(); })) {
            qFatal("the table's dialog did not open");
        }
        return f;
    }

    static QString memo(const MainWindowFixture &f) { return f.find<QPlainTextEdit>("Text_Memo")->toPlainText(); }
    static QString rowLabel(const MainWindowFixture &f) { return f.find<QLabel>("BatchRow_Label")->text(); }

private slots:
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
        QVERIFY(preview.contains(QStringLiteral("3. Код (%КОД%)")));
        QVERIFY(preview.contains(QStringLiteral("Неиспользуемые столбцы: Город")));

        QTRY_VERIFY(f->find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 1 из 2: Анна"));
        f->click("StartStop_Button");
        QCOMPARE(memo(*f), QStringLiteral("Привет, Анна"));
        f->click("Next_Button");
        QCOMPARE(f->page(), QStringLiteral("InputData_TabSheet"));
        f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("7"));
        f->click("VarInputOK_Button");
        QCOMPARE(memo(*f), QStringLiteral("Анна 7"));
        // Not the end of the batch: no last-step message.
        QVERIFY(f->dialogs.messages().isEmpty());
        f->click("StartStop_Button");
        QCOMPARE(rowLabel(*f), QStringLiteral("Запись 2 из 2: Борис"));
        QCOMPARE(memo(*f), QStringLiteral("Привет, Борис"));

        // Skipping the last row ends the batch.
        QCOMPARE(f->find<QAbstractButton>("SkipRow_Button")->toolTip(), QStringLiteral("Пропустить запись (Ctrl+K)"));
        f->click("SkipRow_Button");
        QCOMPARE(f->dialogs.messages(), QStringList{QStringLiteral("Пакет завершён: все записи таблицы пройдены.")});
        QTRY_VERIFY(!f->find<QLabel>("BatchRow_Label")->isVisible());
        QVERIFY(!f->enabled("SkipRow_Button"));
    }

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
            f->click("Next_Button");
            f->find<QPlainTextEdit>("VarInput_Memo")->setPlainText(QStringLiteral("1"));
            f->click("VarInputOK_Button");
            f->click("StartStop_Button"); // row 3
            QCOMPARE(rowLabel(*f), QStringLiteral("Запись 3 из 3: Вера"));
            f->click("StopBatch_Button");
            QVERIFY(!f->form->run().Running);
        }
        offer(scenario, table, UserDialogs::Answer::Yes, QStringLiteral("Привет, Вера"));
        offer(scenario, table, UserDialogs::Answer::No, QStringLiteral("Привет, Анна"));
    }

    // A sheet of a book LibreOffice wrote: named on the command line, then another chosen in the dialog.
    void rowsFromABook() {
        const QString scenario = dir.filePath(QStringLiteral("d.trellon"));
        QVERIFY(WriteScenario(scenario,
                              {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stInput, "Сумма", 0, "", "%Сумма%"),
                               makeStep(stCopy, "Итог", 0, "%ИМЯ%: %Сумма%")}));
        const QString book = QStringLiteral(TRELLON_WORKBOOKS "/lo-xlsx.xlsx");
        QString first;
        QString preview;
        bool ok = false;
        answerTableDialog(&preview, &ok, [&first](QWidget *dialog) {
            first = dialog->findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"))->toPlainText();
            auto *sheets = dialog->findChild<QComboBox *>(QStringLiteral("sheetCombo"));
            QVERIFY(sheets->isVisible());
            QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("encodingCombo"))->isEnabled());
            sheets->setCurrentIndex(0);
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
        const std::string sum =
            NumberFormat::fromCode("#,##0.00").render(1234.5, {QLocale::system(), QLocale::system()}, inexact);
        QCOMPARE(memo(f), QStringLiteral("Анна: ") + QString::fromStdString(sum));
    }

    // A large book is read in the background, the progress bar telling how far, and then shown.
    void aLargeBookShowsHowFarItIsRead() {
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
        TableDialog dialog(dialogs, steps);
        auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("readProgress"));
        std::vector<int> shares;
        connect(bar, &QProgressBar::valueChanged, this, [&shares](int value) { shares.push_back(value); });
        auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("previewMemo"));
        dialog.setFile(book);
        QVERIFY(memo->toPlainText().startsWith(QStringLiteral("Читается «")));
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().startsWith(QStringLiteral("Записей: 200000.")), 60000);
        QVERIFY(bar->isHidden());
        QVERIFY(dialog.tableRead());
        QVERIFY(std::is_sorted(shares.begin(), shares.end()));
        QVERIFY(std::count_if(shares.begin(), shares.end(), [](int v) { return v > 0 && v < 1000; }) > 10);
        QCOMPARE(std::string(dialog.table.cell(Rows - 1, 0)), "Имя " + std::to_string(Rows + 1));
    }

    // Cells a book does not let us show as the spreadsheet would are named before the batch types them.
    void previewNamesInexactCells() {
        Table table;
        TableError error;
        QVERIFY2(readTableFile(TRELLON_WORKBOOKS "/formulas.xlsx", {}, table, error), error.message.c_str());
        bool ok = false;
        const std::vector<TStep> steps = Steps();
        const QString preview = tablePreview(table, mapColumns(table.columns, steps), steps, ok);
        QVERIFY(ok);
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
        QVERIFY(journals.removeRecursively());
        MainWindowFixture f(QStringList{scenario});
        f.form->show();
        QCOMPARE(f.find<QAbstractButton>("Table_Button")->toolTip(),
                 QStringLiteral("Таблица для пакетного запуска (Ctrl+T)"));
        // What a spreadsheet copies: tab-separated, the last line ended.
        QGuiApplication::clipboard()->setText(QStringLiteral("ИМЯ\tКОД\r\nАнна\t5\r\n"));
        QString preview;
        bool ok = false;
        answerTableDialog(&preview, &ok, [](QWidget *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("pasteButton"))->click();
        });
        f.click("Table_Button");
        QVERIFY2(ok, qPrintable(preview));
        QVERIFY(preview.contains(QStringLiteral("разделитель: табуляция")));
        QVERIFY(preview.contains(QStringLiteral("%КОД% ← КОД")));
        QVERIFY(preview.contains(QStringLiteral("Шаги ввода, которые спросят значение:\n  нет")));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 1: Анна"));
        f.click("StartStop_Button");
        QCOMPARE(memo(f), QStringLiteral("Привет, Анна"));
        f.click("Next_Button");
        QCOMPARE(memo(f), QStringLiteral("Анна 5"));
        // No file beside which to keep the journal: it lies in the data folder.
        QCOMPARE(journals.entryList({QStringLiteral("*.trellon-journal")}, QDir::Files).size(), 1);
    }

private:
    // Opens the scenario and the table again and answers the offer to go on.
    void offer(const QString &scenario, const QString &table, UserDialogs::Answer answer, const QString &first) {
        QString preview;
        bool ok = false;
        answerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), table});
        f.dialogs.yesNoCancelAnswers = {answer};
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Продолжить с записи 3, шаг 2?\n\nВыполнены записи: 2.\n"
                                                         "Пропущены: 1.\nПрерваны: 3.\n\n«Нет» начинает пакет "
                                                         "заново, с первой записи."));
        f.click("StartStop_Button");
        QCOMPARE(memo(f), first);
    }
};

QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
