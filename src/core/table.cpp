#include "table.h"

#include "nativefiles.h"
#include "utf8.h"
#include "workbook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <QString>

namespace {

// Windows-1251 from 0x80 up, as Windows maps it; 0x98, which it leaves unassigned, keeps its own value
// so that no byte is lost.
constexpr std::array<char16_t, 128> Windows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The same, already in UTF-8, so that decoding is a copy of two or three bytes per letter.
struct Utf8Bytes {
    char bytes[3];
    unsigned char size;
};

constexpr std::array<Utf8Bytes, 128> makeWindows1251Utf8() {
    std::array<Utf8Bytes, 128> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        const char16_t c = Windows1251High[i];
        if (c < 0x800) {
            result[i] = {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}, 2};
        } else {
            result[i] = {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
        }
    }
    return result;
}

constexpr std::array<Utf8Bytes, 128> Windows1251Utf8 = makeWindows1251Utf8();

std::string decodeWindows1251(std::string_view raw) {
    std::size_t size = 0;
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        size += b < 0x80 ? 1 : Windows1251Utf8[b - 0x80].size;
    }
    std::string text(size, '\0');
    char *out = text.data();
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *out++ = c;
        } else {
            const Utf8Bytes &u = Windows1251Utf8[b - 0x80];
            std::memcpy(out, u.bytes, 3); // the third byte of a two-byte letter is overwritten next
            out += u.size;
        }
    }
    return text;
}

