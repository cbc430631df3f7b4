/*
 * Turns the bytes of an .xlsx or .ods workbook into a Table of the texts that one sheet's cells
 * show. readWorkbook turns away old binary Office files, opens the ZIP archive and picks a reader
 * by the part names found in it. Both readers load the number formats before the cells that refer
 * to them, then stream the sheet in one pass instead of holding its XML in memory. The texts go
 * row by row, in rising order, to SheetTableBuilder, which makes the first row with text the
 * header and fills up the rows below it. A failure is written to the one TableError that a reader
 * shares with its helpers, and false travels up; the caller's table is assigned after everything
 * has succeeded.
 */
#include "workbook.h"

#include "numberformat.h"
#include "ziparchive.h"

#include <QByteArray>
#include <QDate>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>

namespace {

// A string_view made from a literal ends at the first NUL. None of these three signatures holds
// one; a signature with a zero byte would need its length given.
constexpr std::string_view ZipSignature = "PK\x03\x04";
constexpr std::string_view EmptyZipSignature = "PK\x05\x06";
constexpr std::string_view CompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// The parts read whole (relationships, the workbook, its styles, the manifest) are small; a larger one is
// no workbook of ours.
constexpr std::uint64_t MaxPartSize = std::uint64_t(256) << 20;
// How many cells one element may stand for: OpenDocument repeats an empty cell to the sheet's last column
// and an empty row to its last row. Cells with text are repeated only up to the cells a table may hold.
constexpr std::int64_t MaxRepeat = std::int64_t(1) << 31;
// Limits the list of examples, not the count: approximateCells goes on rising after the list is
// full.
constexpr std::size_t ApproximationsShown = 5;
// Far more styles than a book has; each costs memory of its own.
constexpr std::size_t MaxStyles = std::size_t(1) << 20;
// The most columns a sheet has in Excel and LibreOffice.
constexpr std::int64_t MaxSheetColumns = 16384;

// Compared as a prefix of the mimetype part, so a longer type that starts with it, such as the one
// for spreadsheet templates, passes too.
const char *const OdsSpreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";

namespace ns {
// OpenDocument elements are matched by namespace URI and local name, because a document may bind
// whatever prefix it likes to these URIs.
const QString Office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString Table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString Text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString Style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString Number = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString Manifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// LibreOffice's own: calcext:value-type="error" marks a formula that ended in an error ("#DIV/0!").
const QString CalcExtension = QStringLiteral("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");
} // namespace ns

std::string utf8(QStringView text) {
    return text.toString().toStdString();
}

// An error without a place of its own: row and column stay 0, and where a cell or a row matters
// the message itself names it. SheetTableBuilder::flush sets the two fields directly when a row
// breaks a limit.
TableError failure(std::string message) {
    TableError error;
    error.message = std::move(message);
    return error;
}

// "B7", as the spreadsheet names the cell.
std::string cellName(std::int64_t row, std::int64_t column) {
    std::string letters;
    // The letters are base 26 without a zero digit, hence the "- 1" in both places. Column 28: (28
    // - 1) % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, so "AB". Column 26 gives Z and ends,
    // since 25 / 26 is 0.
    for (std::int64_t c = column; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row);
}

// The statuses that leave the switch share the last message. Ok is among them: readPart starts
// from Ok, so a failure that set no other status is still reported as a damaged part.
std::string partError(ZipStatus status, const std::string &part) {
    switch (status) {
    case ZipStatus::Encrypted:
        return "Книга защищена паролем: её часть «" + part +
               "» зашифрована. Снимите пароль в Excel или LibreOffice и сохраните книгу снова.";
    case ZipStatus::Unsupported:
        return "Часть «" + part +
               "» книги сжата способом, которого Trellon не знает. Сохраните книгу в Excel или "
               "LibreOffice снова.";
    case ZipStatus::NotZip:
    case ZipStatus::Damaged:
    case ZipStatus::Ok:
        break;
    }
    return "Книга повреждена: её часть «" + part + "» не распаковывается (архив ZIP испорчен).";
}

// The line and the column are where the reader stopped, so this has to be called on the reader
// that failed, with the name of the part it was reading.
std::string xmlError(const QXmlStreamReader &xml, const std::string &part) {
    return "Книга повреждена: её часть «" + part + "» — не XML (строка " + std::to_string(xml.lineNumber()) +
           ", столбец " + std::to_string(xml.columnNumber()) + ").";
}

const char *const CancelledText = "Чтение таблицы прервано.";

// The share of the big parts read so far, told to options.progress when it changes.
class Progress {
public:
    // Keeps a reference to the options, which must outlive it. The total is at least 1, so that
    // parts with a stated size of 0 do not lead to a division by zero in report.
    Progress(const TableOptions &options, std::uint64_t total)
        : options(options), total(std::max<std::uint64_t>(total, 1)) {}
    // False when the reader is to stop.
    bool report(std::uint64_t current) {
        // `current` counts the bytes read of the part in hand, `done` those of the parts finished
        // before it. With shared strings of 400 bytes done and 300 of the sheet's 600 read, (400 +
        // 300) * 1000 / 1000 gives 700 thousandths.
        if (!options.progress) {
            return true;
        }
        const int permille = int(std::min<std::uint64_t>((done + current) * 1000 / total, 1000));
        // An unchanged share does not reach the callback, so a long read calls it about a thousand
        // times at most. It also means that a wish to stop is noticed when the share next changes,
        // not at once.
        if (permille == last) {
            return true;
        }
        last = permille;
        return options.progress(permille);
    }
    // Called after a part has been streamed to its end, so that the next part's own count, which
    // starts from 0 again, continues the share instead of setting it back.
    void partDone(std::uint64_t size) { done += size; }

private:
    const TableOptions &options;
    std::uint64_t total;
    std::uint64_t done = 0;
    // No share is -1, so the first report reaches the callback even when it is 0.
    int last = -1;
};

// Reads a small part whole.
bool readPart(const ZipArchive &archive, const std::string &name, std::string &bytes, TableError &error,
              bool required = true) {
    const ZipEntry *entry = archive.find(name);
    if (entry == nullptr) {
        // An optional part that is absent gives false with `error` untouched, while one that
        // cannot be unpacked gives false with a message. Callers tell the two apart by
        // error.message being empty, which works because readWorkbook clears the error before a
        // reader starts.
        if (required) {
            error = failure("Книга повреждена: в ней нет части «" + name + "».");
        }
        return false;
    }
    ZipStatus status = ZipStatus::Ok;
    if (!readZipEntry(archive, *entry, MaxPartSize, bytes, status)) {
        error = failure(partError(status, name));
        return false;
    }
    return true;
}

// Lends the string's memory without copying it. The string must stay alive and unchanged for as
// long as the array, or an XML reader made from it, is in use.
QByteArray rawBytes(const std::string &bytes) {
    return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
}

// Numbers inside the files use a decimal point whatever the person's language, so they are parsed
// with the C locale. When the text is no number, `value` becomes 0 and the result is false.
bool toNumber(QStringView text, double &value) {
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

// A count from an attribute. Missing, malformed, zero and negative values give the fallback, and
// large ones are cut to MaxRepeat, so that adding counts to row and column numbers stays far from
// the 64-bit limit: "3" gives 3, "" gives 1, "5000000000" gives 2147483648.
std::int64_t toCount(QStringView text, std::int64_t fallback = 1) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok && value > 0 ? std::min<std::int64_t>(value, MaxRepeat) : fallback;
}

} // namespace

// A table built from the cells a sheet gives, row by row and from left to right in each row: the first row
// with a cell names the columns, rows without one are left out.
class SheetTableBuilder {
public:
    // bounds has one entry more than there are cells: cell i runs from bounds[i] to bounds[i + 1].
    // The leading 0 is the start of the first cell, and Table::cell depends on it.
    SheetTableBuilder() { table.bounds.push_back(0); }

    // A cell with text; rows and columns count from 1, in the order of the sheet.
    bool add(std::int64_t row, std::int64_t column, std::string text, TableError &error) {
        // Empty texts are dropped here. Therefore a row of empty cells leaves no trace and is left
        // out of the table, and the header's width is set by its last name that is not empty.
        if (text.empty()) {
            return true;
        }
        // Rows must arrive in rising order, because a row already flushed cannot be added to. The
        // same number again is fine: it continues the row being collected.
        if (row < currentRow) {
            error = failure("Книга повреждена: строка " + std::to_string(row) + " листа записана после строки " +
                            std::to_string(currentRow) + ".");
            return false;
        }
        // A new row number is the sign that the row before it is complete. flush takes that row's
        // number from currentRow for the table and for its errors, so currentRow may change only
        // after it.
        if (row != currentRow && !flush(error)) {
            return false;
        }
        currentRow = row;
        cells.emplace_back(column, std::move(text));
        return true;
    }

