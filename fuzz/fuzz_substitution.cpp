// PosFrom, ReplaceAll, FindVariable, GetStepText and its bounded form against a plain rendering of their
// rules: positions found by comparing byte after byte, and the text rebuilt after every single occurrence.

#include "core/substitution.h"
#include "core/taskfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace plain {

std::int32_t PosFrom(const std::string &subStr, const std::string &source, std::int32_t offset) {
    const auto length = static_cast<std::int32_t>(source.size());
    const auto subLength = static_cast<std::int32_t>(subStr.size());
    if (offset > length || length < subLength || subLength == 0) {
        return 0;
    }
    for (std::int32_t at = offset; at + subLength - 1 <= length; ++at) {
        bool same = true;
        for (std::int32_t i = 0; i < subLength && same; ++i) {
            same = source[at - 1 + i] == subStr[i];
        }
        if (same) {
            return at;
        }
    }
    return 0;
}

// With maxSize, stops once the work text is longer than that: it only grows when the replacement is
// longer than the pattern, so the final text would be longer too. The result is then not complete.
std::string ReplaceAll(const std::string &source, const std::string &pattern, const std::string &replacement,
                       std::int32_t &count, std::size_t maxSize = std::string::npos) {
    count = 0;
    if (PosFrom(pattern, source, 1) == 0) {
        return source;
    }
    std::string work = source;
    std::int32_t start = 1;
    for (;;) {
        const std::int32_t p = PosFrom(pattern, work, start);
        if (p == 0 || work.size() > maxSize) {
            return work;
        }
        ++count;
        start = p + static_cast<std::int32_t>(replacement.size());
        work = work.substr(0, p - 1) + replacement + work.substr(p - 1 + pattern.size());
    }
}

std::int32_t FindVariable(std::vector<TVariable> &variables, const std::string &name) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].Name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    variables.push_back({name, ""});
    return static_cast<std::int32_t>(variables.size()) - 1;
}

// GetStepText, given up (nothing) as soon as the text is longer than maxSize.
std::optional<std::string> GetStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                                       std::int32_t stepIndex, std::size_t maxSize) {
    if (stepIndex > static_cast<std::int32_t>(steps.size()) - 1) {
        return std::string();
    }
    std::string text = steps[static_cast<std::size_t>(stepIndex)].Text;
    for (const TVariable &variable : variables) {
        if (text.size() > maxSize) {
            return std::nullopt;
        }
        std::int32_t ignored = 0;
        text = ReplaceAll(text, variable.Name, variable.Value, ignored, maxSize);
    }
    if (text.size() > maxSize) {
        return std::nullopt;
    }
    return text;
}

} // namespace plain

// Values that hold names make a text grow at every variable, up to tenfold here; rebuilt after every
// occurrence, the plain version's time grows with the square of the length. Both versions give up on a
// step text longer than this, and must agree on that too.
constexpr std::size_t MaxStepText = 2048;

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_substitution: %s\n", what);
        std::abort();
    }
}

// Texts over a few bytes only, so that names and patterns really occur; a Cyrillic letter's two bytes
// and a line break among them.
std::string text(FuzzedDataProvider &in, std::size_t maxLength) {
    static const char alphabet[] = {'a', 'b', 'A', '\xD0', '\x98', '\n', ' '};
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, maxLength);
    std::string out;
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        out.push_back(alphabet[in.ConsumeIntegralInRange<std::size_t>(0, sizeof alphabet - 1)]);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    const std::string source = text(in, 400);
    const std::string pattern = text(in, 6);
    const std::string replacement = text(in, 12);
    const auto offset = in.ConsumeIntegralInRange<std::int32_t>(1, static_cast<std::int32_t>(source.size()) + 2);
    require(PosFrom(pattern, source, offset) == plain::PosFrom(pattern, source, offset), "PosFrom");
    std::int32_t count = -1;
    std::int32_t plainCount = -2;
    require(ReplaceAll(source, pattern, replacement, count) ==
                plain::ReplaceAll(source, pattern, replacement, plainCount),
            "ReplaceAll text");
    require(count == plainCount, "ReplaceAll count");

    // A run: variables stored in some order, names repeated, then every step's final text.
    std::vector<TVariable> variables;
    std::vector<TVariable> plainVariables;
    const int stores = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < stores; ++i) {
        const std::string name = text(in, 4);
        const std::int32_t index = FindVariable(variables, name);
        require(index == plain::FindVariable(plainVariables, name), "FindVariable index");
        require(variables.size() == plainVariables.size(), "FindVariable table size");
        const std::string value = text(in, 10);
        variables[static_cast<std::size_t>(index)].Value = value;
        plainVariables[static_cast<std::size_t>(index)].Value = value;
    }
    std::vector<TStep> steps(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (TStep &step : steps) {
        step.Text = text(in, 120);
    }
    steps.push_back(TStep{stCopy, "", 0, source, ""});
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(steps.size()) + 1; ++i) {
        const std::optional<std::string> expected = plain::GetStepText(steps, plainVariables, i, MaxStepText);
        require(boundedStepText(steps, variables, i, MaxStepText) == expected, "boundedStepText");
        if (expected) {
            require(GetStepText(steps, variables, i) == *expected, "GetStepText");
        }
    }
    return 0;
}
