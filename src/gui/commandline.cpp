/*
 * Sorts the arguments of a start into a CommandLine and supplies the text that help and version
 * print. The first argument decides the kind, and later ones give the table and the sheet.
 * Whatever is not recognised stays a Window start with the first argument as its scenario.
 */
#include "commandline.h"

#include <QMap>

namespace {

// The argument after `option`, which only follows the scenario; empty when there is none.
QString optionValue(const QStringList &arguments, const QString &option) {
    const qsizetype at = arguments.indexOf(option);
    // Position 0 belongs to the scenario, and -1 means not found; "at > 0" rules out both. An
    // option that comes last has no value: with two arguments and the option at 1, the result is
    // empty.
    return at > 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const std::function<bool(const QString &)> &exists) {
    CommandLine line;
    if (arguments.isEmpty()) {
        return line;
    }
    const QString &first = arguments.first();
    // Set before the kind is known, so it also holds "--help" or "--next"; the kind has to be
    // looked at first.
    line.scenario = first;
    line.table = optionValue(arguments, QStringLiteral("--rows"));
    line.sheet = optionValue(arguments, QStringLiteral("--sheet"));
    // This check comes before the options are compared, so an existing file called "--stop" is
    // opened as a scenario.
    if (exists(first)) {
        return line;
    }
    const QMap<QString, InstanceRequest> commands = {{QStringLiteral("--next"), InstanceRequest::Next},
                                                     {QStringLiteral("--stop"), InstanceRequest::Stop},
                                                     {QStringLiteral("--show"), InstanceRequest::Show}};
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        line.kind = CommandLine::Kind::Help;
    } else if (first == QLatin1String("--version")) {
        // A command counts only when it stands alone. "--next" with a further argument stays a
        // Window start whose scenario is "--next".
        line.kind = CommandLine::Kind::Version;
    } else if (const auto command = commands.find(first); command != commands.end() && arguments.size() == 1) {
        line.kind = CommandLine::Kind::Command;
        line.command = *command;
    }
    return line;
}

QString commandLineAnswer(const CommandLine &line) {
    // Without a default label, compilers can warn when a new Kind is not handled here.
    switch (line.kind) {
    case CommandLine::Kind::Help:
        return QStringLiteral("Использование: trellon [ФАЙЛ [--rows ТАБЛИЦА [--sheet ЛИСТ]]]\n"
                              "Trellon проводит по сценарию из шагов копирования, показа и ввода данных.\n"
                              "ФАЙЛ - сценарий (.trellon), который открывается сразу; без него программа\n"
                              "начинает со страницы, где сценарий открывают или создают.\n"
                              "\n"
                              "Сценарий, уже открытый в Trellon, не открывается второй раз: его окно\n"
                              "выходит на передний план.\n"
                              "\n"
                              "  --rows ТАБЛИЦА  пакетный запуск: сценарий для каждой записи таблицы\n"
                              "                 (CSV, TSV, книга .xlsx или .ods); столбцы заполняют\n"
                              "                 переменные шагов ввода\n"
                              "  --sheet ЛИСТ    лист книги для --rows (без него - первый лист)\n"
                              "  --next          следующий шаг в запущенном Trellon, как глобальная клавиша\n"
                              "  --stop          остановить выполнение в запущенном Trellon\n"
                              "  --show          показать окно запущенного Trellon\n"
                              "  -h, --help      показать эту справку и выйти\n"
                              "  --version       показать версию и выйти\n");
    case CommandLine::Kind::Version:
        // The neighbouring literals are joined at compile time, so TRELLON_VERSION has to be
        // defined as a quoted string.
        return QStringLiteral("Trellon " TRELLON_VERSION "\n");
    case CommandLine::Kind::Window:
    case CommandLine::Kind::Command:
        break;
    }
    return {};
}
