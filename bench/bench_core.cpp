// The core's speed, measured against peers on the same generated data: loading a scenario against
// RapidJSON, nlohmann::json and simdjson filling the same steps; saving against a durable write of the
// same bytes; a step's final text against plain substring scans, and with a long variable name
// against a short one; ReplaceAll at two sizes.
// After the table a summary prints every ratio with its goal.

#include "benchsummary.h"
#include "core/scenariojson.h"
#include "core/substitution.h"
#include "core/taskfile.h"
#include "scenariodata.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The goals spell this count out in benchmark names such as "Load/Trellon/100000", so a change
// here must be made in those strings too.
constexpr std::size_t LargeScenario = 100000;
constexpr std::size_t SmallScenario = 100;

// One scenario on disk, the bytes SaveToFile wrote for it, and the steps it holds.
struct ScenarioFile {
    // The generated steps, kept in memory so that saveTrellon can start from them without loading
    // anything.
    std::vector<TStep> steps;
    // Made by WriteScenarioJson, not read back from the disk. Its size is the base of the
    // bytes-per-second figure in every load and save, so the rates compare directly.
    std::string bytes;
    std::string path;
    // A separate target for the saves, so that they never touch the file the loads read.
    std::string savePath;
};

// Created on the first call and kept for the whole process; main removes it at the end. The
// process id in the name keeps two runs at the same time apart.
fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellon-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Builds a scenario on first use and hands out the same static object afterwards, so references to
// it stay valid. Only two counts can be told apart: whatever is not LargeScenario goes to the
// small slot, and a third count would get the steps of whichever came first.
const ScenarioFile &scenario(std::size_t count) {
    static ScenarioFile large, small;
    ScenarioFile &f = count == LargeScenario ? large : small;
    if (f.path.empty()) {
        TTaskFile task;
        task.Steps = MakeScenarioSteps(count);
        task.FileName = (workDir() / ("load-" + std::to_string(count) + ".trellon")).string();
        if (!task.SaveToFile()) {
            throw std::runtime_error("cannot write the benchmark scenario: " + task.ErrorMessage);
        }
        f.steps = task.Steps;
        f.bytes = WriteScenarioJson(f.steps);
        // A non-empty path marks the slot as filled. It is set only after the save has succeeded,
        // so a call that threw leaves the slot to be built again.
        f.path = task.FileName;
        f.savePath = (workDir() / ("save-" + std::to_string(count) + ".trellon")).string();
    }
    return f;
}

// The whole file in one read, as a peer program would load it before parsing.
std::string readFile(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    // The size comes from seeking to the end, so the buffer is allocated once and filled by a
    // single fread.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // A short read must not leave zero bytes at the end for the parser to trip over.
    bytes.resize(got);
    return bytes;
}

// Compares the number of steps and not their contents, which costs next to nothing inside the
// timed loop and the same for each loader.
void checkLoaded(benchmark::State &state, const std::vector<TStep> &steps, std::size_t count) {
    if (steps.size() != count) {
        state.SkipWithError("the steps read do not match the scenario");
    }
}

