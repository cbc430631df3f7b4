// trellon-cli: checks, normalises and previews scenario files with the very load, save and substitution
// code the desktop program uses.

#include "core/nativefiles.h"
#include "core/scenariojson.h"
#include "core/substitution.h"
#include "core/table.h"
#include "core/taskfile.h"
#include "core/textoutput.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The most render prints. Values that hold later names more than once multiply a text at every
// variable, so a few --set options could ask for more memory than any machine has. The final texts of
// a scenario people type are far shorter (the 100,000 steps of the benchmarks render to 13 MB), and at
// this size a refusal still comes within a few seconds.
constexpr std::size_t MaxRenderSize = std::size_t(64) << 20;

const char HelpText[] =
    "Использование: trellon-cli КОМАНДА ФАЙЛ... [--rows ТАБЛИЦА [--sheet ЛИСТ]] [--set ИМЯ=ЗНАЧЕНИЕ]...\n"
    "Проверка, нормализация и просмотр файлов сценариев Trellon.\n"
    "\n"
    "Команды:\n"
    "  check ФАЙЛ...  загрузить каждый файл и показать число шагов или ошибку\n"
    "  dump ФАЙЛ      вывести файл в том виде, в каком его сохраняет Trellon\n"
    "  render ФАЙЛ    вывести итоговые тексты шагов (JSON-массив) с подставленными\n"
    "                 значениями переменных из --set\n"
    "\n"
    "Вместо ФАЙЛ можно указать \"-\": сценарий читается из стандартного ввода.\n"
    "\n"
    "Параметры:\n"
    "  --set ИМЯ=ЗНАЧЕНИЕ  значение переменной для render; можно указывать несколько раз\n"
    "  --rows ТАБЛИЦА      render для каждой записи таблицы (CSV, TSV, книга .xlsx или\n"
    "                      .ods): по одному JSON-массиву в строке, в порядке записей;\n"
    "                      столбцы заполняют переменные шагов ввода, --set - остальные\n"
    "  --sheet ЛИСТ        лист книги для --rows (без него - первый лист)\n"
    "  --encoding ИМЯ      кодировка таблицы: utf-8, utf-16le, utf-16be или\n"
    "                      windows-1251; без него определяется по тексту\n"
    "  --separator ЗНАК    разделитель столбцов таблицы: один символ ASCII или tab;\n"
    "                      без него определяется по тексту (точка с запятой,\n"
    "                      табуляция или запятая)\n"
    "  -h, --help          показать эту справку\n"
    "  -v, --version       показать версию программы\n"
    "\n"
    "Код выхода: 0 - успешно, 1 - файл не загружен или вывод не записан, 2 - ошибка в параметрах.\n";

// Everything the program prints goes through printError and finishOutput, and with them through
// writeText: a file or a pipe gets the same UTF-8 bytes on every system, a Windows console the characters.
void printError(const std::string &text) {
    writeText(stderr, text + "\n");
}

int usageError(const QString &text) {
    printError("trellon-cli: " + text.toStdString());
    printError("Подробнее: trellon-cli --help");
    return ExitUsage;
}

int finishOutput(const std::string &bytes) {
    if (!writeText(stdout, bytes)) {
        printError("trellon-cli: не удалось записать результат в стандартный вывод");
        return ExitFailed;
    }
    return ExitOk;
}

bool isStandardInput(const QString &path) {
    return path == QLatin1String("-");
}

// All of standard input, held to the bound a scenario file has; false when it is longer or unreadable.
// It is read in blocks straight from the stream and joined once its end is reached, so that each byte is
// copied once and an endless stream costs no more than reading up to the bound.
bool readStandardInput(std::string &bytes) {
    constexpr auto limit = static_cast<std::size_t>(MaxScenarioFileSize);
    constexpr std::size_t blockSize = std::size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t total = 0;
    std::size_t last = 0; // the bytes in the last block
    do {
        blocks.emplace_back(new char[blockSize]);
        last = std::fread(blocks.back().get(), 1, blockSize, stdin);
        total += last;
        if (total > limit) {
            return false;
        }
    } while (last == blockSize);
    if (std::ferror(stdin) != 0) {
        return false;
    }
    bytes.reserve(total);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        bytes.append(blocks[i].get(), i + 1 < blocks.size() ? blockSize : last);
    }
    return true;
}

