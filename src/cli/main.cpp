// trellon-cli: checks, normalises and previews scenario files with the very load, save and substitution
// code the desktop program uses.

#include "scenariojson.h"
#include "substitution.h"
#include "taskfile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Writes the bytes as they are; false when the stream refused them (a closed pipe, a full disk).
bool writeAll(std::FILE *stream, const std::string &bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && written;
}

void printError(const std::string &text) {
    writeAll(stderr, text + "\n");
}

int usageError(const QString &text) {
    printError("trellon-cli: " + text.toStdString());
    printError("Подробнее: trellon-cli --help");
    return ExitUsage;
}

// Loads the file the way the desktop program opens one.
bool loadScenario(const QString &path, TTaskFile &task) {
    task.FileName = path.toStdString();
    return task.LoadFromFile();
}

int finishOutput(const std::string &bytes) {
    if (!writeAll(stdout, bytes)) {
        printError("trellon-cli: не удалось записать результат в стандартный вывод");
        return ExitFailed;
    }
    return ExitOk;
}

int runCheck(const QStringList &files) {
    std::string report;
    bool allLoaded = true;
    for (const QString &path : files) {
        TTaskFile task;
        report += path.toStdString() + ": ";
        if (loadScenario(path, task)) {
            report += "шагов: " + std::to_string(task.Steps.size()) + "\n";
        } else {
            report += task.ErrorMessage + "\n";
            allLoaded = false;
        }
    }
    const int written = finishOutput(report);
    return written != ExitOk ? written : (allLoaded ? ExitOk : ExitFailed);
}

int runDump(const QString &path) {
    TTaskFile task;
    if (!loadScenario(path, task)) {
        printError(task.ErrorMessage);
        return ExitFailed;
    }
    return finishOutput(WriteScenarioJson(task.Steps));
}

int runRender(const QString &path, const std::vector<TVariable> &settings) {
    TTaskFile task;
    if (!loadScenario(path, task)) {
        printError(task.ErrorMessage);
        return ExitFailed;
    }
    // The same table the input page fills: a name keeps the place of its first value and the last value.
    std::vector<TVariable> variables;
    for (const TVariable &setting : settings) {
        const std::int32_t index = FindVariable(variables, setting.Name);
        variables[static_cast<std::size_t>(index)].Value = setting.Value;
    }
    std::string line = "[";
    for (std::size_t i = 0; i < task.Steps.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        AppendJsonString(line, GetStepText(task.Steps, variables, static_cast<std::int32_t>(i)));
    }
    line += "]\n";
    return finishOutput(line);
}

} // namespace

int main(int argc, char *argv[]) {
#ifdef _WIN32
    // dump promises the saved file's bytes: no CR inserted before LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellon-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLON_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Проверка, нормализация и просмотр файлов сценариев Trellon.\n\n"
                       "Команды:\n"
                       "  check FILE...   загрузить каждый файл и показать число шагов или ошибку\n"
                       "  dump FILE       вывести файл в том виде, в каком его сохраняет Trellon\n"
                       "  render FILE     вывести итоговые тексты шагов (JSON-массив) с подставленными\n"
                       "                  значениями переменных из --set"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Показать эту справку."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Показать версию программы."));
    const QCommandLineOption setOption(QStringLiteral("set"),
                                       QStringLiteral("Значение переменной для render; можно указывать несколько раз."),
                                       QStringLiteral("NAME=VALUE"));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(setOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check, dump или render"));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Файл сценария (.trellon)."),
                                 QStringLiteral("FILE..."));

    if (!parser.parse(QCoreApplication::arguments())) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(helpOption)) {
        parser.showHelp(ExitOk);
    }
    if (parser.isSet(versionOption)) {
        parser.showVersion();
    }

    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) {
        return usageError(QStringLiteral("не указана команда (check, dump или render)"));
    }
    const QString command = arguments.takeFirst();
    if (command != QLatin1String("check") && command != QLatin1String("dump") && command != QLatin1String("render")) {
        return usageError(QStringLiteral("неизвестная команда \"%1\"").arg(command));
    }
    if (arguments.isEmpty()) {
        return usageError(QStringLiteral("не указан файл сценария"));
    }
    if (command != QLatin1String("check") && arguments.size() > 1) {
        return usageError(QStringLiteral("команда %1 принимает ровно один файл").arg(command));
    }
    const QStringList settingArguments = parser.values(setOption);
    if (command != QLatin1String("render") && !settingArguments.isEmpty()) {
        return usageError(QStringLiteral("--set применяется только с командой render"));
    }

    std::vector<TVariable> settings;
    for (const QString &setting : settingArguments) {
        const qsizetype split = setting.indexOf(QLatin1Char('='));
        if (split < 0) {
            return usageError(QStringLiteral("--set ожидает NAME=VALUE, получено \"%1\"").arg(setting));
        }
        settings.push_back(TVariable{setting.left(split).toStdString(), setting.mid(split + 1).toStdString()});
    }

    if (command == QLatin1String("check")) {
        return runCheck(arguments);
    }
    if (command == QLatin1String("dump")) {
        return runDump(arguments.first());
    }
    return runRender(arguments.first(), settings);
}
