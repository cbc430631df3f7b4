#pragma once

// The journal of a batch run: which steps of which rows of a table are finished, so that a run cut short
// by a crash, a kill or a power cut goes on at the first step not done.
//
// It is a text file of one record a line, only ever appended to, each line written to the disk before the
// run shows its next step. A line carries a checksum of its own: a last line torn by a kill in the middle
// of a write is not read as a record, and the next record starts on a line of its own. Rows are named by
// their place in the table and a hash of their cells, so a table changed since is noticed.

#include "core/table.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A hash of a row's cells, the same for equal cells on every system.
std::uint64_t rowHash(const Table &table, std::size_t row);
std::vector<std::uint64_t> rowHashes(const Table &table);

enum class JournalEvent {
    StepFinished, // a step of the row, before the next one showed
    RowDone,      // the row's last step, and with it the row
    RowSkipped,   // the person skipped the row
};

// One line of the journal, its line break included.
std::string journalRecord(JournalEvent event, std::size_t row, std::uint64_t hash, std::int32_t step = 0);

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
    // The finished steps of the row to go on at, ascending.
    std::vector<std::int32_t> resumeRowSteps;
    // Whether any record was read at all.
    bool empty = true;
};

// Reads the journal's text against the table's row hashes. Lines that are torn or damaged are passed over;
// records of rows changed since count only when the row was done (tableChanged), otherwise they are
// forgotten and the row starts over.
JournalSummary summarizeJournal(std::string_view text, const std::vector<std::uint64_t> &hashes);

// Where the journal of running `scenario` (a TTaskFile::FileName) over the table file `table` lies: beside
// the table when its folder can be written to, else in `dataFolder`. For a table from the clipboard
// (`table` empty) it lies in `dataFolder`, named after the table's text. The data folder is made when the
// journal is to lie there. A journal beside the table that is not the user's private file (nativefiles.h) is
// not used: the journal then lies in `dataFolder`, and `refused` receives the name passed over.
std::string journalFileName(const std::string &scenario, const std::string &table, const std::string &tableText,
                            const QString &dataFolder, std::string *refused = nullptr);

// The largest journal read: a generous bound on a table's rows times a scenario's steps.
inline constexpr std::int64_t MaxJournalSize = std::int64_t(256) << 20;
