// Arbitrary bytes as a table, read with an encoding and a separator drawn from the input's size. A
// failure must leave the table given as it was and say why; a table that is read must hold UTF-8 cells
// without NUL bytes in rows as wide as the header, each with a text, and must read back into the same
// cells once written out as CSV with every field quoted. Its columns then meet input steps named after
// them, and the mapping must account for every column once. The same bytes read as a batch journal against
// the table's rows must give a place to go on that is a row neither done nor skipped.

#include "core/batchjournal.h"
#include "core/table.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_table: %s\n", what);
        std::abort();
    }
}

// Plain UTF-8 by the table of well-formed sequences (Unicode 3.9, table 3-7), without the reader's
// shortcuts. Qt's decoder is no judge here: it replaces noncharacters and drops a leading U+FEFF.
bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void appendQuoted(std::string &out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

std::string writeCsv(const Table &table) {
    std::string out;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        out += c == 0 ? "" : ";";
        appendQuoted(out, table.columns[c]);
    }
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        out += "\r\n";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            out += c == 0 ? "" : ";";
            appendQuoted(out, table.cell(r, c));
        }
    }
    return out;
}

void checkTable(const Table &table) {
    require(!table.columns.empty(), "a table without columns");
    for (const std::string &name : table.columns) {
        require(validUtf8(name) && name.find('\0') == std::string::npos, "a column name is not clean UTF-8");
    }
    std::int64_t previous = 0;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        require(table.rowNumber(r) > previous && table.rowNumber(r) > 1, "row numbers do not grow");
        previous = table.rowNumber(r);
        bool text = false;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const std::string_view cell = table.cell(r, c);
            require(validUtf8(cell) && cell.find('\0') == std::string_view::npos, "a cell is not clean UTF-8");
            text = text || !cell.empty();
        }
        require(text, "a row without text");
    }
}

bool sameCells(const Table &a, const Table &b) {
    if (a.columns != b.columns || a.rowCount() != b.rowCount()) {
        return false;
    }
    for (std::size_t r = 0; r < a.rowCount(); ++r) {
        for (std::size_t c = 0; c < a.columns.size(); ++c) {
            if (a.cell(r, c) != b.cell(r, c)) {
                return false;
            }
        }
    }
    return true;
}

void checkMapping(const Table &table) {
    std::vector<TStep> steps;
    for (std::size_t c = 0; c < table.columns.size() && c < 64; ++c) {
        TStep step;
        step.StepType = c % 3 == 0 ? stCopy : stInput;
        step.VariableName = c % 2 == 0 ? table.columns[c] : "%" + table.columns[c] + "%";
        steps.push_back(step);
    }
    const TableMapping mapping = mapColumns(table.columns, steps);
    std::vector<int> uses(table.columns.size());
    for (const ColumnVariable &f : mapping.filled) {
        const std::string &name = table.columns[f.column];
        require(f.variable == name || f.variable == "%" + name + "%", "a column fills a variable of another name");
        uses[f.column] = 1;
    }
    for (const std::size_t c : mapping.unusedColumns) {
        require(uses[c] == 0, "a column both used and unused");
        uses[c] = 1;
    }
    for (const int u : uses) {
        require(u == 1, "a column neither used nor unused");
    }
    if (table.rowCount() > 0) {
        require(rowVariables(table, mapping, 0).size() == mapping.filled.size(), "a row gives other variables");
    }
}

void checkJournal(const std::string &bytes, const Table &table) {
    const JournalSummary summary = summarizeJournal(bytes, rowHashes(table), stepHashes({TStep{}, TStep{}}));
    const auto has = [](const std::vector<std::size_t> &rows, std::size_t row) {
        return std::binary_search(rows.begin(), rows.end(), row);
    };
    require(summary.resumeRow <= table.rowCount(), "the place to go on lies past the table");
    require(summary.resumeRow == table.rowCount() ||
                (!has(summary.done, summary.resumeRow) && !has(summary.skipped, summary.resumeRow)),
            "the place to go on is a row done or skipped");
    require(!std::binary_search(summary.resumeRowSteps.begin(), summary.resumeRowSteps.end(), summary.resumeStep),
            "the step to go on at is finished");
    for (const auto *rows : {&summary.done, &summary.skipped, &summary.interrupted}) {
        require(std::is_sorted(rows->begin(), rows->end()), "rows out of order");
        for (const std::size_t row : *rows) {
            require(row < table.rowCount(), "a row that the table does not have");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    TableOptions options;
    options.encoding = static_cast<TableEncoding>(size % 5);
    options.separator = size % 3 == 0 ? ',' : 0;

    Table table;
    TableError error;
    require(readTable("kept", {}, table, error), "the sentinel table does not read");
    if (!readTable(bytes, options, table, error)) {
        require(!error.message.empty(), "a failure without a message");
        require(table.columns == std::vector<std::string>{"kept"} && table.rowCount() == 0,
                "a failure changed the table");
        return 0;
    }
    checkTable(table);

    Table again;
    TableOptions written;
    written.encoding = TableEncoding::Utf8;
    written.separator = ';';
    require(readTable(writeCsv(table), written, again, error), "the table written out does not read");
    require(sameCells(table, again), "the table written out reads into other cells");

    checkMapping(table);
    checkJournal(bytes, table);
    return 0;
}
