// Sheets of .xlsx and .ods workbooks as the spreadsheets show them. The books LibreOffice and openpyxl wrote
// (tests/core/workbooks/make-books) are read cell by cell against LibreOffice's own "as shown" CSV export of
// each sheet; small books made here hold what those programs do not write, and the faults a person meets.

#include "core/numberformat.h"
#include "core/table.h"
#include "support/books.h"

#include <QFile>
#include <QtTest>

namespace {

// Passed as the locale for reading books and rendering formats, so that the decimal comma and the
// Russian month and day names expected below do not depend on the machine's own settings.
const QLocale Russian(QLocale::Russian, QLocale::Russia);

// The macro has to be defined by the build as a plain string literal, since QStringLiteral takes
// nothing else.
QString workbooks() {
    return QStringLiteral(TRELLON_WORKBOOKS);
}

std::string bookPath(const char *name) {
    return (workbooks() + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

// Ends the whole program when the file cannot be opened: QVERIFY returns from its function without
// a value, so it cannot stand in a helper that returns bytes.
QByteArray fileBytes(const std::string &path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", path.c_str());
    }
    return file.readAll();
}

// A book of one sheet with the table's rows as given, and the manifest given.
QByteArray odsOf(const QByteArray &rows, const QByteArray &manifestEntries = {}) {
    // The rows go in unescaped, so they must be well-formed XML in themselves and may use just the
    // three prefixes declared here: office, table and text.
    const QByteArray content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Лист1\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    // The extra entries land inside the file-entry of content.xml, so an encryption-data element
    // given there describes that part. The bytes of content.xml stay plain whatever the manifest
    // says.
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"META-INF/manifest.xml",
                   "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                   "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">" +
                       manifestEntries + "</manifest:file-entry></manifest:manifest>"},
                  {"content.xml", content}});
}

// An old binary Office file (Compound File Binary) whose directory names these streams.
QByteArray compoundFileOf(const QStringList &streams) {
    QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The rest of the header stays zero. The directory entries then begin at byte 512, right after
    // a header of the usual size.
    bytes.resize(512, '\0');
    for (const QString &stream : streams) {
        // A directory entry takes 128 bytes: the first 64 hold the name in UTF-16, little-endian,
        // and the name's length follows at byte 64.
        QByteArray entry(128, '\0');
        for (qsizetype i = 0; i < stream.size(); ++i) {
            // Writes the low byte of the character and leaves the high one zero, which is right
            // for Latin names. A name may have 31 characters at most, or it would run into the
            // length field.
            entry[2 * i] = char(stream[i].unicode());
        }
        // The length is in bytes and counts the closing zero character: "Root Entry" has 10
        // characters, which gives (10 + 1) * 2 = 22.
        entry[64] = char((stream.size() + 1) * 2);
        bytes += entry;
    }
    return bytes;
}

// Reads from memory, so made and damaged books need no file on disk. The result and the error are
// left in the caller's objects, and tests of a refusal look at both.
bool readBook(const QByteArray &bytes, Table &table, TableError &error, const std::string &sheet = {}) {
    TableOptions options;
    options.locale = Russian;
    options.sheet = sheet;
    return readTable(bytes.toStdString(), options, table, error);
}

