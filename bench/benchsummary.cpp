/*
 * Runs a benchmark program as its own parent and children, and judges the results against goals.
 * RunBenchmarkProgram starts its own executable with a child flag, first to list the benchmarks
 * and then once per benchmark and round. In the child, ChildReporter writes tab-separated lines to
 * standard output; the parent reads them through a pipe, and collect files them by benchmark name
 * and round number. That round index is what lets printSummary divide two benchmarks round by
 * round before spread takes the median. The process helpers split into two steps: a pid from
 * StartProcess must still be waited for, while RunProcess does both.
 */
#include "benchsummary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <ostream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

// Both bounds stay 0 here, and printSummary does not look at them for this kind. The empty counter
// means that real times are compared.
Goal Goal::Report(std::string label, std::string figure, std::string baseline) {
    return Goal{Kind::Report, std::move(label), std::move(figure), std::move(baseline), 0, 0, {}};
}

Goal Goal::AtMost(std::string label, std::string figure, std::string baseline, double limit) {
    return Goal{Kind::AtMost, std::move(label), std::move(figure), std::move(baseline), 0, limit, {}};
}

Goal Goal::AtLeast(std::string label, std::string figure, std::string baseline, double limit) {
    return Goal{Kind::AtLeast, std::move(label), std::move(figure), std::move(baseline), limit, 0, {}};
}

Goal Goal::Between(std::string label, std::string figure, std::string baseline, double low, double high) {
    return Goal{Kind::Between, std::move(label), std::move(figure), std::move(baseline), low, high, {}};
}

// Works on a copy, so the goal it is called on keeps its own counter and the call can be chained
// onto one of the factories above.
Goal Goal::ofCounter(std::string name) const {
    Goal goal = *this;
    goal.counter = std::move(name);
    return goal;
}

// The empty baseline makes printSummary divide by 1, so the counter's own value is held against
// the limit.
Goal CounterAtMost(std::string label, std::string figure, std::string counter, double limit) {
    return Goal::AtMost(std::move(label), std::move(figure), {}, limit).ofCounter(std::move(counter));
}

namespace {

// args[0] must be a path, since posix_spawn does not search PATH. The pid means something only
// when this returns true.
bool spawn(const std::vector<std::string> &args, const posix_spawn_file_actions_t &actions, pid_t &pid) {
    std::vector<char *> argv;
    for (const std::string &arg : args) {
        // The pointers lead into the strings of args, which outlive the call. posix_spawn wants
        // non-const pointers but does not write through them.
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    // The argument array must end with a null pointer, which is how its length is known.
    argv.push_back(nullptr);
    return ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
}

} // namespace

int StartProcess(const std::vector<std::string> &args, pid_t &pid) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added, so the pipe's write end has to
    // become standard output before its original descriptor is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const bool started = spawn(args, actions, pid);
    // The child has its copies by now. The parent must also close its own write end, because a
    // reader sees the end of the output only when no write end is left open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        return -1;
    }
    return fds[0];
}

// Reaps the process, so it can be called once per pid. When waiting fails, the result is all zeros
// with succeeded false.
ProcessUsage WaitForProcess(pid_t pid) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        // A signal handled in this process can interrupt the wait while the child still runs, so
        // only that case is retried.
        if (errno != EINTR) {
            return {};
        }
    }
    ProcessUsage result;
    // Seconds and microseconds are summed apart and then joined: 1 s 700000 µs of user time and 0
    // s 600000 µs of system time give 1 + 1.3 = 2.3.
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024; // Linux counts kilobytes
    // A process ended by a signal has no exit status, so WIFEXITED is asked first and such an end
    // counts as a failure.
    result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// When the program cannot be started, `seconds` is left as the caller set it, so succeeded has to
// be looked at first. Otherwise the time includes the cost of starting the process.
ProcessUsage RunProcess(const std::vector<std::string> &args, const std::string &output, double &seconds) {
    const auto before = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file before the program starts. An existing file is emptied; a new one
    // can be read and written by its owner only.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const bool started = spawn(args, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        return {};
    }
    const ProcessUsage usage = WaitForProcess(pid);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    return usage;
}