    // Works apart from add: a formula without a stored result is noted here although it gives the
    // table no cell. The first few notes are kept as text, the rest are only counted.
    void approximate(std::int64_t row, std::int64_t column, const std::string &reason) {
        if (table.approximations.size() < ApproximationsShown) {
            table.approximations.push_back(cellName(row, column) + ": " + reason);
        }
        ++table.approximateCells;
    }

    // The last row has no later row to push it out, so it is flushed here. A sheet with a header
    // and nothing below it is a valid table of no rows; a sheet without any text is an error. The
    // table is moved out, so the builder is spent after a success.
    bool finish(Table &out, TableError &error) {
        if (!flush(error)) {
            return false;
        }
        if (!header) {
            error = failure("В таблице нет ни одной строки: первая строка должна называть столбцы.");
            return false;
        }
        out = std::move(table);
        return true;
    }

    // Lets a reader fill in the sheet names and the chosen sheet. This must happen before finish,
    // which moves the table away.
    Table &result() { return table; }

private:
    // Turns the cells collected for one row into the header, if there is none yet, or into a row
    // of the table, and empties the collection. The checks come before the row is stored; when one
    // fails, reading ends and the half-built table is dropped with the builder.
    bool flush(TableError &error) {
        if (cells.empty()) {
            return true;
        }
        // A damaged sheet may name its cells out of order; the last of two in one place counts.
        if (!std::is_sorted(cells.begin(), cells.end(),
                            [](const auto &a, const auto &b) { return a.first < b.first; })) {
            // The sort has to be stable: two cells of the same column keep the order in which the
            // sheet wrote them, and the code below lets the later one win. In a sheet that is in
            // order the check above saves the sort.
            std::stable_sort(cells.begin(), cells.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        }
        if (!header) {
            // The cells are sorted, so the last one gives the width. Columns in between without a
            // name get an empty one: names in A and C make three columns, the second nameless.
            const std::int64_t width = cells.back().first;
            // Checked before the resize below. A cell reference with many letters can stand for a
            // column in the hundreds of millions, and a string would be made for each.
            if (width > MaxSheetColumns) {
                error.row = currentRow;
                error.column = width;
                error.message = "В первой строке больше " + std::to_string(MaxSheetColumns) + " столбцов (строка " +
                                std::to_string(currentRow) + ", столбец " + std::to_string(width) + ").";
                return false;
            }
            table.columns.resize(std::size_t(width));
            for (auto &[column, text] : cells) {
                // Columns count from 1 in the cells and from 0 in the table. When two cells name
                // the same column, the later assignment replaces the earlier name.
                table.columns[std::size_t(column - 1)] = std::move(text);
            }
            header = true;
            cells.clear();
            return true;
        }
        const std::size_t width = table.columns.size();
        // Text to the right of the named columns is an error and is not cut off: with names in A
        // to C, a text in E is reported as column 5. Empty cells there do no harm, since add has
        // dropped them.
        if (cells.back().first > std::int64_t(width)) {
            error.row = currentRow;
            error.column = cells.back().first;
            error.message = "В строке больше столбцов, чем в первой строке с их именами (строка " +
                            std::to_string(currentRow) + ", столбец " + std::to_string(cells.back().first) + ").";
            return false;
        }
        // Counts full rows, because a row with one text still takes `width` entries in bounds.
        // With 16384 columns the limit of 16777216 cells is reached at 1024 rows, and row 1025
        // fails. The header's own cells are not counted.
        if ((table.numbers.size() + 1) * width > MaxTableCells) {
            error.row = currentRow;
            error.message = "В таблице больше " + std::to_string(MaxTableCells) + " ячеек (строка " +
                            std::to_string(currentRow) + ").";
            return false;
        }
        // `next` is the first cell not yet placed. Columns without a cell add an end equal to the
        // one before, which reads back as an empty text. Cells (1, "a"), (3, "x"), (3, "y") at
        // width 3: column 1 takes "a", column 2 nothing, and at column 3 the inner loop steps over
        // "x" to take "y". Starting from an empty text, bounds becomes 0, 1, 1, 2.
        std::size_t next = 0;
        for (std::size_t column = 1; column <= width; ++column) {
            while (next + 1 < cells.size() && cells[next + 1].first == std::int64_t(column)) {
                ++next;
            }
            if (next < cells.size() && cells[next].first == std::int64_t(column)) {
                table.text += cells[next].second;
                ++next;
            }
            // Besides limiting memory, this keeps the offsets within the 32 bits of an entry in
            // bounds; it must stay ahead of the conversion below.
            if (table.text.size() > std::size_t(MaxTableSize)) {
                error = failure("В ячейках таблицы больше 1 ГиБ текста.");
                return false;
            }
            table.bounds.push_back(std::uint32_t(table.text.size()));
        }
        // Rows can be numbered higher than 32 bits hold when repeat counts add up, so the stored
        // number stops at the largest value instead of wrapping round to a small one.
        table.numbers.push_back(std::uint32_t(std::min<std::int64_t>(currentRow, UINT32_MAX)));
        cells.clear();
        return true;
    }

    Table table;
    // True once the first row with text has become the column names; from then on flush treats
    // rows as data.
    bool header = false;
    std::int64_t currentRow = 0;
    std::vector<std::pair<std::int64_t, std::string>> cells; // of the row being read, by column
};

namespace {

std::string sheetNotFound(const std::string &sheet, const std::vector<std::string> &sheets) {
    std::string list;
    for (const std::string &name : sheets) {
        list += (list.empty() ? "«" : ", «") + name + "»";
    }
    return "В книге нет листа «" + sheet + "». Листы книги: " + list + ".";
}

// ---- Office Open XML ----

// "_x000D_": how Office Open XML writes a character XML cannot hold.
QString decodeEscapes(QString text) {
    // An escape is seven characters: "_x", four hexadecimal digits and "_". Text that merely
    // contains "_x" stays as it is, because `ok` remains false unless the length, the closing
    // underscore and the digits fit.
    qsizetype at = text.indexOf(QLatin1String("_x"));
    while (at >= 0) {
        bool ok = false;
        const ushort unit = at + 7 <= text.size() && text[at + 6] == QLatin1Char('_')
                                ? text.mid(at + 2, 4).toUShort(&ok, 16)
                                : ushort(0);
        if (ok) {
            // A NUL is no character a cell holds: it goes.
            text.replace(at, 7, unit == 0 ? QString() : QString(QChar(unit)));
        }
        // The search goes on after the character just written, so a decoded underscore cannot
        // start a new escape. "_x005F_x000D_" first becomes "_x000D_" with its underscore at
        // position 0; searching from position 1 finds nothing more, and the cell shows the literal
        // text "_x000D_".
        at = text.indexOf(QLatin1String("_x"), at + 1);
    }
    return text;
}

// The texts of the <t> elements inside the current element, phonetic runs left out: a shared string, an
// inline string, a rich text of several runs.
QString runsText(QXmlStreamReader &xml) {
    // Starts just inside an element and leaves the reader at its end tag; `depth` counts the open
    // elements, the starting one included. readElementText and skipCurrentElement consume their
    // own end tags, so those branches leave depth alone. An si with two runs holding "a" and "b"
    // goes through depths 1, 2, 1, 2, 1, 0 and gives "ab".
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token != QXmlStreamReader::StartElement) {
            continue;
        } else if (xml.name() == QLatin1String("t")) {
            text += xml.readElementText();
        } else if (xml.name() == QLatin1String("rPh")) {
            xml.skipCurrentElement();
        } else {
            ++depth;
        }
    }
    return decodeEscapes(text);
}

// One entry of a part's relationship list. The type is a URI of which typeIs compares the last
// segment; the target has been through resolvePath and can be looked up in the archive directly.
struct Relationship {
    QString type;
    std::string target;
};

// The folder of a part's name, with its slash: "xl/" of "xl/workbook.xml".
std::string folderOf(const std::string &part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Makes a part name from a relationship's target. A leading slash means the root of the package,
// anything else is relative to the folder: "xl/" with "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml", and with "../a/b.xml" gives "a/b.xml". Empty and "." segments
// vanish, and a ".." above the root is ignored.
std::string resolvePath(const std::string &folder, const std::string &target) {
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no slash is left, find returns npos and min turns it into the end of the path. The
        // last segment is then taken whole, and start moves past the end, which stops the loop.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string joined;
    for (const std::string &part : parts) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined;
}

// The relationships of `part` by their ids, the targets resolved to part names.
std::map<QString, Relationship> readRelationships(const ZipArchive &archive, const std::string &part, TableError &error,
                                                  bool &ok) {
    std::map<QString, Relationship> relationships;
    const std::string folder = folderOf(part);
    // The list lies in a _rels folder beside its part: "xl/workbook.xml" has
    // "xl/_rels/workbook.xml.rels". An empty part name stands for the package itself and gives
    // "_rels/.rels".
    const std::string name = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    std::string bytes;
    ok = true;
    if (!readPart(archive, name, bytes, error, false)) {
        // A part without a relationship list is no failure: the map is empty and ok stays true. A
        // message in `error` means that the list exists but could not be unpacked.
        ok = error.message.empty();
        return relationships;
    }
    QXmlStreamReader xml(rawBytes(bytes));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = xml.attributes();
            // An external target is an address outside the book, not a part name, so it must not
            // go through resolvePath.
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) {
                continue;
            }
            relationships[a.value(QLatin1String("Id")).toString()] = {
                a.value(QLatin1String("Type")).toString(), resolvePath(folder, utf8(a.value(QLatin1String("Target"))))};
        }
    }
    if (xml.hasError()) {
        error = failure(xmlError(xml, name));
        ok = false;
    }
    return relationships;
}

