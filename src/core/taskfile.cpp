/*
 * Edits an ordered list of steps in memory and moves it between that list and scenario text. The
 * editing methods check the index against the current step count before touching the list, and
 * return an index or a flag the caller can act on. Loading passes the bytes through line joining,
 * then a syntax check, then the step reader, so malformed text is turned away while the old steps
 * are still in place. Load and save turn exceptions into false plus a text in ErrorMessage.
 */
#include "taskfile.h"

#include "core/nativefiles.h"
#include "core/scenariojson.h"

#include <algorithm>
#include <utility>

namespace {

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
        std::string bytes;
        if (!readRegularFile(FileName, MaxScenarioFileSize, bytes)) {
            ErrorMessage = TaskFileText::ReadError;
            return false;
        }
        return loadFromBytes(std::move(bytes));
    } catch (...) {
        ErrorMessage = TaskFileText::ReadError;
        return false;
    }
}

bool TTaskFile::loadFromBytes(std::string bytes) {
    ErrorMessage.clear();
    bool stepsReplaced = false;
    try {
        JoinScenarioLines(bytes);
        const ScenarioSyntax syntax = CheckScenarioSyntax(bytes);
        if (syntax == ScenarioSyntax::Malformed) {
            ErrorMessage = TaskFileText::SyntaxError;
            return false;
        }
        // This empties FileName too, so the caller must set it again before saving, even after a
        // successful load.
        Clear();
        stepsReplaced = true;
        // With NoValue the reader is not called, and the scenario stays empty.
        if (syntax == ScenarioSyntax::NoValue || !ReadScenarioSteps(bytes, Steps)) {
            ErrorMessage = TaskFileText::ContentError;
            return false;
        }
        return true;
    } catch (...) {
        // Out of memory, in practice. Before the steps were touched the text counts as unreadable; once
        // they are being read, the steps read so far stay, as with a value that cannot be read.
        ErrorMessage = stepsReplaced ? TaskFileText::ContentError : TaskFileText::ReadError;
        return false;
    }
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