namespace {

// The child flag and the two tags are the agreement between parent and child: ChildReporter writes
// the tags and collect looks for them, so both sides must use these constants.
constexpr char ChildFlag[] = "--bench_child";
constexpr char RoundsFlag[] = "--bench_rounds=";
constexpr char FigureTag[] = "@figure";
constexpr char FailedTag[] = "@failed";
// A counter of this name is given in milliseconds, while the other times passed between child and
// parent are in seconds.
constexpr char ChildCpuCounter[] = "CPU ms";

// In a child: one line per benchmark, for the program that started it.
class ChildReporter : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run go on; nothing is printed here, so the library's usual heading
    // stays out of the pipe.
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        std::ostream &out = GetOutputStream();
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            // A failed run has its message where a figure line has its real time, and no further
            // fields.
            if (run.error_occurred) {
                out << FailedTag << '\t' << name << '\t' << run.error_message << '\n';
                continue;
            }
            // Without repetitions the one measured run counts. With repetitions the individual
            // runs are passed over and the library's median stands for them, so a benchmark gives
            // one figure line per child.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // The check on iterations also protects the divisions below from a zero.
            if (!(single || median) || run.iterations <= 0) {
                continue;
            }
            const double iterations = static_cast<double>(run.iterations);
            // 17 significant digits are enough for a double to come back unchanged when the parent
            // reads the text.
            out.precision(17);
            out << FigureTag << '\t' << name << '\t' << run.real_accumulated_time / iterations << '\t'
                << run.cpu_accumulated_time / iterations;
            for (const auto &[counter, value] : run.counters) {
                if (!(value.flags & benchmark::Counter::kIsRate)) { // a rate says what the time says
                    out << '\t' << counter << '=' << value.value;
                }
            }
            out << '\n';
        }
        // Lines left in the buffer would be lost if the process crashed afterwards.
        out.flush();
    }
};

// One benchmark's figures, one entry per round it ran in (NaN where it failed).
struct Figures {
    // Seconds per iteration, indexed by round. The vectors can be shorter than the number of
    // rounds when the last rounds gave no figure, so readers go through at and cpuAt, which answer
    // NaN past the end.
    std::vector<double> real, cpu;
    std::map<std::string, std::vector<double>> counters;
    // Once this is set, the benchmark is shown as failed, even if other rounds gave figures.
    std::string failure;

    double cpuAt(std::size_t round) const {
        return round < cpu.size() ? cpu[round] : std::numeric_limits<double>::quiet_NaN();
    }
    // An empty counter name selects the real time. A counter the benchmark never gave yields NaN,
    // which spread later leaves out.
    double at(const std::string &counter, std::size_t round) const {
        const std::vector<double> *values = &real;
        if (!counter.empty()) {
            const auto found = counters.find(counter);
            if (found == counters.end()) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            values = &found->second;
        }
        return round < values->size() ? (*values)[round] : std::numeric_limits<double>::quiet_NaN();
    }
};

struct Spread {
    double median, low, high;
};

// Median and range of the values that are numbers (NaN marks a round without a figure).
Spread spread(std::vector<double> values) {
    // NaN is the one value that differs from itself. It must go before the sort, because NaN has
    // no place in the order that std::sort relies on.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v != v; }), values.end());
    if (values.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // With an even count the two middle values are averaged: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Takes the largest unit that leaves a value of at least 1, then about three significant digits:
// 0.0123 is below 1 s but above 1 ms, so it becomes "12.3 ms".
std::string formatSeconds(double seconds) {
    static const std::pair<double, const char *> units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    for (const auto &[scale, unit] : units) {
        // The last unit takes whatever is left: times under a nanosecond, zero, and NaN, for which
        // every comparison is false.
        if (seconds >= scale || scale == 1e-9) {
            const double value = seconds / scale;
            char text[32];
            std::snprintf(text, sizeof text,
                          value >= 100  ? "%.0f %s"
                          : value >= 10 ? "%.1f %s"
                                        : "%.2f %s",
                          value, unit);
            return text;
        }
    }
    return {};
}

std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// Lets a benchmark name be used literally in a filter: "Read/a.b" becomes "Read/a\.b", so the dot
// no longer matches any character.
std::string escapeRegex(const std::string &name) {
    std::string escaped;
    for (const char c : name) {
        if (std::strchr(".[]{}()*+?^$|\\", c)) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Runs the program again with these arguments and returns what it printed; false when it failed.
bool runChild(std::vector<std::string> args, std::string &output) {
    pid_t pid = 0;
    const int fd = StartProcess(args, pid);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    // The pipe is emptied before the child is waited for. In the other order, a child with more
    // output than the pipe holds would block on writing while the parent blocked on waiting.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // On failure `output` still holds what the child wrote before it ended, and
    // RunBenchmarkProgram makes use of it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            result.push_back(line);
        }
    }
    return result;
}

// An empty field between two tabs is kept, so the positions that collect relies on do not shift.
std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        result.push_back(field);
    }
    return result;
}

