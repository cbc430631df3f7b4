/*
 * Runs a scenario once per table row by serving as the row source of a RunController. The
 * constructor registers the batch with setRows(); beginRow() then supplies a row, its starting
 * step and its values, and stepFinished() journals progress and closes the row after its last
 * step. The two share `current`, `closed`, `finished` and `rowOver`, so resumeFrom() has to come
 * before the first beginRow(). The batch detaches itself once no open row is left or stopBatch()
 * is called.
 */
#include "batchrun.h"

#include "core/nativefiles.h"

#include <algorithm>

// With steps 0 to 3 done, firstNotDone is 4: a first asking step of 2 gives 2, one of 6 leaves 4.
std::int32_t goOnStep(std::int32_t firstNotDone, const TableMapping &mapping) {
    return mapping.askingSteps.empty() ? firstNotDone : std::min(firstNotDone, mapping.askingSteps.front());
}

std::int32_t firstShownStep(const JournalSummary &summary, const std::vector<TStep> &steps,
                            const TableMapping &mapping) {
    // Without steps `last` is -1; the inner max keeps the clamp's upper bound from falling below
    // its lower one, and the loop below does not run.
    const std::int32_t last = static_cast<std::int32_t>(steps.size()) - 1;
    std::int32_t step = std::clamp(goOnStep(summary.resumeStep, mapping), 0, std::max(last, 0));
    const auto filled = [&](const TStep &input) {
        return std::any_of(mapping.filled.begin(), mapping.filled.end(),
                           [&](const ColumnVariable &column) { return column.variable == input.VariableName; });
    };
    // Stops at the last step even if that is a filled input, so the result stays a valid index.
    while (step < last && steps[std::size_t(step)].StepType == stInput && filled(steps[std::size_t(step)])) {
        ++step;
    }
    return step;
}

// The initialisers depend on member order: `rows` takes over the table before the columns and
// hashes are computed from it. Hashes whose count differs from the row count are discarded and
// taken anew. `task` is kept by reference and must outlive the batch.
BatchRun::BatchRun(RunController &run, const TTaskFile &task, Table table, std::string journal,
                   std::vector<std::uint64_t> takenHashes, QObject *parent)
    : QObject(parent), run(run), runAlive(&run), task(task), rows(std::move(table)),
      columns(mapColumns(rows.columns, task.Steps)), journal(std::move(journal)),
      hashes(takenHashes.size() == rows.rowCount() ? std::move(takenHashes) : rowHashes(rows)),
      places(stepHashes(task.Steps)), closed(rows.rowCount()) {
    for (const ColumnVariable &column : columns.filled) {
        filled.insert(column.variable);
    }
    run.setRows(this);
}

BatchRun::~BatchRun() {
    if (attached && runAlive && run.rows() == this) {
        run.setRows(nullptr);
    }
}

void BatchRun::resumeFrom(const JournalSummary &summary) {
    for (const std::size_t row : summary.done) {
        closed[row] = true;
    }
    for (const std::size_t row : summary.skipped) {
        closed[row] = true;
    }
    current = summary.resumeRow;
    finished = std::set<std::int32_t>(summary.resumeRowSteps.begin(), summary.resumeRowSteps.end());
    // A snapshot: `finished` grows as the row goes on, while doneBefore() keeps answering from
    // what the journal held.
    resumed = finished;
    rowOver = false;
    emit rowChanged();
}

QString BatchRun::positionText() const {
    // After the end `current` equals rowCount(), so the minimum shows the last number, not one
    // beyond it.
    const std::size_t shown = std::min(current + 1, rowCount());
    return QStringLiteral("Запись %1 из %2").arg(shown).arg(rowCount());
}

QString BatchRun::rowTitle() const {
    if (current >= rowCount() || rows.columns.empty()) {
        return {};
    }
    const std::string_view cell = rows.cell(current, 0);
    return QString::fromUtf8(cell.data(), qsizetype(cell.size()));
}

std::size_t BatchRun::nextOpenRow(std::size_t from) const {
    while (from < closed.size() && closed[from]) {
        ++from;
    }
    return from;
}

bool BatchRun::beginRow(std::int32_t &step, std::vector<TVariable> &variables) {
    if (rowOver) {
        rowOver = false;
        finished.clear();
        resumed.clear();
        current = nextOpenRow(current + 1);
    } else {
        // A row begun again before it is over stays the current one and keeps its finished steps.
        current = nextOpenRow(current);
    }
    if (current >= rowCount()) {
        finishBatch();
        return false;
    }
    step = 0;
    // Finds the first gap: finished steps 0, 1 and 3 give step 2.
    while (finished.count(step) != 0) {
        ++step;
    }
    step = goOnStep(step, columns);
    variables = rowVariables(rows, columns, current);
    emit rowChanged();
    return true;
}

bool BatchRun::fills(const std::string &variableName) const {
    return filled.count(variableName) != 0;
}

bool BatchRun::rowFollows() const {
    return nextOpenRow(current + 1) < rowCount();
}

bool BatchRun::doneBefore(std::int32_t index) const {
    return resumed.count(index) != 0;
}

bool BatchRun::write(JournalEvent event, std::int32_t step) {
    const std::uint64_t place =
        event == JournalEvent::StepFinished && std::size_t(step) < places.size() ? places[std::size_t(step)] : 0;
    std::string record = journalRecord(event, current, hashes[current], step, place);
    if (firstRecord) {
        // A record a kill tore in two ends a line of its own, not the first one written now; the records of
        // this batch belong to the steps as they are now.
        record = "\n" + scenarioRecord(places) + record;
    }
    if (journal.empty() || appendToFile(journal, record)) {
        firstRecord = false;
        return true;
    }
    emit journalFailed(QStringLiteral("Не удалось записать журнал пакетного запуска «%1». Запуск остановлен, "
                                      "чтобы не потерять место в таблице.")
                           .arg(displayedFileName(fileNameFromNative(journal))));
    return false;
}

bool BatchRun::stepFinished(std::int32_t index) {
    if (current >= rowCount()) {
        return true;
    }
    const bool last = index == static_cast<std::int32_t>(task.Steps.size()) - 1;
    // Journalled before any state changes, so a failed write leaves the step unfinished and the
    // row open.
    if (!write(last ? JournalEvent::RowDone : JournalEvent::StepFinished, index)) {
        return false;
    }
    if (!last) {
        finished.insert(index);
        return true;
    }
    closed[current] = true;
    rowOver = true;
    // The last row done is the end of the batch, now and not at a press nobody makes.
    if (!rowFollows()) {
        finishBatch();
    }
    return true;
}

void BatchRun::finishBatch() {
    // Moved past the end first, so that slots of both signals see rowIndex() equal to rowCount().
    current = rowCount();
    emit rowChanged();
    emit allRowsDone();
    detach();
}

void BatchRun::skipRow() {
    if (!attached || current >= rowCount()) {
        return;
    }
    // A row whose last step is shown is complete: the next row begins, and the row goes down as done.
    if (!rowOver && !run.rowComplete()) {
        if (!write(JournalEvent::RowSkipped)) {
            return;
        }
        closed[current] = true;
        rowOver = true;
    }
    run.restartRow();
}

void BatchRun::stopBatch() {
    if (!attached) {
        return;
    }
    if (run.awaitingInput()) {
        run.cancelInput();
    }
    if (run.Running) {
        run.startStop();
    }
    detach();
}

void BatchRun::detach() {
    // Cleared before the signal, so active() is already false in its slots and the destructor
    // leaves the controller alone.
    attached = false;
    run.setRows(nullptr);
    emit stopped();
}
