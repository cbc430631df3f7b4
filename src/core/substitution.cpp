#include "substitution.h"

#include <cstring>

namespace {

// Byte offset of the first occurrence of needle in haystack at or after `from`, or npos.
std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.empty() || from > haystack.size() || haystack.size() - from < needle.size()) {
        return std::string_view::npos;
    }
#if defined(__GLIBC__)
    // glibc's memmem is a two-way search: linear, and fast on the long runs of the same lead byte that
    // Cyrillic UTF-8 text is made of.
    const void *hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit ? static_cast<const char *>(hit) - haystack.data() : std::string_view::npos;
#else
    return haystack.find(needle, from);
#endif
}

// Replaces into `out` when the pattern occurs; returns false (out untouched) when it does not.
bool replaceInto(std::string_view source, std::string_view pattern, std::string_view replacement, std::string &out,
                 std::int32_t &count) {
    count = 0;
    std::size_t hit = findBytes(source, pattern, 0);
    if (hit == std::string_view::npos) {
        return false;
    }
    // Building the result once, left to right, gives the same text as rebuilding it after every
    // occurrence: the search always resumes behind the inserted replacement, so it only ever sees the
    // rest of the source.
    std::string result;
    result.reserve(source.size());
    std::size_t done = 0;
    while (hit != std::string_view::npos) {
        result.append(source.data() + done, hit - done);
        result.append(replacement);
        ++count;
        done = hit + pattern.size();
        hit = findBytes(source, pattern, done);
    }
    result.append(source.data() + done, source.size() - done);
    out = std::move(result);
    return true;
}

} // namespace

std::int32_t PosFrom(std::string_view subStr, std::string_view source, std::int32_t offset) {
    if (offset < 1 || static_cast<std::size_t>(offset) > source.size() || source.size() < subStr.size() ||
        subStr.empty()) {
        return 0;
    }
    const std::size_t hit = findBytes(source, subStr, static_cast<std::size_t>(offset) - 1);
    return hit == std::string_view::npos ? 0 : static_cast<std::int32_t>(hit + 1);
}

std::string ReplaceAll(std::string_view source, std::string_view pattern, std::string_view replacement,
                       std::int32_t &count) {
    std::string out;
    if (!replaceInto(source, pattern, replacement, out, count)) {
        return std::string(source);
    }
    return out;
}

std::int32_t FindVariable(std::vector<TVariable> &variables, const std::string &name) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].Name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    variables.push_back(TVariable{name, std::string()});
    return static_cast<std::int32_t>(variables.size() - 1);
}

std::string GetStepText(const std::vector<TStep> &steps, const std::vector<TVariable> &variables,
                        std::int32_t stepIndex) {
    if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= steps.size()) {
        return std::string();
    }
    std::string text = steps[static_cast<std::size_t>(stepIndex)].Text;
    std::string replaced;
    std::int32_t count = 0;
    for (const TVariable &variable : variables) {
        // Most names do not occur in a given text: only a hit costs a copy.
        if (replaceInto(text, variable.Name, variable.Value, replaced, count)) {
            text.swap(replaced);
        }
    }
    return text;
}
