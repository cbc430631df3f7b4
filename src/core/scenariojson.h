#pragma once

// The scenario file's dialect of JSON: the reader the loader uses and the spaced one-line writer.

#include "core/taskfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Turns a file's bytes, in place, into the document text the loader parses: every CR LF, lone LF and
// lone CR is removed (the lines are joined with nothing in between), and a byte 26 ends the text.
void JoinScenarioLines(std::string &bytes);

enum class ScenarioSyntax {
    Valid,     // the text starts with one complete value (anything after it is not looked at)
    NoValue,   // the text holds only blanks, tabs and line ends, or nothing at all
    Malformed, // a syntax error, or the text ends inside a value
};

// Checks the first value of a joined text without building anything.
ScenarioSyntax CheckScenarioSyntax(std::string_view text);

// A file's bytes, handed to the reader piece by piece as they are read.
class ScenarioInput {
public:
    virtual ~ScenarioInput() = default;
    // Reads up to `size` bytes into `into`: how many it read, 0 at the end, -1 when it cannot read on.
    virtual std::int64_t read(char *into, std::size_t size) = 0;
};

enum class ScenarioRead {
    Loaded,       // every step read
    SyntaxError,  // CheckScenarioSyntax would find the joined text Malformed
    ContentError, // the text holds no value, or a value that cannot be read as the integer or text a step
                  // field needs; `steps` then holds what was read up to that member
    ReadError,    // the input could not be read to its end
};

// What a ContentError came to: the text holds no value, or a step's member holds one that cannot be read
// into its field (the step numbered from 0); neither when memory ran out while the steps were read.
struct ScenarioContentProblem {
    bool noValue = false;
    std::size_t step = 0;
    std::string member;
};

// Reads the steps of a scenario file in one pass that checks the syntax as it goes: the file's lines are
// joined as JoinScenarioLines joins them, the steps are read from its first value, and the rest is read
// but not looked at. `steps` receives the steps as the file lists them, except after a SyntaxError or a
// ReadError, when it holds nothing of use. Of the input, no more is held than a window of the text that
// holds the step being read; `sizeHint` (the file's size, as far as it is known) sizes that window.
// After a ContentError, `problem` (where one is given) says what it came to.
ScenarioRead ReadScenario(ScenarioInput &input, std::size_t sizeHint, std::vector<TStep> &steps,
                          ScenarioContentProblem *problem = nullptr);

// The same for the whole content of a file.
ScenarioRead ReadScenario(std::string bytes, std::vector<TStep> &steps);

// The exact bytes of a saved scenario file, the closing CR LF included.
std::string WriteScenarioJson(const std::vector<TStep> &steps);

// Appends `text` as a JSON string in the file's escaping (a quotation mark, escaped bytes, a quotation mark).
void AppendJsonString(std::string &out, std::string_view text);
