// `trellon-cli render` as a batch is previewed, against a Python program that makes the same output with
// Python's csv module: a table of 100,000 rows and 8 columns rendered into a scenario of 8 input steps
// that the columns fill and 8 steps whose texts use them. And render of the 100,000-step scenario with
// ten --set values against the same render without any. Every figure is a whole process, started here
// with its output into /dev/null, from its start to its end; its CPU time is the process's own. Before
// the Python figure is taken, its output is compared with trellon-cli's once: the two make the same bytes.
// After the table a summary prints each ratio with its goal.

#include "benchsummary.h"
#include "core/taskfile.h"
#include "scenariodata.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t Rows = 100000;
constexpr std::size_t Columns = 8;
constexpr std::size_t LargeScenario = 100000;
constexpr std::size_t Settings = 10;

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellon-bench-render-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string programDir() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    return path.substr(0, path.rfind('/') + 1);
}

std::string saveScenario(const char *name, std::vector<TStep> steps) {
    TTaskFile task;
    task.Steps = std::move(steps);
    task.FileName = (workDir() / name).string();
    if (!task.SaveToFile()) {
        throw std::runtime_error("cannot write the benchmark scenario: " + task.ErrorMessage);
    }
    return task.FileName;
}

TStep step(std::int32_t type, std::string title, std::string text, std::string variable = {}) {
    return TStep{type, std::move(title), 0, std::move(text), std::move(variable)};
}

// The batch: the table, and a scenario that asks for each column and then fills forms and a letter with
// the values, several of them more than once.
struct Batch {
    std::string table;
    std::string scenario;
};

const Batch &batch() {
    static const Batch b = [] {
        Batch result;
        result.table = (workDir() / "people.csv").string();
        std::ofstream(result.table, std::ios::binary) << MakePeopleTable(Rows, Columns);
        std::vector<TStep> steps;
        for (std::size_t c = 0; c < Columns; ++c) {
            const std::string &column = PeopleTableColumns()[c];
            steps.push_back(step(stInput, column, "", '%' + column + '%'));
        }
        steps.push_back(step(stCopy, "ФИО", "%Фамилия% %Имя% %Отчество%"));
        steps.push_back(step(stCopy, "Дата", "%Дата рождения%"));
        steps.push_back(step(stCopy, "Связь", "Телефон: %Телефон%\tпочта: %Эл. почта%"));
        steps.push_back(step(stCopy, "Адрес", "%Город%, %Адрес%"));
        steps.push_back(step(stDisplay, "Письмо",
                             "Уважаемый(ая) %Имя% %Отчество%!\r\nВаш заказ доставят по адресу: %Город%, %Адрес%.\r\n"
                             "Курьер позвонит по номеру %Телефон% накануне."));
        steps.push_back(step(stCopy, "Папка", "C:\\Клиенты\\%Фамилия% %Имя%\\договор.pdf"));
        steps.push_back(step(stCopy, "Подпись", "\"%Фамилия% %Имя%\", %Дата рождения%"));
        steps.push_back(step(stDisplay, "Проверка",
                             "Проверьте: %Фамилия% %Имя% %Отчество%, %Дата рождения%, %Телефон%, %Эл. почта%"));
        result.scenario = saveScenario("batch.trellon", std::move(steps));
        return result;
    }();
    return b;
}

// The same output as `render SCENARIO --rows TABLE`: each row's columns fill the input steps' variables,
// named as the column or as the column between '%'; every step's text takes the values in that order.
const char PythonRender[] = R"(import csv, json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    steps = json.load(f)["steps"]
with open(sys.argv[2], newline="", encoding="utf-8-sig") as f:
    rows = csv.reader(f, delimiter=";")
    header = next(rows)
    names = [s["variableName"] for s in steps if s["type"] == 2]
    columns = [header.index(n) if n in header else header.index(n.strip("%")) for n in names]
    texts = [s["text"] for s in steps]
    out = sys.stdout
    for row in rows:
        values = [(n, row[c]) for n, c in zip(names, columns)]
        line = []
        for text in texts:
            for name, value in values:
                text = text.replace(name, value)
            line.append(text)
        out.write(json.dumps(line, ensure_ascii=False) + "\n")
)";

