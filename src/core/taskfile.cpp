#include "taskfile.h"

#include <utility>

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
    ErrorMessage = TaskFileText::ReadError;
    return false;
}

bool TTaskFile::SaveToFile() {
    ErrorMessage = TaskFileText::WriteError;
    return false;
}
