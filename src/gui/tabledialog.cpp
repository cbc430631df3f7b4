/*
 * Lets the user pick a table from a file or the clipboard, reads it and shows how its columns map
 * to the scenario's variables. A change of source, sheet, encoding or separator goes to reread,
 * which parses clipboard text on the spot and hands a file to the background reader, to come back
 * through readFinished. Both ways meet in showTable, which stores the table, maps its columns and
 * has tablePreview build the text and judge the fit. The source lives in fromClipboard,
 * pastedText, sheet and the file field, so these must be set before reread is called.
 */
#include "tabledialog.h"

#include "core/nativefiles.h"
#include "gui/tablereader.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "ui_tabledialog.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// How long a read may take before its progress shows.
constexpr int ProgressDelayMs = 300;

// The length is passed along because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Detect shares the UTF-8 name. The switch has no default, so a compiler that checks enum switches
// can point out an encoding added later.
QString encodingName(TableEncoding encoding) {
    switch (encoding) {
    case TableEncoding::Utf16LittleEndian:
        return QStringLiteral("UTF-16 LE");
    case TableEncoding::Utf16BigEndian:
        return QStringLiteral("UTF-16 BE");
    case TableEncoding::Windows1251:
        return QStringLiteral("Windows-1251");
    case TableEncoding::Detect:
    case TableEncoding::Utf8:
        break;
    }
    return QStringLiteral("UTF-8");
}

QString separatorName(char separator) {
    switch (separator) {
    case ';':
        return QStringLiteral("точка с запятой");
    case ',':
        return QStringLiteral("запятая");
    case '\t':
        return QStringLiteral("табуляция");
    default:
        // A separator without a name of its own is shown as itself in quotes, so '|' gives «|».
        return QStringLiteral("«%1»").arg(QLatin1Char(separator));
    }
}

// Takes Enter from a line edit, which would otherwise pass it on to the dialog's default button.
class EnterFilter : public QObject {
public:
    // The callback runs inside the key event, before the line edit sees it. The parent owns the
    // filter, so whatever the callback captures must live as long as that parent.
    EnterFilter(std::function<void()> entered, QObject *parent) : QObject(parent), entered(std::move(entered)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                entered();
                // Returning true ends the event here, so neither the line edit nor the dialog's
                // default button gets the key.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> entered;
};

// Columns count from 0 in the table and from 1 on screen: an empty name at index 2 is shown as
// column 3. The index must lie within table.columns.
QString columnName(const Table &table, std::size_t column) {
    const QString name = fromUtf8(table.columns[column]);
    return name.isEmpty() ? QStringLiteral("(столбец %1 без имени)").arg(column + 1) : name;
}

} // namespace