// The offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t invalidUtf8Offset(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < n && p[i] >= low && p[i] <= high;
    };
    std::size_t i = 0;
    while (i < n) {
        // Most of a table is ASCII even in Russian: digits, dates, separators.
        while (i + 8 <= n) {
            std::uint64_t block;
            std::memcpy(&block, p + i, 8);
            if (block & 0x8080808080808080u) {
                break;
            }
            i += 8;
        }
        if (i == n) {
            break;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF && continuation(i + 1, 0x80, 0xBF)) {
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && continuation(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
                   continuation(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && continuation(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
                   continuation(i + 2, 0x80, 0xBF) && continuation(i + 3, 0x80, 0xBF)) {
            i += 4;
        } else {
            return i;
        }
    }
    return std::string_view::npos;
}

// UTF-16 to UTF-8; false at a lone surrogate or an odd last byte, with `text` holding what came before.
bool decodeUtf16(std::string_view raw, bool littleEndian, std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(raw.data());
    const std::size_t n = raw.size() & ~std::size_t(1);
    const auto unit = [&](std::size_t i) -> char32_t {
        return littleEndian ? char32_t(p[i] | (p[i + 1] << 8)) : char32_t((p[i] << 8) | p[i + 1]);
    };
    text.reserve(n / 2 * 3);
    std::size_t i = 0;
    while (i < n) {
        char32_t c = unit(i);
        i += 2;
        if (c >= 0xD800 && c <= 0xDFFF) {
            const char32_t low = i < n ? unit(i) : 0;
            if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(text, c);
    }
    return n == raw.size();
}

enum class Fault { None, UnclosedQuote, TextAfterQuote, NulByte, ExtraCells, TooManyCells };

// Where reading stopped: at a fault, or at the end (the last field read, or the first field of the row
// after the last line break).
struct Scan {
    Fault fault = Fault::None;
    std::int64_t row = 1;
    std::int64_t column = 1;
};

using SpecialBytes = std::array<bool, 256>;

// The bytes that end an unquoted field.
SpecialBytes fieldEnds(char separator) {
    SpecialBytes special{};
    special[static_cast<unsigned char>(separator)] = true;
    special['\n'] = true;
    special['\r'] = true;
    special[0] = true;
    return special;
}

// Reads records from data[i] up to `end`, where data[end] must be a 0 byte: it ends every inner loop
// without a bound check of its own. A sink that stores moves each field's text down to the end of the
// one before, over the quotes and separators already read, so the cells need no buffer of their own.
// The sink hears of the end of each field (field(), where the field's text ends) and each record
// (record()); either returns false to stop, having set a fault when it is one.
template <class Sink> Scan readRecords(char *data, std::size_t i, std::size_t end, char separator, Sink &sink) {
    const SpecialBytes special = fieldEnds(separator);
    Scan scan;
    std::size_t w = i;
    while (i < end) {
        bool lineEnded = false;
        for (;;) {
            if (data[i] == '"') {
                ++i;
                for (;;) {
                    char c = data[i];
                    while (c != '"' && c != '\0') {
                        if constexpr (Sink::stores) {
                            data[w] = c;
                        }
                        ++w;
                        c = data[++i];
                    }
                    if (c == '\0') {
                        scan.fault = i == end ? Fault::UnclosedQuote : Fault::NulByte;
                        return scan;
                    }
                    if (data[i + 1] != '"') {
                        ++i;
                        break;
                    }
                    if constexpr (Sink::stores) {
                        data[w] = '"';
                    }
                    ++w;
                    i += 2;
                }
                const char next = data[i];
                if (next != separator && next != '\n' && next != '\r' && i != end) {
                    scan.fault = next == '\0' ? Fault::NulByte : Fault::TextAfterQuote;
                    return scan;
                }
            } else {
                auto c = static_cast<unsigned char>(data[i]);
                while (!special[c]) {
                    if constexpr (Sink::stores) {
                        data[w] = char(c);
                    }
                    ++w;
                    c = static_cast<unsigned char>(data[++i]);
                }
            }
            if (!sink.field(w)) {
                scan.fault = Fault::TooManyCells;
                return scan;
            }
            if (i == end) {
                break;
            }
            const char c = data[i++];
            if (c == separator) {
                ++scan.column;
                continue;
            }
            if (c == '\0') {
                scan.fault = Fault::NulByte;
                return scan;
            }
            if (c == '\r' && data[i] == '\n') {
                ++i;
            }
            lineEnded = true;
            break;
        }
        if (!sink.record(scan, w)) {
            return scan;
        }
        if (lineEnded) {
            ++scan.row;
            scan.column = 1;
        }
    }
    return scan;
}

// Counts the fields of the first records, to tell separators apart, or finds where a text ends.
struct FieldCounter {
    static constexpr bool stores = false;
    std::size_t recordLimit = 0; // 0: no limit
    std::size_t byteLimit = 0;
    std::vector<std::size_t> counts; // of each record but the empty lines
    std::size_t fields = 0;
    std::size_t recordStart = 0;

    bool field(std::size_t) {
        ++fields;
        return true;
    }
    bool record(Scan &, std::size_t w) {
        if (fields > 1 || w != recordStart) {
            counts.push_back(fields);
        }
        fields = 0;
        recordStart = w;
        return recordLimit == 0 || (counts.size() < recordLimit && w < byteLimit);
    }
};

// The separator that splits the first records most alike: the one that splits the first into more
// than one field, the most of them into as many fields as the first, the first into the most fields,
// reads them without a fault; ';' before tab before ','. A text of one column gets the separator it holds
// least. A quote that is read wrong shows as a fault or as records that disagree, and a fault in a
// file that is broken with every separator must not make the wrong one win.
char detectSeparator(std::string &text, std::size_t start) {
    struct Rank {
        bool columns;
        std::size_t agreeing;
        std::size_t header;
        bool clean;
        int preference;
        bool operator<(const Rank &o) const {
            return std::tie(columns, agreeing, header, clean, preference) <
                   std::tie(o.columns, o.agreeing, o.header, o.clean, o.preference);
        }
    };
    const std::array<char, 3> candidates = {';', '\t', ','};
    char best = candidates[0];
    Rank bestRank{};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        FieldCounter counter;
        counter.recordLimit = 100;
        counter.byteLimit = start + (std::size_t(64) << 10);
        counter.recordStart = start;
        const Scan scan = readRecords(text.data(), start, text.size(), candidates[k], counter);
        const std::size_t header = counter.counts.empty() ? 0 : counter.counts.front();
        const auto agreeing = std::size_t(std::count(counter.counts.begin(), counter.counts.end(), header));
        const Rank rank{header > 1, agreeing, header, scan.fault == Fault::None, int(candidates.size() - k)};
        if (k == 0 || bestRank < rank) {
            best = candidates[k];
            bestRank = rank;
        }
    }
    return best;
}

// Excel's first line "sep=;" names the separator; its character, or 0 when the text has no such line.
// `start` moves past the line.
char separatorLine(const std::string &text, std::size_t &start) {
    const std::string_view rest = std::string_view(text).substr(start);
    if (rest.size() < 5 || (rest[0] | 0x20) != 's' || (rest[1] | 0x20) != 'e' || (rest[2] | 0x20) != 'p' ||
        rest[3] != '=') {
        return 0;
    }
    const char separator = rest[4];
    const auto b = static_cast<unsigned char>(separator);
    if (b == 0 || b >= 0x80 || separator == '"' || separator == '\r' || separator == '\n') {
        return 0;
    }
    std::size_t length = 5;
    if (rest.size() > length && rest[length] == '\r') {
        ++length;
    }
    if (rest.size() > length && rest[length] == '\n') {
        ++length;
    }
    if (length == 5 && rest.size() > 5) {
        return 0;
    }
    start += length;
    return separator;
}

bool separatorAllowed(char separator) {
    const auto b = static_cast<unsigned char>(separator);
    return b != 0 && b < 0x80 && separator != '"' && separator != '\r' && separator != '\n';
}

TableError errorAt(const char *what, const Scan &scan) {
    TableError error;
    error.row = scan.row;
    error.column = scan.column;
    error.message =
        std::string(what) + " (строка " + std::to_string(scan.row) + ", столбец " + std::to_string(scan.column) + ").";
    return error;
}

TableError plainError(const char *what) {
    TableError error;
    error.message = what;
    return error;
}

TableError faultError(const Scan &scan) {
    switch (scan.fault) {
    case Fault::UnclosedQuote:
        return errorAt("Кавычка, открытая в поле, не закрыта до конца файла", scan);
    case Fault::TextAfterQuote:
        return errorAt("После закрывающей кавычки идёт текст: кавычку внутри поля нужно удвоить", scan);
    case Fault::NulByte:
        return errorAt("Это не текстовая таблица: в ней нулевой байт", scan);
    case Fault::ExtraCells:
        return errorAt("В строке больше столбцов, чем в первой строке с их именами", scan);
    case Fault::TooManyCells: {
        TableError error;
        error.row = scan.row;
        error.message =
            "В таблице больше " + std::to_string(MaxTableCells) + " ячеек (строка " + std::to_string(scan.row) + ").";
        return error;
    }
    case Fault::None:
        break;
    }
    return {};
}

// The error for text that is not in its encoding, at the row and column where the bad bytes begin;
// `prefix` is the text before them. A quote or a NUL byte that goes wrong earlier is named instead.
TableError encodingError(const char *what, std::string prefix, char separator) {
    std::size_t start = 0;
    const char named = separatorLine(prefix, start);
    if (separator == 0) {
        separator = named != 0 ? named : detectSeparator(prefix, start);
    }
    FieldCounter counter;
    counter.recordStart = start;
    const Scan scan = readRecords(prefix.data(), start, prefix.size(), separator, counter);
    if (scan.fault != Fault::None && scan.fault != Fault::UnclosedQuote) {
        return faultError(scan);
    }
    return errorAt(what, scan);
}

// How many fields the text can hold at most: one more than its separators and line breaks (a CR LF
// counts twice, which costs little). Rows padded to the header's width may hold more.
std::size_t fieldEndsAtMost(const std::string &text, std::size_t start, char separator) {
    std::size_t count = 1;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        count += std::size_t(c == separator) + std::size_t(c == '\n') + std::size_t(c == '\r');
    }
    return count;
}

} // namespace

