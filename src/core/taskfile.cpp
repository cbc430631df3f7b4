#include "taskfile.h"

#include "core/nativefiles.h"
#include "core/scenarioerrors.h"
#include "core/scenariojson.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The file's bytes as LoadFromFile reads them: straight from the file into the reader's window, and on
// while there is more, since a file may grow while it is read, but never past the bound.
class FileInput : public ScenarioInput {
public:
    explicit FileInput(QFile &file) : file(file) {}

    std::int64_t read(char *into, std::size_t size) override {
        const qint64 n = file.read(into, static_cast<qint64>(size));
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return file.atEnd() || file.error() == QFileDevice::NoError ? 0 : -1;
        }
        total += n;
        return total > MaxScenarioFileSize ? -1 : n;
    }

private:
    QFile &file;
    std::int64_t total = 0;
};

class OwnedFileInput : public FileInput {
public:
    explicit OwnedFileInput(std::unique_ptr<QFile> file) : FileInput(*file), file(std::move(file)) {}

private:
    std::unique_ptr<QFile> file;
};

// The bytes given to loadFromBytes, handed out as a file's are.
class BytesInput : public ScenarioInput {
public:
    explicit BytesInput(std::string_view bytes) : rest(bytes) {}

    std::int64_t read(char *into, std::size_t size) override {
        const std::size_t n = std::min(size, rest.size());
        std::memcpy(into, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<std::int64_t>(n);
    }

private:
    std::string_view rest;
};

// The file's name for the message: the name alone, where the person sees its folder already.
std::string shownFileName(const std::string &path) {
    return QFileInfo(fileNameFromNative(path)).fileName().toStdString();
}

std::string contentProblemText(const ScenarioContentProblem &problem) {
    if (problem.noValue) {
        return "в файле нет ничего, кроме пробелов и переводов строк";
    }
    if (problem.member.empty()) {
        return std::string();
    }
    const std::string where = "шаг " + std::to_string(problem.step + 1) + ", «" + problem.member + "»: ";
    if (problem.member == "delay" || problem.member == "type") {
        return where + "нужно целое число от -2147483648 до 2147483647";
    }
    return where + "нужен текст в кавычках или число";
}

// The format must contain "%s": without it find gives npos and replace throws. The path is
// inserted as plain text, so a '%' in it has no effect.
std::string createErrorText(const std::string &path) {
    std::string text = TaskFileText::CreateErrorFormat;
    text.replace(text.find("%s"), 2, path);
    return text;
}

} // namespace

const std::array<const char *, 3> StepTypeNames = {"Копирование", "Отображение", "Ввод переменной"};

std::string StepTypeName(std::int32_t stepType) {
    if (stepType < 0 || static_cast<std::size_t>(stepType) >= StepTypeNames.size()) {
        return std::string();
    }
    return StepTypeNames[static_cast<std::size_t>(stepType)];
}

void TTaskFile::Clear() {
    FileName.clear();
    Steps.clear();
}

std::int32_t TTaskFile::AddStep(TStep step) {
    Steps.push_back(std::move(step));
    return static_cast<std::int32_t>(Steps.size() - 1);
}

bool TTaskFile::insertStep(std::int32_t index, TStep step) {
    // An index equal to the step count is accepted and appends.
    if (index < 0 || static_cast<std::size_t>(index) > Steps.size()) {
        return false;
    }
    Steps.insert(Steps.begin() + index, std::move(step));
    return true;
}

std::int32_t TTaskFile::DeleteStep(std::int32_t index) {
    // The count is signed so that n - 1 is -1 for an empty list instead of wrapping to a huge
    // value.
    const auto n = static_cast<std::int32_t>(Steps.size());
    if (index < 0 || index > n - 1) {
        return -1;
    }
    Steps.erase(Steps.begin() + index);
    const std::int32_t m = n - 1;
    // The next step slides into the same index, unless the last one was removed: of 3 steps,
    // deleting 1 returns 1, deleting 2 returns 1; deleting a sole step returns -1.
    return index <= m - 1 ? index : m - 1;
}

std::int32_t TTaskFile::MoveStepUp(std::int32_t index) {
    const auto n = static_cast<std::int32_t>(Steps.size());
    if (index < 1 || index > n - 1) {
        return index;
    }
    std::swap(Steps[index - 1], Steps[index]);
    return index - 1;
}

std::int32_t TTaskFile::MoveStepDown(std::int32_t index) {
    const auto n = static_cast<std::int32_t>(Steps.size());
    if (index < 0 || index >= n - 1) {
        return index;
    }
    std::swap(Steps[index], Steps[index + 1]);
    return index + 1;
}

