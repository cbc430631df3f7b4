// Texts on their way through the windows: every character a person or a file gives reaches the clipboard,
// the variable table and the scenario unchanged, except line breaks, which the text fields write as line
// feeds. And texts of any length are shown without the window freezing, a huge step text by its beginning.

#include "gui/stepeditform.h"
#include "gui/textfields.h"
#include "mainwindowfixture.h"
#include "run/runcontroller.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

// Types the text as keys; a line feed is the Return key, as a person would type it.
void Type(QWidget *field, const QString &text) {
    field->setFocus();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            QTest::keyClick(field, Qt::Key_Return);
            continue;
        }
        // A character beyond the first plane is one key press of two UTF-16 units.
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units - 1;
    }
}

// Replaces the field's content with the text through the clipboard and Ctrl+V.
void Paste(QWidget *field, const QString &text) {
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

QString Value(const TMain_Form *form, const char *name) {
    for (const TVariable &variable : form->run().Variables) {
        if (variable.Name == name) {
            return QString::fromStdString(variable.Value);
        }
    }
    return QStringLiteral("<none>");
}

} // namespace

class TstTexts : public QObject {
    Q_OBJECT

    ScenarioWindows scenarios;

    std::unique_ptr<MainWindowFixture> open(const std::vector<TStep> &steps) { return scenarios.open(steps); }

    // Texts as stored or pasted, and as the program hands them on.
    static void addTexts() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("no-break spaces") << QStringLiteral("1\u00a0000\u00a0₽ и\u00a0т.\u00a0д.")
                                         << QStringLiteral("1\u00a0000\u00a0₽ и\u00a0т.\u00a0д.");
        QTest::newRow("narrow no-break and figure spaces")
            << QStringLiteral("10\u202f000 и 5\u2007000") << QStringLiteral("10\u202f000 и 5\u2007000");
        QTest::newRow("line separator") << QStringLiteral("строка\u2028ещё") << QStringLiteral("строка\u2028ещё");
        QTest::newRow("tabs") << QStringLiteral("a\tb\t\tc\t") << QStringLiteral("a\tb\t\tc\t");
        QTest::newRow("zero-width joiner and a second-plane character")
            << QStringLiteral("👩\u200d💻 к\u200dа") << QStringLiteral("👩\u200d💻 к\u200dа");
        QTest::newRow("combining accent") << QStringLiteral("е\u0301 и\u0306") << QStringLiteral("е\u0301 и\u0306");
        QTest::newRow("CR LF and a lone CR become line feeds")
            << QStringLiteral("один\r\nдва\rтри") << QStringLiteral("один\nдва\nтри");
        QTest::newRow("paragraph separator becomes a line feed")
            << QStringLiteral("абзац\u2029второй") << QStringLiteral("абзац\nвторой");
        QTest::newRow("all of them") << QStringLiteral("\u00a0\t\u2028\u200d\r\n\u00a0")
                                     << QStringLiteral("\u00a0\t\u2028\u200d\n\u00a0");
    }