// Builds a table in place over its text: the header's names go to `columns`, every later field's end to
// `bounds`. Rows are made as wide as the header here, at the end of each record.
class TableBuilder {
public:
    static constexpr bool stores = true;

    TableBuilder(std::string text, std::size_t start, TableEncoding encoding, char separator) : start(start) {
        table.text = std::move(text);
        table.encoding = encoding;
        table.separator = separator;
        // Room for every cell at once: grown by doubling, the bounds would at their peak take three
        // times their size, more than all the text of a table of short cells.
        table.bounds.reserve(std::min(fieldEndsAtMost(table.text, start, separator), MaxTableCells) + 1);
        table.bounds.push_back(static_cast<std::uint32_t>(start));
    }

    Scan read() { return readRecords(table.text.data(), start, table.text.size(), table.separator, *this); }
    bool headerRead() const { return header; }
    void finish(Table &out) {
        table.text.resize(table.bounds.back());
        out = std::move(table);
    }

    bool field(std::size_t w) {
        table.bounds.push_back(static_cast<std::uint32_t>(w));
        return table.bounds.size() <= MaxTableCells + 1;
    }

    bool record(Scan &scan, std::size_t) {
        std::vector<std::uint32_t> &bounds = table.bounds;
        const std::size_t fields = bounds.size() - 1 - recordStart;
        if (bounds.back() == bounds[recordStart]) {
            bounds.resize(recordStart + 1); // an empty line, or only separators
            return true;
        }
        if (!header) {
            for (std::size_t i = 0; i < fields; ++i) {
                table.columns.emplace_back(table.text.data() + bounds[i], bounds[i + 1] - bounds[i]);
            }
            bounds.erase(bounds.begin(), bounds.end() - 1);
            header = true;
            return true;
        }
        const std::size_t width = table.columns.size();
        if (fields > width) {
            // Trailing separators with nothing between them are what some programs add; text is not.
            if (bounds.back() != bounds[recordStart + width]) {
                std::size_t column = width + 1;
                while (bounds[recordStart + column] == bounds[recordStart + column - 1]) {
                    ++column;
                }
                scan.fault = Fault::ExtraCells;
                scan.column = std::int64_t(column);
                return false;
            }
            bounds.resize(recordStart + width + 1);
        } else if (fields < width) {
            if (recordStart + width > MaxTableCells) {
                scan.fault = Fault::TooManyCells;
                return false;
            }
            bounds.resize(recordStart + width + 1, bounds.back());
        }
        table.numbers.push_back(static_cast<std::uint32_t>(scan.row));
        recordStart = bounds.size() - 1;
        return true;
    }

private:
    Table table;
    std::size_t start;
    bool header = false;
    std::size_t recordStart = 0; // in bounds: where the record being read began
};