bool TTaskFile::replaceStep(std::int32_t index, TStep step) {
    if (index < 0 || index >= static_cast<std::int32_t>(Steps.size())) {
        return false;
    }
    TStep &stored = Steps[static_cast<std::size_t>(index)];
    // An equal step also gives false, so false alone does not mean a bad index.
    if (stored == step) {
        return false;
    }
    stored = std::move(step);
    return true;
}

bool TTaskFile::LoadFromFile() {
    // Nothing may escape to the window: running out of memory while reading is a file that cannot be read.
    try {
        QFile file;
        if (!openRegularFile(FileName, MaxScenarioFileSize, file)) {
            ErrorMessage = TaskFileText::ReadError;
            return false;
        }
        const std::string name = FileName;
        FileInput input(file);
        std::vector<TStep> read;
        ScenarioContentProblem problem;
        const ScenarioRead outcome = ReadScenario(input, static_cast<std::size_t>(file.size()), read, &problem);
        file.close();
        const bool loaded = take(outcome, read);
        if (!loaded) {
            explain(outcome, problem, shownFileName(name), [&name]() -> std::unique_ptr<ScenarioInput> {
                // The file once more, for where its text goes wrong; gone or changed meanwhile, it says
                // nothing more.
                auto again = std::make_unique<QFile>();
                if (!openRegularFile(name, MaxScenarioFileSize, *again)) {
                    return nullptr;
                }
                return std::make_unique<OwnedFileInput>(std::move(again));
            });
        }
        return loaded;
    } catch (...) {
        ErrorMessage = TaskFileText::ReadError;
        return false;
    }
}

bool TTaskFile::loadFromBytes(std::string bytes) {
    try {
        BytesInput input(bytes);
        std::vector<TStep> read;
        ScenarioContentProblem problem;
        const ScenarioRead outcome = ReadScenario(input, bytes.size(), read, &problem);
        const bool loaded = take(outcome, read);
        if (!loaded) {
            explain(outcome, problem, std::string(),
                    [&bytes]() -> std::unique_ptr<ScenarioInput> { return std::make_unique<BytesInput>(bytes); });
        }
        return loaded;
    } catch (...) {
        ErrorMessage = TaskFileText::ReadError;
        return false;
    }
}

void TTaskFile::explain(ScenarioRead outcome, const ScenarioContentProblem &problem, const std::string &name,
                        const std::function<std::unique_ptr<ScenarioInput>()> &reread) {
    std::string why;
    if (outcome == ScenarioRead::SyntaxError) {
        if (const std::unique_ptr<ScenarioInput> input = reread()) {
            if (const std::optional<ScenarioSyntaxProblem> found = FindScenarioSyntaxProblem(*input)) {
                why = found->text();
            }
        }
    } else if (outcome == ScenarioRead::ContentError) {
        why = contentProblemText(problem);
    } else {
        return; // what keeps a file from being read, the system does not tell in a way worth passing on
    }
    // The loader's own words stay the first line: people and their notes know them.
    if (!name.empty()) {
        ErrorMessage += "\nФайл: " + name;
    }
    if (!why.empty()) {
        ErrorMessage += "\n" + why;
    }
}

bool TTaskFile::take(ScenarioRead outcome, std::vector<TStep> &read) {
    ErrorMessage.clear();
    switch (outcome) {
    case ScenarioRead::Loaded:
    case ScenarioRead::ContentError:
        // Once the text is known to be well formed, the steps read replace the scenario, those up to a
        // value that cannot be read included.
        Clear();
        Steps = std::move(read);
        if (outcome == ScenarioRead::Loaded) {
            return true;
        }
        ErrorMessage = TaskFileText::ContentError;
        return false;
    case ScenarioRead::SyntaxError:
        ErrorMessage = TaskFileText::SyntaxError;
        return false;
    case ScenarioRead::ReadError:
        break;
    }
    ErrorMessage = TaskFileText::ReadError;
    return false;
}

bool TTaskFile::SaveToFile() {
    try {
        // The whole text is built before the file is touched.
        switch (replaceFileContent(FileName, WriteScenarioJson(Steps))) {
        case FileReplacement::Done:
            return true;
        case FileReplacement::CannotCreate:
            ErrorMessage = createErrorText(FileName);
            return false;
        case FileReplacement::WriteFailed:
            // Leaves the switch for the WriteError shared with the catch below.
            break;
        }
    } catch (...) {
        // Out of memory while building the text: nothing was written.
    }
    ErrorMessage = TaskFileText::WriteError;
    return false;
}
