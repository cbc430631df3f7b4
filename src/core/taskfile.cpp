#include "taskfile.h"

#include "scenariojson.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace {

// The whole file as bytes; false when it cannot be opened or read (a folder counts as unreadable).
bool readWholeFile(const std::string &path, std::string &bytes) {
    const QString name = QString::fromStdString(path);
    if (name.isEmpty() || QFileInfo(name).isDir()) {
        return false;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // Read straight into the string, one byte more than the size so that the same loop sees the end,
    // and on while there is more: pipes and special files report no size, and a file may grow.
    const qint64 size = file.size();
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : std::size_t(1) << 16);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const qint64 n = file.read(bytes.data() + used, static_cast<qint64>(bytes.size() - used));
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            bytes.resize(used);
            return file.atEnd() || file.error() == QFileDevice::NoError;
        }
        used += static_cast<std::size_t>(n);
    }
}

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

std::int32_t TTaskFile::DeleteStep(std::int32_t index) {
    const auto n = static_cast<std::int32_t>(Steps.size());
    if (index < 0 || index > n - 1) {
        return -1;
    }
    Steps.erase(Steps.begin() + index);
    const std::int32_t m = n - 1;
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

bool TTaskFile::LoadFromFile() {
    ErrorMessage.clear();
    std::string text;
    if (!readWholeFile(FileName, text)) {
        ErrorMessage = TaskFileText::ReadError;
        return false;
    }
    JoinScenarioLines(text);
    const ScenarioSyntax syntax = CheckScenarioSyntax(text);
    if (syntax == ScenarioSyntax::Malformed) {
        ErrorMessage = TaskFileText::SyntaxError;
        return false;
    }
    Clear();
    if (syntax == ScenarioSyntax::NoValue || !ReadScenarioSteps(text, Steps)) {
        ErrorMessage = TaskFileText::ContentError;
        return false;
    }
    return true;
}

bool TTaskFile::SaveToFile() {
    const std::string bytes = WriteScenarioJson(Steps);
    // QSaveFile writes beside the target and renames over it only when everything was written, so a
    // failed save leaves the previous file as it was.
    QSaveFile file(QString::fromStdString(FileName));
    if (FileName.empty() || !file.open(QIODevice::WriteOnly)) {
        ErrorMessage = createErrorText(FileName);
        return false;
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        file.cancelWriting();
        ErrorMessage = TaskFileText::WriteError;
        return false;
    }
    return true;
}