namespace {

// Reads the decoded text from `start` on into `table`.
bool buildTable(std::string text, std::size_t start, TableEncoding encoding, char separator, Table &table,
                TableError &error) {
    const char named = separatorLine(text, start);
    if (separator == 0) {
        separator = named != 0 ? named : detectSeparator(text, start);
    }
    TableBuilder builder(std::move(text), start, encoding, separator);
    const Scan scan = builder.read();
    if (scan.fault != Fault::None) {
        error = faultError(scan);
        return false;
    }
    if (!builder.headerRead()) {
        error = plainError("В таблице нет ни одной строки: первая строка должна называть столбцы.");
        return false;
    }
    builder.finish(table);
    return true;
}

// A table in UTF-16 written without a byte-order mark (as some programs export "Unicode text") shows itself
// by its NUL bytes: each ASCII character (the separators and line breaks among them) has one as its high
// byte, always on the same side of its pair, and no text in an 8-bit encoding holds NULs. The side tells the
// byte order. The text must read as lines of text: a line break and no control character but tab, CR and
// LF, so that a file of another kind with a few NULs is still refused as no text table.
TableEncoding utf16WithoutMark(std::string_view raw) {
    if (raw.size() % 2 != 0) {
        return TableEncoding::Detect;
    }
    bool evenNul = false;
    bool oddNul = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            (i % 2 == 0 ? evenNul : oddNul) = true;
        }
    }
    if (evenNul == oddNul) {
        return TableEncoding::Detect;
    }
    const bool littleEndian = oddNul;
    bool lineBreak = false;
    for (std::size_t i = 0; i < raw.size(); i += 2) {
        const unsigned char low = static_cast<unsigned char>(raw[littleEndian ? i : i + 1]);
        const unsigned char high = static_cast<unsigned char>(raw[littleEndian ? i + 1 : i]);
        if (high == 0 && low < 0x20 && low != '\t' && low != '\r' && low != '\n') {
            return TableEncoding::Detect;
        }
        lineBreak = lineBreak || (high == 0 && (low == '\r' || low == '\n'));
    }
    if (!lineBreak) {
        return TableEncoding::Detect;
    }
    return littleEndian ? TableEncoding::Utf16LittleEndian : TableEncoding::Utf16BigEndian;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool readTable(std::string bytes, const TableOptions &options, Table &table, TableError &error) {
    try {
        if (bytes.size() > std::size_t(MaxTableSize)) {
            error = plainError("Таблица больше 1 ГиБ.");
            return false;
        }
        if (looksLikeWorkbook(bytes)) {
            return readWorkbook(bytes, options, table, error);
        }
        const char separator = options.separator;
        if (separator != 0 && !separatorAllowed(separator)) {
            error = plainError("Разделителем столбцов не может быть кавычка, перевод строки или символ не из "
                               "ASCII.");
            return false;
        }
        TableEncoding encoding = options.encoding;
        const struct {
            std::string_view mark;
            TableEncoding encoding;
        } marks[] = {{"\xEF\xBB\xBF", TableEncoding::Utf8},
                     {"\xFF\xFE", TableEncoding::Utf16LittleEndian},
                     {"\xFE\xFF", TableEncoding::Utf16BigEndian}};
        std::size_t start = 0;
        for (const auto &m : marks) {
            if (startsWith(bytes, m.mark) && (encoding == TableEncoding::Detect || encoding == m.encoding)) {
                encoding = m.encoding;
                start = m.mark.size();
                break;
            }
        }
        const std::string_view raw = std::string_view(bytes).substr(start);
        if (encoding == TableEncoding::Detect && start == 0) {
            encoding = utf16WithoutMark(raw);
        }
        switch (encoding) {
        case TableEncoding::Detect:
            if (invalidUtf8Offset(raw) == std::string_view::npos) {
                return buildTable(std::move(bytes), start, TableEncoding::Utf8, separator, table, error);
            }
            encoding = TableEncoding::Windows1251;
            [[fallthrough]];
        case TableEncoding::Windows1251: {
            std::string text = decodeWindows1251(raw);
            bytes = std::string(); // the file's bytes go before the cells are read
            return buildTable(std::move(text), 0, encoding, separator, table, error);
        }
        case TableEncoding::Utf8:
            if (const std::size_t bad = invalidUtf8Offset(raw); bad != std::string_view::npos) {
                error = encodingError("Текст не в кодировке UTF-8", std::string(raw.substr(0, bad)), separator);
                return false;
            }
            return buildTable(std::move(bytes), start, encoding, separator, table, error);
        case TableEncoding::Utf16LittleEndian:
        case TableEncoding::Utf16BigEndian: {
            std::string text;
            if (!decodeUtf16(raw, encoding == TableEncoding::Utf16LittleEndian, text)) {
                error = encodingError("Текст не в кодировке UTF-16", std::move(text), separator);
                return false;
            }
            bytes = std::string();
            return buildTable(std::move(text), 0, encoding, separator, table, error);
        }
        }
        return false;
    } catch (const std::bad_alloc &) {
        error = plainError("Не хватает памяти, чтобы прочитать таблицу.");
        return false;
    }
}