// Stores the lines of one child's run as round `round` of the figures, and adds the names of the
// benchmarks reported to `seen` when they are not in it yet.
void collect(const std::string &output, std::size_t round, std::map<std::string, Figures> &figures,
             std::vector<std::string> &seen) {
    for (const std::string &line : lines(output)) {
        const std::vector<std::string> f = fields(line);
        // Lines without one of the tags are passed over, so other text a benchmark prints on a
        // line of its own does no harm.
        if (f.size() >= 3 && (f[0] == FailedTag || f[0] == FigureTag) &&
            std::find(seen.begin(), seen.end(), f[1]) == seen.end()) {
            seen.push_back(f[1]);
        }
        if (f.size() >= 3 && f[0] == FailedTag) {
            figures[f[1]].failure = f[2];
        } else if (f.size() >= 4 && f[0] == FigureTag) {
            Figures &figure = figures[f[1]];
            // Rounds without a figure are filled with NaN to keep the index equal to the round: a
            // first figure in round 2 gives {NaN, NaN, value}.
            figure.real.resize(round + 1, std::numeric_limits<double>::quiet_NaN());
            figure.cpu.resize(round + 1, std::numeric_limits<double>::quiet_NaN());
            figure.real[round] = std::strtod(f[2].c_str(), nullptr);
            figure.cpu[round] = std::strtod(f[3].c_str(), nullptr);
            for (std::size_t i = 4; i < f.size(); ++i) {
                // The last equals sign is the separator, since a number holds none but a counter
                // name may: "a=b=3" is counter "a=b" with value 3.
                const std::size_t equals = f[i].rfind('=');
                const std::string counter = f[i].substr(0, equals);
                if (counter == ChildCpuCounter) {
                    // Replaces the CPU time stored just above, turned from milliseconds to
                    // seconds: 250 becomes 0.25. It is not kept among the counters, so neither the
                    // table nor a goal finds it there.
                    figure.cpu[round] = std::strtod(f[i].c_str() + equals + 1, nullptr) / 1000;
                    continue;
                }
                std::vector<double> &values = figure.counters[counter];
                values.resize(round + 1, std::numeric_limits<double>::quiet_NaN());
                values[round] = std::strtod(f[i].c_str() + equals + 1, nullptr);
            }
        }
    }
}

void printTable(const std::vector<std::string> &names, const std::map<std::string, Figures> &figures,
                std::size_t rounds) {
    std::printf("%-44s %10s  %-21s %10s  %s\n", "benchmark (median of the rounds)", "time", "range", "CPU", "counters");
    for (const std::string &name : names) {
        const auto found = figures.find(name);
        if (found == figures.end() || !found->second.failure.empty()) {
            std::printf("%-44s %10s  %s\n", name.c_str(), "-",
                        found == figures.end() ? "FAILED TO RUN" : found->second.failure.c_str());
            continue;
        }
        const Figures &figure = found->second;
        const Spread real = spread(figure.real);
        // The dash takes three bytes in UTF-8 but one column, and printf pads by bytes. That is
        // why the rows use a width of 23 where the heading has 21.
        const std::string range = "[" + formatSeconds(real.low) + " – " + formatSeconds(real.high) + "]";
        std::string counters;
        for (const auto &[counter, values] : figure.counters) {
            const Spread s = spread(values);
            counters += counter + "=" + formatNumber(s.median) + " [" + formatNumber(s.low) + " – " +
                        formatNumber(s.high) + "]  ";
        }
        std::printf("%-44s %10s  %-23s %10s  %s\n", name.c_str(), formatSeconds(real.median).c_str(), range.c_str(),
                    formatSeconds(spread(figure.cpu).median).c_str(), counters.c_str());
    }
    std::printf("(%zu rounds, each benchmark in a fresh process per round)\n", rounds);
}

