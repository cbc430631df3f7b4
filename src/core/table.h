#pragma once

// Tables for batch runs: a CSV or TSV file, a sheet of an .xlsx or .ods workbook (workbook.h), or what a
// spreadsheet puts on the clipboard, read into UTF-8 cells, and the columns matched to the scenario's input
// steps.
//
// Reading follows what spreadsheets write: RFC 4180 quoting (quoted fields, doubled quotes, line
// breaks inside quotes), records ended by CR LF, LF or a lone CR, and Excel's "sep=" first line. The
// encoding and the separator are detected unless the options name them. Rows and columns in errors
// are numbered as a spreadsheet shows them: from 1, the first row being the one that names the columns.

#include "core/taskfile.h"

#include <QLocale>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TableEncoding {
    Detect, // a byte-order mark, else UTF-16 by its NUL bytes, else valid UTF-8, else Windows-1251
    Utf8,
    Utf16LittleEndian,
    Utf16BigEndian,
    Windows1251,
};

struct TableOptions {
    TableEncoding encoding = TableEncoding::Detect;
    // 0 detects one of ';', tab and ','. Any other ASCII character but a quotation mark and the line
    // breaks may be named.
    char separator = 0;
    // A workbook's sheet by its name; empty: the first.
    std::string sheet;
    // Where a workbook's numbers take their separators and names from when the book names no language.
    QLocale locale = QLocale::system();
    // Told now and then while a workbook is read how much of it is read, in thousandths; reading stops,
    // with an error, when it returns false.
    std::function<bool(int permille)> progress;
};

struct TableError {
    std::string message; // for the person; names the row and the column where there are ones
    std::int64_t row = 0;
    std::int64_t column = 0;
};

// The largest table read, in bytes of the file or of the text given; the same bound as for scenarios.
inline constexpr std::int64_t MaxTableSize = MaxScenarioFileSize;

// The most cells a table may hold once short rows are filled up with empty cells: a header of many
// columns over many one-cell rows would otherwise turn a small file into gigabytes.
inline constexpr std::size_t MaxTableCells = std::size_t(1) << 24;

class Table {
public:
    // The names in the first row, as written: they may be empty or repeat.
    std::vector<std::string> columns;
    // What was read: the detected encoding and separator, or those the options named.
    TableEncoding encoding = TableEncoding::Utf8;
    char separator = ';';
    // A workbook's sheets, and which of them was read; empty for a text table.
    std::vector<std::string> sheets;
    std::size_t sheet = 0;
    // Cells of a workbook whose number format could not be shown exactly as the spreadsheet shows it:
    // the first few ("B7: дробь"), and how many there are.
    std::vector<std::string> approximations;
    std::size_t approximateCells = 0;

    // Rows below the header. Rows with only empty cells are left out; a row shorter than the header
    // has empty cells at its end.
    std::size_t rowCount() const { return numbers.size(); }
    std::string_view cell(std::size_t row, std::size_t column) const {
        const std::size_t index = row * columns.size() + column;
        return std::string_view(text).substr(bounds[index], bounds[index + 1] - bounds[index]);
    }
    // The row's number as a spreadsheet shows it, for messages about that row.
    std::int64_t rowNumber(std::size_t row) const { return numbers[row]; }

private:
    friend class TableBuilder;
    friend class SheetTableBuilder;

    // All cells, row by row, one after another; a million strings of their own would take several
    // times the file's size.
    std::string text;
    std::vector<std::uint32_t> bounds; // where each cell starts in text, and where the last one ends
    std::vector<std::uint32_t> numbers;
};

// Reads the table in `bytes`. On failure `table` is left as it was and `error` says why.
bool readTable(std::string bytes, const TableOptions &options, Table &table, TableError &error);

// Reads the table in the file `fileName` (a TTaskFile::FileName): only a regular file (a link is followed)
// of at most MaxTableSize bytes.
bool readTableFile(const std::string &fileName, const TableOptions &options, Table &table, TableError &error);

// A column that fills an input step's variable.
struct ColumnVariable {
    std::string variable; // as written in the step
    std::size_t column = 0;
};

// Two columns that both match a variable only once case and blanks are left aside.
struct AmbiguousColumns {
    std::string variable;
    std::size_t first = 0;
    std::size_t second = 0;
};

// How a table's columns meet a scenario's input steps. A column fills a variable when its name equals
// the variable's name as the step writes it ("%ИМЯ%") or, when no column has that name, the name without
// the surrounding '%' ("ИМЯ"). When neither names a column, the same is tried with the case of the letters
// and the blanks around the names left aside: " Имя " fills "%ИМЯ%".
struct TableMapping {
    std::vector<ColumnVariable> filled;    // each variable once, in the order of its first input step
    std::vector<std::int32_t> askingSteps; // input steps whose variable no column fills: they still ask
    std::vector<std::size_t> unusedColumns;
    std::string error; // two columns would fill one variable; empty when the mapping holds
    // Variables that two columns match only in that looser way: no column fills them, their steps ask.
    std::vector<AmbiguousColumns> ambiguous;
};

TableMapping mapColumns(const std::vector<std::string> &columns, const std::vector<TStep> &steps);

// The values one row gives the variables, in the mapping's order.
std::vector<TVariable> rowVariables(const Table &table, const TableMapping &mapping, std::size_t row);
