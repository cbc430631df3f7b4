// The command line read into what the start is to do: the window on a scenario and its table, an answer
// to --help and --version, or a command for the running Trellon. A first argument that names an existing
// file is that file, whatever it is called.

#include "gui/commandline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A table-driven test of parseCommandLine() and commandLineAnswer(). parse_data() lists argument
// lists, the files taken to exist and the expected outcome; parse() runs once per row, hands the
// parser a lookup in that list instead of the disk, and compares the fields of the CommandLine and
// the answer made from it. existingFileByDefault() leaves the lookup out, so there the real
// working folder decides. The two declarations here let the enums travel through QTest's columns,
// which hold their values as QVariant.
Q_DECLARE_METATYPE(CommandLine::Kind)
Q_DECLARE_METATYPE(InstanceRequest)

class TstCommandLine : public QObject {
    Q_OBJECT

private slots:
    // The order of the columns is the order in which each row streams its values. A value left out
    // or of another type stops the test when the table is built, so a new column needs a value in
    // all rows.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("existing"); // the files that exist
        QTest::addColumn<CommandLine::Kind>("kind");
        QTest::addColumn<InstanceRequest>("command");
        QTest::addColumn<QString>("scenario"); // "(none)" when none is given // "(none)" for none
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("answer"); // the answer's first line, empty for none
        using Kind = CommandLine::Kind;
        // The expected command of rows that are no command at all is Show, the same value the
        // "--show" row expects. What tells them apart is the kind: Window, Help or Version against
        // Command.
        const InstanceRequest none = InstanceRequest::Show;
        // Just the first line of the answer to --help is held here; parse() cuts the rest off
        // before comparing, so lines below it can change without touching this table.
        const QString usage = QStringLiteral("Использование: trellon [ФАЙЛ [--rows ТАБЛИЦА [--sheet ЛИСТ]]]");
        // The macro has to expand to a string literal, as the compiler joins it to the text before
        // it.
        const QString version = QStringLiteral("Trellon " TRELLON_VERSION);
        const QString a = QStringLiteral("a.trellon");

