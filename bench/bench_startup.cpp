// Start-up: the time from starting the program to its main window painted on the screen, and its peak
// memory, against a Qt program that shows one label of the same size and against a bare window holding
// the same widgets; and the window opening a scenario of a million steps, its peak memory against the
// file's size and its time against `trellon-cli check` of the same file. Every iteration starts a new
// process, which shows its window and says so once the window's first expose has been handled (painted
// and flushed); the time is taken here, from before the start to that word. The processes take the
// display from the environment (xcb under Xvfb from `./dev bench`), or offscreen where there is none.

#include "benchsummary.h"
#include "core/nativefiles.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "scenariodata.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <utility>

// The icons live in trellon_gui, which registers them itself only for the program's own windows.
static void registerIcons() {
    Q_INIT_RESOURCE(trellon);
}

namespace {

namespace fs = std::filesystem;

constexpr char WindowFlag[] = "--startup_window=";
constexpr char MakeFlag[] = "--startup_make=";
constexpr int Starts = 4; // per benchmark run; the rounds add more
constexpr std::size_t HugeScenario = 1000000;

// In the started process: once the first window is exposed, and the paint that the expose brings has
// happened, prints the window's size and ends at once, so that tearing down is no part of its figures.
class FirstExpose : public QObject {
public:
    explicit FirstExpose(QWidget &window) : window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && watched == window.windowHandle() && window.windowHandle()->isExposed()) {
            QTimer::singleShot(0, this, [this] {
                std::printf("%d %d\n", window.width(), window.height());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QWidget &window;
};

void showUntilExposed(QApplication &app, QWidget &window) {
    FirstExpose watcher(window);
    app.installEventFilter(&watcher);
    window.show();
    app.exec();
}

// The program's start, as src/app/main.cpp makes it, with the scenario `file` when it is not empty.
int showTrellon(int argc, char **argv, const QString &file) {
    ignoreFileSizeLimitSignal();
    if (AnswerCommandLine(parseCommandLine(applicationArguments(argc, argv).mid(1)), argc, argv)) {
        return 0;
    }
    QApplication app(argc, argv);
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows =
        CreateWindows(dialogs, parseCommandLine(file.isEmpty() ? QStringList() : QStringList{file}),
                      createDesktopServices(), std::make_unique<SettingsStore>());
    showUntilExposed(app, *windows.Main_Form);
    return 0;
}

// The least a Qt program shows: one label with a line of text, as large as Trellon's window.
int showLabel(int argc, char **argv, int width, int height) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Сценарий не открыт"));
    window.resize(width, height);
    showUntilExposed(app, window);
    return 0;
}

// The main window's widgets from its .ui, nothing else: no other window, no settings, no desktop services.
int showWidgets(int argc, char **argv) {
    registerIcons();
    QApplication app(argc, argv);
    QWidget window;
    Ui::TMain_Form ui;
    ui.setupUi(&window);
    showUntilExposed(app, window);
    return 0;
}

struct Started {
    double seconds = 0; // from before the start to the window exposed
    double cpuSeconds = 0;
    double peakMiB = 0;
    int width = 0;
    int height = 0;
};

std::string selfPath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
}

// Starts this program showing one of the windows; false when it did not show one.
bool start(const std::string &window, Started &started) {
    const std::string self = selfPath();
    if (self.empty()) {
        return false;
    }
    const auto before = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int fd = StartProcess({self, WindowFlag + window}, pid);
    if (fd < 0) {
        return false;
    }
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    started.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ::close(fd);
    const ProcessUsage usage = WaitForProcess(pid);
    started.cpuSeconds = usage.cpuSeconds;
    started.peakMiB = usage.peakMiB;
    return usage.succeeded && std::sscanf(line.c_str(), "%d %d", &started.width, &started.height) == 2;
}

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellon-bench-startup-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes the scenario of a million steps; true when it was written.
bool writeHugeScenario(const std::string &path) {
    TTaskFile task;
    task.Steps = MakeScenarioSteps(HugeScenario);
    task.FileName = path;
    return task.SaveToFile();
}

// The scenario of a million steps, written on first use by a process of its own; an empty name when it
// cannot be written. Linux gives a started process the peak memory of the one that started it as its
// own first peak, so this one must never hold the steps: the figures would be this program's.
const std::string &hugeScenario() {
    static const std::string path = [] {
        const std::string file = (workDir() / "huge.trellon").string();
        double seconds = 0;
        return RunProcess({selfPath(), MakeFlag + file}, "/dev/null", seconds).succeeded ? file : std::string();
    }();
    return path;
}

void startWindow(benchmark::State &state, const std::string &window) {
    std::string argument = window;
    if (window == "label") {
        Started trellon; // the size to copy, taken once outside the figures
        if (!start("trellon", trellon)) {
            state.SkipWithError("Trellon did not show its window");
            return;
        }
        argument += ":" + std::to_string(trellon.width) + "x" + std::to_string(trellon.height);
    }
    double fileMiB = 0;
    if (window == "huge") {
        if (hugeScenario().empty()) {
            state.SkipWithError("cannot write the scenario");
            return;
        }
        argument += ":" + hugeScenario();
        fileMiB = static_cast<double>(fs::file_size(hugeScenario())) / (1 << 20);
    }
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        Started started;
        if (!start(argument, started)) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(started.seconds);
        cpu += started.cpuSeconds;
        peak += started.peakMiB;
    }
    state.counters["CPU ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak MiB"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
    if (fileMiB > 0) {
        state.counters["peak/file"] = benchmark::Counter(peak / fileMiB, benchmark::Counter::kAvgIterations);
    }
}

// `trellon-cli check` of the million steps: the load alone, without a window.
void checkHuge(benchmark::State &state) {
    const std::string self = selfPath();
    const std::string cli = self.substr(0, self.rfind('/') + 1) + "trellon-cli";
    if (hugeScenario().empty()) {
        state.SkipWithError("cannot write the scenario");
        return;
    }
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        const ProcessUsage usage = RunProcess({cli, "check", hugeScenario()}, "/dev/null", seconds);
        if (!usage.succeeded) {
            state.SkipWithError("trellon-cli check failed");
            break;
        }
        state.SetIterationTime(seconds);
        cpu += usage.cpuSeconds;
        peak += usage.peakMiB;
    }
    state.counters["CPU ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak MiB"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
}

std::vector<Goal> goals() {
    return {
        Goal::AtMost("start to window painted: Trellon / one QLabel", "Startup/Trellon", "Startup/OneLabel", 1.4),
        Goal::Report("start to window painted: Trellon / its widgets alone", "Startup/Trellon", "Startup/MainWidgets"),
        Goal::AtMost("peak RSS: Trellon / one QLabel", "Startup/Trellon", "Startup/OneLabel", 1.2)
            .ofCounter("peak MiB"),
        Goal::AtMost("peak RSS: Trellon / its widgets alone", "Startup/Trellon", "Startup/MainWidgets", 1.2)
            .ofCounter("peak MiB"),
        Goal::Report("10^6 steps: window painted / trellon-cli check", "Startup/Trellon/1000000",
                     "Startup/Check/1000000"),
        CounterAtMost("10^6 steps: peak RSS of the window / file size", "Startup/Trellon/1000000", "peak/file", 1.5),
    };
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strncmp(argv[1], MakeFlag, std::strlen(MakeFlag)) == 0) {
        return writeHugeScenario(argv[1] + std::strlen(MakeFlag)) ? 0 : 1;
    }
    if (argc == 2 && std::strncmp(argv[1], WindowFlag, std::strlen(WindowFlag)) == 0) {
        const std::string window = argv[1] + std::strlen(WindowFlag);
        int qtArgc = 1; // the window's own process gets no arguments, as the program started bare
        int width = 0, height = 0;
        if (window == "trellon") {
            return showTrellon(qtArgc, argv, {});
        }
        if (window.rfind("huge:", 0) == 0) {
            return showTrellon(qtArgc, argv, QString::fromStdString(window.substr(5)));
        }
        if (window == "widgets") {
            return showWidgets(qtArgc, argv);
        }
        if (std::sscanf(window.c_str(), "label:%dx%d", &width, &height) == 2) {
            return showLabel(qtArgc, argv, width, height);
        }
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::pair<const char *, const char *> benchmarks[] = {{"Startup/Trellon", "trellon"},
                                                                {"Startup/OneLabel", "label"},
                                                                {"Startup/MainWidgets", "widgets"},
                                                                {"Startup/Trellon/1000000", "huge"}};
    for (const auto &[name, window] : benchmarks) {
        benchmark::RegisterBenchmark(name, startWindow, std::string(window))
            ->UseManualTime()
            ->Iterations(Starts)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Startup/Check/1000000", checkHuge)
        ->UseManualTime()
        ->Iterations(Starts)
        ->Unit(benchmark::kMillisecond);
    const int status = RunBenchmarkProgram(argc, argv, goals());
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return status;
}
