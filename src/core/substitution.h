#pragma once

// Variables typed during a run and their substitution into step texts. Positions are 1-based byte
// positions; 0 means "not found". Matching is exact and case-sensitive.

#include "core/taskfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Position of the first occurrence of subStr in source that begins at byte `offset` or later, or 0.
// An empty subStr is never found. Callers pass offset >= 1.
std::int32_t PosFrom(std::string_view subStr, std::string_view source, std::int32_t offset);

// Every occurrence of pattern replaced left to right without overlap; inserted text is never searched
// again. count receives the number of replacements. An empty pattern changes nothing.
std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement,
                       std::int32_t &count);

// Index of the entry named `name`; appends one with an empty value when there is none.
std::int32_t FindVariable(std::vector<TVariable> &variables, const std::string &name);

// The table FindVariable builds when each assignment is made in turn: a name keeps the place of its
// first assignment and takes the value of its last. Names are looked up through a hash, so that a
// command line with a hundred thousand names does not take a scan of the table for each.
std::vector<TVariable> variableTable(const std::vector<TVariable> &assignments);

// A variable table made ready for substituting many texts: what the search needs of each name is made
// once, not again for every text, so that all the steps of a scenario, and every row of a batch (where only
// the values change), cost no more than the searches themselves. A text comes out exactly as GetStepText
// makes a step's.
class Substitution {
public:
    // The table's names and values in its order, as variableTable gives them.
    explicit Substitution(const std::vector<TVariable> &variables);
    ~Substitution();
    Substitution(const Substitution &) = delete;
    Substitution &operator=(const Substitution &) = delete;

    // Another value for the variable at `index` of the table, for the texts made from now on.
    void setValue(std::size_t index, std::string_view value);

    // The text with every variable applied in table order; nothing as soon as it grows past maxSize bytes
    // while the variables are applied, the text itself included. The view lasts until the next apply or
    // setValue, and no longer than `text`.
    std::optional<std::string_view> apply(std::string_view text, std::size_t maxSize);

private:
    struct Prepared;
    std::unique_ptr<Prepared> prepared;

    friend std::optional<std::string> boundedStepText(const std::vector<TStep> &steps,
                                                      const std::vector<TVariable> &variables, std::int32_t stepIndex,
                                                      std::size_t maxSize);
};

// The step's Text with every variable applied in table order, or an empty text for an index past the
// last step. Titles are never substituted.
std::string GetStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                        std::int32_t stepIndex);

// GetStepText for callers that must bound what they build from values that can multiply a text (a value
// holding later names twice, and so on): nothing, and nothing built beyond the bound, as soon as the text
// grows past maxSize bytes while the variables are applied, the step's own text included.
std::optional<std::string> boundedStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                                           std::int32_t stepIndex, std::size_t maxSize);
