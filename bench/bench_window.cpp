// The window figures: opening a long scenario up to the run page, and moving a step, against loading
// the same file alone. The windows run offscreen; events are processed inside the measured loop, so
// the lists' layout is part of what is measured.

#include "benchsummary.h"
#include "scenariodata.h"
#include "steplistbox.h"
#include "trellonwindows.h"
#include "userdialogs.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>

namespace {

constexpr std::size_t LargeScenario = 100000;

// Nothing blocks in these figures; a message would mean the run went wrong.
class SilentDialogs : public UserDialogs {
public:
    void showMessage(QWidget *, const QString &, const QString &text) override {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
    }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    Answer askYesNoCancel(QWidget *, const QString &, const QString &) override { return Answer::No; }
    QString openScenarioPath(QWidget *) override { return {}; }
    QString saveScenarioPath(QWidget *) override { return {}; }
};

struct Fixture {
    QTemporaryDir dir;
    QString path;
    SilentDialogs dialogs;
    TTrellonWindows windows;

    Fixture() : path(dir.filePath(QStringLiteral("large.trellon"))), windows(CreateWindows(dialogs, {})) {
        TTaskFile task;
        task.Steps = MakeScenarioSteps(LargeScenario);
        task.FileName = path.toStdString();
        if (!task.SaveToFile()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), task.ErrorMessage.c_str());
        }
        windows.Main_Form->show();
        QApplication::processEvents();
    }
};

Fixture *fixture = nullptr;

void loadAlone(benchmark::State &state) {
    for (auto _ : state) {
        TTaskFile task;
        task.FileName = fixture->path.toStdString();
        if (!task.LoadFromFile()) {
            state.SkipWithError("the scenario did not load");
            break;
        }
        benchmark::DoNotOptimize(task.Steps.data());
    }
}

void openToRunPage(benchmark::State &state) {
    for (auto _ : state) {
        if (!fixture->windows.Main_Form->OpenScenario(fixture->path)) {
            state.SkipWithError("the scenario did not open");
            break;
        }
        QApplication::processEvents();
    }
}

void moveStepUp(benchmark::State &state) {
    TMain_Form &form = *fixture->windows.Main_Form;
    if (!form.OpenScenario(fixture->path)) {
        state.SkipWithError("the scenario did not open");
        return;
    }
    auto *list = form.findChild<TStepListBox *>(QStringLiteral("EditSteps_ListBox"));
    auto *up = form.findChild<QToolButton *>(QStringLiteral("StepUp_Button"));
    list->setCurrentRow(static_cast<int>(LargeScenario / 2));
    for (auto _ : state) {
        up->click(); // the step moves, both lists are refilled, the moved row stays selected
        QApplication::processEvents();
    }
}

std::vector<Goal> goals() {
    return {
        Goal::AtMost("open 100k to the run page / LoadFromFile 100k", "Window/Open/100000", "Window/Load/100000", 2.0),
        Goal::AtMost("move a step up in 100k / LoadFromFile 100k", "Window/MoveUp/100000", "Window/Load/100000", 0.5),
    };
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Fixture shared;
    fixture = &shared;
    benchmark::RegisterBenchmark("Window/Load/100000", loadAlone)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/Open/100000", openToRunPage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/MoveUp/100000", moveStepUp)->Unit(benchmark::kMillisecond);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.PrintSummary(goals()) ? 0 : 1;
}
