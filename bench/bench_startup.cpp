// Start-up: the time from starting the program to its main window painted on the screen, against an
// empty window of the same size, and its peak memory against a bare window holding the same widgets.
// Every iteration starts a new process, which shows its window and says so once the window's first
// expose has been handled (painted and flushed); the time is taken here, from before the start to that
// word. The processes take the display from the environment (xcb under Xvfb from `./dev bench`), or
// offscreen where there is none.

#include "benchsummary.h"
#include "core/nativefiles.h"
#include "gui/trellonwindows.h"
#include "gui/userdialogs.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The icons live in trellon_gui, which registers them itself only for the program's own windows.
static void registerIcons() {
    Q_INIT_RESOURCE(trellon);
}

namespace {

constexpr char WindowFlag[] = "--startup_window=";
constexpr int Starts = 4; // per benchmark run; the rounds add more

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

// The program's start, as src/app/main.cpp makes it.
int showTrellon(int argc, char **argv) {
    ignoreFileSizeLimitSignal();
    if (AnswerCommandLine(argc, argv)) {
        return 0;
    }
    QApplication app(argc, argv);
    const auto translator = SetUpApplication(app);
    QtUserDialogs dialogs;
    const TTrellonWindows windows =
        CreateWindows(dialogs, {}, createDesktopServices(), std::make_unique<SettingsStore>());
    showUntilExposed(app, *windows.Main_Form);
    return 0;
}

int showEmpty(int argc, char **argv, int width, int height) {
    QApplication app(argc, argv);
    QWidget window;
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

// Starts this program showing one of the windows; false when it did not show one.
bool start(const std::string &window, Started &started) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return false;
    }
    self[length] = '\0';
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
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    started.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    started.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024; // Linux counts kilobytes
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(line.c_str(), "%d %d", &started.width, &started.height) == 2;
}

void startWindow(benchmark::State &state, const std::string &window) {
    std::string argument = window;
    if (window == "empty") {
        Started trellon; // the size to copy, taken once outside the figures
        if (!start("trellon", trellon)) {
            state.SkipWithError("Trellon did not show its window");
            return;
        }
        argument += ":" + std::to_string(trellon.width) + "x" + std::to_string(trellon.height);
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
}

std::vector<Goal> goals() {
    return {
        Goal::AtMost("start to window painted: Trellon / an empty window its size", "Startup/Trellon",
                     "Startup/EmptyWindow", 1.5),
        Goal::Report("start to window painted: Trellon / its widgets alone", "Startup/Trellon", "Startup/MainWidgets"),
        Goal::AtMost("peak RSS: Trellon / its widgets alone", "Startup/Trellon", "Startup/MainWidgets", 1.2)
            .ofCounter("peak MiB"),
        Goal::Report("peak RSS: Trellon / an empty window its size", "Startup/Trellon", "Startup/EmptyWindow")
            .ofCounter("peak MiB"),
    };
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strncmp(argv[1], WindowFlag, std::strlen(WindowFlag)) == 0) {
        const std::string window = argv[1] + std::strlen(WindowFlag);
        int qtArgc = 1; // the window's own process gets no arguments, as the program started bare
        int width = 0, height = 0;
        if (window == "trellon") {
            return showTrellon(qtArgc, argv);
        }
        if (window == "widgets") {
            return showWidgets(qtArgc, argv);
        }
        if (std::sscanf(window.c_str(), "empty:%dx%d", &width, &height) == 2) {
            return showEmpty(qtArgc, argv, width, height);
        }
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::pair<const char *, const char *> benchmarks[] = {
        {"Startup/Trellon", "trellon"}, {"Startup/EmptyWindow", "empty"}, {"Startup/MainWidgets", "widgets"}};
    for (const auto &[name, window] : benchmarks) {
        benchmark::RegisterBenchmark(name, startWindow, std::string(window))
            ->UseManualTime()
            ->Iterations(Starts)
            ->Unit(benchmark::kMillisecond);
    }
    return RunBenchmarkProgram(argc, argv, goals());
}