void loadTrellon(benchmark::State &state, std::size_t count) {
    // Called before the loop because the clock starts with the loop: generating and writing the
    // scenario on first use is not timed.
    const ScenarioFile &f = scenario(count);
    for (auto _ : state) {
        // A new object on each pass, so that the steps are allocated from nothing, as they are in
        // the peers' loops.
        TTaskFile task;
        task.FileName = f.path;
        if (!task.LoadFromFile()) {
            state.SkipWithError(task.ErrorMessage.c_str());
            // SkipWithError only marks the run as failed; a range-for loop has to be left by hand.
            break;
        }
        checkLoaded(state, task.Steps, count);
        benchmark::DoNotOptimize(task.Steps.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// Reads the file and parses it into a document tree, then copies the fields into steps. A parse
// error or a root that is not an object leaves the steps empty, which checkLoaded then reports.
void loadRapidJson(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    for (auto _ : state) {
        const std::string bytes = readFile(f.path);
        rapidjson::Document doc;
        doc.Parse(bytes.data(), bytes.size());
        std::vector<TStep> steps;
        if (!doc.HasParseError() && doc.IsObject()) {
            for (const auto &root : doc.GetObject()) {
                if (std::strcmp(root.name.GetString(), "steps") != 0 || !root.value.IsArray()) {
                    continue;
                }
                // The tree already knows the array's length, so the vector never has to grow while
                // it is filled.
                steps.reserve(root.value.Size());
                for (const auto &element : root.value.GetArray()) {
                    TStep &step = steps.emplace_back();
                    for (const auto &m : element.GetObject()) {
                        // Members are told apart by key, so their order in the file does not
                        // matter and unknown ones are passed over.
                        const std::string_view key(m.name.GetString(), m.name.GetStringLength());
                        if (key == "title") {
                            // Passing the length saves a strlen and keeps text that holds a zero
                            // byte whole.
                            step.Title.assign(m.value.GetString(), m.value.GetStringLength());
                        } else if (key == "delay") {
                            step.Delay = m.value.GetInt();
                        } else if (key == "type") {
                            step.StepType = m.value.GetInt();
                        } else if (key == "text") {
                            step.Text.assign(m.value.GetString(), m.value.GetStringLength());
                        } else if (key == "variableName") {
                            step.VariableName.assign(m.value.GetString(), m.value.GetStringLength());
                        }
                    }
                }
            }
        }
        checkLoaded(state, steps, count);
        benchmark::DoNotOptimize(steps.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The same work through nlohmann's tree. Malformed JSON, a missing "steps" or a value of the wrong
// type throws here instead of being tested for.
void loadNlohmann(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    for (auto _ : state) {
        const std::string bytes = readFile(f.path);
        const nlohmann::json doc = nlohmann::json::parse(bytes);
        std::vector<TStep> steps;
        const nlohmann::json &list = doc.at("steps");
        steps.reserve(list.size());
        for (const nlohmann::json &element : list) {
            TStep &step = steps.emplace_back();
            for (const auto &m : element.items()) {
                const std::string &key = m.key();
                if (key == "title") {
                    // get_ref refers to the string inside the tree, so the assignment is the only
                    // copy; get<std::string>() would make a temporary first.
                    step.Title = m.value().get_ref<const std::string &>();
                } else if (key == "delay") {
                    step.Delay = m.value().get<std::int32_t>();
                } else if (key == "type") {
                    step.StepType = m.value().get<std::int32_t>();
                } else if (key == "text") {
                    step.Text = m.value().get_ref<const std::string &>();
                } else if (key == "variableName") {
                    step.VariableName = m.value().get_ref<const std::string &>();
                }
            }
        }
        checkLoaded(state, steps, count);
        benchmark::DoNotOptimize(steps.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The on-demand parser builds no tree: values are decoded as the loops move forward through the
// text, so each one has to be taken while the loop stands on it.
void loadSimdjson(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    for (auto _ : state) {
        // simdjson reads a little past the end of its input, so the bytes need the padding this
        // type adds. They and the parser must outlive the document, hence the order of these three
        // lines.
        const simdjson::padded_string bytes = simdjson::padded_string::load(f.path);
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc = parser.iterate(bytes);
        // No reserve here, unlike in the two loaders above: the length of the array is not known
        // before it has been walked.
        std::vector<TStep> steps;
        for (auto element : doc["steps"].get_array()) {
            TStep &step = steps.emplace_back();
            for (auto m : element.get_object()) {
                const std::string_view key = m.unescaped_key();
                if (key == "title") {
                    // The view points into the parser's own buffer, which is gone at the end of
                    // this pass, so the step has to take a copy.
                    step.Title = std::string_view(m.value().get_string());
                } else if (key == "delay") {
                    // simdjson gives integers as 64 bits; the step's field is narrower.
                    step.Delay = static_cast<std::int32_t>(std::int64_t(m.value().get_int64()));
                } else if (key == "type") {
                    step.StepType = static_cast<std::int32_t>(std::int64_t(m.value().get_int64()));
                } else if (key == "text") {
                    step.Text = std::string_view(m.value().get_string());
                } else if (key == "variableName") {
                    step.VariableName = std::string_view(m.value().get_string());
                }
            }
        }
        checkLoaded(state, steps, count);
        benchmark::DoNotOptimize(steps.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void saveTrellon(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    // The steps are copied once, outside the loop, so only SaveToFile is timed.
    TTaskFile task;
    task.Steps = f.steps;
    for (auto _ : state) {
        task.FileName = f.savePath;
        if (!task.SaveToFile()) {
            state.SkipWithError(task.ErrorMessage.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The floor for a save: the finished bytes written to the file in one call.
void saveOneWrite(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    for (auto _ : state) {
        // "wb" empties the file left by the pass before. Nothing here waits for the disk: the
        // bytes are only handed to the system, by fwrite and at the latest by fclose.
        std::FILE *file = std::fopen(f.savePath.c_str(), "wb");
        if (!file || std::fwrite(f.bytes.data(), 1, f.bytes.size(), file) != f.bytes.size()) {
            state.SkipWithError("cannot write the file");
            break;
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The same bytes saved durably, the way a careful program replaces a file: a new file beside the target,
// written, flushed to the disk (fdatasync), and renamed over the target.
void saveDurableWrite(benchmark::State &state, std::size_t count) {
    const ScenarioFile &f = scenario(count);
    // In the same directory as the target, hence on the same file system, where rename can replace
    // a file in one step.
    const std::string temporary = f.savePath + ".new";
    for (auto _ : state) {
        // O_EXCL refuses a name that already exists. The loop can use one name again and again
        // because each successful rename takes it away.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The chain stops at the first failure: no write without a descriptor, no flush after a
        // short write.
        const bool written = fd >= 0 &&
                             ::write(fd, f.bytes.data(), f.bytes.size()) == static_cast<ssize_t>(f.bytes.size()) &&
                             ::fdatasync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        // The rename comes last, so the target's name never points to data that has not been
        // flushed.
        if (!written || ::rename(temporary.c_str(), f.savePath.c_str()) != 0) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// A 1 MB step text holding each of 1,000 variable names once, spread evenly between words.
struct TemplateText {
    std::vector<TStep> steps;
    std::vector<TVariable> variables;
};

// Built once and shared by stepText and both scans, so all three search the same bytes for the
// same names.
const TemplateText &templateText() {
    static const TemplateText t = [] {
        TemplateText result;
        result.variables = MakeVariables(1000);
        const std::string prose = MakeProse(1 << 20, 5u);
        std::string text;
        // Room for 32 bytes per name beside the prose, to spare the text from growing step by
        // step.
        text.reserve(prose.size() + 32 * result.variables.size());
        // With 1,048,576 bytes of prose and 1,000 names this is 1,048 bytes.
        const std::size_t spacing = prose.size() / result.variables.size();
        std::size_t done = 0;
        for (const TVariable &variable : result.variables) {
            // Looks for the next blank at least one spacing further on, so that no word is cut by
            // a name.
            const std::size_t at = prose.find(' ', done + spacing);
            // find gives npos both when no blank is left and when the start lies past the end;
            // either way no more names are placed.
            if (at == std::string::npos) {
                break;
            }
            text.append(prose, done, at + 1 - done);
            text += variable.Name;
            // Stays on the blank, not after it, so the next piece begins with that blank again:
            // "ab cd" with a name put at the blank becomes "ab NAME cd".
            done = at;
        }
        text.append(prose, done, std::string::npos);
        TStep step;
        step.Text = std::move(text);
        result.steps.push_back(std::move(step));
        return result;
    }();
    return t;
}

void stepText(benchmark::State &state) {
    const TemplateText &t = templateText();
    for (auto _ : state) {
        // Index 0 is the template's only step.
        std::string text = GetStepText(t.steps, t.variables, 0);
        benchmark::DoNotOptimize(text.data());
    }
}

// The floor for a step's final text: each name looked for through the whole text once, with the
// standard library's substring search, nothing replaced.
void scanFind(benchmark::State &state) {
    const TemplateText &t = templateText();
    const std::string_view text = t.steps[0].Text;
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const TVariable &variable : t.variables) {
            // Goes on behind each hit, so hits do not overlap. The names must not be empty: an
            // empty one would be found at the same place forever.
            for (std::size_t at = text.find(variable.Name); at != std::string_view::npos;
                 at = text.find(variable.Name, at + variable.Name.size())) {
                ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}

// The same floor with glibc's memmem, which does not fall back to a byte-by-byte crawl on texts whose
// every other byte is the name's first one.
void scanMemmem(benchmark::State &state) {
    const TemplateText &t = templateText();
    const std::string_view text = t.steps[0].Text;
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const TVariable &variable : t.variables) {
            const char *p = text.data();
            const char *end = p + text.size();
            // Each hit moves p past itself and shortens the rest to be searched. As above, an
            // empty name would never let the loop end.
            while (const void *hit =
                       memmem(p, static_cast<std::size_t>(end - p), variable.Name.data(), variable.Name.size())) {
                ++hits;
                p = static_cast<const char *>(hit) + variable.Name.size();
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}

// A 10 MB text that a variable name almost matches every 40 bytes (each such place agrees with the name
// up to its last byte), split into eight pieces by an earlier variable, so that the name is also looked
// for across seven piece boundaries. With a name of 4 KB or of 1 MB the time must be about the same: it
// grows with the text plus the name, not with their product.
void nearMisses(benchmark::State &state, std::size_t nameBytes) {
    // One brace and 39 letters make the 40 bytes.
    const std::string unit = "{" + std::string(39, 'a');
    std::string text;
    text.reserve((std::size_t(10) << 20) + 64);
    for (std::size_t i = 0; text.size() < (std::size_t(10) << 20); ++i) {
        text += unit;
        // A '|' follows every 32,768 units, that is every 1,310,720 bytes. The eighth one is the
        // text's last byte, at 10,485,768 bytes in all, which fits the 64 spare bytes reserved.
        if (i % 32768 == 32767) {
            text += '|';
        }
    }
    std::string name;
    // Whole units while they stay below nameBytes: for 4,096 that is 102 units, or 4,080 bytes,
    // and 4,081 with the brace. For 1 MB the name has 1,048,561 bytes, still shorter than one
    // piece.
    while (name.size() + unit.size() < nameBytes) {
        name += unit;
    }
    // The text holds no '}', so the name can fail only at its last byte and never occurs.
    name += '}';
    const std::vector<TStep> steps = {TStep{stCopy, "", 0, text, ""}};
    // The order matters: "|" comes first and splits the text before the name is looked for. It is
    // replaced by itself, so the length stays the same.
    const std::vector<TVariable> variables = {{"|", "|"}, {name, "x"}};
    for (auto _ : state) {
        std::string out = GetStepText(steps, variables, 0);
        // A match would put the single byte "x" in place of thousands, so comparing the lengths is
        // enough to notice one.
        if (out.size() != text.size()) {
            state.SkipWithError("the name must not occur");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// `occurrences` × (the pattern "ФИО", six bytes, then four bytes of other text): 100,000 occurrences
// make 1,000,000 bytes.
std::string repeatedPattern(std::size_t occurrences) {
    std::string text;
    text.reserve(occurrences * 10);
    for (std::size_t i = 0; i < occurrences; ++i) {
        text += "ФИО";
        // Both fillers are four bytes long, so the text is exactly ten bytes per occurrence; every
        // seventh one brings a line break.
        text += i % 7 == 6 ? ".\r\n " : ", - ";
    }
    return text;
}

void replaceAll(benchmark::State &state, std::size_t occurrences) {
    const std::string source = repeatedPattern(occurrences);
    for (auto _ : state) {
        std::int32_t count = 0;
        // The replacement has 21 bytes against the pattern's 6, so the result grows: 1,000,000
        // bytes of source become 2,500,000.
        std::string out = ReplaceAll(source, "ФИО", "Иванов Иван", count);
        if (count != static_cast<std::int32_t>(occurrences)) {
            state.SkipWithError("wrong number of replacements");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the bytes of the source, not of the longer result.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// The names given here are the keys by which goals() picks its measurements, so a benchmark
// renamed in one place must be renamed in the other.
void registerAll() {
    using benchmark::kMillisecond;
    for (const std::size_t n : {LargeScenario, SmallScenario}) {
        const std::string suffix = "/" + std::to_string(n);
        // The small scenario is shown in microseconds, since its times would be tiny fractions of
        // a millisecond.
        const auto unit = n == LargeScenario ? kMillisecond : benchmark::kMicrosecond;
        benchmark::RegisterBenchmark(("Load/Trellon" + suffix).c_str(), loadTrellon, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Load/RapidJSON" + suffix).c_str(), loadRapidJson, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Load/nlohmann" + suffix).c_str(), loadNlohmann, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Load/simdjson" + suffix).c_str(), loadSimdjson, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Save/Trellon" + suffix).c_str(), saveTrellon, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Save/OneWrite" + suffix).c_str(), saveOneWrite, n)->Unit(unit);
        benchmark::RegisterBenchmark(("Save/DurableWrite" + suffix).c_str(), saveDurableWrite, n)->Unit(unit);
    }
    benchmark::RegisterBenchmark("StepText/GetStepText", stepText)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("StepText/ScanFind", scanFind)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("StepText/ScanMemmem", scanMemmem)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("StepText/NearMisses/4KB", nearMisses, std::size_t(4) << 10)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("StepText/NearMisses/1MB", nearMisses, std::size_t(1) << 20)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("ReplaceAll/1MB", replaceAll, std::size_t(100000))->Unit(kMillisecond);
    benchmark::RegisterBenchmark("ReplaceAll/2MB", replaceAll, std::size_t(200000))->Unit(kMillisecond);
}

// Each ratio divides the first named benchmark by the second, in the order its title gives: at
// 0.9, a RapidJSON time of 100 ms allows LoadFromFile 90 ms. Report sets no limit. For ReplaceAll,
// twice the input should take about twice the time, inside 1.4 to 2.6, while quadratic growth
// would give 4. The long near-miss name is some 257 times the short one, so a cost that grew with
// the product would go far beyond 4.
std::vector<Goal> goals() {
    return {
        Goal::AtMost("LoadFromFile 100k / RapidJSON parse-and-fill", "Load/Trellon/100000", "Load/RapidJSON/100000",
                     0.9),
        Goal::AtLeast("nlohmann parse-and-fill / LoadFromFile 100k", "Load/nlohmann/100000", "Load/Trellon/100000",
                      4.0),
        Goal::Report("simdjson parse-and-fill / LoadFromFile 100k", "Load/simdjson/100000", "Load/Trellon/100000"),
        Goal::Report("LoadFromFile 100 / RapidJSON parse-and-fill", "Load/Trellon/100", "Load/RapidJSON/100"),
        Goal::AtMost("SaveToFile 100k / durable write (temp, fdatasync, rename)", "Save/Trellon/100000",
                     "Save/DurableWrite/100000", 1.3),
        Goal::Report("SaveToFile 100k / one plain write of the same bytes", "Save/Trellon/100000",
                     "Save/OneWrite/100000"),
        Goal::AtMost("GetStepText 1 MB, 1,000 variables / 1,000 scans (find)", "StepText/GetStepText",
                     "StepText/ScanFind", 1.5),
        Goal::Report("GetStepText 1 MB, 1,000 variables / 1,000 scans (memmem)", "StepText/GetStepText",
                     "StepText/ScanMemmem"),
        Goal::AtMost("GetStepText 10 MB, near misses: 1 MB name / 4 KB name", "StepText/NearMisses/1MB",
                     "StepText/NearMisses/4KB", 4.0),
        Goal::Between("ReplaceAll 2 MB, 200k hits / 1 MB, 100k hits", "ReplaceAll/2MB", "ReplaceAll/1MB", 1.4, 2.6),
    };
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before the run, which knows only the benchmarks registered by then.
    registerAll();
    const int status = RunBenchmarkProgram(argc, argv, goals());
    // With an error code remove_all reports a failure instead of throwing, so a directory that
    // cannot be removed does not change the exit status.
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return status;
}
