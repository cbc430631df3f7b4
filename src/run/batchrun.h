#pragma once

// A batch run: the scenario once for each row of a table. Input steps whose variable a column fills do
// not ask; each finished step goes to the journal before the next one shows, so the place survives any
// interruption. The run controller still runs each row; this object tells it which row, where to begin
// and which values the row gives.

#include "core/batchjournal.h"
#include "core/table.h"
#include "run/runcontroller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <set>
#include <string>
#include <vector>

// Where a row taken up again goes on, its steps before `firstNotDone` being done. Values typed into the row's
// input steps are not kept: it goes on from its first input step that asks when that comes earlier, rather
// than show texts without those values.
std::int32_t goOnStep(std::int32_t firstNotDone, const TableMapping &mapping);

// The step that the row the journal goes on at shows first: where it goes on, then past the input steps the
// row fills, as a run passes them. The step the offer to go on names, and the one the run page points to.
std::int32_t firstShownStep(const JournalSummary &summary, const std::vector<TStep> &steps,
                            const TableMapping &mapping);

class BatchRun : public QObject, public RunRows {
    Q_OBJECT

public:
    // `journal` is the journal's file name (empty: none is kept); `takenHashes` the table's rowHashes() when they
    // were taken already (empty: they are taken here). The batch takes over the controller's runs until it
    // is stopped or destroyed.
    BatchRun(RunController &run, const TTaskFile &task, Table table, std::string journal,
             std::vector<std::uint64_t> takenHashes = {}, QObject *parent = nullptr);
    ~BatchRun() override;

    const Table &table() const { return rows; }
    const TableMapping &mapping() const { return columns; }
    const std::string &journalName() const { return journal; }

    // Goes on where a journal read before left off: its rows done and skipped are not run again.
    void resumeFrom(const JournalSummary &summary);

    // The row run now or next, from 0; rowCount() once every row is done or skipped.
    std::size_t rowIndex() const { return current; }
    std::size_t rowCount() const { return rows.rowCount(); }
    // "Запись N из M", and the row's first cell.
    QString positionText() const;
    QString rowTitle() const;
    bool active() const { return attached; }

    // The current row is left as skipped (as done when its last step is shown) and the next one begins.
    void skipRow();
    // The batch ends; its journal stays, so it can go on later.
    void stopBatch();

    bool beginRow(std::int32_t &step, std::vector<TVariable> &variables) override;
    bool fills(const std::string &variableName) const override;
    bool rowFollows() const override;
    bool doneBefore(std::int32_t index) const override;
    bool stepFinished(std::int32_t index) override;

signals:
    // Another row began, or the position changed.
    void rowChanged();
    // Every row is done or skipped.
    void allRowsDone();
    // The batch stopped (stopBatch, or nothing left); the controller runs plain runs again.
    void stopped();
    // A record could not be written to the journal: the run stopped where it was.
    void journalFailed(const QString &message);

private:
    bool write(JournalEvent event, std::int32_t step = 0);
    std::size_t nextOpenRow(std::size_t from) const;
    // Every row is done or skipped.
    void finishBatch();
    void detach();

    RunController &run;
    // The window may destroy the run before this object: then there is nothing to detach from.
    QPointer<RunController> runAlive;
    const TTaskFile &task;
    Table rows;
    TableMapping columns;
    std::string journal;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint64_t> places; // the steps' hashes, as the steps were when the batch began
    std::set<std::string> filled;
    std::vector<bool> closed; // done or skipped
    std::size_t current = 0;
    std::set<std::int32_t> finished; // the current row's steps
    std::set<std::int32_t> resumed;  // those of them the journal had when the batch went on
    bool rowOver = false;            // the current row is done or skipped: the next run takes the next row
    bool attached = true;
    bool firstRecord = true;
};