// The relationship's id attribute ("r:id"), whichever namespace of relationships the book uses.
QStringView relationshipId(const QXmlStreamAttributes &attributes) {
    // The view returned points into `attributes`, so the caller has to copy it while they exist. A
    // sheet without such an id gets an empty one, matches no relationship and is not offered as a
    // sheet.
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("/relationships"))) {
            return a.value();
        }
    }
    return {};
}

// The slash before the word makes the whole last segment of the URI count, so a longer segment
// that merely ends in the same letters does not match.
bool typeIs(const QString &type, const char *what) {
    return type.endsWith(QLatin1Char('/') + QLatin1String(what));
}

// Reads one book once. read fills sheetIds, then the formats, then the shared strings, and the
// sheet comes last, because its cells refer to formats and strings by index. The archive, the
// options and the error are held by reference and must outlive the reader.
class XlsxReader {
public:
    XlsxReader(const ZipArchive &archive, const TableOptions &options, TableError &error)
        : archive(archive), options(options), error(error), locale{options.locale, options.locale} {}

    bool read(Table &out) {
        bool ok = false;
        // The usual name stands when the package has no relationship list or the list names no
        // main document.
        std::string workbook = "xl/workbook.xml";
        for (const auto &[id, relationship] : readRelationships(archive, "", error, ok)) {
            if (typeIs(relationship.type, "officeDocument")) {
                workbook = relationship.target;
            }
        }
        if (!ok) {
            return false;
        }
        // Other Office documents are packages of the same kind and get this far. A text document
        // whose main part is "word/document.xml" is turned away here with that name in the
        // message.
        if (workbook.find("workbook") == std::string::npos) {
            error = failure("Это документ Office Open XML, но не книга Excel (в нём «" + workbook + "»).");
            return false;
        }
        if (!readWorkbookPart(workbook)) {
            return false;
        }
        const std::map<QString, Relationship> relationships = readRelationships(archive, workbook, error, ok);
        if (!ok) {
            return false;
        }
        // The sheets that hold cells, in the book's order; chart sheets have none.
        std::vector<std::string> names;
        // Runs parallel to names: parts[i] is the part that holds the sheet names[i], so one index
        // serves both.
        std::vector<std::string> parts;
        std::string sharedStringsPart;
        std::string stylesPart;
        for (const auto &[id, relationship] : relationships) {
            if (typeIs(relationship.type, "sharedStrings")) {
                sharedStringsPart = relationship.target;
            } else if (typeIs(relationship.type, "styles")) {
                stylesPart = relationship.target;
            }
        }
        // Going through sheetIds keeps the order of the book's tabs. The map is sorted by id as
        // text, where "rId10" comes before "rId2".
        for (const auto &[name, id] : sheetIds) {
            const auto it = relationships.find(id);
            if (it != relationships.end() && typeIs(it->second.type, "worksheet")) {
                names.push_back(name);
                parts.push_back(it->second.target);
            }
        }
        if (names.empty()) {
            error = failure("В книге нет ни одного листа с ячейками.");
            return false;
        }
        std::size_t chosen = 0;
        if (!options.sheet.empty()) {
            // find gives the end when the name is missing, which makes the index equal to the
            // count and leads to the error below. Names are compared exactly, and the first of two
            // equal ones is taken.
            chosen = std::size_t(std::find(names.begin(), names.end(), options.sheet) - names.begin());
            if (chosen == names.size()) {
                error = failure(sheetNotFound(options.sheet, names));
                return false;
            }
        }
        // Without its styles a book shows every number in General.
        if (!stylesPart.empty() && archive.find(stylesPart) != nullptr && !readStyles(stylesPart)) {
            return false;
        }
        const ZipEntry *sheet = archive.find(parts[chosen]);
        if (sheet == nullptr) {
            error = failure("Книга повреждена: в ней нет части «" + parts[chosen] + "».");
            return false;
        }
        const ZipEntry *shared = sharedStringsPart.empty() ? nullptr : archive.find(sharedStringsPart);
        // The share is measured in compressed bytes of the two parts that can be large. The small
        // parts have been read by now and are not counted.
        Progress progress(options, sheet->compressedSize + (shared ? shared->compressedSize : 0));
        if (shared != nullptr && !readSharedStrings(*shared, progress)) {
            return false;
        }
        SheetTableBuilder builder;
        if (!readSheet(*sheet, progress, builder)) {
            return false;
        }
        Table &table = builder.result();
        table.sheets = names;
        table.sheet = chosen;
        return builder.finish(out, error);
    }

private:
    bool readWorkbookPart(const std::string &part) {
        std::string bytes;
        if (!readPart(archive, part, bytes, error)) {
            return false;
        }
        QXmlStreamReader xml(rawBytes(bytes));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("workbookPr")) {
                // An XML boolean may be written as "1" or as "true". Without the attribute the
                // view is empty and the book counts its days from the usual date.
                const QStringView value = a.value(QLatin1String("date1904"));
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet")) {
                sheetIds.emplace_back(utf8(a.value(QLatin1String("name"))), relationshipId(a).toString());
            }
        }
        if (xml.hasError()) {
            error = failure(xmlError(xml, part));
            return false;
        }
        return true;
    }

    // A cell names its format by a position in cellXfs; the entry there names a number format id,
    // and the id leads to a code in `codes` or to a built-in format. This method records the first
    // two steps, and formatOf goes through them when a cell needs the format.
    bool readStyles(const std::string &part) {
        std::string bytes;
        if (!readPart(archive, part, bytes, error)) {
            return false;
        }
        QXmlStreamReader xml(rawBytes(bytes));
        // Elements named xf also stand outside cellXfs, in the list for named styles. Counting
        // those would shift the positions by which cells refer to their formats.
        bool inCellFormats = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
                inCellFormats = false;
            }
            if (token != QXmlStreamReader::StartElement) {
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                codes[a.value(QLatin1String("numFmtId")).toInt()] = utf8(a.value(QLatin1String("formatCode")));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellFormats = true;
            } else if (inCellFormats && xml.name() == QLatin1String("xf")) {
                // Every xf in the list is recorded, even one without numFmtId, which becomes id 0.
                // Leaving one out would give the cells after it the wrong format.
                formatIds.push_back(a.value(QLatin1String("numFmtId")).toInt());
            }
        }
        if (xml.hasError()) {
            error = failure(xmlError(xml, part));
            return false;
        }
        // Formats are parsed when a cell first uses them. Here each recorded id gets an empty
        // place at the same index.
        formats.resize(formatIds.size());
        return true;
    }

    // Streams through the part, calling `element` at each start of an element; false when reading failed
    // or was stopped, with the error set.
    template <class Element> bool streamPart(const ZipEntry &entry, Progress &progress, Element element) {
        ZipEntryDevice device(archive, entry);
        if (device.status() != ZipStatus::Ok) {
            error = failure(partError(device.status(), entry.name));
            return false;
        }
        QXmlStreamReader xml(&device);
        std::uint32_t tokens = 0;
        while (!xml.atEnd()) {
            // The callback may read on to the end of its element; the loop continues from wherever
            // it left the reader. When it returns false it has set the error itself.
            if (xml.readNext() == QXmlStreamReader::StartElement && !element(xml)) {
                return false;
            }
            // Only the tokens read by this loop count, not those a callback consumes. Checking at
            // intervals keeps the cost of the progress report away from single cells.
            if (++tokens % 4096 == 0 && !progress.report(device.compressedRead())) {
                error = failure(CancelledText);
                return false;
            }
        }
        // Asked before xml.hasError: when unpacking fails, the XML reader merely sees its input
        // stop and would report broken XML, which hides the real cause.
        if (device.status() != ZipStatus::Ok) {
            error = failure(partError(device.status(), entry.name));
            return false;
        }
        if (xml.hasError()) {
            error = failure(xmlError(xml, entry.name));
            return false;
        }
        progress.partDone(entry.compressedSize);
        return true;
    }

    // The strings go one after another into one text: a few compressed bytes of "<si/>" must not become
    // millions of strings of their own.
    bool readSharedStrings(const ZipEntry &entry, Progress &progress) {
        sharedEnds.clear();
        return streamPart(entry, progress, [&](QXmlStreamReader &xml) {
            if (xml.name() != QLatin1String("si")) {
                return true;
            }
            sharedText += runsText(xml).toStdString();
            // An empty string still records its end, equal to the one before it, because cells
            // count the strings by position.
            sharedEnds.push_back(sharedText.size());
            if (sharedText.size() > std::size_t(MaxTableSize) || sharedEnds.size() > MaxTableCells) {
                error = failure("В книге больше 1 ГиБ текста или больше " + std::to_string(MaxTableCells) +
                                " строк текста.");
                return false;
            }
            return true;
        });
    }

    std::string_view sharedString(std::size_t index) const {
        // A string begins where the one before it ends. For "ab", "" and "c" the ends are 2, 2, 3:
        // index 1 gives a text of length 0 at offset 2, and index 2 gives "c". The index must be
        // below sharedEnds.size(), which readCell checks first.
        const std::size_t start = index == 0 ? 0 : sharedEnds[index - 1];
        return std::string_view(sharedText).substr(start, sharedEnds[index] - start);
    }

    // Gives the format for a cell's style index. An index outside the list, which is every index
    // in a book without a styles part, gets a default format. The vector is not resized once cells
    // are being read, so the reference returned stays valid.
    const NumberFormat &formatOf(int style) {
        static const NumberFormat General;
        if (style < 0 || std::size_t(style) >= formats.size()) {
            return General;
        }
        std::optional<NumberFormat> &format = formats[std::size_t(style)];
        // Parsed at the first use and kept, so a sheet with many cells in one style parses its
        // code once. A code written in the book goes before the built-in format with the same id.
        if (!format) {
            const int id = formatIds[std::size_t(style)];
            const auto code = codes.find(id);
            format =
                code != codes.end() ? NumberFormat::fromCode(code->second) : NumberFormat::builtIn(id, options.locale);
        }
        return *format;
    }

    bool readSheet(const ZipEntry &entry, Progress &progress, SheetTableBuilder &builder) {
        // Row and column live outside the callback because a book may leave the references out: a
        // row without a number follows the one before it, and so does a cell. Column 0 at the
        // start of a row makes its first cell without a reference column 1.
        std::int64_t row = 0;
        std::int64_t column = 0;
        bool inData = false;
        return streamPart(entry, progress, [&](QXmlStreamReader &xml) {
            const QStringView name = xml.name();
            if (name == QLatin1String("sheetData")) {
                inData = true;
            } else if (inData && name == QLatin1String("row")) {
                // The fallback 0 stands for "no number given", which no real row has, since rows
                // count from 1.
                const std::int64_t number = toCount(xml.attributes().value(QLatin1String("r")), 0);
                row = number > 0 ? number : row + 1;
                column = 0;
            } else if (inData && name == QLatin1String("c")) {
                return readCell(xml, row, column, builder);
            }
            return true;
        });
    }

    // Reads one c element through its end tag and hands its text to the builder. `column` goes
    // both ways: it comes in as the column of the cell before and leaves as this cell's own, which
    // the next cell needs if it has no reference.
    bool readCell(QXmlStreamReader &xml, std::int64_t row, std::int64_t &column, SheetTableBuilder &builder) {
        const QXmlStreamAttributes a = xml.attributes();
        column = columnOf(a.value(QLatin1String("r")), column + 1);
        const QString type = a.value(QLatin1String("t")).toString();
        // A cell without a style uses position 0, the first entry in cellXfs.
        const int style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
        QString value;
        bool hasValue = false;
        bool formula = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("f")) {
                formula = true;
                xml.skipCurrentElement();
            } else if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                value = runsText(xml);
                hasValue = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        // openpyxl writes "<v></v>" for a formula it did not compute.
        if (!hasValue || value.isEmpty()) {
            if (formula) {
                // A program that writes formulas without computing them (as openpyxl does) leaves no result:
                // only a spreadsheet that opens the book computes one.
                builder.approximate(row, column, "у формулы нет сохранённого результата");
            }
            return true;
        }
        const NumberFormat &format = formatOf(style);
        std::string shown;
        std::string inexact;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qulonglong index = value.toULongLong(&ok);
            // An index beyond the strings read would go past the end of sharedEnds, so the book is
            // reported as damaged instead.
            if (!ok || index >= sharedEnds.size()) {
                error = failure("Книга повреждена: ячейка " + cellName(row, column) +
                                " ссылается на строку, которой нет в книге.");
                return false;
            }
            // Text goes through the cell's format as well, since a number format can have a
            // section of its own for text.
            shown = format.renderText(sharedString(std::size_t(index)));
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            shown = format.renderText(decodeEscapes(value).toStdString());
        } else if (type == QLatin1String("e")) {
            // An error value such as "#DIV/0!" is stored as its text and is shown as it stands,
            // without the number format.
            shown = value.toStdString();
        } else if (type == QLatin1String("b")) {
            bool known = true;
            shown = booleanText(value.trimmed() == QLatin1String("1"), options.locale, known);
        } else {
            double number = 0;
            if (type == QLatin1String("d")) {
                number = isoSerial(value);
            } else if (!toNumber(value, number)) {
                error = failure("Книга повреждена: в ячейке " + cellName(row, column) + " не число.");
                return false;
            }
            // Such a book counts days from 1904-01-01, which is 1462 days after 1899-12-30: a
            // stored 0 becomes 1462. Only date formats get the shift, because a plain number in
            // the same book has to show as stored.
            if (date1904 && format.isDate()) {
                number += 1462;
            }
            shown = format.render(number, locale, inexact);
        }
        if (!inexact.empty()) {
            builder.approximate(row, column, inexact);
        }
        return builder.add(row, column, std::move(shown), error);
    }

    // A cell's column from its reference ("B7"), or `fallback` when it has none.
    static std::int64_t columnOf(QStringView reference, std::int64_t fallback) {
        std::int64_t column = 0;
        for (const QChar c : reference) {
            // Reads the letters up to the first digit: in "AB12", A gives 1, B gives 1 * 26 + 2 =
            // 28, and "1" ends the loop. The bound stops a very long run of letters before the
            // multiplication could overflow; the width checks in flush then refuse the column if
            // the cell holds text.
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && column < MaxRepeat) {
                column = column * 26 + (c.unicode() - 'A' + 1);
            } else {
                break;
            }
        }
        return column > 0 ? column : fallback;
    }

    // An ISO date and time ("2024-03-05T10:30:00") as days from 1899-12-30.
    static double isoSerial(const QString &text) {
        // "2024-03-05T10:30:00": the date is 45356 days after 1899-12-30, and the time is (10 * 60
        // + 30) * 60 + 0 = 37800 seconds, or 0.4375 of a day, together 45356.4375. A text whose
        // first ten characters are no date counts 0 days, so a time after a "T" still gives its
        // fraction.
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        double days = date.isValid() ? double(QDate(1899, 12, 30).daysTo(date)) : 0;
        const qsizetype t = text.indexOf(QLatin1Char('T'));
        if (t >= 0) {
            const QStringList parts = text.mid(t + 1).split(QLatin1Char(':'));
            double seconds = 0;
            for (const QString &part : parts) {
                // Without a "Z", indexOf gives -1, and left(-1) returns the whole part, so one
                // expression serves texts with and without the mark.
                seconds = seconds * 60 + QLocale::c().toDouble(part.left(part.indexOf(QLatin1Char('Z'))));
            }
            days += seconds / 86400;
        }
        return days;
    }

    const ZipArchive &archive;
    const TableOptions &options;
    TableError &error;
    FormatLocale locale;
    bool date1904 = false;
    // Sheet name and relationship id in the order of the workbook part. Chart sheets are still
    // among them; read leaves them out by their relationship type.
    std::vector<std::pair<std::string, QString>> sheetIds;
    std::unordered_map<int, std::string> codes;
    // Runs parallel to formats: the number format id for each position in cellXfs.
    std::vector<int> formatIds;
    std::vector<std::optional<NumberFormat>> formats;
    std::string sharedText;
    std::vector<std::size_t> sharedEnds; // where each shared string ends in sharedText
};

