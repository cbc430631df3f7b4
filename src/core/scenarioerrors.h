#pragma once

// Why a scenario file cannot be loaded, in words for the person who has to mend it: where in the file the
// text stops being the JSON the loader reads, and what stands there.

#include <cstdint>
#include <optional>
#include <string>

class ScenarioInput; // scenariojson.h

struct ScenarioSyntaxProblem {
    // Where, as an editor counts: lines from 1 (a CR LF, a lone LF and a lone CR each end one), characters
    // of the line from 1. Line 0: the problem is the file's very start.
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::string what;

    // "строка 3, символ 17: запятая перед ]", or what alone for the file's start.
    std::string text() const;
};

// Reads the file's bytes as the loader does (line ends joined away, a byte 26 ending the text) and finds
// the first place where they are not the loader's JSON; nothing when the first value is complete or the
// text holds none, or when the input cannot be read on. Reads no further than that place, and keeps no
// more of the text than the brackets open there.
std::optional<ScenarioSyntaxProblem> FindScenarioSyntaxProblem(ScenarioInput &input);
