#pragma once

// How the benchmark programs run and what they print. Every benchmark runs in a fresh process of its own,
// and the program runs them all round after round, in another order each round: a figure taken in a
// process where another benchmark ran before inherits that one's heap (RapidJSON after LoadFromFile ran
// four to six times slower than alone), and a busy minute of the shared machine then falls on both sides
// of a ratio instead of one. The table gives each figure's median over the rounds and its range; the
// summary after it gives each goal's ratio, the median of the ratios of the rounds with their range, and
// whether the median held; beside it the same ratio of CPU times, which a loaded machine disturbs less
// (and which says nothing about waiting for the disk). A benchmark whose work is done by processes it
// starts gives their CPU time in its counter "CPU ms", which then stands in for its own.
//
// Arguments: --bench_rounds=N (default 5) and Google Benchmark's own, which go to every run;
// --benchmark_filter chooses the benchmarks.

#include <benchmark/benchmark.h>

#include <string>
#include <sys/types.h>
#include <vector>

struct Goal {
    enum class Kind { Report, AtMost, AtLeast, Between };
    Kind kind = Kind::Report;
    std::string label;
    std::string figure;   // benchmark name of the numerator
    std::string baseline; // benchmark name of the denominator; empty: the figure's counter is the ratio itself
    double low = 0;
    double high = 0;
    std::string counter; // compare this user counter of the two instead of their real time

    static Goal Report(std::string label, std::string figure, std::string baseline);
    static Goal AtMost(std::string label, std::string figure, std::string baseline, double limit);
    static Goal AtLeast(std::string label, std::string figure, std::string baseline, double limit);
    static Goal Between(std::string label, std::string figure, std::string baseline, double low, double high);
    Goal ofCounter(std::string name) const;
};

// A goal on a ratio that one benchmark gives in its counter `counter` (a memory peak per byte of its
// file, say), with no second benchmark to divide by.
Goal CounterAtMost(std::string label, std::string figure, std::string counter, double limit);

// The main of a benchmark program whose benchmarks are registered: runs them as described above, prints
// the table and the summary, and returns 1 when a goal was missed or a benchmark failed.
int RunBenchmarkProgram(int argc, char **argv, const std::vector<Goal> &goals);

// Starts the program args[0] with the other arguments, its standard output into a pipe, and returns the
// pipe's end to read (-1 when it could not start).
int StartProcess(const std::vector<std::string> &args, pid_t &pid);

// What a process used, once it ended: its CPU time (user and system) and its peak resident memory.
struct ProcessUsage {
    double cpuSeconds = 0;
    double peakMiB = 0;
    bool succeeded = false; // it exited with status 0
};

// Waits for the started process to end.
ProcessUsage WaitForProcess(pid_t pid);

// Runs args[0] with the other arguments, its standard output into the file `output`, and waits for it;
// `seconds` gets the time from before the start to its end.
ProcessUsage RunProcess(const std::vector<std::string> &args, const std::string &output, double &seconds);
