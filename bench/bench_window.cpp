// The window figures: opening a long scenario up to the run page, and moving a step, against loading
// the same file alone; showing a step text of one long word against one of ordinary words; opening a
// scenario whose title is huge against loading it alone. The windows run offscreen; events are
// processed and the window painted inside the measured loop, so layout is part of what is measured.
// Then how long the window stands still: the longest pause of its event loop while the recovery file of a
// large scenario is kept, and while a large table with a long journal is chosen for a batch run.

#include "benchsummary.h"
#include "core/batchjournal.h"
#include "core/nativefiles.h"
#include "core/recoveryfile.h"
#include "gui/scenariodocument.h"
#include "gui/steplistbox.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "scenariodata.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr std::size_t LargeScenario = 100000;
constexpr std::size_t LongText = 1000000;        // bytes of one step's text
constexpr std::size_t HugeTitle = 10000000;      // bytes of one step's title
constexpr std::size_t RecoveryScenario = 800000; // steps: about 200 MB as saved
constexpr std::size_t ChosenTableRows = 1000000; // about 190 MB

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
    bool saveDialogAsksBeforeReplacing() const override { return true; }
    QString openTablePath(QWidget *) override { return {}; }
    bool runWithProgress(QWidget *parent, const QString &text, const Work &work) override {
        return QtUserDialogs().runWithProgress(parent, text, work);
    }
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

// Runs the event loop from `start` until `done` holds; the longest the loop stood still meanwhile, in
// seconds. A timer that wants to fire every millisecond notes each time it got to.
double longestPause(const std::function<void()> &start, const std::function<bool()> &done) {
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done()) {
            loop.quit();
        }
    });
    clock.start();
    beat.start();
    QTimer::singleShot(0, &loop, start);
    loop.exec();
    return double(longest) / 1e9;
}

// The window's scenario of 200 MB, changed over and over: each change is kept in the recovery file a few
// seconds later. The figure is the longest pause from the change until the recovery file was replaced.
void recoveryPause(benchmark::State &state) {
    QTemporaryDir dir;
    // The recovery files go into a data folder of the benchmark's own.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("large.trellon"));
    TTaskFile task;
    task.Steps = MakeScenarioSteps(RecoveryScenario);
    task.FileName = nativeFileName(path);
    SilentDialogs dialogs;
    ScenarioDocument document(task, dialogs, nullptr);
    if (!task.SaveToFile() || !document.open(path)) {
        state.SkipWithError("the scenario did not open");
        return;
    }
    const QString recovery = fileNameFromNative(RecoveryFile(task.FileName).fileName());
    std::size_t changed = 0;
    for (auto _ : state) {
        const QDateTime before = QFileInfo(recovery).lastModified();
        const double pause = longestPause(
            [&] {
                task.Steps[changed++ % task.Steps.size()].Title += "!";
                document.markChanged();
            },
            [&] {
                const QFileInfo kept(recovery);
                return kept.exists() && kept.lastModified() != before;
            });
        state.SetIterationTime(pause);
    }
}

// Answers the offer to go on where the journal left off with Да; says nothing else.
class GoOnDialogs : public SilentDialogs {
public:
    Answer askYesNoCancel(QWidget *, const QString &, const QString &) override { return Answer::Yes; }
};

// "Таблица…" with a table of a million rows whose journal has the first half done, the dialog answered as a
// person does: Выбрать as soon as it is enabled. The figure is the longest pause from the click on
// "Таблица…" until the batch stands ready.
void chooseTablePause(benchmark::State &state) {
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const std::string table = nativeFileName(dir.filePath(QStringLiteral("people.csv")));
    std::ofstream(table, std::ios::binary) << MakePeopleTable(ChosenTableRows, PeopleTableColumns().size());
    TTaskFile task;
    for (const std::string &name : PeopleTableColumns()) {
        TStep step = Step(stInput, name, "");
        step.VariableName = '%' + name + '%';
        task.Steps.push_back(step);
    }
    task.Steps.push_back(Step(stCopy, "Итог", "%Фамилия%"));
    task.FileName = nativeFileName(dir.filePath(QStringLiteral("batch.trellon")));
    Table read;
    TableError error;
    if (!task.SaveToFile() || !readTableFile(table, {}, read, error)) {
        state.SkipWithError("the scenario or the table could not be made");
        return;
    }
    {
        const std::vector<std::uint64_t> hashes = rowHashes(read);
        std::string journal = scenarioRecord(stepHashes(task.Steps));
        for (std::size_t row = 0; row < hashes.size() / 2; ++row) {
            journal += journalRecord(JournalEvent::RowDone, row, hashes[row]);
        }
        std::ofstream(journalFileName(task.FileName, table, {}, dir.filePath(QStringLiteral("journals"))),
                      std::ios::binary)
            << journal;
        read = {};
    }
    GoOnDialogs dialogs;
    TTrellonWindows windows = CreateWindows(dialogs, {}, createDesktopServices(), std::make_unique<SettingsStore>());
    TMain_Form &form = *windows.Main_Form;
    form.show();
    if (!form.OpenScenario(QString::fromStdString(task.FileName))) {
        state.SkipWithError("the scenario did not open");
        return;
    }
    auto *skip = form.findChild<QAbstractButton *>(QStringLiteral("SkipRow_Button"));
    for (auto _ : state) {
        bool chosen = false;
        const double pause = longestPause(
            [&] {
                form.ChooseTable(QString::fromStdString(table));
                chosen = true;
            },
            [&] {
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    QAbstractButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                    if (ok->isEnabled()) {
                        ok->click();
                    }
                }
                return chosen;
            });
        if (skip == nullptr || !skip->isVisible()) {
            state.SkipWithError("the batch did not begin");
            break;
        }
        state.SetIterationTime(pause);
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
    benchmark::RegisterBenchmark("Window/Pause/Recovery/200MB", recoveryPause)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("Window/Pause/ChooseTable/1M", chooseTablePause)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    const int status = RunBenchmarkProgram(argc, argv, goals());
    sharedFixture.reset();
    return status;
}
