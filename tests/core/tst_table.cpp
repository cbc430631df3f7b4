// Tables for batch runs: reading CSV and TSV as spreadsheets write them, the reader's errors, and
// which columns fill which input steps' variables.

#include "core/nativefiles.h"
#include "core/substitution.h"
#include "core/table.h"
#include "coretestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Windows-1251 for the letters the cases use: Russian ones, Ё, №, « and ».
QByteArray cp1251(const char *utf8) {
    QByteArray out;
    // Goes by code points, so a character outside the 16-bit range counts once and ends up as a
    // single "?".
    for (const char32_t c : QString::fromUtf8(utf8).toUcs4()) {
        if (c < 0x80) {
            out += char(c);
        } else if (c >= 0x410 && c <= 0x44F) {
            // А to я lie in one run in both encodings, 64 letters from 0x410 and from 0xC0. Я is
            // U+042F, so 0xC0 + 0x1F gives 0xDF.
            out += char(0xC0 + (c - 0x410));
        } else {
            // Ё and ё stand outside that run in Unicode as well as in Windows-1251, so they need
            // entries of their own. A character missing here turns into "?", so a new case with
            // other signs has to extend the table first.
            const QHash<char32_t, char> other = {
                {U'Ё', char(0xA8)}, {U'ё', char(0xB8)}, {U'№', char(0xB9)}, {U'«', char(0xAB)}, {U'»', char(0xBB)}};
            out += other.value(c, '?');
        }
    }
    return out;
}

// Writes each 16-bit unit of the QString as two bytes, the low one first for little endian. A
// character beyond U+FFFF is two units in a QString and so comes out as its surrogate pair.
QByteArray utf16(const char *utf8, bool littleEndian, bool mark) {
    QString text = QString::fromUtf8(utf8);
    if (mark) {
        // The mark is put in as a character and passes through the same loop, so it gets the right
        // byte order by itself: FF FE or FE FF.
        text.prepend(QChar::ByteOrderMark);
    }
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        // The length 1 matters: the high byte of an ASCII character is 0, and without a length it
        // would be read as an empty string.
        out += littleEndian ? QByteArray{&low, 1} + high : QByteArray{&high, 1} + low;
    }
    return out;
}

// The table as text: the header's names, then each row with its number, every cell in brackets.
QByteArray dump(const Table &table) {
    // A table with a header only gives a single line without a line break. Brackets make empty
    // cells and kept spaces visible, but cell text is not escaped, so a line break in a cell
    // breaks the line here too.
    QByteArray out;
    for (const std::string &name : table.columns) {
        out += '[' + QByteArray::fromStdString(name) + ']';
    }
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        // Prints the number the table holds for the row, not the loop index. Left-out rows can
        // therefore be seen as gaps in the numbers.
        out += '\n' + QByteArray::number(table.rowNumber(r)) + ':';
        // Runs over the header's columns for every row, so the cells added to a short row show as
        // "[]".
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const std::string_view cell = table.cell(r, c);
            out += '[' + QByteArray(cell.data(), qsizetype(cell.size())) + ']';
        }
    }
    return out;
}

// A separator of 0 leaves the choice to the reader, as the default options do.
TableOptions options(TableEncoding encoding, char separator = 0) {
    TableOptions o;
    o.encoding = encoding;
    o.separator = separator;
    return o;
}

// Makes one step per entry in the same order, so an index in the list is also the step's index in
// the expected results.
std::vector<TStep> inputSteps(const QList<QByteArray> &variables) {
    std::vector<TStep> steps;
    for (const QByteArray &name : variables) {
        // "copy:" marks a copy step that carries a variable name, which must not count.
        if (name.startsWith("copy:")) {
            // Drops the five characters of "copy:", leaving the variable name for a step that is
            // not an input step.
            steps.push_back(makeStep(stCopy, "Копия", 0, "текст", name.mid(5).toStdString()));
        } else {
            steps.push_back(makeStep(stInput, "Ввод", 0, {}, name.toStdString()));
        }
    }
    return steps;
}

} // namespace

