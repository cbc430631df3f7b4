#pragma once

// What the benchmark programs print after their table: each goal of the form "this figure against that
// one", its ratio in this run, and whether it holds. The figures are the median of the repetitions when
// the run repeats, otherwise the single run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

struct Goal {
    enum class Kind { Report, AtMost, AtLeast, Between };
    Kind kind = Kind::Report;
    std::string label;
    std::string figure;   // benchmark name of the numerator
    std::string baseline; // benchmark name of the denominator
    double low = 0;
    double high = 0;

    static Goal Report(std::string label, std::string figure, std::string baseline);
    static Goal AtMost(std::string label, std::string figure, std::string baseline, double limit);
    static Goal AtLeast(std::string label, std::string figure, std::string baseline, double limit);
    static Goal Between(std::string label, std::string figure, std::string baseline, double low, double high);
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a table piped into a file stays plain text.
    SummaryReporter();
    void ReportRuns(const std::vector<Run> &runs) override;
    // Prints one line per goal; false when a goal was missed or one of its figures was not measured
    // (a figure filtered out by --benchmark_filter leaves its goals out instead).
    bool PrintSummary(const std::vector<Goal> &goals) const;

private:
    std::map<std::string, double> seconds; // real time per iteration
    std::map<std::string, bool> failed;
};
