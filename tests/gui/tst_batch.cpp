// Batch runs in the window: the table's dialog with its preview, the row shown on the run page, skipping
// and stopping, and the offer to go on where the journal left off: for this scenario file only, naming the
// step, telling a scenario changed since and a batch already finished.

#include "mainwindowfixture.h"

#include "core/batchjournal.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

namespace {

// %ИМЯ% comes from a column, %КОД% is asked for.
std::vector<TStep> Steps() {
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Приветствие", 0, "Привет, %ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"), makeStep(stCopy, "Итог", 0, "%ИМЯ% %КОД%")};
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

    // The table's name is shown as the system writes names (with backslashes on Windows), and the table is read
    // from what is shown.
    void tableNameAsTheSystemWritesIt() {
        const QString scenario = dir.filePath(QStringLiteral("имена.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(QStringLiteral("клиенты.csv"), QByteArray("ИМЯ;КОД\nАнна;7\n"));
        QString shown;
        QString preview;
        bool ok = false;
        AnswerTableDialog(&preview, &ok, [&shown](QWidget *dialog) {
            shown = dialog->findChild<QLineEdit *>(QStringLiteral("fileEdit"))->text();
        });
        MainWindowFixture f({scenario, QStringLiteral("--rows"), table});
        f.form->show();
        QTRY_VERIFY(!preview.isEmpty());
        QCOMPARE(shown, QDir::toNativeSeparators(table));
#ifdef Q_OS_WIN
        QVERIFY(shown.contains(QLatin1Char('\\')) && !shown.contains(QLatin1Char('/')));
#endif
        QVERIFY2(ok, qPrintable(preview));
        QTRY_COMPARE(rowLabel(f), QStringLiteral("Запись 1 из 1: Анна"));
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
        AnswerTableDialog(&preview, &ok, [](QWidget *dialog) {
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

    // A batch stopped in row 2, its «Приветствие» shown, then the scenario and the table opened again after
    // `change`: the question asked (none: empty), the step the run page points to, and what Start shows once
    // the question is answered with Yes.
    void reopened_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("first");
        const QString rows = QStringLiteral("\n\nВыполнены записи: 1.\nПропущены: нет.\nПрерваны: 2.\n\n«Нет» начинает "
                                            "пакет заново, с первой записи.");
        QTest::newRow("the step by its number and title")
            << "" << QStringLiteral("Продолжить с записи 2, шаг 2 «Приветствие»?") + rows << 1 << "Привет, Борис";
        QTest::newRow("another scenario over the same table begins afresh") << "another"
                                                                            << "" << 0 << "Привет, Анна";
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
        QTemporaryDir here;
        QVERIFY(here.isValid());
        const QString scenario = here.filePath(QStringLiteral("a.trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QByteArray tableText = "ИМЯ\nАнна\nБорис\nВера\n";
        const QString table = here.filePath(QStringLiteral("a.csv"));
        QVERIFY(appendToFile(nativeFileName(table), tableText.toStdString()));
        QString preview;
        bool ok = false;
        {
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
            steps.insert(steps.begin() + 1, makeStep(stCopy, "Обращение", 0, "Уважаемый %ИМЯ%"));
            QVERIFY(WriteScenario(scenario, steps));
        } else if (change == QLatin1String("finished") || change == QLatin1String("skipped")) {
            const QStringList journals = QDir(here.path()).entryList({QStringLiteral("*.trellon-journal")});
            QCOMPARE(journals.size(), 1);
            Table rows;
            TableError error;
            QVERIFY(readTable(tableText.toStdString(), {}, rows, error));
            const std::vector<std::uint64_t> hashes = rowHashes(rows);
            std::string bytes;
            for (std::size_t row = 0; row < hashes.size(); ++row) {
                const bool skip = change == QLatin1String("skipped") && row == 1;
                bytes += journalRecord(skip ? JournalEvent::RowSkipped : JournalEvent::RowDone, row, hashes[row]);
            }
            QVERIFY(appendToFile(nativeFileName(here.filePath(journals.first())), bytes));
        }

        AnswerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{reopened, QStringLiteral("--rows"), table});
        f.dialogs.yesNoCancelAnswers = {UserDialogs::Answer::Yes};
        f.dialogs.yesNoAnswers = {true};
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QStringList asked;
        for (const ScriptedDialogs::Shown &shown : f.dialogs.shown) {
            asked.append(shown.text);
        }
        QFETCH(QString, question);
        QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
        QTEST(f.selectedRow("ExecSteps_ListBox"), "selected");
        f.click("StartStop_Button");
        QTEST(memo(f), "first");
    }

private:
    // Opens the scenario and the table again and answers the offer to go on.
    void offer(const QString &scenario, const QString &table, UserDialogs::Answer answer, const QString &first) {
        QString preview;
        bool ok = false;
        AnswerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), table});
        f.dialogs.yesNoCancelAnswers = {answer};
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Продолжить с записи 3, шаг 2 «Приветствие»?\n\n"
                                                         "Выполнены записи: 2.\n"
                                                         "Пропущены: 1.\nПрерваны: 3.\n\n«Нет» начинает пакет "
                                                         "заново, с первой записи."));
        f.click("StartStop_Button");
        QCOMPARE(memo(f), first);
    }
};

QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
