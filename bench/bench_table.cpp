// Reading a table for a batch run, against Python's csv module on the same file in the same run: a
// generated table of 100,000 rows and 10 columns separated by ';', saved in UTF-8 (with the mark Excel
// writes) and in Windows-1251. Trellon's figure is the time to be ready to run: the file read, its
// encoding and separator detected, the cells in memory and the columns matched to a scenario's input
// steps. Python's is `list(csv.reader(...))` on the file opened in its known encoding, timed inside a
// separate python3 process, so that its start-up does not count; its CPU time is taken the same way.
// After the table a summary prints each ratio with its goal, and the heap the reading took at its
// peak against the file's size. Then the journal of a batch over a million rows, 250 MB, read into what it
// says about the table: its time, and the heap that took at its peak.

#include "benchsummary.h"
#include "core/batchjournal.h"
#include "core/table.h"
#include "scenariodata.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The heap in use and its peak, counted by the global operator new below.
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

} // namespace

void *operator new(std::size_t size) {
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t now = heapInUse += malloc_usable_size(p);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void operator delete(void *p) noexcept {
    if (p != nullptr) {
        heapInUse -= malloc_usable_size(p);
        std::free(p);
    }
}

void operator delete(void *p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

namespace fs = std::filesystem;

constexpr std::size_t Rows = 100000;

const std::vector<std::string> &Columns = PeopleTableColumns();

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellon-bench-table-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Windows-1251 for the letters the table holds; the mark goes, as Excel writes no mark there.
std::string toWindows1251(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 3; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        char32_t c;
        if (b < 0xE0) {
            c = char32_t((b & 0x1F) << 6 | (utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            c = char32_t((b & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F));
            i += 3;
        }
        if (c >= 0x410 && c <= 0x44F) {
            out += char(0xC0 + (c - 0x410));
        } else if (c == U'Ё' || c == U'ё' || c == U'№') {
            out += char(c == U'Ё' ? 0xA8 : c == U'ё' ? 0xB8 : 0xB9);
        } else {
            throw std::runtime_error("a letter without a Windows-1251 byte in the benchmark's table");
        }
    }
    return out;
}

struct TableFile {
    std::string path;
    std::string pythonEncoding;
    std::uintmax_t size = 0;
};

const TableFile &tableFile(TableEncoding encoding) {
    static TableFile utf8, windows1251;
    TableFile &f = encoding == TableEncoding::Utf8 ? utf8 : windows1251;
    if (f.path.empty()) {
        const std::string text = MakePeopleTable(Rows, Columns.size());
        const bool isUtf8 = encoding == TableEncoding::Utf8;
        f.path = (workDir() / (isUtf8 ? "utf8.csv" : "windows1251.csv")).string();
        f.pythonEncoding = isUtf8 ? "utf-8-sig" : "cp1251";
        std::ofstream(f.path, std::ios::binary) << (isUtf8 ? text : toWindows1251(text));
        f.size = fs::file_size(f.path);
    }
    return f;
}

// A scenario that asks for every column, the way a batch scenario is written.
const std::vector<TStep> &inputSteps() {
    static const std::vector<TStep> steps = [] {
        std::vector<TStep> s;
        for (const std::string &name : Columns) {
            TStep step;
            step.StepType = stInput;
            step.VariableName = '%' + name + '%';
            s.push_back(step);
        }
        return s;
    }();
    return steps;
}

// Reads the table and matches its columns; false, with the reason in `state`, when it came out wrong.
bool readyToRun(benchmark::State &state, const TableFile &f, TableEncoding expected) {
    Table table;
    TableError error;
    if (!readTableFile(f.path, {}, table, error)) {
        state.SkipWithError(error.message.c_str());
        return false;
    }
    const TableMapping mapping = mapColumns(table.columns, inputSteps());
    if (table.rowCount() != Rows || table.encoding != expected || mapping.filled.size() != Columns.size()) {
        state.SkipWithError("the table read does not match the one written");
        return false;
    }
    benchmark::DoNotOptimize(mapping.filled.data());
    return true;
}

void readTrellon(benchmark::State &state, TableEncoding encoding) {
    const TableFile &f = tableFile(encoding);
    for (auto _ : state) {
        if (!readyToRun(state, f, encoding)) {
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

void readPython(benchmark::State &state, TableEncoding encoding) {
    const TableFile &f = tableFile(encoding);
    const std::string command = "python3 -c 'import csv, sys, time\n"
                                "start = time.perf_counter()\n"
                                "cpu = time.process_time()\n"
                                "with open(sys.argv[1], newline=\"\", encoding=sys.argv[2]) as f:\n"
                                "    rows = list(csv.reader(f, delimiter=\";\"))\n"
                                "print(time.perf_counter() - start, time.process_time() - cpu, len(rows))' " +
                                f.path + ' ' + f.pythonEncoding;
    double cpu = 0;
    for (auto _ : state) {
        std::FILE *pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        double cpuSeconds = 0;
        unsigned long rows = 0;
        const bool read = pipe != nullptr && std::fscanf(pipe, "%lf %lf %lu", &seconds, &cpuSeconds, &rows) == 3;
        if (pipe != nullptr) {
            ::pclose(pipe);
        }
        if (!read || rows != Rows + 1) {
            state.SkipWithError("python3 did not read the table");
            break;
        }
        state.SetIterationTime(seconds);
        cpu += cpuSeconds;
    }
    // This process only waited; the reading's CPU time is Python's.
    state.counters["CPU ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

// The heap's peak while the table is read and matched, above what was in use before, per byte of file.
void readingHeap(benchmark::State &state, TableEncoding encoding) {
    const TableFile &f = tableFile(encoding);
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse.load();
        heapPeak = before;
        {
            Table table;
            TableError error;
            if (!readTableFile(f.path, {}, table, error)) {
                state.SkipWithError(error.message.c_str());
                break;
            }
            benchmark::DoNotOptimize(mapColumns(table.columns, inputSteps()).filled.data());
        }
        ratio += double(heapPeak.load() - before) / double(f.size);
    }
    state.counters["heap/file"] = benchmark::Counter(ratio, benchmark::Counter::kAvgIterations);
}

constexpr std::size_t JournalRows = 1000000;
constexpr std::int32_t JournalSteps = 4;

// A journal of a batch run over JournalRows rows of JournalSteps steps each, every step and every row
// noted, the last line torn as a kill leaves it: about 250 MB.
struct JournalFile {
    std::string path;
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> steps;
    std::uintmax_t size = 0;
};

const JournalFile &journalFile() {
    static JournalFile f;
    if (f.path.empty()) {
        std::uint64_t seed = 0x9e3779b97f4a7c15ull;
        const auto next = [&seed] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return seed ^ (seed >> 29);
        };
        for (std::int32_t step = 0; step < JournalSteps; ++step) {
            f.steps.push_back(next());
        }
        f.rows.resize(JournalRows);
        f.path = (workDir() / "batch.trellon-journal").string();
        std::ofstream out(f.path, std::ios::binary);
        out << scenarioRecord(f.steps);
        for (std::size_t row = 0; row < JournalRows; ++row) {
            f.rows[row] = next();
            for (std::int32_t step = 0; step < JournalSteps; ++step) {
                out << journalRecord(JournalEvent::StepFinished, row, f.rows[row], step, f.steps[std::size_t(step)]);
            }
            out << journalRecord(JournalEvent::RowDone, row, f.rows[row]);
        }
        out << "s 1000000 0123";
        out.close();
        // A journal is read only when it is the user's private file.
        fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_write);
        f.size = fs::file_size(f.path);
    }
    return f;
}

// Reads the journal into its summary; false, with the reason in `state`, when that came out wrong.
bool summarize(benchmark::State &state, const JournalFile &f) {
    JournalSummary summary;
    if (summarizeJournalFile(f.path, f.rows, f.steps, summary) != JournalFileRead::Read) {
        state.SkipWithError("the journal could not be read");
        return false;
    }
    if (summary.done.size() != JournalRows) {
        state.SkipWithError("the journal read does not match the one written");
        return false;
    }
    return true;
}

void readJournal(benchmark::State &state) {
    const JournalFile &f = journalFile();
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse.load();
        heapPeak = before;
        if (!summarize(state, f)) {
            break;
        }
        ratio += double(heapPeak.load() - before) / double(f.size);
    }
    state.counters["heap/file"] = benchmark::Counter(ratio, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size));
}

std::vector<Goal> goals() {
    return {
        Goal::AtMost("table 100k x 10, UTF-8: ready to run / Python csv", "Table/Trellon/UTF-8", "Table/Python/UTF-8",
                     0.5),
        Goal::AtMost("table 100k x 10, Windows-1251: ready to run / Python csv", "Table/Trellon/1251",
                     "Table/Python/1251", 0.5),
        CounterAtMost("heap at its peak / file size, UTF-8", "Table/Heap/UTF-8", "heap/file", 3.0),
        CounterAtMost("heap at its peak / file size, Windows-1251", "Table/Heap/1251", "heap/file", 3.0),
    };
}

} // namespace

int main(int argc, char **argv) {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Table/Trellon/UTF-8", readTrellon, TableEncoding::Utf8)->Unit(ms);
    benchmark::RegisterBenchmark("Table/Python/UTF-8", readPython, TableEncoding::Utf8)->Unit(ms)->UseManualTime();
    benchmark::RegisterBenchmark("Table/Trellon/1251", readTrellon, TableEncoding::Windows1251)->Unit(ms);
    benchmark::RegisterBenchmark("Table/Python/1251", readPython, TableEncoding::Windows1251)
        ->Unit(ms)
        ->UseManualTime();
    benchmark::RegisterBenchmark("Table/Heap/UTF-8", readingHeap, TableEncoding::Utf8)->Unit(ms)->Iterations(1);
    benchmark::RegisterBenchmark("Table/Heap/1251", readingHeap, TableEncoding::Windows1251)->Unit(ms)->Iterations(1);
    benchmark::RegisterBenchmark("Journal/Read/250MB", readJournal)->Unit(ms)->Iterations(3);
    const int status = RunBenchmarkProgram(argc, argv, goals());
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return status;
}