// Returns false when a goal was missed or one of its benchmarks failed; goals that are skipped or
// only reported do not count against the result.
bool printSummary(const std::vector<Goal> &goals, const std::map<std::string, Figures> &figures, std::size_t rounds) {
    bool allHeld = true;
    std::printf("\n%-62s %8s  %-16s %6s  %-14s %s\n", "ratio or figure (median of the rounds' values)", "value",
                "range", "CPU", "goal", "");
    for (const Goal &goal : goals) {
        const bool alone = goal.baseline.empty();
        const auto figure = figures.find(goal.figure);
        // For a goal without a baseline this finds the figure itself, so the checks below need no
        // separate case.
        const auto baseline = figures.find(alone ? goal.figure : goal.baseline);
        if (figure == figures.end() || baseline == figures.end()) {
            continue; // not selected in this run
        }
        if (!figure->second.failure.empty() || !baseline->second.failure.empty()) {
            std::printf("%-62s %8s  %-16s %6s  %-14s %s\n", goal.label.c_str(), "-", "", "", "", "FAILED TO RUN");
            allHeld = false;
            continue;
        }
        std::vector<double> ratios, cpuRatios;
        // Dividing within each round keeps the two sides under similar machine load. Figures 2, 6,
        // 3 over baselines 1, 2, 3 give ratios 2, 3, 1 and the median 2, whereas the medians
        // divided would give 3 / 2 = 1.5. A round where either side is NaN gives NaN and drops
        // out.
        for (std::size_t round = 0; round < rounds; ++round) {
            ratios.push_back(figure->second.at(goal.counter, round) /
                             (alone ? 1.0 : baseline->second.at(goal.counter, round)));
            cpuRatios.push_back(figure->second.cpuAt(round) / baseline->second.cpuAt(round));
        }
        const Spread ratio = spread(ratios);
        char cpu[16] = "";
        // A CPU ratio belongs beside a ratio of times; for a counter the column stays empty.
        if (goal.counter.empty()) {
            std::snprintf(cpu, sizeof cpu, "%.3f", spread(cpuRatios).median);
        }
        char limit[32] = "";
        bool held = true;
        // The limits are inclusive and compared unrounded: a median of 1.5004 against 1.5 prints
        // as 1.500 and is still missed. If no round gave a value, the median is NaN, every
        // comparison is false and the goal counts as missed.
        switch (goal.kind) {
        case Goal::Kind::Report:
            break;
        case Goal::Kind::AtMost:
            std::snprintf(limit, sizeof limit, "<= %.2f", goal.high);
            held = ratio.median <= goal.high;
            break;
        case Goal::Kind::AtLeast:
            std::snprintf(limit, sizeof limit, ">= %.2f", goal.low);
            held = ratio.median >= goal.low;
            break;
        case Goal::Kind::Between:
            std::snprintf(limit, sizeof limit, "%.2f .. %.2f", goal.low, goal.high);
            held = ratio.median >= goal.low && ratio.median <= goal.high;
            break;
        }
        allHeld = allHeld && held;
        char range[40];
        std::snprintf(range, sizeof range, "[%.2f – %.2f]", ratio.low, ratio.high);
        const char *verdict = goal.kind == Goal::Kind::Report ? "reported" : held ? "held" : "MISSED";
        std::printf("%-62s %8.3f  %-18s %6s  %-14s %s\n", goal.label.c_str(), ratio.median, range, cpu, limit, verdict);
    }
    std::fflush(stdout);
    return allHeld;
}

