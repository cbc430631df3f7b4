// The window figures: opening a long scenario up to the run page, and moving a step, against loading
// the same file alone; showing a step text of one long word against one of ordinary words; opening a
// scenario whose title is huge against loading it alone. The windows run offscreen; events are
// processed and the window painted inside the measured loop, so layout is part of what is measured.

#include "benchsummary.h"
#include "gui/steplistbox.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "scenariodata.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr std::size_t LargeScenario = 100000;
constexpr std::size_t LongText = 1000000;   // bytes of one step's text
constexpr std::size_t HugeTitle = 10000000; // bytes of one step's title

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
    QString openTablePath(QWidget *) override { return {}; }
};

struct Fixture {
    QTemporaryDir dir;
    QString path;
    SilentDialogs dialogs;
    TTrellonWindows windows;

    Fixture()
        : path(dir.filePath(QStringLiteral("large.trellon"))),
          windows(CreateWindows(dialogs, {}, createDesktopServices(), std::make_unique<SettingsStore>())) {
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

// Made on first use, so that a run of a figure that needs no window makes none; gone before the
// application is.
std::unique_ptr<Fixture> sharedFixture;

Fixture *fixture() {
    if (!sharedFixture) {
        sharedFixture = std::make_unique<Fixture>();
    }
    return sharedFixture.get();
}

// Writes a scenario of these steps next to the large one; an empty path when it cannot be written.
QString WriteScenarioFile(const char *name, std::vector<TStep> steps) {
    TTaskFile task;
    task.Steps = std::move(steps);
    task.FileName = fixture()->dir.filePath(QString::fromLatin1(name)).toStdString();
    return task.SaveToFile() ? QString::fromStdString(task.FileName) : QString();
}

TStep Step(std::int32_t type, std::string title, std::string text) {
    TStep step;
    step.StepType = type;
    step.Title = std::move(title);
    step.Text = std::move(text);
    return step;
}

// Starts a run on a copy step of this text, paints the window and stops the run again.
void showStepText(benchmark::State &state, const std::string &text) {
    TMain_Form &form = *fixture()->windows.Main_Form;
    const QString path = WriteScenarioFile("text.trellon", {Step(stCopy, "Текст", text), Step(stDisplay, "Конец", "")});
    if (path.isEmpty() || !form.OpenScenario(path)) {
        state.SkipWithError("the scenario did not open");
        return;
    }
    auto *startStop = form.findChild<QPushButton *>(QStringLiteral("StartStop_Button"));
    for (auto _ : state) {
        startStop->click();
        benchmark::DoNotOptimize(form.grab());
        startStop->click();
    }
}

void showOneWord(benchmark::State &state) {
    showStepText(state, std::string(LongText, 'x'));
}

void showWords(benchmark::State &state) {
    std::string words;
    while (words.size() < LongText) {
        words += "word ";
    }
    showStepText(state, words);
}

std::string HugeTitlePath() {
    static const QString path = WriteScenarioFile("title.trellon", {Step(stCopy, std::string(HugeTitle, 'T'), "т")});
    return path.toStdString();
}

void loadHugeTitle(benchmark::State &state) {
    const std::string path = HugeTitlePath();
    for (auto _ : state) {
        TTaskFile task;
        task.FileName = path;
        if (!task.LoadFromFile()) {
            state.SkipWithError("the scenario did not load");
            break;
        }
        benchmark::DoNotOptimize(task.Steps.data());
    }
}

void openHugeTitle(benchmark::State &state) {
    TMain_Form &form = *fixture()->windows.Main_Form;
    const QString path = QString::fromStdString(HugeTitlePath());
    for (auto _ : state) {
        if (!form.OpenScenario(path)) {
            state.SkipWithError("the scenario did not open");
            break;
        }
        benchmark::DoNotOptimize(form.grab());
    }
}

void loadAlone(benchmark::State &state) {
    const std::string path = fixture()->path.toStdString();
    for (auto _ : state) {
        TTaskFile task;
        task.FileName = path;
        if (!task.LoadFromFile()) {
            state.SkipWithError("the scenario did not load");
            break;
        }
        benchmark::DoNotOptimize(task.Steps.data());
    }
}

void openToRunPage(benchmark::State &state) {
    TMain_Form &form = *fixture()->windows.Main_Form;
    for (auto _ : state) {
        if (!form.OpenScenario(fixture()->path)) {
            state.SkipWithError("the scenario did not open");
            break;
        }
        QApplication::processEvents();
    }
}

void moveStepUp(benchmark::State &state) {
    TMain_Form &form = *fixture()->windows.Main_Form;
    if (!form.OpenScenario(fixture()->path)) {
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
        // Laid out word by word, a word longer than a line took time growing with its square.
        Goal::AtMost("show a 1 MB word / show 1 MB of words", "Window/ShowText/OneWord/1MB",
                     "Window/ShowText/Words/1MB", 2.0),
        // The lists and captions lay out a bounded part of a title; opening adds the window's fixed costs.
        Goal::AtMost("open a 10 MB title / LoadFromFile of it", "Window/Open/Title/10MB", "Window/Load/Title/10MB",
                     3.0),
    };
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("Window/Load/100000", loadAlone)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/Open/100000", openToRunPage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/MoveUp/100000", moveStepUp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/ShowText/OneWord/1MB", showOneWord)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/ShowText/Words/1MB", showWords)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/Load/Title/10MB", loadHugeTitle)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/Open/Title/10MB", openHugeTitle)->Unit(benchmark::kMillisecond);
    const int status = RunBenchmarkProgram(argc, argv, goals());
    sharedFixture.reset();
    return status;
}
