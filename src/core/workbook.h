#pragma once

// Tables from spreadsheet workbooks: Office Open XML (.xlsx, as Excel, LibreOffice and openpyxl write it)
// and OpenDocument (.ods). Each cell gives the text the spreadsheet shows: numbers and dates through the
// cell's number format (numberformat.h), shared, inline and rich text as one text, the stored result of a
// formula. The first row with a cell names the columns, as in a CSV file.
//
// The parts are read from the ZIP archive (ziparchive.h) with QXmlStreamReader, the sheet as a stream: a
// sheet of a million rows costs its cells, not its XML. Old binary Office files are recognised and named:
// a book of Excel 97–2003 and a book protected by a password (which Excel stores encrypted in that same
// container) are refused with the reason.

#include "core/table.h"

#include <string_view>

// Whether the bytes are those of a workbook or of another ZIP archive or Office file, rather than text.
bool looksLikeWorkbook(std::string_view bytes);

// Reads the sheet options.sheet names (the first when empty) of the workbook in `bytes`. On failure `table`
// is left as it was and `error` says why.
bool readWorkbook(std::string_view bytes, const TableOptions &options, Table &table, TableError &error);