// Loads the file the way the desktop program opens one; "-" reads standard input instead.
bool loadScenario(const QString &path, TTaskFile &task) {
    if (isStandardInput(path)) {
        std::string bytes;
        if (!readStandardInput(bytes)) {
            task.ErrorMessage = TaskFileText::ReadError;
            return false;
        }
        return task.loadFromBytes(std::move(bytes));
    }
    task.FileName = nativeFileName(path);
    return task.LoadFromFile();
}

// What the options give a command besides its files.
struct Inputs {
    std::vector<TVariable> settings; // --set
    QString rows;                    // --rows: the table, or empty
    QString sheet;                   // --sheet: the book's sheet, or empty for the first
    TableOptions table;              // --encoding and --separator: how the table is read
};

int runCheck(const QStringList &files, const Inputs &) {
    std::string report;
    bool allLoaded = true;
    for (const QString &path : files) {
        TTaskFile task;
        report += nativeFileName(path) + ": ";
        if (loadScenario(path, task)) {
            report += "шагов: " + std::to_string(task.Steps.size()) + "\n";
        } else {
            // The lines that say why stand indented under the file's own: each file still starts a line.
            std::string message = task.ErrorMessage;
            for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 3)) {
                message.replace(at, 1, "\n  ");
            }
            report += message + "\n";
            allLoaded = false;
        }
    }
    const int written = finishOutput(report);
    return written != ExitOk ? written : (allLoaded ? ExitOk : ExitFailed);
}

int runDump(const QStringList &files, const Inputs &) {
    TTaskFile task;
    if (!loadScenario(files.first(), task)) {
        printError(task.ErrorMessage);
        return ExitFailed;
    }
    return finishOutput(WriteScenarioJson(task.Steps));
}

std::string tooLargeText() {
    return "итоговые тексты шагов длиннее " + std::to_string(MaxRenderSize >> 20) + " МиБ, render столько не выводит";
}

// The JSON array of the steps' final texts, its line break included; nothing when it would be longer than
// MaxRenderSize.
std::optional<std::string> renderedLine(const TTaskFile &task, Substitution &substitution) {
    std::string line = "[";
    for (std::size_t i = 0; i < task.Steps.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        const std::size_t room = line.size() < MaxRenderSize ? MaxRenderSize - line.size() : 0;
        const std::optional<std::string_view> text = substitution.apply(task.Steps[i].Text, room);
        if (!text) {
            return std::nullopt;
        }
        AppendJsonString(line, *text);
        if (line.size() > MaxRenderSize) {
            return std::nullopt;
        }
    }
    return line + "]\n";
}

// One line per row of the table, in the rows' order, as a batch run would show the steps: the row's
// columns fill their input steps' variables, --set gives the others.
int renderRows(const TTaskFile &task, const Inputs &inputs) {
    const std::string tableName = nativeFileName(inputs.rows);
    Table table;
    TableError error;
    TableOptions options = inputs.table;
    options.sheet = inputs.sheet.toStdString();
    if (!readTableFile(tableName, options, table, error)) {
        printError(tableName + ": " + error.message);
        return ExitFailed;
    }
    const TableMapping mapping = mapColumns(table.columns, task.Steps);
    if (!mapping.error.empty()) {
        printError(tableName + ": " + mapping.error);
        return ExitFailed;
    }
    // Every row has the same names: the columns' variables, each once, first, then the --set values of
    // the others. So the table is made once and each row gives only the values of the first places.
    std::vector<TVariable> assignments;
    for (const ColumnVariable &filled : mapping.filled) {
        assignments.push_back(TVariable{filled.variable, std::string()});
    }
    for (const TVariable &setting : inputs.settings) {
        if (std::none_of(mapping.filled.begin(), mapping.filled.end(),
                         [&](const ColumnVariable &filled) { return filled.variable == setting.Name; })) {
            assignments.push_back(setting);
        }
    }
    Substitution substitution(variableTable(assignments));
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        for (std::size_t i = 0; i < mapping.filled.size(); ++i) {
            substitution.setValue(i, table.cell(row, mapping.filled[i].column));
        }
        const std::optional<std::string> line = renderedLine(task, substitution);
        if (!line) {
            printError(tableName + ": строка " + std::to_string(table.rowNumber(row)) + ": " + tooLargeText());
            return ExitFailed;
        }
        if (const int written = finishOutput(*line); written != ExitOk) {
            return written;
        }
    }
    return ExitOk;
}

