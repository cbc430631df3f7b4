// Auto-paste on a real X server: the time from letting go of the global key to the text in another
// program's field, over 1,000 pastes and 1,000 typed texts, and how many characters arrived wrong or not
// at all. The other program is this one started again with --target: a Qt line edit that reports every
// change of its text on stdout. The key is pressed through XTEST (Ctrl+Alt held down), the run is told of
// it as the global key would tell it, and the clock starts when the keys are let go. Each round of the
// summary runs 200 of each in a fresh process; a character that arrived wrong fails the run.

#include "benchsummary.h"
#include "desktop/clipboardguard.h"
#include "desktop/desktopservices.h"
#include "run/ports.h"
#include "run/runcontroller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
// Last: Xlib's macros (None, Bool) would change the words of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Cyrillic and Latin, digits, quotes and slashes, and what a US layout has no key for (€, ß, Ё).
const QString Text = QStringLiteral("Иванов Ivan 42 @\"'\\/|ß€Ё");
constexpr int Pastes = 200; // per run; the rounds add more
constexpr int WaitForTextMs = 2000;

// The other program: prints "T:" and its text (percent-encoded) on every change; a line on stdin empties it.
int runTarget(int argc, char **argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("bench target"));
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("T:%s\n", text.toUtf8().toPercentEncoding().constData());
        std::fflush(stdout);
    });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow *window) {
        if (window) {
            std::printf("FOCUS\n");
            std::fflush(stdout);
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
        }
        field.clear();
    });
    field.show();
    field.activateWindow();
    return app.exec();
}

class NoActivation : public WindowActivation {
public:
    void setWindow(QWindow *) override {}
    void rememberFocus() override {}
    void returnFocus() override {}
    void bringForward() override {}
};

struct Target {
    QProcess process;
    QString text;
    bool focused = false;

    explicit Target(const char *self) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line == "FOCUS") {
                    focused = true;
                } else if (line.startsWith("T:")) {
                    text = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
                }
            }
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromLocal8Bit(self), {QStringLiteral("--target")});
    }
    ~Target() {
        process.closeWriteChannel();
        process.waitForFinished(3000);
    }

    bool waitFor(const std::function<bool()> &done, int ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        }
        return done();
    }
};

// Characters that are not where they should be, and those missing or too many.
int wrongCharacters(const QString &got, const QString &expected) {
    int wrong = static_cast<int>(qAbs(got.size() - expected.size()));
    for (int i = 0; i < std::min(got.size(), expected.size()); ++i) {
        wrong += got.at(i) != expected.at(i);
    }
    return wrong;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

char *self = nullptr;

void autoPaste(benchmark::State &state, AutoPasteOptions::Mode mode) {
    Display *display = XOpenDisplay(nullptr);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    Target target(self);
    if (!target.waitFor([&] { return target.focused; }, 10000)) {
        state.SkipWithError("the other program did not get the focus");
        XCloseDisplay(display);
        return;
    }
    TTaskFile task;
    TStep step;
    step.StepType = stCopy;
    step.Text = Text.toStdString();
    TStep last;
    last.StepType = stDisplay;
    task.Steps = {step, last};
    DesktopServices desktop = createDesktopServices();
    NoActivation activation;
    RunController controller(task, *desktop.clipboard, activation);
    AutoPasteOptions options;
    options.mode = mode;
    controller.setAutoPaste(desktop.keys.get(), options);
    controller.setRunPageShown(true);

    std::vector<double> ms;
    int wrong = 0;
    for (auto _ : state) {
        controller.prepare();
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, alt, True, CurrentTime);
        XSync(display, False);
        controller.hotkeyPressed(HotkeyAction::NextStep);
        QCoreApplication::processEvents();
        const auto released = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(display, alt, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        target.waitFor([&] { return target.text == Text; }, WaitForTextMs);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - released;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
        wrong += wrongCharacters(target.text, Text);
        target.process.write("c\n");
        target.waitFor([&] { return target.text.isEmpty(); }, WaitForTextMs);
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["ms_per_char"] = percentile(ms, 0.5) / Text.size();
    state.counters["wrong_chars"] = wrong;
    XCloseDisplay(display);
    if (wrong > 0) {
        state.SkipWithError((std::to_string(wrong) + " characters arrived wrong or not at all").c_str());
    }
}

void pasteText(benchmark::State &state) {
    autoPaste(state, AutoPasteOptions::Mode::Paste);
}
void typeText(benchmark::State &state) {
    autoPaste(state, AutoPasteOptions::Mode::Type);
}

// Where auto-paste stands on an idle X server, a few milliseconds from the key's release to the whole text,
// is close to what the window system allows: the goals keep it near there.
std::vector<Goal> goals() {
    return {
        CounterAtMost("paste: key released to text in the field, p50 ms", "AutoPaste/Paste", "p50_ms", 20),
        CounterAtMost("paste: key released to text in the field, p95 ms", "AutoPaste/Paste", "p95_ms", 40),
        CounterAtMost("typed: key released to text, ms per character (p50)", "AutoPaste/Type", "ms_per_char", 1),
    };
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--target") {
        return runTarget(argc, argv);
    }
    self = argv[0];
    QApplication app(argc, argv);
    for (const auto &[name, run] : {std::pair<const char *, void (*)(benchmark::State &)>{"AutoPaste/Paste", pasteText},
                                    {"AutoPaste/Type", typeText}}) {
        benchmark::RegisterBenchmark(name, run)->Iterations(Pastes)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    return RunBenchmarkProgram(argc, argv, goals());
}