        QTest::newRow("no arguments") << QStringList() << QStringList() << Kind::Window << none
                                      << QStringLiteral("(none)") << QString() << QString() << QString();
        QTest::newRow("a scenario") << QStringList{a} << QStringList{a} << Kind::Window << none << a << QString()
                                    << QString() << QString();
        QTest::newRow("a scenario that does not exist is opened and reported")
            << QStringList{a} << QStringList() << Kind::Window << none << a << QString() << QString() << QString();
        QTest::newRow("further arguments are ignored")
            << QStringList{a, QStringLiteral("b.trellon")} << QStringList{a} << Kind::Window << none << a << QString()
            << QString() << QString();
        // An empty name is still a name: the expected scenario is an empty string, while a start
        // without arguments expects "(none)". A parser that treated the two alike would fail one
        // of these rows.
        QTest::newRow("an empty name is opened and reported")
            << QStringList{QString()} << QStringList() << Kind::Window << none << QString() << QString() << QString()
            << QString();
        QTest::newRow("--rows") << QStringList{a, QStringLiteral("--rows"), QStringLiteral("t.csv")} << QStringList{a}
                                << Kind::Window << none << a << QStringLiteral("t.csv") << QString() << QString();
        QTest::newRow("--rows and --sheet in either order")
            << QStringList{a, QStringLiteral("--sheet"), QStringLiteral("Лист 2"), QStringLiteral("--rows"),
                           QStringLiteral("книга.xlsx")}
            << QStringList{a} << Kind::Window << none << a << QStringLiteral("книга.xlsx") << QStringLiteral("Лист 2")
            << QString();
        // An option that lacks its value is dropped without an error: the kind stays Window, the
        // scenario stays open and the table is empty, as if --rows had not been typed.
        QTest::newRow("--rows without its table") << QStringList{a, QStringLiteral("--rows")} << QStringList{a}
                                                  << Kind::Window << none << a << QString() << QString() << QString();
        QTest::newRow("--rows first is the scenario's name, not an option")
            << QStringList{QStringLiteral("--rows"), QStringLiteral("t.csv")} << QStringList() << Kind::Window << none
            << QStringLiteral("--rows") << QString() << QString() << QString();
        // The scenario column holds the first argument here as well, because the parser keeps it
        // whatever kind it settles on. The same goes for --version and the three commands.
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringList() << Kind::Help << none
                                << QStringLiteral("--help") << QString() << QString() << usage;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringList() << Kind::Help << none
                            << QStringLiteral("-h") << QString() << QString() << usage;
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QStringList() << Kind::Version << none
                                   << QStringLiteral("--version") << QString() << QString() << version;
        QTest::newRow("--help after a file name is not asked for")
            << QStringList{a, QStringLiteral("--help")} << QStringList{a} << Kind::Window << none << a << QString()
            << QString() << QString();
        QTest::newRow("an unknown option is a file name, opened and reported as any other")
            << QStringList{QStringLiteral("--verbose")} << QStringList() << Kind::Window << none
            << QStringLiteral("--verbose") << QString() << QString() << QString();
        QTest::newRow("a file named --version is opened")
            << QStringList{QStringLiteral("--version")} << QStringList{QStringLiteral("--version")} << Kind::Window
            << none << QStringLiteral("--version") << QString() << QString() << QString();
        QTest::newRow("--next") << QStringList{QStringLiteral("--next")} << QStringList() << Kind::Command
                                << InstanceRequest::Next << QStringLiteral("--next") << QString() << QString()
                                << QString();
        QTest::newRow("--stop") << QStringList{QStringLiteral("--stop")} << QStringList() << Kind::Command
                                << InstanceRequest::Stop << QStringLiteral("--stop") << QString() << QString()
                                << QString();
        QTest::newRow("--show") << QStringList{QStringLiteral("--show")} << QStringList() << Kind::Command
                                << InstanceRequest::Show << QStringLiteral("--show") << QString() << QString()
                                << QString();
        // A command counts when it stands alone. Here the second argument does name an existing
        // file, but the first decides: "--next" becomes the scenario and a.trellon is ignored.
        QTest::newRow("a command with more arguments is a file name")
            << QStringList{QStringLiteral("--next"), a} << QStringList{a} << Kind::Window << none
            << QStringLiteral("--next") << QString() << QString() << QString();
        QTest::newRow("a file named --stop is opened")
            << QStringList{QStringLiteral("--stop")} << QStringList{QStringLiteral("--stop")} << Kind::Window << none
            << QStringLiteral("--stop") << QString() << QString() << QString();
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, existing);
        // The lambda answers whether a name exists from the row's own list, so the outcome does
        // not depend on what lies in the folder the test is started from.
        const CommandLine line =
            parseCommandLine(arguments, [&](const QString &name) { return existing.contains(name); });
        QTEST(line.kind, "kind");
        QTEST(line.command, "command");
        // The scenario is optional, and value_or() turns a missing one into the "(none)" of the
        // table, which keeps it distinct from an empty name.
        QTEST(line.scenario.value_or(QStringLiteral("(none)")), "scenario");
        QTEST(line.table, "table");
        QTEST(line.sheet, "sheet");
        const QString text = commandLineAnswer(line);
        QTEST(text.section(QLatin1Char('\n'), 0, 0), "answer");
        // An answer is either empty or ends with a newline, so that a terminal's next prompt
        // starts on a line of its own.
        QCOMPARE(text.isEmpty() || text.endsWith(QLatin1Char('\n')), true);
    }

    // The file system decides by default: a file named --help in the working folder is opened, not answered.
    void existingFileByDefault() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("--help")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The working folder belongs to the whole process. It is put back before the outcome is
        // compared, because a failing QCOMPARE returns at once and would leave the later tests in
        // a folder that is about to be deleted.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const CommandLine opened = parseCommandLine({QStringLiteral("--help")});
        QDir::setCurrent(before);
        QCOMPARE(opened.kind, CommandLine::Kind::Window);
        // The same argument, once the working folder no longer holds such a file, is the option
        // again. This expects that the folder the test is started from has no file named --help.
        QCOMPARE(parseCommandLine({QStringLiteral("--help")}).kind, CommandLine::Kind::Help);
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