int runRender(const QStringList &files, const Inputs &inputs) {
    TTaskFile task;
    if (!loadScenario(files.first(), task)) {
        printError(task.ErrorMessage);
        return ExitFailed;
    }
    if (!inputs.rows.isEmpty()) {
        return renderRows(task, inputs);
    }
    // The same table the input page fills: a name keeps the place of its first value and the last value.
    Substitution substitution(variableTable(inputs.settings));
    const std::optional<std::string> line = renderedLine(task, substitution);
    if (!line) {
        printError("trellon-cli: " + tooLargeText());
        return ExitFailed;
    }
    return finishOutput(*line);
}

// The commands, what each accepts, and the routine that runs it once its arguments were checked.
struct Command {
    const char *name;
    bool manyFiles;     // false: exactly one file
    bool takesSettings; // --set and --rows are allowed
    int (*run)(const QStringList &files, const Inputs &inputs);
};

constexpr std::array<Command, 3> Commands = {{
    {"check", true, false, runCheck},
    {"dump", false, false, runDump},
    {"render", false, true, runRender},
}};

const Command *findCommand(const QString &name) {
    for (const Command &command : Commands) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

struct Arguments {
    bool help = false;
    bool version = false;
    QStringList positional;
    QStringList settings; // the texts given with --set
    QStringList rows;     // the tables given with --rows
    QStringList sheets;   // the sheets given with --sheet
    QStringList encodings;
    QStringList separators;
};

// The options that take a value, as "--name VALUE" or "--name=VALUE", and what is said when it is missing.
struct ValueOption {
    const char *name;
    QStringList Arguments::*values;
    const char *missing;
};

const ValueOption ValueOptions[] = {
    {"--set", &Arguments::settings, "после --set нужно значение ИМЯ=ЗНАЧЕНИЕ"},
    {"--rows", &Arguments::rows, "после --rows нужен файл таблицы"},
    {"--encoding", &Arguments::encodings, "после --encoding нужна кодировка таблицы"},
    {"--separator", &Arguments::separators, "после --separator нужен разделитель столбцов"},
    {"--sheet", &Arguments::sheets, "после --sheet нужно имя листа"},
};

// The encoding named as the table dialog names it, in any case and with or without hyphens.
std::optional<TableEncoding> encodingNamed(const QString &name) {
    const QString key = name.toLower().remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    const std::pair<const char *, TableEncoding> known[] = {{"utf8", TableEncoding::Utf8},
                                                            {"utf16le", TableEncoding::Utf16LittleEndian},
                                                            {"utf16be", TableEncoding::Utf16BigEndian},
                                                            {"windows1251", TableEncoding::Windows1251}};
    for (const auto &[spelled, encoding] : known) {
        if (key == QLatin1String(spelled)) {
            return encoding;
        }
    }
    return std::nullopt;
}

// Reads --encoding and --separator into `options`; the usage error, or an empty text.
QString tableOptions(const Arguments &arguments, TableOptions &options) {
    if (arguments.rows.isEmpty() && !(arguments.encodings.isEmpty() && arguments.separators.isEmpty())) {
        return QStringLiteral("--encoding и --separator применяются только с --rows");
    }
    if (arguments.encodings.size() > 1 || arguments.separators.size() > 1) {
        return QStringLiteral("--encoding и --separator можно указать только один раз");
    }
    if (!arguments.encodings.isEmpty()) {
        const std::optional<TableEncoding> encoding = encodingNamed(arguments.encodings.first());
        if (!encoding) {
            return QStringLiteral("неизвестная кодировка \"%1\": utf-8, utf-16le, utf-16be или windows-1251")
                .arg(arguments.encodings.first());
        }
        options.encoding = *encoding;
    }
    if (!arguments.separators.isEmpty()) {
        const QString separator = arguments.separators.first();
        if (separator == QLatin1String("tab")) {
            options.separator = '\t';
        } else if (separator.size() == 1 && separator.front().unicode() < 0x80) {
            options.separator = char(separator.front().unicode());
        } else {
            return QStringLiteral("разделитель столбцов - один символ ASCII или tab, получено \"%1\"").arg(separator);
        }
    }
    return QString();
}

// Reads the options and the positional arguments; returns the usage error, or an empty text. The
// messages are worded here rather than by QCommandLineParser, whose texts are English and which shows
// its help in a message box on Windows when there is no console.
QString parseArguments(const QStringList &all, Arguments &arguments) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString &argument = all[i];
        if (optionsEnded || isStandardInput(argument) || !argument.startsWith(QLatin1Char('-'))) {
            arguments.positional.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            arguments.help = true;
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            arguments.version = true;
        } else {
            const auto option =
                std::find_if(std::begin(ValueOptions), std::end(ValueOptions), [&](const ValueOption &o) {
                    const QLatin1String name(o.name);
                    return argument == name || argument.startsWith(name + QLatin1Char('='));
                });
            if (option == std::end(ValueOptions)) {
                return QStringLiteral("неизвестный параметр \"%1\"").arg(argument);
            }
            const qsizetype named = qsizetype(std::strlen(option->name));
            if (argument.size() > named) {
                (arguments.*(option->values)).append(argument.mid(named + 1));
            } else if (i + 1 == all.size()) {
                return QString::fromUtf8(option->missing);
            } else {
                (arguments.*(option->values)).append(all[++i]);
            }
        }
    }
    return QString();
}