bool readTableFile(const std::string &fileName, const TableOptions &options, Table &table, TableError &error) {
    std::string bytes;
    try {
        if (!readRegularFile(fileName, MaxTableSize, bytes)) {
            error = plainError(TaskFileText::ReadError);
            return false;
        }
    } catch (const std::bad_alloc &) {
        error = plainError(TaskFileText::ReadError);
        return false;
    }
    return readTable(std::move(bytes), options, table, error);
}

namespace {

// A name as a person means it: without the blanks around it and whatever the case of its letters.
std::string looseName(std::string_view name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed().toCaseFolded().toStdString();
}

// The name without the '%' on both sides, or nothing when it has none.
std::string_view barePart(std::string_view name) {
    if (name.size() > 2 && name.front() == '%' && name.back() == '%') {
        return name.substr(1, name.size() - 2);
    }
    return {};
}

// Each name with its first column, and the second where one repeats it.
class ColumnIndex {
public:
    static constexpr std::size_t none = std::size_t(-1);
    using Columns = std::pair<std::size_t, std::size_t>;

    void add(std::string name, std::size_t column) {
        const auto [it, added] = byName.try_emplace(std::move(name), column, none);
        if (!added && it->second.second == none) {
            it->second.second = column;
        }
    }
    const Columns *find(const std::string &name) const {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, Columns> byName;
};

} // namespace

TableMapping mapColumns(const std::vector<std::string> &columns, const std::vector<TStep> &steps) {
    TableMapping mapping;
    ColumnIndex exact;
    ColumnIndex loose;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        exact.add(columns[i], i);
        loose.add(looseName(columns[i]), i);
    }
    // The closest match counts: the name as written, then without its '%', and only when neither names a
    // column, the same two with the case and the surrounding blanks left aside. So a table that matched
    // before still fills the same variables from the same columns.
    const auto match = [&](const std::string &name) -> std::pair<const ColumnIndex::Columns *, bool> {
        if (name.empty()) {
            return {nullptr, false};
        }
        const std::string bare(barePart(name));
        if (const auto *found = exact.find(name)) {
            return {found, false};
        }
        if (!bare.empty()) {
            if (const auto *found = exact.find(bare)) {
                return {found, false};
            }
        }
        // A name of blanks only matches nothing, as an empty one.
        const std::string trimmed = QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed().toStdString();
        for (const std::string &key : {looseName(trimmed), looseName(barePart(trimmed))}) {
            if (const auto *found = key.empty() ? nullptr : loose.find(key)) {
                return {found, true};
            }
        }
        return {nullptr, false};
    };

