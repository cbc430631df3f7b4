#pragma once

// The journal of a batch run: which steps of which rows of a table are finished, so that a run cut short
// by a crash, a kill or a power cut goes on at the first step not done.
//
// It is a text file of one record a line, only ever appended to, each line written to the disk before the
// run shows its next step. A line carries a checksum of its own: a last line torn by a kill in the middle
// of a write is not read as a record, and the next record starts on a line of its own. Rows are named by
// their place in the table and a hash of their cells, so a table changed since is noticed. Each run over
// the table first notes a hash of the scenario's steps, and each finished step a hash of the steps up to
// it: a scenario changed since is noticed, and a step counts as done only while it and every step before
// it are still the ones that were run.

#include "core/table.h"
#include "core/taskfile.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A hash of a row's cells, the same for equal cells on every system.
std::uint64_t rowHash(const Table &table, std::size_t row);
std::vector<std::uint64_t> rowHashes(const Table &table);

// For each step, a hash of the steps from the first up to it, the same for equal steps on every system.
// The last one stands for the whole scenario.
std::vector<std::uint64_t> stepHashes(const std::vector<TStep> &steps);

enum class JournalEvent {
    StepFinished, // a step of the row, before the next one showed
    RowDone,      // the row's last step, and with it the row
    RowSkipped,   // the person skipped the row
};

// One line of the journal, its line break included. `place`: for StepFinished, stepHashes()[step].
std::string journalRecord(JournalEvent event, std::size_t row, std::uint64_t hash, std::int32_t step = 0,
                          std::uint64_t place = 0);
// The line that notes the scenario's steps (their stepHashes()) for the records that follow it.
std::string scenarioRecord(const std::vector<std::uint64_t> &steps);

// Whether the scenario is the one the journal last noted.
enum class JournalScenario {
    Same,
    Changed,
    Unknown, // the journal notes no scenario (one an older Trellon wrote)
};

// What a journal says about a table.
struct JournalSummary {
    // A row the journal has as done is no longer the same in the table (or no longer there): the journal
    // does not fit the table. changedRow is its index.
    bool tableChanged = false;
    std::size_t changedRow = 0;
    // Indexes of rows, ascending.
    std::vector<std::size_t> done;
    std::vector<std::size_t> skipped;
    std::vector<std::size_t> interrupted; // begun, neither done nor skipped
    // Where to go on: the first row neither done nor skipped and its first step not finished. resumeRow is
    // the row count when every row is done or skipped.
    std::size_t resumeRow = 0;
    std::int32_t resumeStep = 0;
    // The finished steps of the row to go on at, ascending: only those that are still the steps that were
    // run, the steps before them included.
    std::vector<std::int32_t> resumeRowSteps;
    // The row to go on at has finished steps that do not count for that reason (or because the journal
    // does not say which steps they were): they run again.
    bool resumeRowStepsForgotten = false;
    JournalScenario scenario = JournalScenario::Same;
    // Whether any record was read at all.
    bool empty = true;
};

// Reads a journal's records one after the other against the table's row hashes and the scenario's step
// hashes (stepHashes()). Lines that are torn or damaged are passed over; records of rows changed since count
// only when the row was done (tableChanged), otherwise they are forgotten and the row starts over. What it
// holds besides the summary is a bit per row and the steps of the rows begun and not done: a journal of
// millions of records is read in the memory of its summary.
class JournalReader {
public:
    JournalReader(const std::vector<std::uint64_t> &hashes, const std::vector<std::uint64_t> &steps);
    // Text of the journal, in pieces of any size; the part of a line at a piece's end waits for the next.
    void add(std::string_view text);
    // What the journal says; the line that no line break ended (torn by a kill) is not read.
    JournalSummary summary() const;

private:
    void addLine(std::string_view line);
    void markDone(std::size_t row);

    const std::vector<std::uint64_t> &hashes;
    const std::vector<std::uint64_t> &steps;
    JournalSummary read; // the records' own findings: empty, tableChanged, changedRow
    std::vector<bool> done;
    std::vector<bool> skipped;
    // Per row begun and not done: the steps finished that still count, and every step the journal has as
    // finished.
    std::map<std::size_t, std::set<std::int32_t>> counted;
    std::map<std::size_t, std::set<std::int32_t>> recorded;
    bool scenarioNoted = false;
    std::uint64_t scenario = 0;
    std::string partial;   // the start of a line that the last piece did not end
    bool overlong = false; // that line is longer than any record: it is passed over up to its end
};

// The same for the whole text of a journal.
JournalSummary summarizeJournal(std::string_view text, const std::vector<std::uint64_t> &hashes,
                                const std::vector<std::uint64_t> &steps);

enum class JournalFileRead {
    Read,    // the summary is the journal's (an empty one for a journal not there)
    Failed,  // the journal is refused (nativefiles.h), larger than MaxJournalSize or could not be read
    Stopped, // `progress` said to stop
};

// Reads the journal file `name` (a TTaskFile::FileName) into `summary`, piece by piece: no more of the file
// than one piece is held at a time. `progress`, when given, is told the share read in thousandths and stops
// the reading by returning false.
JournalFileRead summarizeJournalFile(const std::string &name, const std::vector<std::uint64_t> &hashes,
                                     const std::vector<std::uint64_t> &steps, JournalSummary &summary,
                                     const std::function<bool(int permille)> &progress = {});

// Where the journal of running `scenario` (a TTaskFile::FileName) over the table file `table` lies: beside
// the table when its folder can be written to, else in `dataFolder`. For a table from the clipboard
// (`table` empty) it lies in `dataFolder`, named after the table's text. The data folder is made when the
// journal is to lie there. Each scenario file has journals of its own, whichever name reached it (a link,
// a relative path), and so has each sheet of a workbook (`sheet`, empty for a text table). A scenario without
// a file (`scenario` empty) keeps none: the name is then empty. A journal beside the table that is not the
// user's private file (nativefiles.h) is not used: the journal then lies in `dataFolder`, and `refused`
// receives the name passed over.
std::string journalFileName(const std::string &scenario, const std::string &table, const std::string &tableText,
                            const QString &dataFolder, const std::string &sheet = {}, std::string *refused = nullptr);

// The largest journal read: a generous bound on a table's rows times a scenario's steps.
inline constexpr std::int64_t MaxJournalSize = std::int64_t(256) << 20;