// ---- OpenDocument ----

// A data style as the book writes it: its own section, and the styles it hands values to by condition.
struct DataStyle {
    NumberFormat::Section section;
    std::vector<std::pair<QString, QString>> maps; // condition, style
    // Empty when the style names no language; the values are then shown with the locale from the
    // options.
    std::optional<QLocale> locale;
};

// Either text may be empty. An empty dataStyle means that the format has to be looked for in the
// parent, which dataStyleOf does.
struct CellStyle {
    QString dataStyle;
    QString parent;
};

// What a cell's style makes of its value.
struct CellFormat {
    NumberFormat format;
    FormatLocale locale;
    bool known = false; // a data style stands behind it
};

// Splits a condition such as "value()>=0" into GreaterEqual and the operand 0. Whatever does not
// have this form, or has no number after the operator, gives None, and formatOf then drops the
// mapping.
NumberFormat::Comparison readCondition(QStringView condition, double &operand) {
    using Comparison = NumberFormat::Comparison;
    QString text = condition.toString().remove(QLatin1Char(' '));
    if (!text.startsWith(QLatin1String("value()"))) {
        return Comparison::None;
    }
    text = text.mid(7);
    // The two-character operators stand first because the first match wins. If "<" came before
    // "<=", the condition "<=5" would match it and leave "=5", which is no number.
    static const std::pair<const char *, Comparison> Operators[] = {
        {"<=", Comparison::LessEqual}, {">=", Comparison::GreaterEqual}, {"!=", Comparison::NotEqual},
        {"<>", Comparison::NotEqual},  {"<", Comparison::Less},          {">", Comparison::Greater},
        {"=", Comparison::Equal},
    };
    for (const auto &[op, comparison] : Operators) {
        if (text.startsWith(QLatin1String(op))) {
            bool ok = false;
            operand = QLocale::c().toDouble(text.mid(qsizetype(std::strlen(op))), &ok);
            return ok ? comparison : Comparison::None;
        }
    }
    return Comparison::None;
}