QString tablePreview(const Table &table, const TableMapping &mapping, const std::vector<TStep> &steps, bool &ok) {
    // Only a mapping error or a table without rows makes the table unfit. Ambiguous columns, steps
    // that still ask and unused columns are reported below but leave ok as it is.
    ok = mapping.error.empty() && table.rowCount() > 0;
    QStringList lines;
    if (table.sheets.empty()) {
        lines << QStringLiteral("Записей: %1. Кодировка: %2, разделитель: %3.")
                     .arg(table.rowCount())
                     .arg(encodingName(table.encoding), separatorName(table.separator));
    } else {
        lines << QStringLiteral("Записей: %1. Лист «%2» (%3 из %4).")
                     .arg(table.rowCount())
                     .arg(fromUtf8(table.sheets[table.sheet]))
                     .arg(table.sheet + 1)
                     .arg(table.sheets.size());
    }
    if (table.approximateCells > 0) {
        lines << QStringLiteral("Ячейки, которые показаны не совсем так, как в книге (%1), проверьте:")
                     .arg(table.approximateCells);
        for (const std::string &approximation : table.approximations) {
            lines << QStringLiteral("  ") + fromUtf8(approximation);
        }
        // The count may exceed the examples kept: with 25 such cells and 20 examples, the 20 are
        // listed and the ellipsis stands for the other 5.
        if (table.approximateCells > table.approximations.size()) {
            lines << QStringLiteral("  …");
        }
    }
    if (!mapping.error.empty()) {
        lines << fromUtf8(mapping.error);
    }
    if (table.rowCount() == 0) {
        lines << QStringLiteral("В таблице нет записей: под строкой с именами столбцов ничего нет.");
    }
    lines << QString() << QStringLiteral("Переменные из столбцов:");
    for (const ColumnVariable &filled : mapping.filled) {
        lines << QStringLiteral("  %1 ← %2").arg(fromUtf8(filled.variable), columnName(table, filled.column));
    }
    if (mapping.filled.empty()) {
        lines << QStringLiteral("  нет: ни одно имя столбца не совпадает с переменной шага ввода");
    }
    // Both columns are given by number as well as by name, since their names may read alike;
    // indexes 0 and 2 appear as 1 and 3.
    for (const AmbiguousColumns &ambiguous : mapping.ambiguous) {
        lines << QStringLiteral("  %1: подходят два столбца, %2 «%3» и %4 «%5», и значение будет спрошено; "
                                "переименуйте лишний")
                     .arg(fromUtf8(ambiguous.variable))
                     .arg(ambiguous.first + 1)
                     .arg(columnName(table, ambiguous.first))
                     .arg(ambiguous.second + 1)
                     .arg(columnName(table, ambiguous.second));
    }
    lines << QString() << QStringLiteral("Шаги ввода, которые спросят значение:");
    for (const std::int32_t step : mapping.askingSteps) {
        // The mapping holds indexes into steps, so it must come from this same vector, unchanged
        // since; index 4 is listed as step 5.
        const TStep &asking = steps[std::size_t(step)];
        lines
            << QStringLiteral("  %1. %2 (%3)").arg(step + 1).arg(fromUtf8(asking.Title), fromUtf8(asking.VariableName));
    }
    if (mapping.askingSteps.empty()) {
        lines << QStringLiteral("  нет");
    }
    QStringList unused;
    for (const std::size_t column : mapping.unusedColumns) {
        unused << columnName(table, column);
    }
    lines << QString()
          << QStringLiteral("Неиспользуемые столбцы: %1")
                 .arg(unused.isEmpty() ? QStringLiteral("нет") : unused.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

// The dialogs and the steps are held by reference and must outlive the dialog. The reader and the
// timer are its children and are deleted with it.
TableDialog::TableDialog(UserDialogs &dialogs, const std::vector<TStep> &steps, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TableDialog>()), dialogs(dialogs), steps(steps),
      reader(new TableReader(this)), progressDelay(new QTimer(this)) {
    ui->setupUi(this);
    ui->readProgress->hide();
    // A read over in a moment shows no bar that flashes up and goes.
    progressDelay->setSingleShot(true);
    progressDelay->setInterval(ProgressDelayMs);
    connect(progressDelay, &QTimer::timeout, ui->readProgress, &QWidget::show);
    ui->sheetLabel->hide();
    ui->sheetCombo->hide();
    connect(reader, &TableReader::progress, this, &TableDialog::showProgress);
    connect(reader, &TableReader::finished, this, &TableDialog::readFinished);
    // The activated signal comes only from the user's choice, so the refill in showTable cannot
    // start another read. The sheet is remembered by name, which is what the read options take.
    connect(ui->sheetCombo, qOverload<int>(&QComboBox::activated), this, [this] {
        sheet = ui->sheetCombo->currentText().toStdString();
        reread();
    });
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Выбрать"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->browseButton, &QPushButton::clicked, this, &TableDialog::browse);
    connect(ui->pasteButton, &QPushButton::clicked, this, &TableDialog::paste);
    // A name typed into the field is read once it is complete; the field also reports that when it merely
    // loses the focus, as when OK is clicked, and the file read then stays.
    const auto typedFileComplete = [this] {
        const QString typed = QDir::fromNativeSeparators(ui->fileEdit->text());
        // A name already asked for is not read again: once C:/t.csv is in path, leaving the field
        // finds the two equal. A field left empty does not displace a table taken from the
        // clipboard.
        if (typed != path && (!typed.isEmpty() || !fromClipboard)) {
            fromClipboard = false;
            path = typed;
            // The sheet chosen in the previous book means nothing in another file; an empty name
            // asks for the first sheet.
            sheet.clear();
            reread();
        }
    };
    connect(ui->fileEdit, &QLineEdit::editingFinished, this, typedFileComplete);
    // Enter in the field reads the name typed and shows what the table gives, rather than choose at once
    // a table nobody has seen yet.
    ui->fileEdit->installEventFilter(new EnterFilter(typedFileComplete, ui->fileEdit));
    // Connected after setupUi, so the form's initial choices start no read. Later changes read the
    // current source again, and with no source reread returns early.
    connect(ui->encodingCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &TableDialog::reread);
    connect(ui->separatorCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &TableDialog::reread);
    showPreview(QStringLiteral("Выберите файл таблицы (CSV, TSV, книгу Excel .xlsx или LibreOffice .ods) или "
                               "возьмите таблицу из буфера обмена. Первая строка называет столбцы; столбец с "
                               "именем переменной шага ввода заполняет её."),
                false);
}

// Defined here because deleting the form through unique_ptr needs the complete Ui::TableDialog,
// which the header only declares.
TableDialog::~TableDialog() = default;

void TableDialog::setFile(const QString &file, const QString &sheetName) {
    // Shown as the system writes names (C:\Users\…), as everywhere else; the name read is the one given.
    ui->fileEdit->setText(QDir::toNativeSeparators(file));
    path = file;
    sheet = sheetName.toStdString();
    fromClipboard = false;
    reread();
}

void TableDialog::browse() {
    const QString path = dialogs.openTablePath(this);
    // An empty path leaves the present table and source alone.
    if (!path.isEmpty()) {
        setFile(path);
    }
}

void TableDialog::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        showPreview(QStringLiteral("В буфере обмена нет текста. Скопируйте строки таблицы вместе со строкой "
                                   "имён столбцов."),
                    false);
        return;
    }
    // The text is kept as UTF-8 so that reread can parse it again under another separator, even
    // after the clipboard has changed.
    pastedText = text.toStdString();
    fromClipboard = true;
    // With path empty, the cleared field counts as unchanged, while the file read before can be
    // typed again and is then read anew.
    path.clear();
    // A file read still running must not finish later and replace the clipboard's table. Its timer
    // is stopped too, or the progress bar would appear with nothing left to hide it.
    reader->cancel();
    progressDelay->stop();
    ui->readProgress->hide();
    ui->fileEdit->clear();
    ui->fileEdit->setPlaceholderText(QStringLiteral("таблица из буфера обмена"));
    reread();
}