// Initialize takes the flags it knows out of argv, so whatever remains after the program name is
// an error. A benchmark that reports an error still ends with status 0 here; its failure travels
// in the tagged line.
int runChildMode(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ChildReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace

int RunBenchmarkProgram(int argc, char **argv, const std::vector<Goal> &goals) {
    std::vector<std::string> passed; // the arguments every run gets
    std::size_t rounds = 5;
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // This program's own two flags are kept from the library, which would reject them as
        // unknown.
        if (arg == ChildFlag) {
            child = true;
        } else if (arg.rfind(RoundsFlag, 0) == 0) {
            // Zero, a negative number or text that is no number all end up as one round, so the
            // loop below runs at least once.
            rounds =
                static_cast<std::size_t>(std::max(1L, std::strtol(arg.c_str() + std::strlen(RoundsFlag), nullptr, 10)));
        } else {
            passed.push_back(arg);
        }
    }
    // These pointers lead into the strings of `passed`, which must not grow or change from here
    // on. Initialize removes entries from this array alone, so `passed` keeps the library's flags
    // for the children.
    std::vector<char *> forLibrary = {argv[0]};
    for (std::string &arg : passed) {
        forLibrary.push_back(arg.data());
    }
    int count = static_cast<int>(forLibrary.size());
    if (child) {
        return runChildMode(count, forLibrary.data());
    }
    // Checked here once, so that a mistyped flag is reported once and not by every run.
    benchmark::Initialize(&count, forLibrary.data());
    if (benchmark::ReportUnrecognizedArguments(count, forLibrary.data())) {
        return 1;
    }

    char self[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it. The link gives the
    // full path of the executable, which spawn needs even when the program was found through PATH.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "cannot find this program's own file\n");
        return 1;
    }
    self[length] = '\0';
    std::vector<std::string> base = {self, ChildFlag};
    base.insert(base.end(), passed.begin(), passed.end());

    std::vector<std::string> listArgs = base;
    // With this flag the library prints the names and measures nothing. The caller's filter is
    // among the arguments, so the list holds just the chosen benchmarks.
    listArgs.push_back("--benchmark_list_tests=true");
    std::string listed;
    if (!runChild(listArgs, listed)) {
        return 1;
    }
    // Listed with their options ("Startup/Trellon/iterations:4/manual_time"), reported and named in the
    // goals without them.
    const std::vector<std::string> names = lines(listed);
    if (names.empty()) {
        return 0; // the library has said that the filter matches nothing
    }
    // Names in the order they were first reported. Round 0 runs in the listed order, so the table
    // normally follows it too.
    std::vector<std::string> reported;
    std::map<std::string, std::string> reportedAs;
    std::map<std::string, Figures> figures;
    for (std::size_t round = 0; round < rounds; ++round) {
        std::vector<std::string> order = names;
        // Each round starts one name further on, and odd rounds run backwards. For A, B, C the
        // rounds are A B C, then B C A reversed to A C B, then C A B.
        std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(round % names.size()), order.end());
        if (round % 2) {
            std::reverse(order.begin(), order.end());
        }
        std::fprintf(stderr, "round %zu of %zu\n", round + 1, rounds);
        for (const std::string &name : order) {
            std::vector<std::string> args = base;
            // The anchors keep "Read" from also running "ReadAll". This filter comes after the
            // caller's own, and the library goes by the last one given.
            args.push_back("--benchmark_filter=^" + escapeRegex(name) + "$");
            std::string output;
            const bool ran = runChild(args, output);
            // Each child runs one benchmark, so if the list grows, its last entry is the name
            // under which the listed one reports. The pair is remembered for a later round in
            // which the child dies without a word.
            const std::size_t known = reported.size();
            collect(output, round, figures, reported);
            if (reported.size() > known) {
                reportedAs.emplace(name, reported.back());
            }
            if (!ran) {
                const auto as = reportedAs.find(name);
                // A benchmark that has never reported is entered under its listed name, so that it
                // still appears in the table.
                const std::string &key = as != reportedAs.end() ? as->second : name;
                if (std::find(reported.begin(), reported.end(), key) == reported.end()) {
                    reported.push_back(key);
                }
                // A message from the benchmark itself says more than this general one, so it is
                // kept.
                if (figures[key].failure.empty()) {
                    figures[key].failure = "the run failed";
                }
            }
        }
    }
    printTable(reported, figures, rounds);
    return printSummary(goals, figures, rounds) ? 0 : 1;
}