int run(const QStringList &all) {
    Arguments arguments;
    const QString error = parseArguments(all, arguments);
    if (!error.isEmpty()) {
        return usageError(error);
    }
    if (arguments.help) {
        return finishOutput(HelpText);
    }
    if (arguments.version) {
        return finishOutput("trellon-cli " TRELLON_VERSION "\n");
    }

    QStringList files = arguments.positional;
    if (files.isEmpty()) {
        return usageError(QStringLiteral("не указана команда (check, dump или render)"));
    }
    const QString name = files.takeFirst();
    const Command *command = findCommand(name);
    if (!command) {
        return usageError(QStringLiteral("неизвестная команда \"%1\"").arg(name));
    }
    if (files.isEmpty()) {
        return usageError(QStringLiteral("не указан файл сценария"));
    }
    if (!command->manyFiles && files.size() > 1) {
        return usageError(QStringLiteral("команда %1 принимает ровно один файл").arg(name));
    }
    if (files.count(QStringLiteral("-")) > 1) {
        return usageError(QStringLiteral("стандартный ввод (\"-\") можно указать только один раз"));
    }
    if (!command->takesSettings && !arguments.settings.isEmpty()) {
        return usageError(QStringLiteral("--set применяется только с командой render"));
    }
    if (!command->takesSettings && !arguments.rows.isEmpty()) {
        return usageError(QStringLiteral("--rows применяется только с командой render"));
    }
    if (arguments.rows.size() > 1) {
        return usageError(QStringLiteral("--rows можно указать только один раз"));
    }
    if (arguments.rows.size() == 1 && arguments.rows.first().isEmpty()) {
        return usageError(QStringLiteral("после --rows нужен файл таблицы"));
    }

    if (arguments.sheets.size() > 1) {
        return usageError(QStringLiteral("--sheet можно указать только один раз"));
    }
    if (!arguments.sheets.isEmpty() && arguments.rows.isEmpty()) {
        return usageError(QStringLiteral("--sheet применяется только вместе с --rows"));
    }

    Inputs inputs;
    inputs.rows = arguments.rows.value(0);
    inputs.sheet = arguments.sheets.value(0);
    if (const QString wrong = tableOptions(arguments, inputs.table); !wrong.isEmpty()) {
        return usageError(wrong);
    }
    std::vector<TVariable> &settings = inputs.settings;
    for (const QString &setting : arguments.settings) {
        const qsizetype split = setting.indexOf(QLatin1Char('='));
        if (split < 0) {
            return usageError(QStringLiteral("--set ожидает ИМЯ=ЗНАЧЕНИЕ, получено \"%1\"").arg(setting));
        }
        // Names and values go on as the bytes typed, as file names do.
        settings.push_back(TVariable{nativeFileName(setting.left(split)), nativeFileName(setting.mid(split + 1))});
    }

    return command->run(files, inputs);
}

} // namespace

int main(int argc, char *argv[]) {
    ignoreFileSizeLimitSignal();
#ifdef Q_OS_WIN
    // Bytes in and out exactly as on other systems: no CR added before LF, none taken away, and no
    // Ctrl-Z taken for the end of standard input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        QCoreApplication app(argc, argv);
        return run(applicationArguments(argc, argv));
    } catch (const std::bad_alloc &) {
        printError("trellon-cli: недостаточно памяти");
    } catch (const std::exception &failure) {
        printError(std::string("trellon-cli: ") + failure.what());
    }
    return ExitFailed;
}
