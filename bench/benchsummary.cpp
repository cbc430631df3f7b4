#include "benchsummary.h"

#include <cstdio>
#include <ostream>
#include <unistd.h>
#include <utility>

Goal Goal::Report(std::string label, std::string figure, std::string baseline) {
    return Goal{Kind::Report, std::move(label), std::move(figure), std::move(baseline), 0, 0};
}

Goal Goal::AtMost(std::string label, std::string figure, std::string baseline, double limit) {
    return Goal{Kind::AtMost, std::move(label), std::move(figure), std::move(baseline), 0, limit};
}

Goal Goal::AtLeast(std::string label, std::string figure, std::string baseline, double limit) {
    return Goal{Kind::AtLeast, std::move(label), std::move(figure), std::move(baseline), limit, 0};
}

Goal Goal::Between(std::string label, std::string figure, std::string baseline, double low, double high) {
    return Goal{Kind::Between, std::move(label), std::move(figure), std::move(baseline), low, high};
}

SummaryReporter::SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        const std::string &name = run.run_name.function_name;
        if (run.error_occurred) {
            failed[name] = true;
            continue;
        }
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if ((single || median) && run.iterations > 0) {
            seconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

bool SummaryReporter::PrintSummary(const std::vector<Goal> &goals) const {
    bool allHeld = true;
    GetOutputStream().flush(); // the table goes through a C++ stream, the summary through stdio
    std::printf("\n%-62s %8s  %-14s %s\n", "ratio", "value", "goal", "");
    for (const Goal &goal : goals) {
        const auto figure = seconds.find(goal.figure);
        const auto baseline = seconds.find(goal.baseline);
        if (failed.count(goal.figure) || failed.count(goal.baseline)) {
            std::printf("%-62s %8s  %-14s %s\n", goal.label.c_str(), "-", "", "FAILED TO RUN");
            allHeld = false;
            continue;
        }
        if (figure == seconds.end() || baseline == seconds.end()) {
            continue; // not selected in this run
        }
        const double ratio = figure->second / baseline->second;
        char limit[32] = "";
        bool held = true;
        switch (goal.kind) {
        case Goal::Kind::Report:
            break;
        case Goal::Kind::AtMost:
            std::snprintf(limit, sizeof limit, "<= %.2f", goal.high);
            held = ratio <= goal.high;
            break;
        case Goal::Kind::AtLeast:
            std::snprintf(limit, sizeof limit, ">= %.2f", goal.low);
            held = ratio >= goal.low;
            break;
        case Goal::Kind::Between:
            std::snprintf(limit, sizeof limit, "%.2f .. %.2f", goal.low, goal.high);
            held = ratio >= goal.low && ratio <= goal.high;
            break;
        }
        allHeld = allHeld && held;
        const char *verdict = goal.kind == Goal::Kind::Report ? "reported" : held ? "held" : "MISSED";
        std::printf("%-62s %8.3f  %-14s %s\n", goal.label.c_str(), ratio, limit, verdict);
    }
    std::fflush(stdout);
    return allHeld;
}