// Needed to hold these types in the test's data columns, as QtTest stores them in QVariant.
Q_DECLARE_METATYPE(TableEncoding)
Q_DECLARE_METATYPE(TableOptions)

class TstTable : public QObject {
    Q_OBJECT

private slots:
    // The expected cells are UTF-8 whatever the encoding of the input bytes. The last two columns
    // name the encoding and separator the reader should have settled on.
    void read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TableOptions>("given");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<TableEncoding>("encoding");
        QTest::addColumn<char>("separator");

        const TableOptions detect;
        const auto utf8 = TableEncoding::Utf8;

        // Separators.
        QTest::newRow("comma, CR LF") << QByteArray("a,b\r\n1,2\r\n") << detect << QByteArray("[a][b]\n2:[1][2]")
                                      << utf8 << ',';
        // The commas appear in the data rows but not in the header, while each row has one
        // semicolon, so 12,50 stays a single cell.
        QTest::newRow("semicolon over decimal commas")
            << QByteArray("Имя;Сумма\r\nАнна;12,50\r\nБорис;3,5\r\n") << detect
            << QByteArray("[Имя][Сумма]\n2:[Анна][12,50]\n3:[Борис][3,5]") << utf8 << ';';
        QTest::newRow("tab from a spreadsheet's clipboard, commas in the text")
            << QByteArray("Имя\tАдрес\nАнна\tул. Ленина, д. 5, кв. 1") << detect
            << QByteArray("[Имя][Адрес]\n2:[Анна][ул. Ленина, д. 5, кв. 1]") << utf8 << '\t';
        // The first two rows have one comma and one semicolon each, so they cannot decide it. The
        // third has a semicolon only.
        QTest::newRow("a comma in a name, semicolons in every row")
            << QByteArray("Имя;Город, улица\nАнна;Москва, Тверская\nБорис;Казань\n") << detect
            << QByteArray("[Имя][Город, улица]\n2:[Анна][Москва, Тверская]\n3:[Борис][Казань]") << utf8 << ';';
        // Both commas lie inside quotes. Counted, they would tie with the semicolons.
        QTest::newRow("a quoted separator does not count")
            << QByteArray("\"a,b\";c\n\"1,2\";3\n") << detect << QByteArray("[a,b][c]\n2:[1,2][3]") << utf8 << ';';
        // With no separator outside the text, the table has one column and ";" is what the reader
        // reports.
        QTest::newRow("one column keeps its commas")
            << QByteArray("ФИО\nИванов, Иван\n") << detect << QByteArray("[ФИО]\n2:[Иванов, Иван]") << utf8 << ';';
        // The sep= line sets the separator and is not a row: the header after it counts as row 1,
        // so the data on the third line has number 2.
        QTest::newRow("Excel's sep= line")
            << QByteArray("sep=,\r\na;b,c\r\n1;2,3\r\n") << detect << QByteArray("[a;b][c]\n2:[1;2][3]") << utf8 << ',';
        QTest::newRow("sep= in capitals") << QByteArray("SEP=|\na|b") << detect << QByteArray("[a][b]") << utf8 << '|';
        // The option overrules the comma, yet the sep= line is still taken out and does not become
        // the header.
        QTest::newRow("the option's separator over sep=")
            << QByteArray("sep=,\na|b,c\n") << options(TableEncoding::Detect, '|') << QByteArray("[a][b,c]") << utf8
            << '|';
        // Here the line is an ordinary header of three columns, the first called "sep=", and the
        // row below is filled up to three cells.
        QTest::newRow("not a sep= line: more after the character")
            << QByteArray("sep=;x;y\n1;2\n") << detect << QByteArray("[sep=][x][y]\n2:[1][2][]") << utf8 << ';';