// Reads one book once. content.xml is gone through in a single pass, which works because
// OpenDocument puts the automatic styles and the null date ahead of the tables. Styles from
// styles.xml and from content.xml are kept apart, since the same name may occur in both. The
// archive, the options and the error must outlive the reader.
class OdsReader {
public:
    OdsReader(const ZipArchive &archive, const TableOptions &options, TableError &error)
        : archive(archive), options(options), error(error) {}

    bool read(Table &out) {
        if (!checkManifest()) {
            return false;
        }
        std::string bytes;
        // The part is optional. Without it, common styles are simply not found, and cells that
        // name them are treated as having no known format.
        if (archive.find("styles.xml") != nullptr) {
            if (!readPart(archive, "styles.xml", bytes, error)) {
                return false;
            }
            QXmlStreamReader xml(rawBytes(bytes));
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("styles") &&
                    xml.namespaceUri() == ns::Office && !readStyles(xml, commonData, commonCells)) {
                    return false;
                }
            }
            if (xml.hasError()) {
                error = failure(xmlError(xml, "styles.xml"));
                return false;
            }
        }
        const ZipEntry *content = archive.find("content.xml");
        if (content == nullptr) {
            error = failure("Книга повреждена: в ней нет части «content.xml».");
            return false;
        }
        ZipEntryDevice device(archive, *content);
        if (device.status() != ZipStatus::Ok) {
            error = failure(partError(device.status(), content->name));
            return false;
        }
        Progress progress(options, content->compressedSize);
        QXmlStreamReader xml(&device);
        SheetTableBuilder builder;
        std::vector<std::string> names;
        // Stays unset until a sheet matches, so that after the pass "no such sheet" can be told
        // from sheet 0.
        std::optional<std::size_t> chosen;
        std::uint32_t tokens = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (++tokens % 1024 == 0 && !progress.report(device.compressedRead())) {
                error = failure(CancelledText);
                return false;
            }
            if (xml.namespaceUri() == ns::Office && xml.name() == QLatin1String("automatic-styles")) {
                if (!readStyles(xml, contentData, contentCells)) {
                    return false;
                }
            } else if (xml.namespaceUri() == ns::Table && xml.name() == QLatin1String("null-date")) {
                const QDate date = QDate::fromString(
                    xml.attributes().value(ns::Table, QLatin1String("date-value")).left(10).toString(), Qt::ISODate);
                // A date that cannot be read leaves the default null date in force.
                if (date.isValid()) {
                    nullDate = date;
                }
            } else if (xml.namespaceUri() == ns::Table && xml.name() == QLatin1String("table")) {
                // The name is recorded for skipped sheets too, and the pass goes on after the
                // chosen one: the table lists all the sheets, and the error for a missing sheet
                // needs their names.
                names.push_back(utf8(xml.attributes().value(ns::Table, QLatin1String("name"))));
                if (!chosen && (options.sheet.empty() || options.sheet == names.back())) {
                    chosen = names.size() - 1;
                    if (!readTable(xml, builder, progress, device)) {
                        return false;
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
        }
        // readTable returns true on broken XML as well, so these two checks must come before the
        // table is handed over; otherwise a sheet cut short would pass as complete. The device is
        // asked first, since failed unpacking also looks like broken XML.
        if (device.status() != ZipStatus::Ok) {
            error = failure(partError(device.status(), content->name));
            return false;
        }
        if (xml.hasError()) {
            error = failure(xmlError(xml, content->name));
            return false;
        }
        if (!chosen) {
            error = failure(names.empty() ? std::string("В книге нет ни одного листа.")
                                          : sheetNotFound(options.sheet, names));
            return false;
        }
        Table &table = builder.result();
        table.sheets = names;
        table.sheet = *chosen;
        return builder.finish(out, error);
    }

private:
    // A book saved with a password keeps its parts encrypted; the manifest says which.
    bool checkManifest() {
        std::string mimetype;
        TableError ignored;
        // The mimetype part is looked at only to name the wrong kind of document. A missing or
        // unreadable one does not stop the reading, so its error goes to a variable that nobody
        // reads. rfind with position 0 tests whether the text starts with the given one.
        if (readPart(archive, "mimetype", mimetype, ignored, false) &&
            mimetype.rfind("application/vnd.oasis.opendocument.", 0) == 0 &&
            mimetype.rfind(OdsSpreadsheetType, 0) != 0) {
            error = failure("Это документ OpenDocument, но не таблица (" + mimetype + ").");
            return false;
        }
        std::string bytes;
        if (!readPart(archive, "META-INF/manifest.xml", bytes, error, false)) {
            // A book without a manifest is accepted: the error is then still empty. One whose
            // manifest cannot be unpacked is refused with the message already set.
            return error.message.empty();
        }
        QXmlStreamReader xml(rawBytes(bytes));
        while (!xml.atEnd()) {
            // One encrypted part is enough to refuse the book, before the attempt to read its
            // content as XML would give a misleading message.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == ns::Manifest &&
                xml.name() == QLatin1String("encryption-data")) {
                error = failure("Книга защищена паролем: LibreOffice сохранил её зашифрованной. Снимите пароль "
                                "(Файл → Свойства → Безопасность) и сохраните книгу снова.");
                return false;
            }
        }
        return true;
    }

    // The number styles and cell styles inside the current element (office:styles or office:automatic-styles);
    // false, with the error set, for more of them than any book has.
    bool readStyles(QXmlStreamReader &xml, std::map<QString, DataStyle> &data, std::map<QString, CellStyle> &cells) {
        while (xml.readNextStartElement()) {
            // The count runs over both parts that hold styles, and elements of other kinds count
            // too. It is checked before anything is stored.
            if (++styleCount > MaxStyles) {
                error = failure("В книге больше " + std::to_string(MaxStyles) + " стилей.");
                return false;
            }
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.namespaceUri() == ns::Style && xml.name() == QLatin1String("style")) {
                // Styles of other families, such as those for columns or rows, are not needed: a
                // cell, a row or a column refers to its default cell style by a name from this
                // family.
                if (a.value(ns::Style, QLatin1String("family")) == QLatin1String("table-cell")) {
                    cells[a.value(ns::Style, QLatin1String("name")).toString()] = {
                        a.value(ns::Style, QLatin1String("data-style-name")).toString(),
                        a.value(ns::Style, QLatin1String("parent-style-name")).toString()};
                }
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == ns::Number && xml.name().endsWith(QLatin1String("-style"))) {
                const QString name = a.value(ns::Style, QLatin1String("name")).toString();
                data[name] = readDataStyle(xml);
            } else {
                xml.skipCurrentElement();
            }
        }
        return true;
    }

    // Translates a data style into the tokens that NumberFormat renders, one after another in the
    // order of the child elements, and leaves the reader at the style's end tag. A date style with
    // a long day, the text ".", a long month, the text "." and a long year becomes Day2, ".",
    // Month2, ".", Year4.
    static DataStyle readDataStyle(QXmlStreamReader &xml) {
        using Kind = NumberFormat::Kind;
        DataStyle style;
        NumberFormat::Section &section = style.section;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString language = attributes.value(ns::Number, QLatin1String("language")).toString();
        const QString country = attributes.value(ns::Number, QLatin1String("country")).toString();
        // A country without a language is ignored. "ru" with "RU" makes "ru_RU"; a language alone
        // is used as it is.
        if (!language.isEmpty()) {
            style.locale = QLocale(country.isEmpty() ? language : language + QLatin1Char('_') + country);
            section.locale = style.locale;
        }
        const bool elapsed =
            attributes.value(ns::Number, QLatin1String("truncate-on-overflow")) == QLatin1String("false");
        // In a style for durations only the first time part runs on past its usual limit; the
        // parts after it stay within theirs. A day and a half in hours and minutes shows 36 hours
        // and 0 minutes, not 12 hours.
        bool firstTimePart = true;
        if (xml.name() == QLatin1String("percentage-style")) {
            section.percent = 1;
        }
        const auto add = [&section](Kind kind, std::string text = {}, int width = 0) {
            section.tokens.push_back({kind, std::move(text), width});
        };
        while (xml.readNextStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView element = xml.name();
            const bool isLong = a.value(ns::Number, QLatin1String("style")) == QLatin1String("long");
            // Reads a number of digits. A missing or malformed attribute gives the fallback, and
            // the clamp keeps a huge value from making a token for each digit.
            const auto count = [&a](const char *name, int fallback) {
                bool ok = false;
                const int value = a.value(ns::Number, QLatin1String(name)).toInt(&ok);
                return ok ? std::clamp(value, 0, 30) : fallback;
            };
            if (xml.namespaceUri() == ns::Style && element == QLatin1String("map")) {
                // Only the name of the other style is kept, because that style may stand later in
                // the part. formatOf looks it up once all styles are read.
                style.maps.emplace_back(a.value(ns::Style, QLatin1String("condition")).toString(),
                                        a.value(ns::Style, QLatin1String("apply-style-name")).toString());
                xml.skipCurrentElement();
                continue;
            }
            if (xml.namespaceUri() != ns::Number) {
                xml.skipCurrentElement();
                continue;
            }
            if (element == QLatin1String("number") || element == QLatin1String("scientific-number")) {
                const bool scientific = element == QLatin1String("scientific-number");
                const int integers = count("min-integer-digits", scientific ? 1 : 0);
                // A plain number without stated decimal places is shown as General, with as many
                // decimals as it has. A scientific one goes on below with none.
                if (!scientific && !a.hasAttribute(ns::Number, QLatin1String("decimal-places"))) {
                    add(Kind::General);
                } else {
                    const int decimals = count("decimal-places", 0);
                    const int least = count("min-decimal-places", decimals);
                    // There is at least one integer place; it is optional when the style asks for
                    // no integer digits. One integer digit, two decimal places and at least one of
                    // them shown make "0", the point, "0" and "#": 2.5 shows one decimal, 2.25
                    // two.
                    for (int i = 0; i < std::max(integers, 1); ++i) {
                        add(Kind::Digit, i < std::max(integers, 1) - integers ? "#" : "0");
                    }
                    if (decimals > 0) {
                        add(Kind::DecimalPoint);
                        for (int i = 0; i < decimals; ++i) {
                            add(Kind::Digit, i < least ? "0" : "#");
                        }
                    }
                    if (scientific) {
                        add(Kind::Exponent, "+", count("min-exponent-digits", 2));
                    }
                }
                section.grouping = a.value(ns::Number, QLatin1String("grouping")) == QLatin1String("true");
                bool ok = false;
                const double factor = a.value(ns::Number, QLatin1String("display-factor")).toDouble(&ok);
                if (ok && factor > 1) {
                    // Turns the divisor into steps of a thousand: 1000 gives 3 / 3 = 1 and 1000000
                    // gives 6 / 3 = 2. The rounding takes up the small error a logarithm may have.
                    section.thousands = int(std::lround(std::log10(factor) / 3));
                }
                if (a.hasAttribute(ns::Number, QLatin1String("decimal-replacement"))) {
                    section.inexact = "замена дробной части";
                }
                // Text inside the digits ("number:embedded-text") is not placed among them here.
                while (xml.readNextStartElement()) {
                    section.inexact = "текст среди цифр";
                    xml.skipCurrentElement();
                }
                // The loop above has already reached the end tag of this element. Falling through
                // to skipCurrentElement at the bottom would skip the rest of the surrounding style
                // and lose its later tokens. The text branch below continues for the same reason.
                continue;
            }
            if (element == QLatin1String("text") || element == QLatin1String("currency-symbol")) {
                add(Kind::Literal, xml.readElementText().toStdString());
                continue;
            }
            if (element == QLatin1String("text-content")) {
                add(Kind::Text);
            } else if (element == QLatin1String("boolean")) {
                add(Kind::Boolean);
            } else if (element == QLatin1String("day")) {
                add(isLong ? Kind::Day2 : Kind::Day);
            } else if (element == QLatin1String("month")) {
                const bool textual = a.value(ns::Number, QLatin1String("textual")) == QLatin1String("true");
                add(textual ? (isLong ? Kind::MonthFull : Kind::MonthAbbreviated)
                            : (isLong ? Kind::Month2 : Kind::Month));
            } else if (element == QLatin1String("year")) {
                add(isLong ? Kind::Year4 : Kind::Year2);
            } else if (element == QLatin1String("day-of-week")) {
                add(isLong ? Kind::DayFull : Kind::DayAbbreviated);
            } else if (element == QLatin1String("hours")) {
                if (elapsed && firstTimePart) {
                    add(Kind::ElapsedHours, {}, isLong ? 2 : 1);
                } else {
                    add(isLong ? Kind::Hour2 : Kind::Hour);
                }
                firstTimePart = false;
            } else if (element == QLatin1String("minutes")) {
                if (elapsed && firstTimePart) {
                    add(Kind::ElapsedMinutes, {}, isLong ? 2 : 1);
                } else {
                    add(isLong ? Kind::Minute2 : Kind::Minute);
                }
                firstTimePart = false;
            } else if (element == QLatin1String("seconds")) {
                if (elapsed && firstTimePart) {
                    add(Kind::ElapsedSeconds, {}, isLong ? 2 : 1);
                } else {
                    add(isLong ? Kind::Second2 : Kind::Second);
                }
                firstTimePart = false;
                // The decimals of the seconds are a token of their own, right after the seconds,
                // with the number of decimals as its width.
                if (const int decimals = count("decimal-places", 0); decimals > 0) {
                    add(Kind::SubSecond, {}, decimals);
                }
            } else if (element == QLatin1String("am-pm")) {
                add(Kind::AmPm, "AM/PM");
            } else if (element == QLatin1String("fraction")) {
                // A fraction's own layout is not rebuilt: the value gets a General token, and the
                // section carries the reason.
                section.inexact = "дробь";
                add(Kind::General);
            } else if (element == QLatin1String("era") || element == QLatin1String("quarter") ||
                       element == QLatin1String("week-of-year")) {
                // These elements add no token; the section just records what could not be shown.
                section.inexact = "эра, квартал или неделя года";
            }
            xml.skipCurrentElement();
        }
        return style;
    }

    // Looks in the styles of content.xml first, then in the common ones, so that on equal names
    // the style written beside the cells wins. Gives null when neither has the name.
    const DataStyle *findData(const QString &name) const {
        for (const std::map<QString, DataStyle> *styles : {&contentData, &commonData}) {
            const auto it = styles->find(name);
            if (it != styles->end()) {
                return &it->second;
            }
        }
        return nullptr;
    }

    // The data style behind a cell style, following its parents.
    const DataStyle *dataStyleOf(QString cellStyle) const {
        // The limit on the steps ends the search when damaged styles name each other as parents in
        // a circle.
        for (int depth = 0; depth < 16 && !cellStyle.isEmpty(); ++depth) {
            const std::map<QString, CellStyle> &cells = contentCells.count(cellStyle) ? contentCells : commonCells;
            const auto it = cells.find(cellStyle);
            if (it == cells.end()) {
                break;
            }
            // The nearest style that names a data style decides. If that data style does not
            // exist, the result is null, and the parents are not tried further.
            if (!it->second.dataStyle.isEmpty()) {
                return findData(it->second.dataStyle);
            }
            cellStyle = it->second.parent;
        }
        return findData(QString());
    }

    // Builds the format for a cell style once and keeps it under the style's name, the empty name
    // and unknown ones included. References into a std::map stay valid when more is added, so the
    // caller may hold the result. It must not run before the styles are read, or a format without
    // them would be kept.
    const CellFormat &formatOf(const QString &cellStyle) {
        const auto cached = formats.find(cellStyle);
        if (cached != formats.end()) {
            return cached->second;
        }
        CellFormat format;
        format.locale = {options.locale, options.locale};
        if (const DataStyle *style = dataStyleOf(cellStyle)) {
            std::vector<NumberFormat::Section> sections;
            for (const auto &[condition, name] : style->maps) {
                const DataStyle *mapped = findData(name);
                if (mapped == nullptr) {
                    continue;
                }
                NumberFormat::Section section = mapped->section;
                // The section is a copy, so the condition set here does not touch the stored
                // style, which other styles may use under other conditions.
                section.comparison = readCondition(condition, section.operand);
                if (section.comparison != NumberFormat::Comparison::None) {
                    sections.push_back(std::move(section));
                }
            }
            // The style's own section goes last and gets no condition: it serves the values that
            // no mapping took. A style that maps "value()>=0" to another one uses its own section
            // for the negative numbers.
            sections.push_back(style->section);
            format.format = NumberFormat::fromSections(std::move(sections));
            if (style->locale) {
                format.locale = {*style->locale, *style->locale};
            }
            format.known = true;
        }
        return formats.emplace(cellStyle, std::move(format)).first->second;
    }

    // Columns side by side with the same default style. The runs follow one another without gaps,
    // so the end alone is enough, and a sheet whose columns repeat up to the last one costs a
    // single entry.
    struct ColumnRun {
        std::int64_t last; // the last column of the run
        QString style;
    };

    QString columnStyle(std::int64_t column) const {
        // Finds the first run that ends at or after the column. With runs ending at 2 and 5,
        // column 2 belongs to the first and column 3 to the second; column 6 lies behind both and
        // has no default style.
        const auto it = std::lower_bound(columns.begin(), columns.end(), column,
                                         [](const ColumnRun &run, std::int64_t c) { return run.last < c; });
        return it == columns.end() ? QString() : it->style;
    }

    // The text of a cell's paragraphs, one line each; notes on the cell and drawings in it left out.
    static void paragraphText(QXmlStreamReader &xml, QString &text) {
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            // Each call consumes exactly one element: it returns at that element's end tag,
            // because every element started inside is skipped or read by a call of its own. Spans
            // and links therefore add their text in its place.
            if (token == QXmlStreamReader::EndElement) {
                return;
            }
            if (token == QXmlStreamReader::Characters) {
                text += xml.text();
            } else if (token == QXmlStreamReader::StartElement) {
                const QStringView name = xml.name();
                if (xml.namespaceUri() != ns::Text) {
                    xml.skipCurrentElement();
                } else if (name == QLatin1String("s")) {
                    // Spaces in a row are written as an element with a count. A missing or
                    // unreadable count is 0 and becomes 1; the upper limit keeps a few bytes of
                    // XML from asking for a gigantic text.
                    const qsizetype spaces =
                        std::clamp<qsizetype>(xml.attributes().value(ns::Text, QLatin1String("c")).toInt(), 1, 1 << 16);
                    text += QString(spaces, QLatin1Char(' '));
                    xml.skipCurrentElement();
                } else if (name == QLatin1String("tab")) {
                    text += QLatin1Char('\t');
                    xml.skipCurrentElement();
                } else if (name == QLatin1String("line-break")) {
                    text += QLatin1Char('\n');
                    xml.skipCurrentElement();
                } else if (name == QLatin1String("note")) {
                    xml.skipCurrentElement();
                } else {
                    paragraphText(xml, text);
                }
            }
        }
    }

    // Goes through the sheet's columns and rows and stops at its end tag. Elements that merely
    // group rows or columns raise `depth` and are not skipped, so their content is read as if it
    // stood directly in the table; an end tag at depth 0 is the table's own.
    bool readTable(QXmlStreamReader &xml, SheetTableBuilder &builder, Progress &progress, ZipEntryDevice &device) {
        columns.clear();
        std::int64_t row = 1;
        std::int64_t column = 1; // of the columns' own elements
        std::uint32_t tokens = 0;
        int depth = 0; // of the groups of rows or columns inside the table
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::Invalid || xml.atEnd()) {
                return true; // the caller reports the error
            }
            if (token == QXmlStreamReader::EndElement) {
                if (depth == 0) {
                    return true;
                }
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement) {
                continue;
            }
            if (++tokens % 1024 == 0 && !progress.report(device.compressedRead())) {
                error = failure(CancelledText);
                return false;
            }
            const QStringView name = xml.name();
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.namespaceUri() != ns::Table) {
                xml.skipCurrentElement();
            } else if (name == QLatin1String("table-column")) {
                const std::int64_t repeat = toCount(a.value(ns::Table, QLatin1String("number-columns-repeated")));
                // `column` is the next free column, so the run just read ends one before it:
                // repeats of 3 and then 2 give runs ending at 3 and 5.
                column += repeat;
                columns.push_back(
                    {column - 1, a.value(ns::Table, QLatin1String("default-cell-style-name")).toString()});
                xml.skipCurrentElement();
            } else if (name == QLatin1String("table-row")) {
                const std::int64_t repeat = toCount(a.value(ns::Table, QLatin1String("number-rows-repeated")));
                if (!readRow(xml, row, repeat, a.value(ns::Table, QLatin1String("default-cell-style-name")).toString(),
                             builder)) {
                    return false;
                }
                // Empty rows move the number on as well, so that the rows after them keep the
                // numbers the spreadsheet shows.
                row += repeat;
            } else if (name == QLatin1String("table-columns") || name == QLatin1String("table-header-columns") ||
                       name == QLatin1String("table-column-group") || name == QLatin1String("table-rows") ||
                       name == QLatin1String("table-header-rows") || name == QLatin1String("table-row-group")) {
                ++depth;
            } else {
                xml.skipCurrentElement();
            }
        }
    }

    // Collects the row's texts once and then hands them out for each repetition, since an element
    // may stand for many equal rows. Both steps leave empty cells out, because the row and column
    // repeats that fill a sheet to its edge can be very large.
    bool readRow(QXmlStreamReader &xml, std::int64_t row, std::int64_t repeat, const QString &rowStyle,
                 SheetTableBuilder &builder) {
        std::vector<std::pair<std::int64_t, std::string>> cells;
        std::vector<std::pair<std::int64_t, std::string>> approximations;
        std::int64_t column = 1;
        while (xml.readNextStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            const std::int64_t count = toCount(a.value(ns::Table, QLatin1String("number-columns-repeated")));
            const bool table = xml.namespaceUri() == ns::Table;
            if (!table || xml.name() != QLatin1String("table-cell")) {
                // A cell covered by a merged one shows nothing.
                column += table && xml.name() == QLatin1String("covered-table-cell") ? count : 0;
                xml.skipCurrentElement();
                continue;
            }
            QString paragraphs;
            bool firstParagraph = true;
            // The paragraphs directly in the cell are joined with line breaks. Other children,
            // such as a comment or a drawing, are skipped, so their text does not end up in the
            // cell.
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == ns::Text &&
                    (xml.name() == QLatin1String("p") || xml.name() == QLatin1String("h"))) {
                    if (!firstParagraph) {
                        paragraphs += QLatin1Char('\n');
                    }
                    firstParagraph = false;
                    paragraphText(xml, paragraphs);
                } else {
                    xml.skipCurrentElement();
                }
            }
            std::string reason;
            std::string shown = cellText(a, paragraphs, column, rowStyle, reason);
            // An empty cell just moves the column on, whatever its repeat count.
            if (!shown.empty()) {
                for (std::int64_t i = 0; i < count; ++i) {
                    if (!reason.empty()) {
                        approximations.emplace_back(column + i, reason);
                    }
                    cells.emplace_back(column + i, shown);
                    // Checked inside the loop, since the repeat count alone may reach two thousand
                    // million.
                    if (cells.size() > MaxTableCells) {
                        error = failure("В строке " + std::to_string(row) + " больше " + std::to_string(MaxTableCells) +
                                        " ячеек.");
                        return false;
                    }
                }
            }
            column += count;
        }
        // Needed for speed as well: the last row element of a sheet often stands for about a
        // million empty rows, and the loop below would run through all of them.
        if (cells.empty()) {
            return true;
        }
        // The repeat count is not limited here: for rows with text the builder's own limits end
        // the loop with an error. When a repeated row is the first with text, its first copy
        // becomes the header and the others become data.
        for (std::int64_t r = 0; r < repeat; ++r) {
            for (const auto &[at, reason] : approximations) {
                builder.approximate(row + r, at, reason);
            }
            for (const auto &[at, text] : cells) {
                if (!builder.add(row + r, at, text, error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Gives the text a cell shows: the book's own paragraphs for strings, errors and cells without
    // a type, and otherwise the value rendered by its format. `reason` is filled when the result
    // may differ from what the spreadsheet shows, and readRow passes it on to the builder.
    std::string cellText(const QXmlStreamAttributes &a, const QString &paragraphs, std::int64_t column,
                         const QString &rowStyle, std::string &reason) {
        const QStringView type = a.value(ns::Office, QLatin1String("value-type"));
        if (type.isEmpty() || type == QLatin1String("string") ||
            a.value(ns::CalcExtension, QLatin1String("value-type")) == QLatin1String("error")) {
            return paragraphs.toStdString();
        }
        QString style = a.value(ns::Table, QLatin1String("style-name")).toString();
        // The cell's own style goes first, then the row's default, then the column's.
        if (style.isEmpty()) {
            style = rowStyle.isEmpty() ? columnStyle(column) : rowStyle;
        }
        const CellFormat &format = formatOf(style);
        double value = 0;
        bool ok = false;
        if (type == QLatin1String("boolean")) {
            const bool truth = a.value(ns::Office, QLatin1String("boolean-value")) == QLatin1String("true");
            bool known = true;
            std::string text = booleanText(truth, format.locale.names, known);
            if (!known) {
                reason = "слова «истина» и «ложь» на языке книги";
            }
            return text;
        }
        if (type == QLatin1String("date")) {
            ok = dateValue(a.value(ns::Office, QLatin1String("date-value")), value);
        } else if (type == QLatin1String("time")) {
            ok = durationValue(a.value(ns::Office, QLatin1String("time-value")), value);
        } else {
            // Plain numbers, percentages and amounts of money keep their value in the same
            // attribute; their look comes from the style alone.
            ok = toNumber(a.value(ns::Office, QLatin1String("value")), value);
        }
        // Without a value or a style the book's own text for the cell is what there is.
        if (!ok || (!format.known && (type == QLatin1String("date") || type == QLatin1String("time")))) {
            return paragraphs.toStdString();
        }
        // The value counts from the book's null date, the format from 1899-12-30. A book with the
        // null date 1904-01-01 gets 1462 added; with the default date the difference is 0.
        if (format.format.isDate()) {
            value += double(QDate(1899, 12, 30).daysTo(nullDate));
        }
        std::string text = format.format.render(value, format.locale, reason);
        if (!reason.empty() && !paragraphs.isEmpty()) {
            // The text the program that saved the book showed is nearer to it than ours.
            reason += " (показано, как записано в книге)";
            return paragraphs.toStdString();
        }
        return text;
    }

    // office:date-value ("2024-03-05", "2024-03-05T10:30:00.5") as days from the book's null date.
    bool dateValue(QStringView text, double &value) const {
        // With the default null date, "2024-03-05T10:30:00.5" gives 45356 days and 37800.5 / 86400
        // of a day. A text that does not begin with a valid date gives false, and the cell then
        // shows the book's own text.
        const QDate date = QDate::fromString(text.left(10).toString(), Qt::ISODate);
        if (!date.isValid()) {
            return false;
        }
        value = double(nullDate.daysTo(date));
        if (text.size() > 11 && text[10] == QLatin1Char('T')) {
            double seconds = 0;
            for (const QStringView part : text.mid(11).split(QLatin1Char(':'))) {
                qsizetype end = 0;
                // Takes the leading digits and point of each part, so that a mark behind the
                // seconds, such as "Z", does not make the number unreadable.
                while (end < part.size() && (part[end].isDigit() || part[end] == QLatin1Char('.'))) {
                    ++end;
                }
                seconds = seconds * 60 + QLocale::c().toDouble(part.left(end));
            }
            value += seconds / 86400;
        }
        return true;
    }

    // office:time-value ("PT10H30M00S", "-PT36H00M00.5S") as days.
    static bool durationValue(QStringView text, double &value) {
        // Collects digits until a letter says what they count. "PT36H30M00S" gives 36 * 3600 + 30
        // * 60 = 131400 seconds, about 1.52 days. The "T" finds no digits before it and adds
        // nothing. A leading minus turns the whole duration round, and a text without "P" is
        // refused.
        bool negative = false;
        if (text.startsWith(QLatin1Char('-'))) {
            negative = true;
            text = text.mid(1);
        }
        if (!text.startsWith(QLatin1Char('P'))) {
            return false;
        }
        double seconds = 0;
        double number = 0;
        QString digits;
        for (const QChar c : text.mid(1)) {
            if (c.isDigit() || c == QLatin1Char('.')) {
                digits += c;
                continue;
            }
            number = QLocale::c().toDouble(digits);
            digits.clear();
            if (c == QLatin1Char('D')) {
                seconds += number * 86400;
            } else if (c == QLatin1Char('H')) {
                seconds += number * 3600;
            } else if (c == QLatin1Char('M')) {
                seconds += number * 60;
            } else if (c == QLatin1Char('S')) {
                seconds += number;
            }
        }
        value = (negative ? -seconds : seconds) / 86400;
        return true;
    }

    const ZipArchive &archive;
    const TableOptions &options;
    TableError &error;
    // The common maps come from styles.xml, the content maps from the automatic styles of
    // content.xml. Lookups try the content maps first.
    std::map<QString, DataStyle> commonData;
    std::map<QString, DataStyle> contentData;
    std::map<QString, CellStyle> commonCells;
    std::map<QString, CellStyle> contentCells;
    std::map<QString, CellFormat> formats;
    std::vector<ColumnRun> columns;
    QDate nullDate = QDate(1899, 12, 30);
    // Shared by both calls of readStyles, so that the limit holds for the whole book.
    std::size_t styleCount = 0;
};

// An old binary Office file (Compound File Binary): the names of its streams tell an encrypted book of
// Excel 2007 and later from one of Excel 97–2003. A directory entry is 128 bytes at a multiple of 128,
// its name in UTF-16 and the name's length in bytes, its end included, at offset 64.
bool hasStream(std::string_view bytes, std::string_view name) {
    std::string utf16;
    for (const char c : name) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // The terminator is part of the comparison, so "Book" does not match a longer name that begins
    // with it. The size then equals the length an entry stores: "Book" takes (4 + 1) * 2 = 10
    // bytes, "Workbook" 18.
    utf16.append(2, '\0');
    // The first 512 bytes are the file's header. The scan tries every multiple of 128 after it and
    // does not follow the directory's chain of sectors, so it needs no intact structure. The
    // loop's condition also covers the reads at offsets 64 and 65.
    for (std::size_t at = 512; at + 128 <= bytes.size(); at += 128) {
        if (bytes.compare(at, utf16.size(), utf16) == 0 && static_cast<unsigned char>(bytes[at + 64]) == utf16.size() &&
            bytes[at + 65] == 0) {
            return true;
        }
    }
    return false;
}

// Such a file is always refused; the stream names only choose the message. The encrypted package
// is looked for first, because its owner has to remove the password, not convert the book.
TableError compoundFileError(std::string_view bytes) {
    if (hasStream(bytes, "EncryptedPackage")) {
        return failure("Книга защищена паролем: Excel сохранил её зашифрованной. Снимите пароль (Файл → Сведения "
                       "→ Защитить книгу) и сохраните книгу снова.");
    }
    if (hasStream(bytes, "Workbook") || hasStream(bytes, "Book")) {
        return failure("Это книга Excel 97–2003 (.xls) в старом двоичном формате: Trellon читает .xlsx и .ods. "
                       "Сохраните её в Excel или LibreOffice как .xlsx или .ods.");
    }
    return failure("Это файл Microsoft Office в старом двоичном формате, а не таблица.");
}

} // namespace

// Looks at the first bytes alone, so other ZIP archives and other old Office files are claimed
// too, and readWorkbook then says what they are. A text shorter than a signature compares unequal.
bool looksLikeWorkbook(std::string_view bytes) {
    return bytes.substr(0, 4) == ZipSignature || bytes.substr(0, 4) == EmptyZipSignature ||
           bytes.substr(0, CompoundSignature.size()) == CompoundSignature;
}

// Reads the chosen sheet into a local table and moves it to `table` at the very end, so a failure
// leaves the caller's table as it was. Running out of memory on the way becomes an ordinary error.
bool readWorkbook(std::string_view bytes, const TableOptions &options, Table &table, TableError &error) {
    try {
        if (bytes.substr(0, CompoundSignature.size()) == CompoundSignature) {
            error = compoundFileError(bytes);
            return false;
        }
        ZipArchive archive;
        switch (archive.open(bytes)) {
        case ZipStatus::Ok:
            break;
        case ZipStatus::NotZip:
            error = failure("Книга повреждена или обрезана: это начало архива ZIP (как у .xlsx и .ods), но "
                            "его оглавления в конце файла нет.");
            return false;
        default:
            error = failure("Книга повреждена: оглавление её архива ZIP испорчено.");
            return false;
        }
        Table read;
        // Must come before the readers: they take an empty message as the sign that an optional
        // part is merely absent, and a message left from an earlier call would turn that into a
        // failure.
        error = TableError();
        // The tests are wide on purpose of the messages: an archive with just a mimetype part goes
        // to OdsReader and one with just a relationship list to XlsxReader, where another kind of
        // document is refused by name.
        if (archive.find("content.xml") != nullptr || archive.find("mimetype") != nullptr) {
            if (!OdsReader(archive, options, error).read(read)) {
                return false;
            }
        } else if (archive.find("xl/workbook.xml") != nullptr || archive.find("_rels/.rels") != nullptr) {
            if (!XlsxReader(archive, options, error).read(read)) {
                return false;
            }
        } else {
            error = failure("Это архив ZIP, но не книга .xlsx или .ods: в нём нет ни xl/workbook.xml, ни content.xml.");
            return false;
        }
        table = std::move(read);
        return true;
    } catch (const std::bad_alloc &) {
        error = failure("Не хватает памяти, чтобы прочитать книгу.");
        return false;
    }
}
