#pragma once

// The scenario file's dialect of JSON: the reader the loader uses and the spaced one-line writer.

#include "core/taskfile.h"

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

// Checks the first value of the text without building anything.
ScenarioSyntax CheckScenarioSyntax(std::string_view text);

// Reads the steps of a text that CheckScenarioSyntax found Valid, appending to `steps` as the loader
// walks the document. Returns false when a value cannot be read as the integer or text a step field
// needs; `steps` then holds what was read up to that member.
bool ReadScenarioSteps(std::string_view text, std::vector<TStep> &steps);

// The exact bytes of a saved scenario file, the closing CR LF included.
std::string WriteScenarioJson(const std::vector<TStep> &steps);

// Appends `text` as a JSON string in the file's escaping (a quotation mark, escaped bytes, a quotation mark).
void AppendJsonString(std::string &out, std::string_view text);