    std::vector<bool> used(columns.size());
    std::unordered_set<std::string_view> filledNames;
    std::unordered_set<std::string_view> seen;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].StepType != stInput) {
            continue;
        }
        const std::string &name = steps[s].VariableName;
        if (!seen.insert(name).second) {
            if (filledNames.count(name) == 0) {
                mapping.askingSteps.push_back(std::int32_t(s));
            }
            continue;
        }
        auto [found, approximate] = match(name);
        if (found != nullptr && found->second != ColumnIndex::none) {
            if (approximate) {
                // Two columns that only look alike were not chosen by anyone: the step asks, as it did
                // before such columns counted at all, and the preview names them.
                mapping.ambiguous.push_back({name, found->first, found->second});
            } else if (mapping.error.empty()) {
                mapping.error = "Переменную «" + name + "» заполняют несколько столбцов (" +
                                std::to_string(found->first + 1) + " и " + std::to_string(found->second + 1) +
                                "): переименуйте лишние.";
            }
            found = nullptr;
        }
        if (found == nullptr) {
            mapping.askingSteps.push_back(std::int32_t(s));
            continue;
        }
        mapping.filled.push_back({name, found->first});
        filledNames.insert(name);
        used[found->first] = true;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!used[i]) {
            mapping.unusedColumns.push_back(i);
        }
    }
    return mapping;
}

std::vector<TVariable> rowVariables(const Table &table, const TableMapping &mapping, std::size_t row) {
    std::vector<TVariable> variables;
    variables.reserve(mapping.filled.size());
    for (const ColumnVariable &f : mapping.filled) {
        variables.push_back({f.variable, std::string(table.cell(row, f.column))});
    }
    return variables;
}
