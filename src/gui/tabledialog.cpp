#include "tabledialog.h"

#include "core/nativefiles.h"
#include "gui/textfields.h"
#include "gui/userdialogs.h"
#include "ui_tabledialog.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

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
        return QStringLiteral("«%1»").arg(QLatin1Char(separator));
    }
}

QString columnName(const Table &table, std::size_t column) {
    const QString name = fromUtf8(table.columns[column]);
    return name.isEmpty() ? QStringLiteral("(столбец %1 без имени)").arg(column + 1) : name;
}

} // namespace

QString tablePreview(const Table &table, const TableMapping &mapping, const std::vector<TStep> &steps, bool &ok) {
    ok = mapping.error.empty() && table.rowCount() > 0;
    QStringList lines;
    lines << QStringLiteral("Записей: %1. Кодировка: %2, разделитель: %3.")
                 .arg(table.rowCount())
                 .arg(encodingName(table.encoding), separatorName(table.separator));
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
    lines << QString() << QStringLiteral("Шаги ввода, которые спросят значение:");
    for (const std::int32_t step : mapping.askingSteps) {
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

TableDialog::TableDialog(UserDialogs &dialogs, const std::vector<TStep> &steps, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TableDialog>()), dialogs(dialogs), steps(steps) {
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Выбрать"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->browseButton, &QPushButton::clicked, this, &TableDialog::browse);
    connect(ui->pasteButton, &QPushButton::clicked, this, &TableDialog::paste);
    connect(ui->fileEdit, &QLineEdit::editingFinished, this, [this] {
        if (!ui->fileEdit->text().isEmpty() || !fromClipboard) {
            fromClipboard = false;
            reread();
        }
    });
    connect(ui->encodingCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &TableDialog::reread);
    connect(ui->separatorCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &TableDialog::reread);
    showPreview(QStringLiteral("Выберите файл таблицы (CSV или TSV) или возьмите таблицу из буфера обмена. "
                               "Первая строка называет столбцы; столбец с именем переменной шага ввода "
                               "заполняет её."),
                false);
}

TableDialog::~TableDialog() = default;

void TableDialog::setFile(const QString &path) {
    // Shown as the system writes names (C:\Users\…), as everywhere else; read back either way.
    ui->fileEdit->setText(QDir::toNativeSeparators(path));
    fromClipboard = false;
    reread();
}

void TableDialog::browse() {
    const QString path = dialogs.openTablePath(this);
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
    pastedText = text.toStdString();
    fromClipboard = true;
    ui->fileEdit->clear();
    ui->fileEdit->setPlaceholderText(QStringLiteral("таблица из буфера обмена"));
    reread();
}

TableOptions TableDialog::options() const {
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
    Table read;
    TableError error;
    bool ok = false;
    if (fromClipboard) {
        // The clipboard's text is text already: only the separator may be named.
        TableOptions named = options();
        named.encoding = TableEncoding::Utf8;
        ok = readTable(pastedText, named, read, error);
        fileName.clear();
    } else {
        const QString path = ui->fileEdit->text();
        if (path.isEmpty()) {
            return;
        }
        fileName = nativeFileName(existingFileName(path));
        ok = readTableFile(fileName, options(), read, error);
    }
    if (!ok) {
        showPreview(fromUtf8(error.message), false);
        return;
    }
    table = std::move(read);
    const TableMapping mapping = mapColumns(table.columns, steps);
    bool fits = false;
    const QString preview = tablePreview(table, mapping, steps, fits);
    showPreview(preview, fits);
}

void TableDialog::showPreview(const QString &text, bool ok) {
    ready = ok;
    SetMemoText(ui->previewMemo, text);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}