// The table's cells, a row a line, cells joined by '|', the header first.
QString cellsOf(const Table &table) {
    QStringList lines;
    QStringList header;
    for (const std::string &column : table.columns) {
        header << QString::fromStdString(column);
    }
    // Nothing is escaped: a cell with a line break spreads over two lines of the result, and an
    // empty cell leaves nothing between its bars, as in "|5" for an empty A and 5 in B.
    lines << header.join(QLatin1Char('|'));
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (std::size_t column = 0; column < table.columns.size(); ++column) {
            // The view need not end in a zero byte, so its size is handed on with its data.
            const std::string_view cell = table.cell(row, column);
            cells << QString::fromUtf8(cell.data(), qsizetype(cell.size()));
        }
        lines << cells.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Turns a column counted from 0 into the letters a spreadsheet shows, for the cell address in a
// failure message.
QString columnLetters(std::size_t column) {
    QString letters;
    // The letters have no zero digit, hence the 1 taken off before each division. Column 27 starts
    // with c = 28: 27 % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, and the result is "AB".
    // Column 25 gives "Z" and stops, as 25 / 26 is 0.
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.prepend(QChar(char16_t(u'A' + (c - 1) % 26)));
    }
    return letters;
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills a table of
// rows, and the slot of the same name then runs once per row, fetching the columns by the names
// and types they were added with; a differing type in QFETCH stops the test.
class TstWorkbook : public QObject {
    Q_OBJECT

private slots:
    // The rows come from the list books.txt, so a further book or sheet listed there is tested
    // with no change here. A line holds the book's name, the sheet's name and the path of the CSV
    // export, parted by tabs.
    void asLibreOfficeShowsThem_data() {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("csv");
        QFile list(workbooks() + QStringLiteral("/books.txt"));
        QVERIFY2(list.open(QIODevice::ReadOnly), "make-books has not run");
        for (const QByteArray &line : list.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // Passes over lines of another shape, among them the empty piece that split leaves
            // after a final line break.
            if (fields.size() == 3) {
                const QString book = QString::fromUtf8(fields[0]);
                const QString sheet = QString::fromUtf8(fields[1]);
                // The book's name alone would not do as a row name, since a book may have several
                // sheets.
                QTest::newRow(qPrintable(book + QLatin1Char('/') + sheet))
                    << book << sheet << QString::fromUtf8(fields[2]);
            }
        }
    }

    // Each cell is the text LibreOffice shows, in the same row of the sheet.
    void asLibreOfficeShowsThem() {
        QFETCH(QString, book);
        QFETCH(QString, sheet);
        QFETCH(QString, csv);
        TableOptions options;
        options.locale = Russian;
        options.sheet = sheet.toStdString();
        Table read;
        TableError error;
        QVERIFY2(readTableFile((workbooks() + QLatin1Char('/') + book).toStdString(), options, read, error),
                 error.message.c_str());
        // The export is read by the same table reader, which gives both sides one form to compare.
        // Its encoding and separator are stated, so the comparison does not hang on their being
        // recognized.
        TableOptions csvOptions;
        csvOptions.encoding = TableEncoding::Utf8;
        csvOptions.separator = ',';
        Table shown;
        QVERIFY2(readTableFile(csv.toStdString(), csvOptions, shown, error), error.message.c_str());

        // The sheet member is an index into sheets; this makes sure that the sheet asked for is
        // the one that was read.
        QCOMPARE(read.sheets[read.sheet], options.sheet);
        QCOMPARE(read.columns, shown.columns);
        // A failed comparison returns from the test, so the loops below can use one set of indexes
        // for both tables.
        QCOMPARE(read.rowCount(), shown.rowCount());
        for (std::size_t row = 0; row < read.rowCount(); ++row) {
            // The number is the row's place in the source. Comparing it shows when a blank row was
            // counted on one side and lost on the other, even if the cells agree.
            QCOMPARE(read.rowNumber(row), shown.rowNumber(row));
            for (std::size_t column = 0; column < read.columns.size(); ++column) {
                // Gives an address such as "B7", so that a differing cell can be looked up in the
                // spreadsheet.
                const QString where = columnLetters(column) + QString::number(read.rowNumber(row));
                QVERIFY2(read.cell(row, column) == shown.cell(row, column),
                         qPrintable(where + QStringLiteral(": «%1», LibreOffice shows «%2»")
                                                .arg(QString::fromStdString(std::string(read.cell(row, column))),
                                                     QString::fromStdString(std::string(shown.cell(row, column))))));
            }
        }
        // Every format in these books is one shown exactly.
        QCOMPARE(read.approximateCells, std::size_t(0));
    }

    void firstSheetUnlessNamed() {
        for (const char *book : {"lo-ods.ods", "lo-xlsx.xlsx"}) {
            Table table;
            TableError error;
            // Default options name no sheet: the list must still hold both names, in the book's
            // order, with index 0 chosen.
            QVERIFY2(readTableFile(bookPath(book), {}, table, error), error.message.c_str());
            QCOMPARE(table.sheets, (std::vector<std::string>{"Клиенты", "Второй лист"}));
            QCOMPARE(table.sheet, std::size_t(0));
            QCOMPARE(table.columns.front(), std::string("ИМЯ"));

            // An unknown name is an error and does not fall back to the first sheet; the message
            // lists the names that could have been given.
            QVERIFY(!readBook(fileBytes(bookPath(book)), table, error, "Третий"));
            QCOMPARE(error.message, std::string("В книге нет листа «Третий». Листы книги: «Клиенты», «Второй лист»."));
        }
    }

    void formats_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("exact");
        // What LibreOffice shows for these codes in Russian, where its books above do not go.
        QTest::newRow("conditions") << "[<100]\"мало\";\"много\"" << -1234.5 << "мало" << true;
        // The sections are for positive numbers, negative numbers and zero, so 0 takes the third.
        QTest::newRow("zero's own section") << "0;-0;\"ноль\"" << 0.0 << "ноль" << true;
        // The second section writes the sign in its own way, here as brackets, so no minus is
        // added. The colour leaves no text.
        QTest::newRow("negative in brackets") << "0.00;[Red](0.00)" << -1234.5678 << "(1234,57)" << true;
        // The seven places are filled from the right across the dashes: 45356 becomes 0045356,
        // then 004-53-56.
        QTest::newRow("digits in a mask") << "000-00-00" << 45356.0 << "004-53-56" << true;
        QTest::newRow("optional decimals") << "0.0#" << 12.0 << "12,0" << true;
        QTest::newRow("no integer places") << ".00" << 1234.5678 << "1234,57" << true;
        // A comma after the last digit place divides by a thousand: 45.356 is then rounded to 45.
        QTest::newRow("thousands scaled") << "#,##0," << 45356.0 << "45" << true;
        // Three integer places keep the exponent a multiple of three: 0.05 is 50 times 10 to the
        // power -3.
        QTest::newRow("engineering") << "##0.0E+0" << 0.05 << "50,0E-3" << true;
        QTest::newRow("hidden") << ";;;" << 7.0 << "" << true;
        // The code's own language wins over the Russian locale handed to the renderer. Serial day
        // 45356 is 5 March 2024, a Tuesday, in the other date rows as well.
        QTest::newRow("English month") << "[$-409]d mmmm yyyy" << 45356.0 << "5 March 2024" << true;
        QTest::newRow("month alone") << "mmmm" << 45356.0 << "Март" << true;
        QTest::newRow("month's letter") << "mmmmm" << 45356.0 << "М" << true;
        QTest::newRow("day abbreviated") << "ddd" << 45356.0 << "Вт" << true;
        // The value is a fraction of a day: 0.000001 * 86400 is 0.0864 seconds, rounded to 0.09.
        QTest::newRow("hundredths of a second") << "mm:ss.00" << 0.000001 << "00:00,09" << true;
        // Brackets keep minutes from wrapping at the hour: 0.05 of a day is 72 minutes.
        QTest::newRow("elapsed minutes") << "[mm]:ss" << 0.05 << "72:00" << true;
        // Two and a half days are 60 hours. The minus stands once, before the whole duration.
        QTest::newRow("negative duration") << "[h]:mm:ss" << -2.5 << "-60:00:00" << true;
        // Rounding half to even, or half upward, would give -2 here.
        QTest::newRow("half away from zero") << "0" << -2.5 << "-3" << true;
        // The sign is settled after rounding: -0.4 becomes 0, and "-0" must not appear.
        QTest::newRow("no minus for a zero shown") << "0" << -0.4 << "0" << true;
        // Digits after the fifteenth significant one are rounded away and zeros fill their places,
        // so the tail 345678 turns into 346000.
        QTest::newRow("15 digits, then zeros") << "0" << 123456789012345678.0 << "123456789012346000" << true;
        QTest::newRow("general, small") << "General" << 0.0000123456 << "0,0000123456" << true;
        QTest::newRow("general, tiny") << "General" << 1e-10 << "1E-10" << true;
        QTest::newRow("text section") << "0;-0;0;\"Текст: \"@" << 1.0 << "1" << true;
        // A fraction is given as a decimal number and reported as inexact.
        QTest::newRow("fraction") << "# ?/?" << 1234.5 << "1234,5" << false;
        QTest::newRow("date before 1900") << "DD.MM.YYYY" << -1.0 << "-1" << false;
        // The date is still written in the Gregorian calendar, and it is the reported reason that
        // tells of the difference.
        QTest::newRow("other calendar") << "[$-1010419]DD.MM.YYYY" << 45356.0 << "05.03.2024" << false;
        QTest::newRow("Cyrillic letters are text") << "ДД.ММ.ГГГГ" << 45356.0 << "ДД.ММ.ГГГГ" << true;
    }

    void formats() {
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QFETCH(bool, exact);
        // Stays empty when the format is followed exactly and otherwise receives the reason. Here
        // it matters only whether there is one; the wording is checked through the approximations
        // of whole books.
        std::string inexact;
        const std::string text = NumberFormat::fromCode(code.toStdString()).render(value, {Russian, Russian}, inexact);
        QCOMPARE(QString::fromStdString(text), shown);
        QCOMPARE(inexact.empty(), exact);
    }

    // What Excel and other programs write that the books above do not hold.
    void cellsOfOtherWriters_data() {
        // The expected cells are in the form cellsOf gives, header first, and the approximations
        // are joined by line breaks.
        QTest::addColumn<QByteArray>("book");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("approximations");
        // The number in a cell is an index from 0 into the shared strings. Runs are joined, "Ко"
        // and "д" to "Код", while the phonetic reading is left out. The escape _x005F_ stands for
        // an underscore, so what follows it stays the text "_x0041_" and is not decoded again to
        // "A".
        QTest::newRow("shared strings: runs, phonetic runs, escapes")
            << xlsxOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>3</v></c></row>",
                      "<si><t>ИМЯ</t></si><si><r><t>Ко</t></r><r><rPr><b/></rPr><t>д</t></r></si>"
                      "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si>"
                      "<si><t>a_x000D__x000A_b_x005F_x0041_</t></si>")
            << "ИМЯ|Код\n東京|a\r\nb_x0041_"
            << "";
        // A cell or row without a reference takes the next place after the one before it, so the
        // empty cell still pushes 5 into column B. Row 7 jumps ahead, and the blank rows between
        // add no table rows.
        QTest::newRow("cells and rows without references")
            << xlsxOf("<row><c t=\"inlineStr\"><is><t>A</t></is></c><c t=\"inlineStr\"><is><t>B</t></is></c></row>"
                      "<row><c/><c><v>5</v></c></row><row r=\"7\"><c r=\"A7\"><v>1</v></c></row>")
            << "A|B\n|5\n1|"
            << "";
        // The stored result is shown and the formula is not calculated. Without one the cell is
        // empty and its address is reported, so that it can be told from a cell left blank; an
        // error value is ordinary text.
        QTest::newRow("formula without a stored result, error, string result")
            << xlsxOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c><c r=\"B1\" "
                      "t=\"inlineStr\"><is><t>B</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>C</t></is></c></row>"
                      "<row r=\"2\"><c r=\"A2\"><f>1+1</f></c><c r=\"B2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                      "<c r=\"C2\" t=\"str\"><f>\"x\"</f><v>x</v></c></row>")
            << "A|B|C\n|#DIV/0!|x"
            << "A2: у формулы нет сохранённого результата";
        // The s attribute is an index from 0 into cellXfs, which in turn names the number format:
        // a custom one from numFmts for A1, built-in ones for B1 and C1. Header cells are
        // formatted like others, and the half in 45356.5 is noon.
        QTest::newRow("styles: custom and built-in formats")
            << xlsxOf("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356.5</v></c><c r=\"B1\" s=\"2\"><v>0.5</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>1</v></c></row>",
                      {},
                      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"DD.MM.YYYY hh:mm\"/></numFmts>"
                      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/><xf numFmtId=\"12\"/>"
                      "</cellXfs>")
            << "05.03.2024 12:00|50,00%|1"
            << "C1: дробь";
        // The note's paragraph must not mix with the cell's own two, which are joined by a line
        // break. The covered cells hold their two places, so 2 stays in the fourth column.
        QTest::newRow("OpenDocument: notes, covered cells, paragraphs")
            << odsOf("<table:table-row><table:table-cell office:value-type=\"string\"><office:annotation><text:p>"
                     "заметка</text:p></office:annotation><text:p>А</text:p><text:p>Б</text:p></table:table-cell>"
                     "<table:covered-table-cell table:number-columns-repeated=\"2\"/><table:table-cell "
                     "office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>"
                     "</table:table-row>")
            << "А\nБ|||2"
            << "";
        // Repeat counts up to 2147483647 must not be carried out cell by cell. Empty cells and
        // rows at the end add neither columns nor rows, which leaves a table with a header and no
        // data.
        QTest::newRow("OpenDocument: empty rows and cells repeated to the sheet's end")
            << odsOf("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>x</text:p>"
                     "</table:table-cell><table:table-cell table:number-columns-repeated=\"2147483647\"/>"
                     "</table:table-row><table:table-row table:number-rows-repeated=\"2147483647\">"
                     "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>")
            << "x"
            << "";
    }

    void cellsOfOtherWriters() {
        QFETCH(QByteArray, book);
        QFETCH(QString, cells);
        QFETCH(QString, approximations);
        Table table;
        TableError error;
        QVERIFY2(readBook(book, table, error), error.message.c_str());
        QCOMPARE(cellsOf(table), cells);
        QStringList reasons;
        for (const std::string &approximation : table.approximations) {
            reasons << QString::fromStdString(approximation);
        }
        QCOMPARE(reasons.join(QLatin1Char('\n')), approximations);
    }

    void refusedWithTheReason_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray book = fileBytes(bookPath("lo-xlsx.xlsx"));
        // The copy is changed and the good book stays whole for the row that cuts it short. The
        // part's name occurs first in the header just before its data, and again in the ZIP
        // directory at the end, so the first find leads to the data.
        QByteArray damaged = book;
        // In the middle of a part's compressed bytes: the stream or its checksum no longer holds.
        damaged[damaged.indexOf("xl/worksheets/sheet1.xml") + 200] ^= 0x55;
        QTest::newRow("old binary Excel") << fileBytes(bookPath("old.xls"))
                                          << "Это книга Excel 97–2003 (.xls) в старом двоичном формате: Trellon "
                                             "читает .xlsx и .ods. Сохраните её в Excel или LibreOffice как .xlsx "
                                             "или .ods.";
        // Excel wraps an encrypted workbook in the old container, so the names of the streams are
        // what tells it from an .xls file.
        QTest::newRow("password, Excel")
            << compoundFileOf(
                   {QStringLiteral("Root Entry"), QStringLiteral("EncryptionInfo"), QStringLiteral("EncryptedPackage")})
            << "Книга защищена паролем: Excel сохранил её зашифрованной. Снимите пароль (Файл → Сведения → Защитить "
               "книгу) и сохраните книгу снова.";
        // The manifest alone gives the encryption away here, before anything is said of the sheet
        // having no rows.
        QTest::newRow("password, LibreOffice")
            << odsOf("", "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/>")
            << "Книга защищена паролем: LibreOffice сохранил её зашифрованной. Снимите пароль (Файл → Свойства → "
               "Безопасность) и сохраните книгу снова.";
        QTest::newRow("another Office file")
            << compoundFileOf({QStringLiteral("Root Entry"), QStringLiteral("WordDocument")})
            << "Это файл Microsoft Office в старом двоичном формате, а не таблица.";
        // Half the file still starts as a ZIP archive does but has lost the directory at its end,
        // which gets a message of its own.
        QTest::newRow("cut short") << book.left(book.size() / 2)
                                   << "Книга повреждена или обрезана: это начало архива ZIP (как у .xlsx и .ods), но "
                                      "его оглавления в конце файла нет.";
        QTest::newRow("damaged part") << damaged
                                      << "Книга повреждена: её часть «xl/worksheets/sheet1.xml» не распаковывается "
                                         "(архив ZIP испорчен).";
        // This archive has no manifest, so the encryption must be noticed from the ZIP entry of
        // the part itself.
        QTest::newRow("encrypted part") << zipOf({{"content.xml", "x", 1, 0}, {"mimetype", "x"}})
                                        << "Книга защищена паролем: её часть «content.xml» зашифрована. Снимите "
                                           "пароль в Excel или LibreOffice и сохраните книгу снова.";
        QTest::newRow("unknown packing") << zipOf({{"content.xml", "x", 0, 14}})
                                         << "Часть «content.xml» книги сжата способом, которого Trellon не знает. "
                                            "Сохраните книгу в Excel или LibreOffice снова.";
        // The declared type is judged before the content: the empty content.xml would otherwise be
        // reported as damage.
        QTest::newRow("a text document")
            << zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", ""}})
            << "Это документ OpenDocument, но не таблица (application/vnd.oasis.opendocument.text).";
        // The relationship's target decides. The part it names is not even in this archive.
        QTest::newRow("a Word document")
            << zipOf({{"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats."
                                      "org/officeDocument/2006/relationships/officeDocument\" "
                                      "Target=\"word/document.xml\"/></Relationships>"}})
            << "Это документ Office Open XML, но не книга Excel (в нём «word/document.xml»).";
        QTest::newRow("some archive") << zipOf({{"readme.txt", "hello"}})
                                      << "Это архив ZIP, но не книга .xlsx или .ods: в нём нет ни xl/workbook.xml, ни "
                                         "content.xml.";
        // The column is counted from the start of the part, with the markup xlsxOf puts before the
        // rows, so a change to that markup changes the number expected here.
        QTest::newRow("not XML") << xlsxOf("<row><c><v>1</v></row>")
                                 << "Книга повреждена: её часть «xl/worksheets/sheet1.xml» — не XML (строка 1, "
                                    "столбец 110).";
        // Index 3 lies past a list of one string. The message gives the cell's address and no
        // blank is put in its place.
        QTest::newRow("no such shared string")
            << xlsxOf("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>3</v></c></row>", "<si><t>a</t></si>")
            << "Книга повреждена: ячейка B1 ссылается на строку, которой нет в книге.";
        // Row 1 names one column, so a value in column C has no name to go under. The row in the
        // message is the sheet's own number, with the absent row 2 counted.
        QTest::newRow("a cell beyond the named columns")
            << xlsxOf("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"C3\"><v>1</v></c></row>")
            << "В строке больше столбцов, чем в первой строке с их именами (строка 3, столбец 3).";
        // A cell with a style and no value does not make a header row.
        QTest::newRow("an empty sheet") << xlsxOf("<row r=\"1\"><c r=\"A1\" s=\"0\"/></row>")
                                        << "В таблице нет ни одной строки: первая строка должна называть столбцы.";
        // Row 1 is the header, so rows 2 to 16777217 hold the 16777216 cells allowed and row
        // 16777218 is the first beyond them. Unlike empty repeated rows, these have text and
        // cannot be dropped.
        QTest::newRow("a row with text repeated without end")
            << odsOf("<table:table-row table:number-rows-repeated=\"2147483647\"><table:table-cell "
                     "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>")
            << "В таблице больше 16777216 ячеек (строка 16777218).";
    }

    // A book that cannot be read says why, and the table stays as it was.
    void refusedWithTheReason() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Table table;
        // A mark from an earlier read: a reader that filled the table before it met the fault
        // would overwrite this name, and the last comparison would show it.
        table.columns = {"прежняя"};
        TableError error;
        QVERIFY(!readBook(bytes, table, error));
        QCOMPARE(QString::fromStdString(error.message), message);
        QCOMPARE(table.columns, std::vector<std::string>{"прежняя"});
    }

    // A large sheet tells how far it is read, and stops when told to.
    void progressAndStop() {
        // Row 1 is the header, so rows 2 to 20000 give the 19999 data rows expected below; the
        // sheet must be long enough for progress to be told several times.
        QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>N</t></is></c></row>";
        for (int row = 2; row <= 20000; ++row) {
            rows += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"A" + QByteArray::number(row) + "\"><v>" +
                    QByteArray::number(row) + "</v></c></row>";
        }
        const QByteArray book = xlsxOf(rows);
        std::vector<int> seen;
        TableOptions options;
        // The share read is told in thousandths, and returning true lets the reading go on.
        options.progress = [&seen](int permille) {
            seen.push_back(permille);
            return true;
        };
        Table table;
        TableError error;
        QVERIFY2(readTable(book.toStdString(), options, table, error), error.message.c_str());
        QCOMPARE(table.rowCount(), std::size_t(19999));
        QVERIFY(seen.size() > 2);
        // Equal neighbours pass, so a share may be told twice, but it may never go back.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.back() <= 1000);

        int calls = 0;
        // The first call makes calls 1 and goes on; the second makes it 2 and returns false. The
        // count must still be 2 at the end, which shows that nothing is called after the stop.
        options.progress = [&calls](int) { return ++calls < 2; };
        QVERIFY(!readTable(book.toStdString(), options, table, error));
        QCOMPARE(error.message, std::string("Чтение таблицы прервано."));
        QCOMPARE(calls, 2);
    }
};

// Runs with a QCoreApplication, since no window or display is needed. The .moc include after it
// brings in the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TstWorkbook)
#include "tst_workbook.moc"
