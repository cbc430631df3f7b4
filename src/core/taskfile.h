#pragma once

// The scenario in memory: steps, the variable record, type names, and the scenario object that reads
// and writes .trellon files. Texts are UTF-8 bytes in std::string; positions count bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TStepType : std::int32_t { stCopy = 0, stDisplay = 1, stInput = 2 };

struct TStep {
    std::int32_t StepType = stCopy;
    std::string Title;
    std::int32_t Delay = 0;
    std::string Text;
    std::string VariableName;

    bool operator==(const TStep &other) const {
        return StepType == other.StepType && Title == other.Title && Delay == other.Delay && Text == other.Text &&
               VariableName == other.VariableName;
    }
    bool operator!=(const TStep &other) const { return !(*this == other); }
};

struct TVariable {
    std::string Name;
    std::string Value;
};

// Display names of the step types, indexed by the type code. A file may carry any integer as a type;
// use StepTypeName() for a code that has not been checked.
extern const std::array<const char *, 3> StepTypeNames;

// The display name of a type code, or an empty text for a code outside the table.
std::string StepTypeName(std::int32_t stepType);

// The texts LoadFromFile and SaveToFile leave in ErrorMessage. The save texts keep the file layer's
// English wording that users and their support notes already know.
namespace TaskFileText {
inline constexpr const char *ReadError = "Ошибка чтения файла.";
inline constexpr const char *SyntaxError = "Ошибка парсинга файла";
inline constexpr const char *ContentError = "Ошибка парсинга JSON";
inline constexpr const char *CreateErrorFormat = "Unable to create file \"%s\"";
inline constexpr const char *WriteError = "Stream write error";
} // namespace TaskFileText

// The largest scenario file LoadFromFile reads, in bytes. A scenario is text that people typed; a larger
// file is no scenario, and reading it would only exhaust memory. trellon-cli holds standard input to it.
inline constexpr std::int64_t MaxScenarioFileSize = std::int64_t(1) << 30;

enum class ScenarioRead; // scenariojson.h
class ScenarioInput;
struct ScenarioContentProblem;

class TTaskFile {
public:
    // Set by the caller before each load or save; emptied by a load. The name as the system spells it:
    // nativeFileName() makes it from a QString.
    std::string FileName;
    std::string ErrorMessage; // meaningful right after LoadFromFile or SaveToFile returned false
    std::vector<TStep> Steps;

    // Empties FileName and Steps; ErrorMessage stays.
    void Clear();
    // Appends a copy of the step; returns its index.
    std::int32_t AddStep(TStep step);
    // Puts a copy of the step at index, moving the later ones down; an index outside 0 to the step count
    // changes nothing. True when the step was inserted.
    bool insertStep(std::int32_t index, TStep step);
    // Removes a step; returns the row to select afterwards (-1 for none). An invalid index changes nothing.
    std::int32_t DeleteStep(std::int32_t index);
    // Swap with the neighbour; return the step's new index, or the index unchanged when there is none.
    std::int32_t MoveStepUp(std::int32_t index);
    std::int32_t MoveStepDown(std::int32_t index);
    // Puts the step in place of the one at index; true when that changed the scenario. An invalid index
    // changes nothing.
    bool replaceStep(std::int32_t index, TStep step);

    // Replaces Steps with the scenario in the file named by FileName. Only a regular file (a link is
    // followed) of at most MaxScenarioFileSize bytes is read.
    bool LoadFromFile();
    // Replaces Steps with the scenario in `bytes`, read from elsewhere than a file, exactly as LoadFromFile
    // does once it has read the file.
    bool loadFromBytes(std::string bytes);
    // Writes Steps to the file named by FileName; the previous file survives any failure.
    bool SaveToFile();

private:
    // What a load leaves for what the reader came to.
    bool take(ScenarioRead outcome, std::vector<TStep> &read);
    // Adds to the ErrorMessage of a failed load the file's name and, where it can be told, why; `reread`
    // hands out the file's bytes once more, or nothing.
    void explain(ScenarioRead outcome, const ScenarioContentProblem &problem, const std::string &name,
                 const std::function<std::unique_ptr<ScenarioInput>()> &reread);
};