        // Quotes and line breaks.
        QTest::newRow("quoted fields, doubled quotes, line breaks inside")
            << QByteArray("a;b\r\n\"x;\"\"y\"\"\";\"1\r\n2\n3\"\r\nz;\"\"\r\n") << detect
            << QByteArray("[a][b]\n2:[x;\"y\"][1\r\n2\n3]\n3:[z][]") << utf8 << ';';
        // Quotes have a meaning only at the start of a field. Later in it a single one and a
        // doubled one both stay as written.
        QTest::newRow("a quote inside an unquoted field stays")
            << QByteArray("a;b\n12\" труба;x\"\"y\n") << detect << QByteArray("[a][b]\n2:[12\" труба][x\"\"y]") << utf8
            << ';';
        // The last record has no line end at all and still counts as a row.
        QTest::newRow("lone CR ends records")
            << QByteArray("a;b\r1;2\r3;4") << detect << QByteArray("[a][b]\n2:[1][2]\n3:[3][4]") << utf8 << ';';
        QTest::newRow("spaces are kept") << QByteArray(" a ; b \n 1 ;2") << detect
                                         << QByteArray("[ a ][ b ]\n2:[ 1 ][2]") << utf8 << ';';

        // Rows that do not match the header.
        QTest::newRow("empty lines and separator-only rows are left out, numbers stay")
            << QByteArray("\n\na;b\n\n1;2\n;\n\"\";\"\"\n3;4\n\n") << detect << QByteArray("[a][b]\n5:[1][2]\n8:[3][4]")
            << utf8 << ';';
        QTest::newRow("short rows get empty cells")
            << QByteArray("a;b;c\n1\n1;2\n") << detect << QByteArray("[a][b][c]\n2:[1][][]\n3:[1][2][]") << utf8 << ';';
        // The extra cells may go because they are empty, quoted or not. One with text in it is an
        // error instead, as in errors_data.
        QTest::newRow("empty cells past the header are dropped")
            << QByteArray("a;b\n1;2;;\n3;4;\"\"\n") << detect << QByteArray("[a][b]\n2:[1][2]\n3:[3][4]") << utf8
            << ';';
        QTest::newRow("a header only") << QByteArray("a;b\r\n") << detect << QByteArray("[a][b]") << utf8 << ';';
        // The separator at the end of the header opens a fourth column with an empty name, and the
        // row's 4 goes there.
        QTest::newRow("duplicate and empty column names are kept")
            << QByteArray("a;;a;\n1;2;3;4") << detect << QByteArray("[a][][a][]\n2:[1][2][3][4]") << utf8 << ';';

