// Arbitrary bytes as a scenario file. The reader must agree with the syntax check on what is malformed,
// read the same steps whether it gets the bytes at once or in pieces, and whatever loads must save and
// load back into the same steps, the saved bytes keeping the file's form. Now and then the bytes go
// through a real file and TTaskFile::LoadFromFile, which must agree with the reader called directly.

#include "core/scenarioerrors.h"
#include "core/scenariojson.h"
#include "core/taskfile.h"
#include "support/pieceinput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

enum class Outcome { Loaded, SyntaxError, ContentError };

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_scenario: %s\n", what);
        std::abort();
    }
}

Outcome outcomeOf(ScenarioRead read) {
    require(read != ScenarioRead::ReadError, "a read error without a file");
    return read == ScenarioRead::Loaded        ? Outcome::Loaded
           : read == ScenarioRead::SyntaxError ? Outcome::SyntaxError
                                               : Outcome::ContentError;
}

// The loader's steps after the file has been read, on the file's bytes.
Outcome load(const std::string &bytes, std::vector<TStep> &steps) {
    const Outcome outcome = outcomeOf(ReadScenario(bytes, steps));
    std::string text = bytes;
    JoinScenarioLines(text);
    const ScenarioSyntax syntax = CheckScenarioSyntax(text);
    require((outcome == Outcome::SyntaxError) == (syntax == ScenarioSyntax::Malformed),
            "the reader and the syntax check disagree");
    require(syntax != ScenarioSyntax::NoValue || (outcome == Outcome::ContentError && steps.empty()),
            "a text without a value is not an empty content error");
    PieceInput again(bytes, 7);
    require(FindScenarioSyntaxProblem(again).has_value() == (syntax == ScenarioSyntax::Malformed),
            "the reader that says why disagrees with the syntax check");
    return outcome;
}

const std::string &tempPath() {
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/trellon-fuzz-" + std::to_string(::getpid()) + ".trellon";
    }();
    return path;
}

// LoadFromFile on the same bytes must give the same result, text and steps.
void checkThroughFile(const std::string &bytes, Outcome outcome, const std::vector<TStep> &steps) {
    std::FILE *file = std::fopen(tempPath().c_str(), "wb");
    require(file != nullptr, "cannot create the temporary file");
    require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "cannot write the temporary file");
    std::fclose(file);

    TTaskFile task;
    const TStep previous{stDisplay, "прежний", 3, "шаг", ""};
    task.Steps = {previous};
    task.FileName = tempPath();
    const bool loaded = task.LoadFromFile();
    std::remove(tempPath().c_str());

    require(loaded == (outcome == Outcome::Loaded), "LoadFromFile disagrees about loading");
    switch (outcome) {
    case Outcome::Loaded:
        require(task.ErrorMessage.empty(), "an error text after a load");
        require(task.FileName.empty() && task.Steps == steps, "LoadFromFile read other steps");
        break;
    case Outcome::SyntaxError:
        require(task.ErrorMessage.rfind(std::string(TaskFileText::SyntaxError) + "\n", 0) == 0,
                "wrong text for a syntax error");
        require(task.FileName == tempPath() && task.Steps.size() == 1 && task.Steps[0] == previous,
                "a syntax error changed the scenario");
        break;
    case Outcome::ContentError:
        require(task.ErrorMessage.rfind(TaskFileText::ContentError, 0) == 0, "wrong text for a content error");
        require(task.FileName.empty() && task.Steps == steps, "LoadFromFile kept other steps after an error");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<TStep> steps;
    const Outcome outcome = load(bytes, steps);

    // In pieces of 1 to 16 bytes and with the smallest window, as from a file that grows while it is read.
    PieceInput pieces(bytes, 1 + size % 16);
    std::vector<TStep> pieceSteps;
    require(outcomeOf(ReadScenario(pieces, 0, pieceSteps)) == outcome, "read in pieces, the outcome differs");
    require(outcome == Outcome::SyntaxError || pieceSteps == steps, "read in pieces, the steps differ");

    // Files are cheap here but not free: one input in 32 goes through the file as well.
    if (size % 32 == 7) {
        checkThroughFile(bytes, outcome, steps);
    }
    if (outcome != Outcome::Loaded) {
        return 0;
    }

    const std::string saved = WriteScenarioJson(steps);
    const std::string_view view(saved);
    require(view.substr(0, 12) == "{ \"steps\" : " && view.size() >= 16, "saved text does not start as a file");
    require(view.substr(view.size() - 2) == "\r\n", "saved text does not end with CR LF");
    require(view.substr(0, view.size() - 2).find_first_of("\r\n") == std::string_view::npos,
            "saved text holds a line break");

    std::vector<TStep> again;
    require(load(saved, again) == Outcome::Loaded, "saved text does not load");
    require(again == steps, "saved text loads into other steps");
    require(WriteScenarioJson(again) == saved, "saving again gives other bytes");
    return 0;
}
