// Batch runs in the window: the table's dialog with its preview, the row shown on the run page, skipping
// and stopping, and the offer to go on where the journal left off.

#include "mainwindowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <functional>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// %ИМЯ% comes from a column, %КОД% is asked for.
std::vector<TStep> Steps() {
    return {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"), makeStep(stCopy, "Приветствие", 0, "Привет, %ИМЯ%"),
            makeStep(stInput, "Код", 0, "", "%КОД%"), makeStep(stCopy, "Итог", 0, "%ИМЯ% %КОД%")};
}

// Answers the table's dialog once it is open: `before` acts in it first, then its preview is kept, and OK
// clicked when it is enabled.
void answerTableDialog(QString *preview, bool *okEnabled, std::function<void(QWidget *)> before = {}) {
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("TableDialog")) {
            return;
        }
        poll->deleteLater();
        poll->stop();
        if (before) {
            before(dialog);
        }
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

#ifndef Q_OS_WIN
    // A journal beside the table that someone else could have put there (a link to one of the user's files,
    // another user's journal with rows done) is neither read nor written: the batch says so, begins at the
    // first row and keeps its journal in the data folder, and what the name led to stays as it was.
    void plantedJournalIsNotUsed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("another user's journal") << "foreign";
    }

    void plantedJournalIsNotUsed() {
        QFETCH(QString, kind);
        const passwd *nobody = ::getpwnam("nobody");
        if (kind == QLatin1String("foreign") && (::geteuid() != 0 || nobody == nullptr)) {
            QSKIP("only root can give a file to another user");
        }
        const QString scenario = dir.filePath(kind + QStringLiteral(".trellon"));
        QVERIFY(WriteScenario(scenario, Steps()));
        const QString table = writeFile(kind + QStringLiteral(".csv"), "ИМЯ\nАнна\nБорис\n");
        QString preview;
        bool ok = false;
        {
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
            QVERIFY(QFile::rename(journal, planted));
            QVERIFY(QFile::link(planted, journal));
        } else {
            QCOMPARE(::chown(QFile::encodeName(journal).constData(), nobody->pw_uid, gid_t(-1)), 0);
        }
        const QByteArray before = contents(planted);
        QVERIFY(!before.isEmpty());

        preview.clear();
        answerTableDialog(&preview, &ok);
        MainWindowFixture f(QStringList{scenario, QStringLiteral("--rows"), table});
        f.form->show();
        QTRY_VERIFY(f.find<QLabel>("BatchRow_Label")->isVisible());
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("message"));
        const QString message = f.dialogs.shown[0].text;
        QVERIFY2(message.startsWith(QStringLiteral("Журнал пакетного запуска «%1» не прочитан и не изменён")
                                        .arg(QDir::toNativeSeparators(journal))),
                 qPrintable(message));
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 1 из 2: Анна"));
        f.click("StartStop_Button");
        f.click("SkipRow_Button");
        QCOMPARE(rowLabel(f), QStringLiteral("Запись 2 из 2: Борис"));
        QCOMPARE(contents(planted), before);
        // The journal the message names instead is the one written.
        const QString dataJournal = message.section(QStringLiteral("«"), 2).section(QStringLiteral("»"), 0, 0);
        QVERIFY2(dataJournal.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
                 qPrintable(dataJournal));
        QVERIFY(!contents(dataJournal).isEmpty());
        QVERIFY(QFile::remove(dataJournal));
    }
#endif

private:
    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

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