// Runs the command once per iteration with its output into `output`, taking each run's time and CPU.
void timeProcess(benchmark::State &state, const std::vector<std::string> &command, const std::string &output) {
    double cpu = 0;
    for (auto _ : state) {
        double seconds = 0;
        const ProcessUsage usage = RunProcess(command, output, seconds);
        if (!usage.succeeded) {
            state.SkipWithError("the command failed");
            break;
        }
        state.SetIterationTime(seconds);
        cpu += usage.cpuSeconds;
    }
    state.counters["CPU ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

std::vector<std::string> trellonRows() {
    return {programDir() + "trellon-cli", "render", batch().scenario, "--rows", batch().table};
}

std::vector<std::string> pythonRows() {
    // Debian's own Python, started directly: a wrapper on the way (pyenv's, say) would add its start to the figure.
    return {"/usr/bin/python3", "-X", "utf8", "-c", PythonRender, batch().scenario, batch().table};
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void renderRowsTrellon(benchmark::State &state) {
    timeProcess(state, trellonRows(), "/dev/null");
}

void renderRowsPython(benchmark::State &state) {
    const std::string ours = (workDir() / "trellon.out").string();
    const std::string theirs = (workDir() / "python.out").string();
    double seconds = 0;
    if (!RunProcess(trellonRows(), ours, seconds).succeeded || !RunProcess(pythonRows(), theirs, seconds).succeeded) {
        state.SkipWithError("a render failed");
        return;
    }
    const std::string expected = fileBytes(ours);
    if (expected.size() < Rows * 100 || fileBytes(theirs) != expected) {
        state.SkipWithError("Python's output differs from trellon-cli's");
        return;
    }
    timeProcess(state, pythonRows(), "/dev/null");
}

// The 100,000-step scenario, and ten of its input steps' variables with values: the names are words that
// begin the steps' texts, so each occurs in many of them.
struct LargeRender {
    std::string scenario;
    std::vector<std::string> settings;
};

const LargeRender &largeRender() {
    static const LargeRender r = [] {
        LargeRender result;
        std::vector<TStep> steps = MakeScenarioSteps(LargeScenario);
        for (const TStep &s : steps) {
            if (s.StepType != stInput || result.settings.size() == Settings) {
                continue;
            }
            const std::string assignment = s.VariableName + "=Иванов Иван Иванович";
            bool known = false;
            for (const std::string &setting : result.settings) {
                known = known || setting == assignment;
            }
            if (!known) {
                result.settings.push_back(assignment);
            }
        }
        result.scenario = saveScenario("large.trellon", std::move(steps));
        return result;
    }();
    return r;
}

void renderPlain(benchmark::State &state) {
    timeProcess(state, {programDir() + "trellon-cli", "render", largeRender().scenario}, "/dev/null");
}

void renderWithSettings(benchmark::State &state) {
    std::vector<std::string> command = {programDir() + "trellon-cli", "render", largeRender().scenario};
    for (const std::string &setting : largeRender().settings) {
        command.push_back("--set");
        command.push_back(setting);
    }
    timeProcess(state, command, "/dev/null");
}

std::vector<Goal> goals() {
    return {
        Goal::AtMost("render --rows, 100k rows x 8 columns / the same with Python csv", "Render/Rows/Trellon",
                     "Render/Rows/Python", 0.25),
        Goal::AtMost("render 100k steps, 10 --set / without --set", "Render/Set/10", "Render/Set/None", 1.1),
    };
}

} // namespace

int main(int argc, char **argv) {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Render/Rows/Trellon", renderRowsTrellon)->Unit(ms)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("Render/Rows/Python", renderRowsPython)->Unit(ms)->UseManualTime()->Iterations(3);
    benchmark::RegisterBenchmark("Render/Set/None", renderPlain)->Unit(ms)->UseManualTime()->Iterations(5);
    benchmark::RegisterBenchmark("Render/Set/10", renderWithSettings)->Unit(ms)->UseManualTime()->Iterations(5);
    const int status = RunBenchmarkProgram(argc, argv, goals());
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return status;
}