        // Encodings.
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBFИмя;Ёж\r\n№1;«б»\r\n") << detect
                                                      << QByteArray("[Имя][Ёж]\n2:[№1][«б»]") << utf8 << ';';
        // The Cyrillic bytes do not form valid UTF-8, and that is what leads detection to
        // Windows-1251.
        QTest::newRow("Windows-1251, as Russian Excel saves")
            << cp1251("Имя;Ёж\r\n№1;«ёлка»\r\n") << detect << QByteArray("[Имя][Ёж]\n2:[№1][«ёлка»]")
            << TableEncoding::Windows1251 << ';';
        // The first 5000 bytes and more fit either encoding; the one byte that decides, 0xDF
        // followed by ";" or a line end, comes last. Detection from the start of the data alone
        // would get this wrong.
        QTest::newRow("Windows-1251 after a long ASCII start")
            << QByteArray("a;b\n") + QByteArray(5000, 'x') + cp1251(";Я\n") << detect
            << QByteArray("[a][b]\n2:[") + QByteArray(5000, 'x') + QByteArray("][Я]") << TableEncoding::Windows1251
            << ';';
        QTest::newRow("every Windows-1251 byte above ASCII")
            << QByteArray("a\n") +
                   [] {
                       // Covers 0x80 to 0xBF, 64 bytes that the regular run of letters from 0xC0
                       // on does not reach. In UTF-8 these values can only continue a character,
                       // so the row cannot pass for UTF-8. The expected text spells U+0098, the
                       // no-break space and the soft hyphen as escapes because they would not be
                       // visible.
                       QByteArray high;
                       for (int b = 0x80; b <= 0xBF; ++b) {
                           high += char(b);
                       }
                       return high;
                   }()
            << detect
            << QByteArray(
                   "[a]\n2:[ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\xC2\x98™љ›њќћџ\xC2\xA0ЎўЈ¤Ґ¦§Ё©Є«¬\xC2\xAD®Ї°±Ііґµ¶·ё№є»јЅѕї]")
            << TableEncoding::Windows1251 << ';';
        // The clef lies outside the 16-bit range, so its two surrogates have to be joined into one
        // four-byte UTF-8 character.
        QTest::newRow("UTF-16 LE with a mark")
            << utf16("Имя\tГород\r\nАнна\t𝄞\r\n", true, true) << detect << QByteArray("[Имя][Город]\n2:[Анна][𝄞]")
            << TableEncoding::Utf16LittleEndian << '\t';
        QTest::newRow("UTF-16 BE with a mark")
            << utf16("Имя;Город\nАнна;Омск", false, true) << detect << QByteArray("[Имя][Город]\n2:[Анна][Омск]")
            << TableEncoding::Utf16BigEndian << ';';
        // The named encoding is enough without a mark, while the separator is still detected.
        QTest::newRow("UTF-16 LE named, without a mark")
            << utf16("a;b\n1;2", true, false) << options(TableEncoding::Utf16LittleEndian)
            << QByteArray("[a][b]\n2:[1][2]") << TableEncoding::Utf16LittleEndian << ';';
        // Exported as "Unicode text" without a mark: the NULs of the ASCII characters tell it, and their side
        // the byte order; Cyrillic letters alone have none.
        QTest::newRow("UTF-16 LE without a mark")
            << utf16("Имя\tГород\r\nАнна\tТула\r\n", true, false) << detect
            << QByteArray("[Имя][Город]\n2:[Анна][Тула]") << TableEncoding::Utf16LittleEndian << '\t';
        // ASCII characters have their zero byte first here, which gives big endian; the Cyrillic
        // row has no zero bytes to add to that.
        QTest::newRow("UTF-16 BE without a mark")
            << utf16("name;city\nАнна;Омск", false, false) << detect << QByteArray("[name][city]\n2:[Анна][Омск]")
            << TableEncoding::Utf16BigEndian << ';';
        // Я is D0 AF in UTF-8, and those two bytes read as Windows-1251 are "РЇ". A named encoding
        // is followed even where detection would choose another.
        QTest::newRow("Windows-1251 named over valid UTF-8")
            << QByteArray("Я;b\n") << options(TableEncoding::Windows1251) << QByteArray("[РЇ][b]")
            << TableEncoding::Windows1251 << ';';
        // The literal is split because a hex escape takes in every hex digit that follows, and "a"
        // is one.
        QTest::newRow("UTF-8 named, its mark dropped")
            << QByteArray("\xEF\xBB\xBF"
                          "a;b")
            << options(TableEncoding::Utf8) << QByteArray("[a][b]") << utf8 << ';';
        // EF BB BF are the letters "п»ї" in Windows-1251, so they become part of the first
        // column's name.
        QTest::newRow("another encoding named keeps a UTF-8 mark as letters")
            << QByteArray("\xEF\xBB\xBF"
                          "a;b")
            << options(TableEncoding::Windows1251) << QByteArray("[п»їa][b]") << TableEncoding::Windows1251 << ';';
    }

    void read() {
        QFETCH(QByteArray, bytes);
        QFETCH(TableOptions, given);
        QFETCH(QByteArray, expected);
        QFETCH(TableEncoding, encoding);
        QFETCH(char, separator);

        Table table;
        TableError error;
        QVERIFY2(readTable(bytes.toStdString(), given, table, error), error.message.c_str());
        QCOMPARE(dump(table), expected);
        // The table reports what was chosen, so a right guess at the cells with the wrong encoding
        // or separator on record still fails.
        QCOMPARE(table.encoding, encoding);
        QCOMPARE(table.separator, separator);
    }

    void errors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TableOptions>("given");
        QTest::addColumn<QByteArray>("message");
        // Row and column count from 1. A 0 means the error has no such place, as when the whole
        // file or an option is at fault.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");

        const TableOptions detect;
        // The place given is where the quote opened, not the end of the file where the reader
        // noticed.
        QTest::newRow("a quote never closed")
            << QByteArray("a;b\n1;\"x\ny\n") << detect
            << QByteArray("Кавычка, открытая в поле, не закрыта до конца файла (строка 2, столбец 2).") << 2 << 2;
        QTest::newRow("text after a closing quote")
            << QByteArray("a;b\n\"x\"y;2\n") << detect
            << QByteArray("После закрывающей кавычки идёт текст: кавычку внутри поля нужно удвоить (строка 2, "
                          "столбец 1).")
            << 2 << 1;
        QTest::newRow("a NUL byte: a binary file")
            << QByteArray("\x00\x01\x02", 3) << detect
            << QByteArray("Это не текстовая таблица: в ней нулевой байт (строка 1, столбец 1).") << 1 << 1;
        // A workbook is read as one (tst_workbook); one cut short says so.
        QTest::newRow("the start of a workbook")
            << QByteArray("PK\x03\x04\x14\x00\x06", 7) << detect
            << QByteArray("Книга повреждена или обрезана: это начало архива ZIP (как у .xlsx и .ods), но его "
                          "оглавления в конце файла нет.")
            << 0 << 0;
        // Ten bytes, the NUL among them. The quotes around it are well formed, so the NUL is the
        // one thing to report.
        QTest::newRow("a NUL byte inside quotes")
            << QByteArray("a;b\n1;\"x\0\"", 10) << detect
            << QByteArray("Это не текстовая таблица: в ней нулевой байт (строка 2, столбец 2).") << 2 << 2;
        // The third cell is empty and would be dropped; the "x" in the fourth is what fails. The
        // row is 3 although it ends on the fourth line, because a line break inside quotes does
        // not start a new row.
        QTest::newRow("more cells than the header")
            << QByteArray("a;b\n1;2\n\"x\ny\";2;;x\n") << detect
            << QByteArray("В строке больше столбцов, чем в первой строке с их именами (строка 3, столбец 4).") << 3
            << 4;
        QTest::newRow("no text") << QByteArray() << detect
                                 << QByteArray("В таблице нет ни одной строки: первая строка должна называть столбцы.")
                                 << 0 << 0;
        // A row of separators alone cannot serve as the header, so after the mark nothing is left.
        QTest::newRow("only empty lines and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF\r\n;;\r\n") << detect
            << QByteArray("В таблице нет ни одной строки: первая строка должна называть столбцы.") << 0 << 0;
        QTest::newRow("UTF-8 named, Windows-1251 given")
            << QByteArray("a;b\n1;") + cp1251("Я") << options(TableEncoding::Utf8)
            << QByteArray("Текст не в кодировке UTF-8 (строка 2, столбец 2).") << 2 << 2;
        // ED A0 80 would be U+D800. UTF-8 does not allow surrogates, even though the bytes have
        // the shape of a three-byte character.
        QTest::newRow("UTF-8 named, a surrogate encoded")
            << QByteArray("a;b\n\xED\xA0\x80") << options(TableEncoding::Utf8)
            << QByteArray("Текст не в кодировке UTF-8 (строка 2, столбец 1).") << 2 << 1;
        // There are two errors, the quote in row 1 and the invalid FF in row 2. The one nearer the
        // start wins, whichever check finds it.
        QTest::newRow("an earlier quote error comes first")
            << QByteArray("\"a\"b;c\n\xFF") << options(TableEncoding::Utf8)
            << QByteArray("После закрывающей кавычки идёт текст: кавычку внутри поля нужно удвоить (строка 1, "
                          "столбец 1).")
            << 1 << 1;
        // The 10 bytes before it, mark included, are whole units. The single "x" after them is
        // half a unit, at the start of row 2.
        QTest::newRow("UTF-16 with an odd last byte")
            << utf16("a;b\n", true, true) + 'x' << detect
            << QByteArray("Текст не в кодировке UTF-16 (строка 2, столбец 1).") << 2 << 1;
        QTest::newRow("UTF-16 with a lone surrogate")
            << utf16("a;b\n1;", false, true) + QByteArray("\xDC\x00", 2) << detect
            << QByteArray("Текст не в кодировке UTF-16 (строка 2, столбец 2).") << 2 << 2;
        // The options are refused as such, so no row or column is given although the text itself
        // is fine.
        QTest::newRow("a quote as the separator")
            << QByteArray("a;b") << options(TableEncoding::Detect, '"')
            << QByteArray("Разделителем столбцов не может быть кавычка, перевод строки или символ не из ASCII.") << 0
            << 0;
        // A wide header over short rows would be padded far past the file's size.
        QTest::newRow("too many cells once short rows are filled")
            << QByteArray("a;").repeated(1 << 12) + QByteArray("a\n") + QByteArray("x\n").repeated(5000) << detect
            << QByteArray("В таблице больше 16777216 ячеек (строка 4097).") << 4097 << 0;
    }

    void errors() {
        QFETCH(QByteArray, bytes);
        QFETCH(TableOptions, given);
        QFETCH(QByteArray, message);
        QFETCH(int, row);
        QFETCH(int, column);

        Table table;
        TableError error;
        // Fills the table first, so that the last check can show that a failed read leaves the
        // earlier contents alone.
        QVERIFY(readTable("a\nkept", {}, table, error));
        QVERIFY(!readTable(bytes.toStdString(), given, table, error));
        QCOMPARE(QByteArray::fromStdString(error.message), message);
        // The oversized table has 4097 columns. After 4095 data rows it holds 16,777,215 cells,
        // one below the limit; the next data row, number 4097 with the header counted, goes over
        // it.
        QCOMPARE(int(error.row), row);
        QCOMPARE(int(error.column), column);
        QCOMPARE(dump(table), QByteArray("[a]\n2:[kept]"));
    }

    void readFile() {
        QTemporaryDir dir;
        // The Cyrillic file name also tests that nativeFileName gives a name the reader can open.
        const QString path = dir.filePath(QStringLiteral("таблица.csv"));
        QVERIFY(writeBytes(path, cp1251("Фамилия;Имя\r\nИванов;Пётр\r\n")));

        Table table;
        TableError error;
        QVERIFY2(readTableFile(nativeFileName(path), {}, table, error), error.message.c_str());
        QCOMPARE(dump(table), QByteArray("[Фамилия][Имя]\n2:[Иванов][Пётр]"));

        // A directory and a file that does not exist give the same message, and both leave the
        // table from the successful read in place.
        for (const QString &name : {dir.path(), dir.filePath(QStringLiteral("нет.csv"))}) {
            QVERIFY(!readTableFile(nativeFileName(name), {}, table, error));
            QCOMPARE(error.message, std::string(TaskFileText::ReadError));
            QCOMPARE(dump(table), QByteArray("[Фамилия][Имя]\n2:[Иванов][Пётр]"));
        }
    }

    // Column and step numbers in the expected results are indexes from 0; the error text for users
    // counts columns from 1.
    void mapping_data() {
        QTest::addColumn<QList<QByteArray>>("columns");
        QTest::addColumn<QList<QByteArray>>("variables"); // one step each
        QTest::addColumn<QByteArray>("filled");           // variable=column, ...
        QTest::addColumn<QList<int>>("asking");
        QTest::addColumn<QList<int>>("unused");
        QTest::addColumn<QByteArray>("error");

        using L = QList<QByteArray>;
        QTest::newRow("the name as written") << L{"%ИМЯ%", "Город"} << L{"%ИМЯ%"} << QByteArray("%ИМЯ%=0")
                                             << QList<int>{} << QList<int>{1} << QByteArray();
        // "%ДАТА%" has no column, so step 1 asks, and "Город" fills no variable, so column 0 is
        // unused.
        QTest::newRow("the name without its percent signs")
            << L{"Город", "ИМЯ"} << L{"%ИМЯ%", "%ДАТА%"} << QByteArray("%ИМЯ%=1") << QList<int>{1} << QList<int>{0}
            << QByteArray();
        QTest::newRow("the name as written wins over the bare one")
            << L{"ИМЯ", "%ИМЯ%"} << L{"%ИМЯ%"} << QByteArray("%ИМЯ%=1") << QList<int>{} << QList<int>{0}
            << QByteArray();
        // A column is not used up by its first match: it fills the bare name and the one with
        // percent signs.
        QTest::newRow("a bare variable name, one column for two variables")
            << L{"ИМЯ"} << L{"ИМЯ", "%ИМЯ%"} << QByteArray("ИМЯ=0,%ИМЯ%=0") << QList<int>{} << QList<int>{}
            << QByteArray();
        // Percent signs may be missing from the column but not from the variable. The step asks
        // and the column counts as unused.
        QTest::newRow("a column with percent signs does not fill the bare name")
            << L{"%ИМЯ%"} << L{"ИМЯ"} << QByteArray() << QList<int>{0} << QList<int>{0} << QByteArray();
        QTest::newRow("case and surrounding blanks are left aside")
            << L{"Фамилия", " ИМЯ ", "город"} << L{"%ФАМИЛИЯ%", "%имя%", "Город"}
            << QByteArray("%ФАМИЛИЯ%=0,%имя%=1,Город=2") << QList<int>{} << QList<int>{} << QByteArray();
        // For "%ФАМИЛИЯ%" neither column is exact. The one that has the percent signs too comes
        // before the bare "Фамилия", so the match is not ambiguous.
        QTest::newRow("a column as written wins over one that only looks alike")
            << L{"имя", "ИМЯ", "%фамилия%", "Фамилия"} << L{"ИМЯ", "%ФАМИЛИЯ%"} << QByteArray("ИМЯ=1,%ФАМИЛИЯ%=2")
            << QList<int>{} << QList<int>{0, 3} << QByteArray();
        // "имя" and "ИМЯ " both match only after case and blanks are set aside, and neither is
        // better. No guess is made: step 0 asks and both columns stay unused.
        QTest::newRow("two columns that only look alike: the step asks, nothing is refused")
            << L{"имя", "ИМЯ ", "A"} << L{"ИМЯ", "A"} << QByteArray("A=2") << QList<int>{0} << QList<int>{0, 1}
            << QByteArray();
        QTest::newRow("a name of blanks matches no column of blanks")
            << L{" ", "A"} << L{"  ", "%  %"} << QByteArray() << QList<int>{0, 1} << QList<int>{0, 1} << QByteArray();
        // The variable A is listed once although two steps use it, while asking steps are listed
        // one by one, so both steps for B appear.
        QTest::newRow("a variable asked twice is filled at both steps")
            << L{"A"} << L{"A", "B", "A", "B"} << QByteArray("A=0") << QList<int>{1, 3} << QList<int>{} << QByteArray();
        QTest::newRow("only input steps count")
            << L{"A"} << L{"copy:A"} << QByteArray() << QList<int>{} << QList<int>{0} << QByteArray();
        // "%" matches the second column as written. "%%" without its signs is empty, and an empty
        // name does not pair up with the empty column.
        QTest::newRow("empty names and bare percent signs fill nothing")
            << L{"", "%"} << L{"", "%%", "%"} << QByteArray("%=1") << QList<int>{0, 1} << QList<int>{0} << QByteArray();
        QTest::newRow("a repeated name that fills nothing is harmless")
            << L{"Заметка", "A", "Заметка"} << L{"A"} << QByteArray("A=1") << QList<int>{} << QList<int>{0, 2}
            << QByteArray();
        // Two columns carry exactly the name B, which is an error and not just a reason to ask.
        // The other variables are still mapped, and the message counts the columns from 1, hence 3
        // and 4.
        QTest::newRow("two columns for one variable")
            << L{"A", "%B%", "B", "B"} << L{"%B%", "B", "A"} << QByteArray("%B%=1,A=0") << QList<int>{1}
            << QList<int>{2, 3}
            << QByteArray("Переменную «B» заполняют несколько столбцов (3 и 4): переименуйте лишние.");
    }

    void mapping() {
        QFETCH(QList<QByteArray>, columns);
        QFETCH(QList<QByteArray>, variables);
        QFETCH(QByteArray, filled);
        QFETCH(QList<int>, asking);
        QFETCH(QList<int>, unused);
        QFETCH(QByteArray, error);

        std::vector<std::string> names;
        for (const QByteArray &c : columns) {
            names.push_back(c.toStdString());
        }
        const TableMapping mapping = mapColumns(names, inputSteps(variables));
        // Joined in the order of the mapping, so the rows also fix the order of the filled
        // variables, which follows the steps.
        QByteArrayList pairs;
        for (const ColumnVariable &f : mapping.filled) {
            pairs += QByteArray::fromStdString(f.variable) + '=' + QByteArray::number(qulonglong(f.column));
        }
        QCOMPARE(pairs.join(','), filled);
        QCOMPARE(QList<int>(mapping.askingSteps.begin(), mapping.askingSteps.end()), asking);
        QCOMPARE(QList<int>(mapping.unusedColumns.begin(), mapping.unusedColumns.end()), unused);
        QCOMPARE(QByteArray::fromStdString(mapping.error), error);
    }

    // Two columns that match one variable only loosely are named, by their numbers, for the preview.
    void ambiguousColumns() {
        // "Имя" and " имя" differ from the variable only in case, blanks and percent signs, while
        // "имя2" is another name. The numbers are indexes from 0, and unlike exact duplicates this
        // sets no error.
        const TableMapping mapping = mapColumns({"A", "Имя", " имя", "имя2"}, inputSteps({"%ИМЯ%"}));
        QCOMPARE(mapping.ambiguous.size(), std::size_t(1));
        QCOMPARE(mapping.ambiguous[0].variable, std::string("%ИМЯ%"));
        QCOMPARE(mapping.ambiguous[0].first, std::size_t(1));
        QCOMPARE(mapping.ambiguous[0].second, std::size_t(2));
        QVERIFY(mapping.error.empty());
    }

    // A row's values reach the variables under the names the steps use.
    void rowVariables() {
        Table table;
        TableError error;
        // The second data row has a line break inside quotes, so its value has to arrive in the
        // step text with both lines.
        QVERIFY(readTable("Город;ИМЯ\nОмск;Анна\nТверь;\"Борис\nБ.\"\n", {}, table, error));
        const std::vector<TStep> steps = inputSteps({"%ИМЯ%", "%ДАТА%"});
        const TableMapping mapping = mapColumns(table.columns, steps);
        // Index 1 is the second data row, counted from 0 without the header. The :: is needed
        // because this slot has the same name.
        const std::vector<TVariable> second = ::rowVariables(table, mapping, 1);
        // "%ДАТА%" has no column, so it gets no entry, not one with an empty value that would wipe
        // the name from the texts.
        QCOMPARE(second.size(), std::size_t(1));
        // The name is the step's, not the header's "ИМЯ". With the bare name, the substitution
        // below would leave the percent signs standing around the value.
        QCOMPARE(second[0].Name, std::string("%ИМЯ%"));
        QCOMPARE(second[0].Value, std::string("Борис\nБ."));
        QCOMPARE(GetStepText({makeStep(stCopy, "", 0, "Уважаемый %ИМЯ%")}, second, 0),
                 std::string("Уважаемый Борис\nБ."));
    }
};

// Defines this test's own main, so each of these test sources has to be built as a separate
// program.
QTEST_GUILESS_MAIN(TstTable)
#include "tst_table.moc"