private slots:
    void initTestCase() { QVERIFY(scenarios.isValid()); }

    // The run computes the copied text itself; it must be what the field shows, character for character.
    void copiedTextIsWhatTheFieldShows_data() { addTexts(); }

    void copiedTextIsWhatTheFieldShows() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QPlainTextEdit memo;
        SetMemoText(&memo, text);
        QCOMPARE(MemoText(&memo), kept);
        QCOMPARE(shownStepText(text.toStdString()), kept);
    }

    // A copy step's text on the clipboard, a pasted and a typed value in the variable table and, through
    // it, on the clipboard again.
    void runner_data() { addTexts(); }

    void runner() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const QByteArray utf8 = text.toUtf8();
        auto f = open({makeStep(stCopy, "Копия", 0, utf8.constData()), makeStep(stInput, "Вставка", 0, "", "%V%"),
                       makeStep(stCopy, "Вставленное", 0, "%V%"), makeStep(stInput, "Набор", 0, "", "%T%"),
                       makeStep(stCopy, "Набранное", 0, "%T%"), makeStep(stDisplay, "Конец", 0, "конец")});
        auto *value = f->find<QPlainTextEdit>("VarInput_Memo");

        f->click("StartStop_Button");
        QCOMPARE(QGuiApplication::clipboard()->text(), kept);

        f->click("Next_Button");
        Paste(value, text);
        f->click("VarInputOK_Button");
        QCOMPARE(Value(f->form, "%V%"), kept);
        QCOMPARE(QGuiApplication::clipboard()->text(), kept);

        f->click("Next_Button");
        Type(value, kept);
        f->click("VarInputOK_Button");
        QCOMPARE(Value(f->form, "%T%"), kept);
        QCOMPARE(QGuiApplication::clipboard()->text(), kept);
    }

    // The step editor: titles and variable names as pasted, a text changed by the person.
    void stepEditor_data() { addTexts(); }

    void stepEditor() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        TStepEdit_Form dialog;
        const QByteArray utf8 = text.toUtf8();
        dialog.SetStep(makeStep(stCopy, utf8.constData(), 0, utf8.constData(), utf8.constData()));
        dialog.IsNew = false;
        dialog.show();
        TStep step;

        // Changed by typing at its end.
        auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("Text_Memo"));
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        Type(memo, QStringLiteral("!"));
        dialog.GetStep(step);
        QCOMPARE(QString::fromStdString(step.Text), kept + QLatin1Char('!'));

        // Replaced by a paste; the single-line fields keep even line breaks.
        Paste(memo, QStringLiteral("«") + text + QStringLiteral("»"));
        Paste(dialog.findChild<QLineEdit *>(QStringLiteral("Title_Edit")), text);
        dialog.findChild<QAbstractButton *>(QStringLiteral("Input_RadioButton"))->click();
        Paste(dialog.findChild<QLineEdit *>(QStringLiteral("VariableName_Edit")), text);
        dialog.GetStep(step);
        QCOMPARE(QString::fromStdString(step.Text), QStringLiteral("«") + kept + QStringLiteral("»"));
        QCOMPARE(QString::fromStdString(step.Title), text);
        QCOMPARE(QString::fromStdString(step.VariableName), text);
    }

    // Single-line fields hold no more than 32,767 characters unless told otherwise.
    void longTitleAndVariableName() {
        const std::string title(40000, 'T');
        const std::string name = "%" + std::string(40000, 'N') + "%";
        const TStep original = makeStep(stInput, title.c_str(), 0, "", name.c_str());

        TStepEdit_Form dialog;
        dialog.SetStep(original);
        dialog.IsNew = false;
        dialog.show();
        TStep step;
        dialog.GetStep(step);
        QCOMPARE(step.Title.size(), title.size());
        QCOMPARE(step.VariableName.size(), name.size());
        QVERIFY(step == original);

        // The edit page's details show them whole, to be selected and copied.
        auto f = open({original});
        f->click("Edit_Button");
        f->find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(0);
        QCOMPARE(f->find<QLineEdit>("StepTitle_Edit")->text(), QString::fromStdString(title));
        QCOMPARE(f->find<QLineEdit>("StepVariableName_Edit")->text(), QString::fromStdString(name));
    }

    // Each multi-line field wraps at word boundaries, and anywhere once its text holds a run without a
    // place to break that would make laying it out slow.
    void wrapModes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("anywhere");
        const QString longest(LongestWrappedRun, QLatin1Char('x'));
        const QStringList fields = {QStringLiteral("Text_Memo"), QStringLiteral("VarInput_Memo"),
                                    QStringLiteral("StepText_Memo"), QStringLiteral("StepEdit_Form/Text_Memo")};
        for (const QString &field : fields) {
            const QByteArray name = field.toLatin1();
            QTest::addRow("%s: ordinary text", name.constData()) << field << "Обычный текст\nв две строки" << false;
            QTest::addRow("%s: the longest word still wrapped at its ends", name.constData())
                << field << QStringLiteral("a ") + longest + QStringLiteral(" b") << false;
            QTest::addRow("%s: a longer word", name.constData())
                << field << QStringLiteral("Обычный текст\nи ") + longest + QStringLiteral("x в конце") << true;
            QTest::addRow("%s: words joined by no-break spaces", name.constData())
                << field << QString(longest).replace(10, 1, QChar::Nbsp) + QLatin1Char('x') << true;
        }
    }

    void wrapModes() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, anywhere);
        MainWindowFixture f;
        f.form->show();
        QPlainTextEdit *memo =
            field.startsWith(QLatin1String("StepEdit_Form/"))
                ? f.windows.StepEdit_Form->findChild<QPlainTextEdit *>(field.section(QLatin1Char('/'), 1))
                : f.find<QPlainTextEdit>(field.toLatin1().constData());
        const QTextOption::WrapMode wanted =
            anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;

        // Typed or pasted by the person.
        QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        memo->moveCursor(QTextCursor::End);
        memo->insertPlainText(text);
        QCOMPARE(memo->wordWrapMode(), wanted);
        // Filled by the program, which every window does through SetMemoText.
        SetMemoText(memo, QStringLiteral("короткий"));
        QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        SetMemoText(memo, text);
        QCOMPARE(memo->wordWrapMode(), wanted);
        QCOMPARE(MemoText(memo), text);
    }

    // A step text of one word of a million characters is shown on the run page, pasted as a value and
    // shown again, and shown in the details; each time the window is painted.
    void longWord() {
        const std::string word(1000000, 'x');
        auto f = open({makeStep(stCopy, "Длинное слово", 0, word.c_str()), makeStep(stInput, "Вставка", 0, "", "%V%"),
                       makeStep(stDisplay, "Вставленное", 0, "%V%"), makeStep(stDisplay, "Конец", 0, "к")});
        auto *text = f->find<QPlainTextEdit>("Text_Memo");
        f->click("StartStop_Button");
        QCOMPARE(text->wordWrapMode(), QTextOption::WrapAnywhere);
        QVERIFY(!f->form->grab().isNull());
        QCOMPARE(QGuiApplication::clipboard()->text().size(), qsizetype(word.size()));

        f->click("Next_Button");
        auto *value = f->find<QPlainTextEdit>("VarInput_Memo");
        value->setFocus();
        QTest::keyClick(value, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(value->wordWrapMode(), QTextOption::WrapAnywhere);
        QVERIFY(!f->form->grab().isNull());
        f->click("VarInputOK_Button");
        QCOMPARE(MemoText(text), ShownMemoText(QString::fromStdString(word), false));
        QVERIFY(!f->form->grab().isNull());

        f->click("StartStop_Button");
        f->click("Edit_Button");
        f->find<TStepListBox>("EditSteps_ListBox")->setCurrentRow(0);
        auto *details = f->find<QPlainTextEdit>("StepText_Memo");
        QCOMPARE(details->document()->characterCount(), int(word.size()) + 1);
        QCOMPARE(details->wordWrapMode(), QTextOption::WrapAnywhere);
        QVERIFY(!f->form->grab().isNull());

        // The step editor, loaded with that step, shown and painted.
        TStepEdit_Form *editor = f->windows.StepEdit_Form;
        editor->SetStep(f->form->Task.Steps[0]);
        editor->IsNew = false;
        editor->show();
        auto *editorText = editor->findChild<QPlainTextEdit *>(QStringLiteral("Text_Memo"));
        QCOMPARE(editorText->wordWrapMode(), QTextOption::WrapAnywhere);
        QVERIFY(!editor->grab().isNull());
        TStep step;
        editor->GetStep(step);
        QCOMPARE(step, f->form->Task.Steps[0]);
        editor->hide();
    }

    // A step text of twenty megabytes is shown by its beginning, at once, with a note that the rest is not
    // shown; the clipboard gets every character. Short of the limit a text is shown whole, and the cut
    // never splits a character of two UTF-16 units.
    void hugeStepText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString line = QStringLiteral("Строка письма, в которой слова разделены пробелами.\n");
        const QString huge = line.repeated(20000000 / line.toUtf8().size());
        QTest::newRow("twenty megabytes") << huge << huge.left(ShownMemoChars) + QChar(0x2026);
        const QString fits(ShownMemoChars, QLatin1Char('x'));
        QTest::newRow("as long as is shown") << fits << fits;
        const QString pair = QStringLiteral("😀");
        const QString split = QString(ShownMemoChars - 1, QLatin1Char('x')) + pair;
        QTest::newRow("a character across the cut") << split << split.left(ShownMemoChars - 1) + QChar(0x2026);
    }

    void hugeStepText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const std::string utf8 = text.toStdString();
        auto f = open({makeStep(stCopy, "Копия", 0, utf8.c_str()), makeStep(stDisplay, "Показ", 0, utf8.c_str())});
        auto *memo = f->find<QPlainTextEdit>("Text_Memo");
        const bool cut = shown != text;

        f->click("StartStop_Button");
        QVERIFY(!f->form->grab().isNull());
        QCOMPARE(MemoText(memo),
                 cut ? shown + QStringLiteral("\n\nТекст длиннее и показан не полностью; скопирован целиком.") : text);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        // A display step copies nothing and says nothing of it.
        f->click("Next_Button");
        QCOMPARE(MemoText(memo), cut ? shown + QStringLiteral("\n\nТекст длиннее и показан не полностью.") : text);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // A row and a title caption show one or two lines: a huge title is shown by its beginning.
    void hugeTitle_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("one byte each") << "x";
        QTest::newRow("two bytes each") << "Ж";
        QTest::newRow("four bytes each") << "😀";
    }

    void hugeTitle() {
        QFETCH(QString, character);
        const QByteArray utf8 = character.toUtf8();
        const std::string title = QByteArray(utf8).repeated(2000000 / utf8.size()).toStdString();
        const QString shown = character.repeated(ShownTitleBytes / utf8.size()) + QChar(0x2026);
        auto f = open({makeStep(stCopy, title.c_str(), 0, "т"), makeStep(stInput, title.c_str(), 0, "", "%V%")});
        QVERIFY(!f->form->grab().isNull());
        QCOMPARE(f->rows("ExecSteps_ListBox"), (QStringList{shown, shown}));
        QCOMPARE(f->rows("EditSteps_ListBox"), (QStringList{shown, shown}));

        f->click("StartStop_Button");
        QCOMPARE(f->find<QLabel>("Title_Label")->text(), shown);
        f->click("Next_Button");
        QCOMPARE(f->find<QLabel>("VarInputTitle_Label")->text(), shown);
        QVERIFY(!f->form->grab().isNull());
        // The scenario itself keeps the whole title.
        QCOMPARE(f->form->Task.Steps[0].Title, title);
    }
};

QTEST_MAIN(TstTexts)
#include "tst_texts.moc"