TableOptions TableDialog::options() const {
    // Both arrays are indexed by the combo boxes' positions, so their order must follow the items
    // in the form. An index of -1, for no choice, is taken as the first entry.
    static const TableEncoding encodings[] = {TableEncoding::Detect, TableEncoding::Utf8,
                                              TableEncoding::Utf16LittleEndian, TableEncoding::Utf16BigEndian,
                                              TableEncoding::Windows1251};
    static const char separators[] = {0, ';', ',', '\t'};
    TableOptions options;
    options.encoding = encodings[std::max(0, ui->encodingCombo->currentIndex())];
    options.separator = separators[std::max(0, ui->separatorCombo->currentIndex())];
    return options;
}

void TableDialog::reread() {
    if (fromClipboard) {
        // The clipboard's text is text already: only the separator may be named.
        TableOptions named = options();
        named.encoding = TableEncoding::Utf8;
        Table read;
        TableError error;
        fileName.clear();
        if (!readTable(pastedText, named, read, error)) {
            showPreview(fromUtf8(error.message), false);
            return;
        }
        showTable(std::move(read));
        return;
    }
    if (ui->fileEdit->text().isEmpty()) {
        return;
    }
    // Stored before the read starts because readFinished names the file in its error message.
    fileName = nativeFileName(existingFileName(ui->fileEdit->text()));
    TableOptions named = options();
    named.sheet = sheet;
    // This also turns OK off, so the table read earlier cannot be accepted while the new read
    // runs.
    showPreview(QStringLiteral("Читается «%1»…").arg(displayedFileName(fileNameFromNative(fileName))), false);
    // The timer must start before the read: the reader can report progress from within that call,
    // and showProgress shows the bar at once when no delay is pending. A bar already visible
    // simply stays.
    if (!ui->readProgress->isVisible()) {
        progressDelay->start();
    }
    reader->read(fileName, named);
}

void TableDialog::showProgress(int permille) {
    // A range of 0 to 0 makes the bar busy: -1 gives that range and value 0, while 250 fills a
    // quarter of 1000.
    ui->readProgress->setRange(0, permille < 0 ? 0 : 1000); // no share known: a busy bar
    ui->readProgress->setValue(std::max(permille, 0));
    if (!progressDelay->isActive()) {
        ui->readProgress->show();
    }
}

void TableDialog::readFinished() {
    progressDelay->stop();
    ui->readProgress->hide();
    if (!reader->ok) {
        showPreview(QStringLiteral("Файл «%1»: %2")
                        .arg(displayedFileName(fileNameFromNative(fileName)), fromUtf8(reader->error.message)),
                    false);
        return;
    }
    showTable(std::move(reader->table));
}

void TableDialog::showTable(Table read) {
    table = std::move(read);
    // A book has sheets to choose from and neither an encoding nor a separator.
    const bool book = !table.sheets.empty();
    ui->sheetLabel->setVisible(book);
    ui->sheetCombo->setVisible(book);
    ui->encodingCombo->setEnabled(!book);
    ui->separatorCombo->setEnabled(!book);
    if (book) {
        // Clearing and filling the combo box moves its current index several times; none of these
        // moves is to be signalled as a choice.
        const QSignalBlocker blocker(ui->sheetCombo);
        ui->sheetCombo->clear();
        for (const std::string &name : table.sheets) {
            ui->sheetCombo->addItem(fromUtf8(name));
        }
        ui->sheetCombo->setCurrentIndex(int(table.sheet));
    }
    // The mapping refers to columns by index, so it is made anew for each table and used only with
    // that one.
    const TableMapping mapping = mapColumns(table.columns, steps);
    bool fits = false;
    const QString preview = tablePreview(table, mapping, steps, fits);
    showPreview(preview, fits);
}

void TableDialog::showPreview(const QString &text, bool ok) {
    // The flag and the button change together here and nowhere else, so tableRead() agrees with
    // what OK allows.
    ready = ok;
    SetMemoText(ui->previewMemo, text);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}
