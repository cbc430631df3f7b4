// Loading and saving .trellon files: which fields each outcome leaves, the reader's dialect, the exact
// bytes written, and round trips.

#include "core/nativefiles.h"
#include "core/scenariojson.h"
#include "core/taskfile.h"
#include "coretestsupport.h"
#include "support/pieceinput.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A test row names one of these results, and checkLoad turns it into checks on what the scenario
// object holds afterwards. Loaded replaces the steps and clears the file name. SyntaxError leaves
// both as they were. ContentError also clears the file name, but keeps the steps read up to the
// bad value. loadInPieces maps the same names to ScenarioRead, so one table serves both tests.
enum class Outcome { Loaded, SyntaxError, ContentError };

// Put into a scenario before a load or save that may fail. Because its title, text and variable
// name are filled in, steps that were left alone cannot be mistaken for an emptied list, and its
// absence after a load proves that the old steps were replaced.
const TStep sentinelStep = makeStep(1, "before", 9, "loaded earlier", "x");

QStringList messageLines(const std::string &message) {
    return QString::fromStdString(message).split(QLatin1Char('\n'));
}

// Covers the many rows where only the title matters; delay, text and variable name stay at what
// makeStep gives when they are left out.
TStep titled(std::string title) {
    return makeStep(stCopy, std::move(title));
}

// A text given as a literal with embedded NUL bytes kept.
template <std::size_t N> std::string bytes(const char (&literal)[N]) {
    // N counts the NUL that ends the literal, hence N - 1. Passing a length matters: the
    // constructor that takes just a pointer would stop at the first NUL inside the text.
    return std::string(literal, N - 1);
}

// The exact bytes a save produces, blanks and the closing CR LF included. It serves as input for
// loading and as expected output for saving, so it must be changed together with
// twoStepExampleSteps().
const char twoStepExample[] =
    "{ \"steps\" : [{ \"title\" : \"Заголовок\", \"delay\" : 5, \"type\" : 0, \"text\" : "
    "\"Текст\", \"variableName\" : \"\" }, { \"title\" : \"Имя\", \"delay\" : 0, \"type\" : 2, "
    "\"text\" : \"\", \"variableName\" : \"Имя\" }] }\r\n";

// The same scenario as twoStepExample, built in memory. The numbers in the text tie the constants
// down: "type" 0 is stCopy and 2 is stInput.
std::vector<TStep> twoStepExampleSteps() {
    return {makeStep(stCopy, "Заголовок", 5, "Текст"), makeStep(stInput, "Имя", 0, "", "Имя")};
}

// Repeats open, then inner, then close: nested(2, "[", "1", "]") gives "[[1]]". An empty close
// leaves the brackets open. The text is built in loops, so a depth of 100,000 puts no strain on
// the test's own stack.
std::string nested(int depth, const std::string &open, const std::string &inner, const std::string &close) {
    std::string text;
    // This is the exact final size, so the text does not grow step by step. The cast comes before
    // the multiplication to keep it out of int arithmetic; a negative depth would turn into a huge
    // size here.
    text.reserve(std::size_t(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

} // namespace

// How a save is made to fail part-way: no room left at all, a little room left, or a limit on the
// size of the files this process may write.
enum class SaveFault { FullFilesystem, NearlyFullFilesystem, FileSizeLimit };

// The room a nearly full filesystem and the file-size limit leave: a tiny scenario fits, the others do not.
constexpr qint64 RoomLeft = 8192;

// Test columns hold their values by meta type, so QTest::addColumn and QFETCH need these enums
// declared. The macro specialises a Qt template and therefore has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(SaveFault)

// A 64 KiB tmpfs mounted for one test, to fill up or to make read-only. Mounting needs root; without
// it the tests that use one are skipped with the reason.
struct ScratchFilesystem {
    QTemporaryDir mountPoint;
    // Set only when the mount succeeded, so the destructor does not unmount something this object
    // never mounted.
    bool mounted = false;
    // The reason for the last failure of mount() or run(), worded so that a test can hand it to
    // QSKIP.
    QString whyNot;

    // False means that nothing was mounted and whyNot says why; the caller is expected to skip,
    // not fail. The user check comes first so that an ordinary user reads a clear reason and not
    // the mount program's complaint.
    bool mount() {
#ifdef Q_OS_LINUX
        if (geteuid() != 0) {
            whyNot = QStringLiteral("needs root: the test mounts a 64 KiB tmpfs");
            return false;
        }
        // Amounts to "mount -t tmpfs -o size=64k tmpfs <folder>". The last "tmpfs" only fills the
        // place of a device, which this kind of filesystem does not have.
        mounted = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                       QStringLiteral("tmpfs"), mountPoint.path()});
        if (!mounted) {
            // run() has already put the mount program's own words into whyNot, so they are kept
            // behind the prefix.
            whyNot = QStringLiteral("could not mount a tmpfs: ") + whyNot;
        }
        return mounted;
#else
        whyNot = QStringLiteral("needs Linux: the test mounts a 64 KiB tmpfs");
        return false;
#endif
    }
    // Remounting keeps the contents, so a file saved before the call can still be read and
    // compared after it. Call it only after a successful mount(), since it changes an existing
    // mount.
    bool makeReadOnly() {
        return run({QStringLiteral("-o"), QStringLiteral("remount,ro"), mountPoint.path()});
    }

    // Writes a filler file until only `room` bytes are left; with no room, until not one more byte fits.
    bool fill(qint64 room) {
        QFile filler(filePath(QStringLiteral("filler")));
        const qint64 available = QStorageInfo(path()).bytesAvailable();
        // With less space than `room` the filler's size would be negative, so that case is refused
        // first. Unbuffered makes the write reach the filesystem at once; with a buffer the full
        // size could be reported although the space is missing.
        if (available < room || !filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        // With 61,440 bytes available and a room of 8,192, the filler gets 53,248 bytes.
        const QByteArray bytes(available - room, 'f');
        if (filler.write(bytes) != bytes.size()) {
            return false;
        }
        // Checks the result and does not trust the arithmetic. For no room, one more byte has to
        // be refused; otherwise the filesystem is asked again. Space is handed out in whole
        // blocks, so a room that is not a multiple of the block size would not be met exactly and
        // would give false.
        return room == 0 ? filler.write("f", 1) != 1 : QStorageInfo(path()).bytesAvailable() == room;
    }
    QString path() const {
        return mountPoint.path();
    }
    QString filePath(const QString &name) const {
        return QDir(mountPoint.path()).filePath(name);
    }

    // The body runs before the members are destroyed, so the unmount comes before QTemporaryDir
    // removes the folder. The other way round, the folder would still be a mount point and could
    // not be removed. A test must have closed its files in there by then.
    ~ScratchFilesystem() {
        if (mounted) {
            QProcess::execute(QStringLiteral("umount"), {mountPoint.path()});
        }
    }

private:
    // Runs the mount program without a shell, so a path with blanks stays one argument, and blocks
    // until it ends. On failure the reason is left in whyNot for the caller.
    bool run(const QStringList &arguments) {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        // The order matters: waitForFinished() is false if the program never started or took too
        // long, a crash shows in the exit status, and the exit code means something only after a
        // normal exit.
        if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            // The error output speaks when mount itself refuses, errorString() when the program
            // could not be started at all; joining both covers either case.
            whyNot = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
            return false;
        }
        return true;
    }
};

#ifdef Q_OS_UNIX
// Lowers this process's limit on the size of the files it writes for one scope; restored on leaving.
// Going past it fails the write with EFBIG only because the test, as the programs do, has called
// ignoreFileSizeLimitSignal(): else SIGXFSZ ends the process.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit keeps its value, because a process without
    // privileges could not raise it again and the destructor's restore would then fail.
    explicit FileSizeLimit(qint64 bytes) {
        if (getrlimit(RLIMIT_FSIZE, &previous) == 0) {
            rlimit lowered = previous;
            lowered.rlim_cur = static_cast<rlim_t>(bytes);
            // True only if the old limits were read and the new one was set. A test has to check
            // it, or a save that succeeds for lack of a limit would look like a fault in the
            // saving code.
            active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        }
    }
    // The limit holds for the whole process, not for one file, so leaving it lowered would also
    // hit later tests and a log written to a file.
    ~FileSizeLimit() {
        if (active) {
            setrlimit(RLIMIT_FSIZE, &previous);
        }
    }
    // A copy would put the old limit back at the end of its own scope, while the first object
    // still counts on the lowered one.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active = false;

private:
    rlimit previous{};
};
#endif

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. One object and one temporary folder serve the whole run, so files made by one
// test are still there for the next. Tests either overwrite casePath() or use a name of their own.
class TstScenarioFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // One file that row after row overwrites. Its name also stands literally in the expected
    // messages ("Файл: case.trellon"), so renaming it means changing those too.
    QString casePath() const { return dir.filePath(QStringLiteral("case.trellon")); }

    // Loads `content` into a scenario that already holds a step and a file name, and checks the
    // outcome and exactly which fields it leaves.
    void checkLoad(const QByteArray &content, Outcome outcome, const std::vector<TStep> &steps) {
        const QString path = casePath();
        // A failing QVERIFY or QCOMPARE in this helper returns from the helper only. A caller with
        // more to do afterwards has to ask QTest::currentTestFailed().
        QVERIFY(writeBytes(path, content));
        TTaskFile task;
        task.FileName = path.toStdString();
        // A leftover message lets the checks tell a cleared or replaced message from one the load
        // never touched.
        task.ErrorMessage = "stale";
        task.Steps = {sentinelStep};
        const bool loaded = task.LoadFromFile();
        switch (outcome) {
        case Outcome::Loaded:
            // Compared before the result, so that a load that fails unexpectedly prints the
            // loader's reason and not just a false value.
            QCOMPARE(QString::fromStdString(task.ErrorMessage), QString());
            QVERIFY(loaded);
            QCOMPARE(describeSteps(task.Steps), describeSteps(steps));
            // A successful load empties the file name. Code that wants to save or load again has
            // to set it first, as roundTrip does.
            QVERIFY(task.FileName.empty());
            break;
        case Outcome::SyntaxError:
            QVERIFY(!loaded);
            // The loader's text, the file and where its text goes wrong: the second reader finds a fault
            // in every text the first one refuses.
            QCOMPARE(messageLines(task.ErrorMessage).size(), 3);
            QCOMPARE(messageLines(task.ErrorMessage)[0], QString::fromUtf8(TaskFileText::SyntaxError));
            QCOMPARE(messageLines(task.ErrorMessage)[1], QStringLiteral("Файл: case.trellon"));
            // Holds even where good steps stand before the fault: in "cut short after a member"
            // the step titled "a" has been read completely, yet it does not reach the scenario.
            QCOMPARE(describeSteps(task.Steps), describeSteps({sentinelStep}));
            QCOMPARE(task.FileName, path.toStdString());
            break;
        case Outcome::ContentError:
            QVERIFY(!loaded);
            // Only the first line is compared, as the lines below it depend on the row;
            // contentErrorSaysWhy compares the whole message.
            QCOMPARE(messageLines(task.ErrorMessage)[0], QString::fromUtf8(TaskFileText::ContentError));
            // Unlike after a syntax error, the old steps are gone. The scenario holds the steps
            // before the bad value and, as the last one, the step in which reading stopped.
            QCOMPARE(describeSteps(task.Steps), describeSteps(steps));
            QVERIFY(task.FileName.empty());
            break;
        }
    }

    // The three row helpers stream their values in the order of the columns content, outcome and
    // steps, and add to the table being built. They may therefore be called only from a _data slot
    // that has declared those columns.
    static void loaded(const char *name, const QByteArray &content, const std::vector<TStep> &steps) {
        QTest::newRow(name) << content << Outcome::Loaded << steps;
    }
    // The steps are left empty because neither checkLoad nor loadInPieces looks at them for this
    // outcome.
    static void syntaxError(const char *name, const QByteArray &content) {
        QTest::newRow(name) << content << Outcome::SyntaxError << std::vector<TStep>();
    }
    // `steps` has to include the step that holds the bad value, filled with the members read
    // before it.
    static void contentError(const char *name, const QByteArray &content, const std::vector<TStep> &steps) {
        QTest::newRow(name) << content << Outcome::ContentError << steps;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The signal setting belongs to the process, so doing it once, before any row lowers the
        // limit, is enough.
        ignoreFileSizeLimitSignal();
    }

    // The dialect the reader accepts, in three groups: texts that load, texts refused for their
    // form, and texts whose form is fine or that hold no value at all. loadInPieces_data takes
    // over these rows, so a row added here is tested there as well.
    void load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<std::vector<TStep>>("steps");

        const std::vector<TStep> none;
        const std::vector<TStep> justA = {titled("a")};
        // What the list gets for an element that is no object, or for an object without a known
        // member: a step with its default values.
        const TStep fresh;

        loaded("saved empty scenario", "{ \"steps\" : [] }\r\n", none);
        loaded("saved two-step example", twoStepExample, twoStepExampleSteps());
        loaded("no final line end", "{\"steps\":[{\"title\":\"a\"}]}", justA);
        loaded("lines ended by CR LF", "{\r\n  \"steps\" : [\r\n    { \"title\" : \"a\" }\r\n  ]\r\n}\r\n", justA);
        loaded("lines ended by LF", "{\n  \"steps\" : [\n    { \"title\" : \"a\" }\n  ]\n}\n", justA);
        loaded("lines ended by CR", "{\r  \"steps\" : [\r    { \"title\" : \"a\" }\r  ]\r}\r", justA);
        loaded("mixed and empty lines", "\n\r\n{\r\r\"steps\"\n\n:[\r\n\n\r{\"title\":\"a\"}]}\n\r", justA);
        // CR and LF vanish inside a string, so "ab", CR LF, "cd" reads as "abcd", while other
        // control bytes there are refused. A line break that is to survive has to be written as an
        // escape.
        loaded("line breaks inside strings are dropped",
               "{\"steps\":[{\"title\":\"ab\r\ncd\",\"text\":\"e\nf\rg\n\rh\r\r\ni\"}]}",
               {makeStep(stCopy, "abcd", 0, "efghi")});
        // The line end vanishes here too: 1, CR LF, 2 is the number 12, not two tokens with a
        // comma missing between them.
        loaded("line break inside a number joins its digits", "{\"steps\":[{\"delay\":1\r\n2}]}",
               {makeStep(stCopy, "", 12)});
        // Between tokens, byte 26 counts as the end of the text, so words behind it that are no
        // JSON do no harm. The other rows with this byte show the rest of the rule: inside a
        // string it leaves the string unclosed, and at the very start it leaves no value to read.
        loaded("byte 26 ends the text", QByteArray("{\"steps\":[{\"title\":\"a\"}]}\x1a{ not json \xff\x00]", 37),
               justA);
        // Reading stops once the root value is closed. Whatever follows is not looked at, be it
        // stray brackets or, in the next row, a second document.
        loaded("content after the document", "{\"steps\":[{\"title\":\"a\"}]} trailing ]]] {", justA);
        loaded("second document ignored", "{\"steps\":[{\"title\":\"a\"}]}{\"steps\":[{\"title\":\"b\"}]}", justA);
        loaded("blanks and tabs between tokens", "\t{ \t\"steps\"\t:\t[ {\t} ] }  ", {fresh});
        // The later list replaces the earlier one and is not added to it: three steps followed by
        // a list of one give one step.
        loaded("steps twice, later wins",
               "{\"steps\":[{\"title\":\"a\"},{\"title\":\"b\"},{\"title\":\"c\"}],\"steps\":[{\"title\":\"d\"}]}",
               {titled("d")});
        // Only a later list with elements replaces the earlier steps. An empty one, or the number
        // in the next row, leaves them as they are.
        loaded("steps twice, later empty keeps earlier", "{\"steps\":[{\"title\":\"a\"}],\"steps\":[]}", justA);
        loaded("steps twice, later number keeps earlier", "{\"steps\":[{\"title\":\"a\"}],\"steps\":5}", justA);
        // When "steps" is an object, its member values are taken in order as the elements. Their
        // names play no part, so the second "x" adds a step and does not replace the first.
        loaded("steps as object, repeated names kept",
               "{\"steps\":{\"x\":{\"title\":\"a\"},\"y\":{\"title\":\"b\"},\"x\":{\"title\":\"c\"}}}",
               {titled("a"), titled("b"), titled("c")});
        // An element that is no object is not skipped but gives a default step, so the number and
        // the order of the elements carry over to the steps.
        loaded("non-object elements give fresh steps", "{\"steps\":[{},1,[]]}", {fresh, fresh, fresh});
        // The fourth element is an array with an object inside. It counts as one default step, and
        // the title within it is not picked up.
        loaded("more non-object elements", "{\"steps\":[\"s\",null,true,[{\"title\":\"x\"}]]}",
               {fresh, fresh, fresh, fresh});
        // A well-formed text without a matching "steps" at its root is no error: it loads as an
        // empty scenario and so replaces the steps held before. The rows for other roots follow
        // the same rule.
        loaded("Steps capitalised", "{\"Steps\":[{\"title\":\"a\"}]}", none);
        loaded("root array", "[{\"steps\":[{\"title\":\"a\"}]}]", none);
        loaded("root string", "\"steps\"", none);
        loaded("root number", "12", none);
        loaded("root true", "true", none);
        loaded("root null", "null", none);
        loaded("root empty object", "{}", none);
        loaded("steps a number", "{\"steps\":5}", none);
        loaded("steps a string", "{\"steps\":\"abc\"}", none);
        loaded("steps an empty object", "{\"steps\":{}}", none);
        loaded("steps empty array", "{\"steps\":[]}", none);
        loaded("extra member ignored", "{\"steps\":[{\"comment\":\"c\",\"title\":\"a\",\"delay\":3}]}",
               {makeStep(stCopy, "a", 3)});
        // The type is not checked against the known kinds. A number such as 7 is kept as it is, so
        // loading and saving does not change it.
        loaded("type 7 kept", "{\"steps\":[{\"type\":7}]}", {makeStep(7, "")});
        loaded("title twice, later wins", "{\"steps\":[{\"title\":\"a\",\"title\":\"b\"}]}", {titled("b")});
        loaded("members in any order",
               "{\"steps\":[{\"variableName\":\"v\",\"text\":\"t\",\"type\":2,\"delay\":4,\"title\":\"T\"}]}",
               {makeStep(stInput, "T", 4, "t", "v")});
        // Names have to match exactly. "Title" and "TYPE" differ in case and "text " in its
        // trailing blank, so all three are ignored as unknown and the step keeps its defaults.
        loaded("keys are case-sensitive", "{\"steps\":[{\"Title\":\"a\",\"TYPE\":1,\"text \":\"x\"}]}", {fresh});
        loaded("escaped key matches", "{\"st\\u0065ps\":[{\"titl\\u0065\":\"a\"}]}", justA);
        // Either quote may enclose a string, and the other one then needs no backslash inside it.
        loaded("single-quoted strings", "{'steps':[{'title':'say \"hi\"','text':\"it's\"}]}",
               {makeStep(stCopy, "say \"hi\"", 0, "it's")});
        // A member name made of letters, digits and underscores may go without quotes. _x9 and
        // Delay_2 are merely unknown names, so the array given to Delay_2 is ignored, whereas
        // "delay" with an array would fail the load.
        loaded("bare-word member names", "{steps:[{title:\"a\",variableName:'v',_x9:1,Delay_2:[]}]}",
               {makeStep(stCopy, "a", 0, "", "v")});

        syntaxError("byte-order mark", "\xEF\xBB\xBF{\"steps\":[]}");
        syntaxError("block comment", "{\"steps\":[]/* c */}");
        syntaxError("line comment", "// c\n{\"steps\":[]}");
        syntaxError("trailing comma in array", "{\"steps\":[{},]}");
        syntaxError("trailing comma in object", "{\"steps\":[{\"title\":\"a\",}]}");
        syntaxError("missing element", "{\"steps\":[{},,{}]}");
        syntaxError("leading comma", "{\"steps\":[,{}]}");
        syntaxError("missing member", "{,\"steps\":[]}");
        syntaxError("missing colon", "{\"steps\" []}");
        syntaxError("cut short after a member", "{\"steps\":[{\"title\":\"a\"}]");
        syntaxError("cut short inside a string", "{\"steps\":[{\"title\":\"a");
        syntaxError("byte 26 inside a string", "{\"steps\":[{\"title\":\"a\x1a\"}]}");
        // The freedom to leave out quotes is for member names alone, and as the next row shows,
        // such a name may not begin with a digit.
        syntaxError("bare word as a value", "{\"steps\":[{\"title\":abc}]}");
        syntaxError("bare word starting with a digit", "{1a:[]}");
        syntaxError("byte that starts no token", "@");
        syntaxError("unterminated single quote", "{'steps:[]}");

        // A text without any value is a content error, not a syntax error. The difference matters
        // to the caller: the scenario held before is emptied and its file name cleared.
        contentError("empty file", "", none);
        contentError("only blanks, tabs and line ends", " \t\r\n \n\r\t", none);
        contentError("byte 26 first", "\x1a{\"steps\":[]}", none);
        // Reading stops at the bad delay. The second step keeps its title "b", its "text" is no
        // longer read, and the third step is not reached.
        contentError(
            "delay abc keeps what was read",
            "{\"steps\":[{\"title\":\"a\"},{\"title\":\"b\",\"delay\":\"abc\",\"text\":\"t\"},{\"title\":\"c\"}]}",
            {titled("a"), titled("b")});
    }

    void load() {
        QFETCH(QByteArray, content);
        QFETCH(Outcome, outcome);
        QFETCH(std::vector<TStep>, steps);
        checkLoad(content, outcome, steps);
    }

    // What a refused file's message adds below the loader's text: where, as an editor counts lines (each
    // kind of line end) and characters (not bytes), and what stands there.
    void loadErrorSaysWhy_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");

        // The place named is that of the comma, not of the bracket after it. Counting the two
        // leading blanks, the comma in the third line is character 22; counted in bytes it would
        // be 25, since each of the three letters of "Имя" takes two.
        QTest::newRow("a comma before ]")
            << QByteArray("{ \"steps\" : [\r\n  { \"title\" : \"а\" },\r\n  { \"title\" : \"Имя\" },\r\n] }\r\n")
            << QStringLiteral("строка 3, символ 22: запятая перед ]");
        QTest::newRow("a comma before }")
            << QByteArray("{\"steps\":[{\"title\":\"a\",}]}") << QStringLiteral("строка 1, символ 23: запятая перед }");
        // At the very start of the file the mark is reported without line and character, as an
        // editor does not show it. The next row has it behind a line end, where it is reported
        // like any other unexpected content, with its place.
        QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF{\"steps\":[]}")
                                           << QStringLiteral("файл начинается с метки порядка байтов (BOM)");
        QTest::newRow("a byte-order mark after a line end")
            << QByteArray("\n\xEF\xBB\xBF{}")
            << QStringLiteral("строка 2, символ 1: ожидалось значение, а стоит метка порядка байтов (BOM)");
        QTest::newRow("lone CR and LF each end a line")
            << QByteArray("{\r\"steps\"\n:\r\n[1 2]}")
            << QStringLiteral("строка 4, символ 4: ожидалась запятая или «]», а стоит «2»");
        // The second comma, character 4, is named, since the missing value belongs just before it.
        QTest::newRow("two commas") << QByteArray("[1,,2]")
                                    << QStringLiteral("строка 1, символ 4: пропущено значение между двумя запятыми");
        QTest::newRow("a comment") << QByteArray("{\"steps\":[] // мои шаги\n}")
                                   << QStringLiteral(
                                          "строка 1, символ 13: комментарии в файле сценария не допускаются");
        // The unexpected content is shown as a whole letter, although "П" is two bytes in UTF-8.
        // The next row is a word in Latin letters, which is named in full along with a hint about
        // quotes.
        QTest::newRow("a word without quotes")
            << QByteArray("{\"steps\":[{\"title\":Привет}]}")
            << QStringLiteral("строка 1, символ 20: ожидалось значение, а стоит «П»");
        QTest::newRow("an English word without quotes")
            << QByteArray("{\"steps\":[{\"title\":hello}]}")
            << QStringLiteral("строка 1, символ 20: неизвестное слово «hello»: текст пишут в кавычках");
        // The place is that of the bracket left open, not the end of the file where the fault
        // comes to light. Two brackets are open here, and the inner one is reported.
        QTest::newRow("an unclosed bracket")
            << QByteArray("{\"steps\":\n  [{\"title\":\"a\"}")
            << QStringLiteral("строка 2, символ 3: скобка «[» не закрыта до конца файла");
        // As with brackets, the message points to where the open string begins, character 20, and
        // not to where the text breaks off.
        QTest::newRow("an unclosed string")
            << QByteArray("{\"steps\":[{\"title\":\"Приве")
            << QStringLiteral("строка 1, символ 20: кавычка \" открывает текст, который не закрыт до конца файла");
        // Both places are given: the bracket that does not fit and the open one it would have to
        // match.
        QTest::newRow("a wrong bracket")
            << QByteArray("{\"steps\":[1}")
            << QStringLiteral("строка 1, символ 12: скобка «}» не подходит к «[» (строка 1, символ 10)");
        // The tab counts as one character, whatever width an editor shows it with: the quote is
        // character 6, "x" is 7 and the tab is 8.
        QTest::newRow("a tab in a string")
            << QByteArray("{\"a\":\"x\ty\"}")
            << QStringLiteral("строка 1, символ 8: знак табуляции внутри текста в кавычках: его пишут как \\t");
        // The place is that of the backslash, character 9, not of the letter behind it. The text
        // is a typical Windows path written without doubling its backslash.
        QTest::newRow("a bad escape") << QByteArray("{\"a\":\"C:\\Users\"}")
                                      << QStringLiteral("строка 1, символ 9: неизвестная последовательность: обратная "
                                                        "косая черта, а за ней «U» (саму черту пишут как \\\\)");
        QTest::newRow("a name without a colon")
            << QByteArray("{\"steps\" []}")
            << QStringLiteral("строка 1, символ 10: ожидалось двоеточие после имени члена, а стоит «[»");
        // Points to where the digit is missing, the brace at character 8, not to the decimal point
        // before it.
        QTest::newRow("a fraction without digits")
            << QByteArray("{\"a\":1.}") << QStringLiteral("строка 1, символ 8: после десятичной точки нужна цифра");
        QTest::newRow("a byte that is no UTF-8")
            << QByteArray("[\xFF]")
            << QStringLiteral("строка 1, символ 2: ожидалось значение, а стоит байт с кодом 255, "
                              "который не начинает букву UTF-8");
    }

    void loadErrorSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        // A name with Cyrillic letters and a blank, given to the loader as a full path: the
        // message has to show just the name, without its folder.
        const QString path = dir.filePath(QStringLiteral("Мой сценарий.trellon"));
        QVERIFY(writeBytes(path, content));
        TTaskFile task;
        task.FileName = path.toStdString();
        QVERIFY(!task.LoadFromFile());
        QCOMPARE(messageLines(task.ErrorMessage), QStringList({QString::fromUtf8(TaskFileText::SyntaxError),
                                                               QStringLiteral("Файл: Мой сценарий.trellon"), why}));
        // The same bytes from elsewhere than a file: no file to name.
        TTaskFile fromBytes;
        QVERIFY(!fromBytes.loadFromBytes(content.toStdString()));
        QCOMPARE(messageLines(fromBytes.ErrorMessage),
                 QStringList({QString::fromUtf8(TaskFileText::SyntaxError), why}));
    }

    // A value a step cannot take, and a text without any value, are named too.
    void contentErrorSaysWhy_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        // Steps are counted from 1 in messages, so the second element is "шаг 2". The member is
        // given by its name in the file.
        QTest::newRow("a delay that is no number")
            << QByteArray("{\"steps\":[{\"title\":\"a\"},{\"delay\":\"abc\"}]}")
            << QStringLiteral("шаг 2, «delay»: нужно целое число от -2147483648 до 2147483647");
        QTest::newRow("a title that is an object")
            << QByteArray("{\"steps\":[{\"title\":{}}]}")
            << QStringLiteral("шаг 1, «title»: нужен текст в кавычках или число");
        // Without a single value there is no step to name, so the reason speaks of the file as a
        // whole.
        QTest::newRow("nothing but blanks")
            << QByteArray(" \r\n\t") << QStringLiteral("в файле нет ничего, кроме пробелов и переводов строк");
    }

    void contentErrorSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QVERIFY(writeBytes(casePath(), content));
        TTaskFile task;
        task.FileName = casePath().toStdString();
        QVERIFY(!task.LoadFromFile());
        QCOMPARE(messageLines(task.ErrorMessage), QStringList({QString::fromUtf8(TaskFileText::ContentError),
                                                               QStringLiteral("Файл: case.trellon"), why}));
    }

    // A file is read in pieces into a window that holds a step at a time: wherever the pieces end, and
    // with a window smaller than a step, the outcome and the steps are those of the whole text.
    void loadInPieces_data() {
        // Takes over the columns and rows of load_data, then adds rows whose texts are long enough
        // for the window to move while they are read.
        load_data();
        // The title alone is 10,000 bytes, and right behind it stands an escape that has to come
        // out as "Ж". Neither the long string nor the escape may suffer from where a piece ends.
        const std::string longTitle(10000, 'x');
        loaded("a step longer than the window",
               QByteArray::fromStdString("{\"x\":12345678,\"steps\":[{\"title\":\"" + longTitle +
                                         "\\u0416\",\"delay\":4}]}"),
               {makeStep(stCopy, longTitle + "Ж", 4)});
        // A number whose exponent has no digits, right at the end of the text: the reader has to
        // notice the missing digits and not take "1" for the value.
        syntaxError("a cut exponent after a window of blanks", QByteArray(5000, ' ') + "1e");
        // The second step's only member is the bad one, so that step is expected with its default
        // values behind the good first step.
        contentError("a bad value behind a window of line ends",
                     QByteArray(5000, '\n') + "{\"steps\":[{\"title\":\"a\"},{\"type\":[]}]}", {titled("a"), TStep()});
    }

    void loadInPieces() {
        QFETCH(QByteArray, content);
        QFETCH(Outcome, outcome);
        QFETCH(std::vector<TStep>, steps);
        const ScenarioRead expected = outcome == Outcome::Loaded        ? ScenarioRead::Loaded
                                      : outcome == Outcome::SyntaxError ? ScenarioRead::SyntaxError
                                                                        : ScenarioRead::ContentError;
        const std::string text = content.toStdString();
        // Pieces of one byte split every token, escape and multi-byte letter at each possible
        // place, pieces of three cut at other places, and pieces of a thousand hold many tokens at
        // once.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            PieceInput input(text, piece);
            std::vector<TStep> read;
            QCOMPARE(ReadScenario(input, 0, read), expected);
            // After a syntax error the list is not compared: it may hold steps read before the
            // fault. That a scenario object keeps its old steps then is checked by checkLoad.
            if (outcome != Outcome::SyntaxError) {
                QCOMPARE(describeSteps(read), describeSteps(steps));
            }
        }
    }

    // "delay" and "type" take a whole number in the signed 32-bit range, as a JSON number or as a
    // string of digits; anything else fails the load.
    void integerFields_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("expected");

        QTest::newRow("5") << QByteArray("5") << true << 5;
        QTest::newRow("-3") << QByteArray("-3") << true << -3;
        QTest::newRow("-0") << QByteArray("-0") << true << 0;
        // The value decides, not the spelling: 0.2147483647 times ten to the tenth is exactly
        // 2147483647. The next row moves the point the other way and lands on the lowest allowed
        // number.
        QTest::newRow("0.2147483647e10") << QByteArray("0.2147483647e10") << true << INT_MAX;
        QTest::newRow("-21474836480000e-4") << QByteArray("-21474836480000e-4") << true << INT_MIN;
        // Zero stays zero whatever the exponent, even one with far more digits than an int can
        // hold, so the exponent may not be rejected or overflow before the digits are looked at.
        QTest::newRow("0.000e999999999999999999999") << QByteArray("0.000e999999999999999999999") << true << 0;
        QTest::newRow("0e-400") << QByteArray("0e-400") << true << 0;
        QTest::newRow("int32 max") << QByteArray("2147483647") << true << INT_MAX;
        QTest::newRow("int32 min") << QByteArray("-2147483648") << true << INT_MIN;
        QTest::newRow("5.0") << QByteArray("5.0") << true << 5;
        QTest::newRow("1e2") << QByteArray("1e2") << true << 100;
        QTest::newRow("1E+2") << QByteArray("1E+2") << true << 100;
        QTest::newRow("2.5e1") << QByteArray("2.5e1") << true << 25;
        QTest::newRow("100e-2") << QByteArray("100e-2") << true << 1;
        QTest::newRow("-2147483648.0") << QByteArray("-2147483648.0") << true << INT_MIN;
        // Strings follow a stricter rule than numbers: an optional minus and digits, nothing else.
        // So "1.0" and "1e2" in quotes are refused further down, although 5.0 and 1e2 without
        // quotes are accepted.
        QTest::newRow("string 12") << QByteArray("\"12\"") << true << 12;
        QTest::newRow("string -3") << QByteArray("\"-3\"") << true << -3;
        QTest::newRow("single-quoted 7") << QByteArray("'7'") << true << 7;
        QTest::newRow("string int32 min") << QByteArray("\"-2147483648\"") << true << INT_MIN;

        QTest::newRow("int32 max + 1") << QByteArray("2147483648") << false << 0;
        QTest::newRow("int32 min - 1") << QByteArray("-2147483649") << false << 0;
        QTest::newRow("1e10") << QByteArray("1e10") << false << 0;
        QTest::newRow("1e400") << QByteArray("1e400") << false << 0;
        // As a double this would underflow to 0 and be accepted. It is not a whole number, so it
        // has to be refused.
        QTest::newRow("1e-400") << QByteArray("1e-400") << false << 0;
        QTest::newRow("-1e400") << QByteArray("-1e400") << false << 0;
        // A double cannot tell this from 5, nor the value in the next row, and
        // 2147483647.00000000001 would round to the upper bound. These rows fail as soon as
        // numbers are converted through floating point.
        QTest::newRow("4.99999999999999999999") << QByteArray("4.99999999999999999999") << false << 0;
        QTest::newRow("5.00000000000000000001") << QByteArray("5.00000000000000000001") << false << 0;
        QTest::newRow("2147483647.00000000001") << QByteArray("2147483647.00000000001") << false << 0;
        QTest::newRow("0.2147483648e10") << QByteArray("0.2147483648e10") << false << 0;
        QTest::newRow("1e999999999999999999999") << QByteArray("1e999999999999999999999") << false << 0;
        QTest::newRow("5.5") << QByteArray("5.5") << false << 0;
        QTest::newRow("1e-2") << QByteArray("1e-2") << false << 0;
        QTest::newRow("2147483647.5") << QByteArray("2147483647.5") << false << 0;
        QTest::newRow("string abc") << QByteArray("\"abc\"") << false << 0;
        QTest::newRow("empty string") << QByteArray("\"\"") << false << 0;
        QTest::newRow("string 1.0") << QByteArray("\"1.0\"") << false << 0;
        QTest::newRow("string 1e2") << QByteArray("\"1e2\"") << false << 0;
        QTest::newRow("string with a blank") << QByteArray("\" 12\"") << false << 0;
        QTest::newRow("string +12") << QByteArray("\"+12\"") << false << 0;
        QTest::newRow("string 12a") << QByteArray("\"12a\"") << false << 0;
        QTest::newRow("string -") << QByteArray("\"-\"") << false << 0;
        QTest::newRow("string int32 max + 1") << QByteArray("\"2147483648\"") << false << 0;
        // Larger than an unsigned 64-bit number can hold. The digits may not wrap around into a
        // value that happens to fit.
        QTest::newRow("string of 20 digits") << QByteArray("\"99999999999999999999\"") << false << 0;
        QTest::newRow("true") << QByteArray("true") << false << 0;
        QTest::newRow("false") << QByteArray("false") << false << 0;
        QTest::newRow("null") << QByteArray("null") << false << 0;
        QTest::newRow("object") << QByteArray("{}") << false << 0;
        QTest::newRow("array") << QByteArray("[1]") << false << 0;
    }

    void integerFields() {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        QFETCH(int, expected);
        for (const char *key : {"delay", "type"}) {
            const bool isDelay = qstrcmp(key, "delay") == 0;
            // The step expected at the end. If the value is refused it keeps just its title, as
            // that is the only member standing before the value.
            TStep step = titled("t");
            if (accepted) {
                (isDelay ? step.Delay : step.StepType) = expected;
            }
            // "text" is placed behind the tested value on purpose: it shows up in the step if
            // reading went on and has to be missing if reading stopped there.
            const QByteArray content =
                "{\"steps\":[{\"title\":\"t\",\"" + QByteArray(key) + "\":" + value + ",\"text\":\"after\"}]}";
            if (accepted) {
                step.Text = "after";
            }
            checkLoad(content, accepted ? Outcome::Loaded : Outcome::ContentError, {step});
            // A failure inside checkLoad does not end this loop by itself. Stopping here keeps the
            // second key from adding failures of its own, and the warning names the key, which the
            // row's name does not.
            if (QTest::currentTestFailed()) {
                qWarning("failed for key \"%s\"", key);
                return;
            }
        }
    }

    // "title", "text" and "variableName" take a string's text, a number's spelling as written, and
    // true/false as words; null, objects and arrays fail the load.
    void textFields_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("string") << QByteArray("\"abc\"") << true << QByteArray("abc");
        QTest::newRow("empty single-quoted") << QByteArray("''") << true << QByteArray();
        // For a text member a number gives its characters, not its value: -0 keeps its sign, 1.50
        // its last zero and 1E+2 its exponent. Thirty digits pass unharmed for the same reason.
        QTest::newRow("integer") << QByteArray("12") << true << QByteArray("12");
        QTest::newRow("-0") << QByteArray("-0") << true << QByteArray("-0");
        QTest::newRow("1.50") << QByteArray("1.50") << true << QByteArray("1.50");
        QTest::newRow("1E+2") << QByteArray("1E+2") << true << QByteArray("1E+2");
        QTest::newRow("30 digits") << QByteArray("123456789012345678901234567890") << true
                                   << QByteArray("123456789012345678901234567890");
        QTest::newRow("true") << QByteArray("true") << true << QByteArray("true");
        QTest::newRow("false") << QByteArray("false") << true << QByteArray("false");
        QTest::newRow("null") << QByteArray("null") << false << QByteArray();
        QTest::newRow("empty object") << QByteArray("{}") << false << QByteArray();
        QTest::newRow("object") << QByteArray("{\"a\":\"b\"}") << false << QByteArray();
        QTest::newRow("empty array") << QByteArray("[]") << false << QByteArray();
        QTest::newRow("array") << QByteArray("[\"x\"]") << false << QByteArray();
    }

    void textFields() {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, expected);
        for (const char *key : {"title", "text", "variableName"}) {
            // Starts from what a refused value leaves: delay 1 was read before it, while "type"
            // stands behind it and is not reached.
            TStep step = makeStep(stCopy, "", 1);
            if (accepted) {
                // The row applies to three members in turn, so the expected text goes into the one
                // the current key names.
                std::string &field = qstrcmp(key, "title") == 0  ? step.Title
                                     : qstrcmp(key, "text") == 0 ? step.Text
                                                                 : step.VariableName;
                field = expected.toStdString();
                // Once the value is accepted, reading continues to the "type" member behind it.
                step.StepType = 2;
            }
            const QByteArray content =
                "{\"steps\":[{\"delay\":1,\"" + QByteArray(key) + "\":" + value + ",\"type\":2}]}";
            checkLoad(content, accepted ? Outcome::Loaded : Outcome::ContentError, {step});
            if (QTest::currentTestFailed()) {
                qWarning("failed for key \"%s\"", key);
                return;
            }
        }
    }

    // String literals: escapes, surrogates, raw bytes kept as they are, and control bytes refused.
    void stringLiterals_data() {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("simple escapes") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"") << true
                                        << QByteArray("\"\\/\b\f\n\r\t");
        QTest::newRow("u escapes") << QByteArray("\"\\u0041\\u00e9\\u00E9\\u0416\\u20AC\"") << true
                                   << QByteArray("AééЖ€");
        // The expected value is given with its length, 3, since the NUL in its middle would
        // otherwise end it after "a".
        QTest::newRow("u escape of NUL") << QByteArray("\"a\\u0000b\"") << true << QByteArray("a\0b", 3);
        // The two escapes form one character: 0x3D from the first half, shifted by ten bits, plus
        // 0x200 from the second and 0x10000 gives U+1F600, which is four bytes in UTF-8. Encoding
        // each half by itself would give six.
        QTest::newRow("surrogate pair") << QByteArray("\"\\uD83D\\uDE00\"") << true << QByteArray("\xF0\x9F\x98\x80");
        // Half a pair does not fail the load. It becomes U+FFFD, the bytes EF BF BD, and the rest
        // of the string is kept.
        QTest::newRow("lone high surrogate at end")
            << QByteArray("\"a\\uD800\"") << true << QByteArray("a\xEF\xBF\xBD");
        // The expected literal is split in two because "b" is a hex digit and would otherwise be
        // read as part of the \xBD before it. The same goes for the "A" in the next row.
        QTest::newRow("lone high surrogate before a letter") << QByteArray("\"\\uD800b\"") << true
                                                             << QByteArray("\xEF\xBF\xBD"
                                                                           "b");
        QTest::newRow("high surrogate before an escaped letter") << QByteArray("\"\\uD800\\u0041\"") << true
                                                                 << QByteArray("\xEF\xBF\xBD"
                                                                               "A");
        // The first half has no partner and is replaced, but the second escape must not be used up
        // with it: it still forms a pair with the third.
        QTest::newRow("high surrogate before a pair")
            << QByteArray("\"\\uD800\\uD83D\\uDE00\"") << true << QByteArray("\xEF\xBF\xBD\xF0\x9F\x98\x80");
        QTest::newRow("lone low surrogate") << QByteArray("\"\\uDC00\"") << true << QByteArray("\xEF\xBF\xBD");
        QTest::newRow("pair in the wrong order")
            << QByteArray("\"\\uDE00\\uD83D\"") << true << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
        QTest::newRow("raw UTF-8 kept") << QByteArray("\"ёлка 😀\"") << true << QByteArray("ёлка 😀");
        // Raw bytes are copied without checking that they are UTF-8, so a broken sequence survives
        // unchanged. Only escapes are replaced when they make no character.
        QTest::newRow("invalid UTF-8 kept") << QByteArray("\"\xFF\xFE\xC3(\xED\xA0\x80\xC0\xAF\xE2\x82\"") << true
                                            << QByteArray("\xFF\xFE\xC3(\xED\xA0\x80\xC0\xAF\xE2\x82");
        QTest::newRow("byte 127 kept") << QByteArray("\"a\x7f\"") << true << QByteArray("a\x7f");

        QTest::newRow("unknown escape") << QByteArray("\"\\x41\"") << false << QByteArray();
        QTest::newRow("short u escape") << QByteArray("\"\\u12\"") << false << QByteArray();
        QTest::newRow("u escape with a non-hex digit") << QByteArray("\"\\u12G4\"") << false << QByteArray();
        QTest::newRow("raw tab") << QByteArray("\"a\tb\"") << false << QByteArray();
        QTest::newRow("raw byte 1") << QByteArray("\"a\x01\"") << false << QByteArray();
        QTest::newRow("raw byte 31") << QByteArray("\"a\x1f\"") << false << QByteArray();
        // Five bytes with the quotes; without the length the array would end at the NUL and the
        // row would test an unclosed string.
        QTest::newRow("raw NUL") << QByteArray("\"a\0b\"", 5) << false << QByteArray();
    }

    void stringLiterals() {
        QFETCH(QByteArray, literal);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, expected);
        // For a refused literal the expected step plays no part, as checkLoad then compares with
        // the step held before.
        checkLoad("{\"steps\":[{\"text\":" + literal + "}]}", accepted ? Outcome::Loaded : Outcome::SyntaxError,
                  {makeStep(stCopy, "", 0, expected.toStdString())});
    }

    void readErrorsLeaveEverything_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << dir.filePath(QStringLiteral("нет такого файла.trellon"));
        QTest::newRow("missing folder") << dir.filePath(QStringLiteral("нет/a.trellon"));
        QTest::newRow("a folder") << dir.path();
        // An unset name is treated like a file that cannot be read and gives the same message, not
        // one of its own.
        QTest::newRow("empty name") << QString();

        // Larger than any scenario: refused before anything is allocated. The file is sparse and takes
        // no room on the disk.
        const QString oversized = dir.filePath(QStringLiteral("oversized.trellon"));
        QFile file(oversized);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(MaxScenarioFileSize + 1));
        file.close();
        QTest::newRow("one byte over the size bound") << oversized;
#ifdef Q_OS_UNIX
        // Not regular files: a FIFO without a writer would block the open for good, and a device never
        // ends. Both must fail at once, also through a link.
        const QString fifo = dir.filePath(QStringLiteral("fifo.trellon"));
        // Creating the FIFO and the link is skipped if they are already there, so this slot can
        // run again over the same folder.
        QVERIFY(QFileInfo::exists(fifo) || mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString fifoLink = dir.filePath(QStringLiteral("link to fifo.trellon"));
        QVERIFY(QFileInfo(fifoLink).isSymLink() || QFile::link(fifo, fifoLink));
        QTest::newRow("FIFO without a writer") << fifo;
        QTest::newRow("link to a FIFO") << fifoLink;
        // Devices report a size of 0, so the check against the size bound alone would let them
        // through.
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
        QTest::newRow("/dev/urandom") << QStringLiteral("/dev/urandom");
#endif
    }

    void readErrorsLeaveEverything() {
        QFETCH(QString, path);
        TTaskFile task;
        task.FileName = path.toStdString();
        task.Steps = {sentinelStep};
        // For the FIFO rows a fault would show as a test that hangs here, not as a failed check,
        // because the open would wait for a writer.
        QVERIFY(!task.LoadFromFile());
        // The whole message is compared: when reading fails, no file name or place is added below
        // the loader's text.
        QCOMPARE(task.ErrorMessage, std::string(TaskFileText::ReadError));
        QCOMPARE(task.FileName, path.toStdString());
        QCOMPARE(describeSteps(task.Steps), describeSteps({sentinelStep}));
    }

    // Deep nesting must neither crash nor exhaust the stack: 1,000 levels load; far deeper ones load
    // or are refused as a syntax error.
    void deepNesting_data() {
        // `mustLoad` false allows both results for the very deep texts, and stepCount then says
        // what a load has to give. A count of -1 means that the text may not load at all.
        QTest::addColumn<std::string>("content");
        QTest::addColumn<bool>("mustLoad");
        QTest::addColumn<int>("stepCount");

        // Each document is nested exactly 1,000 deep, its root and step objects counted.
        QTest::newRow("1,000 arrays in a step member")
            << "{\"steps\":[{\"x\":" + nested(997, "[", "1", "]") + ",\"title\":\"t\"}]}" << true << 1;
        // The root object is one level, so 999 more make 1,000. In the row above root, list and
        // step are three and leave 997; in the row below root and list are two and leave 998.
        QTest::newRow("1,000 objects beside steps")
            << "{\"x\":" + nested(999, "{\"a\":", "1", "}") + ",\"steps\":[{\"title\":\"t\"}]}" << true << 1;
        QTest::newRow("1,000 arrays as a step") << "{\"steps\":[" + nested(998, "[", "", "]") + "]}" << true << 1;
        // If this loads, the deep array counts as one default step and "{}" as another, hence 2.
        QTest::newRow("100,000 arrays") << "{\"steps\":[" + nested(100000, "[", "", "]") + ",{}]}" << false << 2;
        // Each repetition opens an object and an array, so this is 200,000 levels deep. If it
        // loads, the outermost list has a single element.
        QTest::newRow("100,000 objects") << nested(100000, "{\"steps\":[", "", "]}") << false << 1;
        // None of the brackets is closed, so however deep the reader can go, the text has to be
        // refused.
        QTest::newRow("100,000 open arrays") << nested(100000, "[", "", "") << false << -1;
    }

    void deepNesting() {
        QFETCH(std::string, content);
        QFETCH(bool, mustLoad);
        QFETCH(int, stepCount);
        QVERIFY(writeBytes(casePath(), bytesOf(content)));
        TTaskFile task;
        task.FileName = casePath().toStdString();
        const bool loaded = task.LoadFromFile();
        if (stepCount < 0) {
            QVERIFY(!loaded);
            QCOMPARE(messageLines(task.ErrorMessage)[0], QString::fromUtf8(TaskFileText::SyntaxError));
            return;
        }
        if (mustLoad) {
            QVERIFY(loaded);
        }
        if (loaded) {
            QCOMPARE(task.Steps.size(), std::size_t(stepCount));
        } else {
            QCOMPARE(messageLines(task.ErrorMessage)[0], QString::fromUtf8(TaskFileText::SyntaxError));
        }
    }

    void savedBytes_data() {
        QTest::addColumn<std::vector<TStep>>("steps");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("empty scenario") << std::vector<TStep>() << QByteArray("{ \"steps\" : [] }\r\n");
        QTest::newRow("two-step example") << twoStepExampleSteps() << QByteArray(twoStepExample);
        QTest::newRow("escaping") << std::vector<TStep>{makeStep(stDisplay, "a/b \"c\"", 1,
                                                                 bytes("q\"b\\s/\b\t\n\f\r\x01\x1b\x1f\x7f ё\xff") +
                                                                     std::string(1, '\0'),
                                                                 "\\")}
                                  << QByteArray("{ \"steps\" : [{ \"title\" : \"a/b \\\"c\\\"\", \"delay\" : 1, "
                                                "\"type\" : 1, \"text\" : \"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001B"
                                                "\\u001F\x7f ё\xff\\u0000\", \"variableName\" : \"\\\\\" }] }\r\n");
        // Types outside the known kinds are written like any other number, and the lowest delay
        // has to keep all its digits although it has no positive counterpart in an int.
        QTest::newRow("extreme integers")
            << std::vector<TStep>{makeStep(-7, "", INT_MIN), makeStep(7, "", INT_MAX)}
            << QByteArray("{ \"steps\" : [{ \"title\" : \"\", \"delay\" : -2147483648, \"type\" : -7, \"text\" : \"\", "
                          "\"variableName\" : \"\" }, { \"title\" : \"\", \"delay\" : 2147483647, \"type\" : 7, "
                          "\"text\" : \"\", \"variableName\" : \"\" }] }\r\n");
    }

    void savedBytes() {
        QFETCH(std::vector<TStep>, steps);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytesOf(WriteScenarioJson(steps)), expected);

        // A save replaces all of a longer earlier file and changes nothing in the scenario object.
        const QString path = casePath();
        QVERIFY(writeBytes(path, QByteArray(4096, 'x')));
        TTaskFile task;
        task.FileName = path.toStdString();
        task.ErrorMessage = "earlier";
        task.Steps = steps;
        QVERIFY(task.SaveToFile());
        QCOMPARE(readBytes(path), expected);
        // A save leaves an earlier message alone even when it succeeds, whereas a successful load
        // clears it.
        QCOMPARE(task.ErrorMessage, std::string("earlier"));
        QCOMPARE(task.FileName, path.toStdString());
        QCOMPARE(describeSteps(task.Steps), describeSteps(steps));
    }

    // A large scenario is written in parts: its text is that of its steps written one by one, joined,
    // whatever the texts' lengths around the sixteen bytes taken at a time and whatever they escape.
    void savedBytesOfALargeScenario() {
        std::vector<TStep> steps;
        std::string pieces = "{ \"steps\" : [";
        for (int i = 0; i < 4000; ++i) {
            std::string text;
            for (int j = 0; j < i % 45; ++j) {
                // The literal holds ten single bytes, two letters of two bytes each and the NUL
                // that ends it, 15 in all, so that NUL is picked as well. Bytes are taken one at a
                // time, which also tears the letters apart into invalid UTF-8.
                text += "ab\"\\\t\r\n\x01\x1f/яЁ"[(i * 7 + j * 3) % 15];
            }
            // The lengths follow different cycles: 45 for the shared text, 1,000 for the "x" tail
            // and 33 for the "y" head. Characters to escape thus fall at changing offsets within a
            // string. The delay runs from -2000 to 1999.
            const TStep step = makeStep(i % 3, text + std::string(std::size_t(i % 1000), 'x'), i - 2000,
                                        std::string(std::size_t(i % 33), 'y') + text, text);
            steps.push_back(step);
            const std::string one = WriteScenarioJson({step});
            // Cuts the step out of a scenario of its own: the opening `{ "steps" : [` is 13 bytes
            // and the closing `] }` with CR LF is 5. A change to the saved layout has to be
            // repeated in these two numbers.
            pieces += (i > 0 ? ", " : "") + one.substr(13, one.size() - 13 - 5);
        }
        pieces += "] }\r\n";
        // Makes sure the text stays above 2 MiB. If the steps were made smaller, this would fail
        // and not quietly turn the test into one of a small scenario.
        QVERIFY(pieces.size() > (std::size_t(2) << 20));
        QCOMPARE(bytesOf(WriteScenarioJson(steps)), bytesOf(pieces));
    }

    void roundTrip_data() {
        QTest::addColumn<std::vector<TStep>>("steps");

        std::string everyByte;
        for (int b = 0; b < 256; ++b) {
            everyByte += char(b);
        }
        // The loader drops raw line ends inside strings, so these texts survive only because
        // saving writes them as escapes.
        QTest::newRow("line breaks") << std::vector<TStep>{makeStep(stCopy, "t\r\n", 0, "a\r\nb\nc\rd\n\n", "v\r")};
        // The text contains a backslash followed by "u0041" as plain characters. If the backslash
        // were not escaped on saving, loading would turn it into "A".
        QTest::newRow("quotes and backslashes")
            << std::vector<TStep>{makeStep(stDisplay, "\"q\"", 2, "\\ \\\\ \\\" \\u0041 '", "\"")};
        QTest::newRow("tabs") << std::vector<TStep>{makeStep(stCopy, "\t", 0, "\tx\t\t", "")};
        QTest::newRow("Russian") << std::vector<TStep>{makeStep(stCopy, "Заголовок", 3, "Привет, мир!\nЁж"),
                                                       makeStep(stInput, "Имя", 0, "", "Имя пользователя")};
        QTest::newRow("invalid UTF-8") << std::vector<TStep>{
            makeStep(stCopy, "\xff\xfe", 0, "\xC3(\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82", "\x80")};
        // Byte 0 is included, so this fails if a text is anywhere handled as a C string that ends
        // at its first NUL.
        QTest::newRow("every byte value") << std::vector<TStep>{makeStep(stCopy, everyByte, 0, everyByte, everyByte)};
        QTest::newRow("extreme integers")
            << std::vector<TStep>{makeStep(INT_MIN, "", INT_MAX), makeStep(INT_MAX, "", INT_MIN), makeStep(7, "", -1)};
    }

    void roundTrip() {
        QFETCH(std::vector<TStep>, steps);
        const QString path = casePath();
        TTaskFile saved;
        saved.FileName = path.toStdString();
        saved.Steps = steps;
        QVERIFY(saved.SaveToFile());
        const QByteArray firstBytes = readBytes(path);
        QCOMPARE(firstBytes, bytesOf(WriteScenarioJson(steps)));
        // Drops the closing CR LF first; any other line end would be a raw one inside the file,
        // which the loader would swallow if it stood in a string.
        QVERIFY2(!firstBytes.chopped(2).contains('\n') && !firstBytes.chopped(2).contains('\r'),
                 "the file is one line");

        TTaskFile loaded;
        loaded.FileName = path.toStdString();
        QVERIFY2(loaded.LoadFromFile(), loaded.ErrorMessage.c_str());
        QCOMPARE(describeSteps(loaded.Steps), describeSteps(steps));

        // The load has cleared the name, so it is set again. Saving what was loaded has to give
        // the same bytes, which shows that nothing was lost or respelled on the way.
        loaded.FileName = path.toStdString();
        QVERIFY(loaded.SaveToFile());
        QCOMPARE(readBytes(path), firstBytes);
    }

    void saveCannotCreate_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("folder that does not exist") << dir.filePath(QStringLiteral("нет папки/a.trellon"));
        // The message repeats the path as it was given. Making it absolute first would change the
        // text compared below.
        QTest::newRow("relative path, not made absolute") << QStringLiteral("no such folder/a.trellon");
        QTest::newRow("path names a folder") << dir.path();
        QTest::newRow("empty name") << QString();
    }

    void saveCannotCreate() {
        QFETCH(QString, path);
        TTaskFile task;
        task.FileName = path.toStdString();
        task.Steps = {sentinelStep};
        QVERIFY(!task.SaveToFile());
        QCOMPARE(QString::fromStdString(task.ErrorMessage), QStringLiteral("Unable to create file \"%1\"").arg(path));
        QCOMPARE(task.FileName, path.toStdString());
        QCOMPARE(describeSteps(task.Steps), describeSteps({sentinelStep}));
        // For the row that names the folder itself, this proves that the failed save did not
        // remove or replace it.
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    // A link to a scenario loads the scenario it points to.
    void loadFollowsLinks() {
#ifdef Q_OS_UNIX
        const QString target = dir.filePath(QStringLiteral("target.trellon"));
        const QString link = dir.filePath(QStringLiteral("link.trellon"));
        QVERIFY(writeBytes(target, twoStepExample));
        QVERIFY(QFileInfo(link).isSymLink() || QFile::link(target, link));
        TTaskFile task;
        task.FileName = link.toStdString();
        QVERIFY2(task.LoadFromFile(), task.ErrorMessage.c_str());
        QCOMPARE(describeSteps(task.Steps), describeSteps(twoStepExampleSteps()));
#else
        QSKIP("symbolic links are made with a Unix call here");
#endif
    }

    // On Linux a file name is bytes that need not be UTF-8. Such a name passes through QString, as the
    // command line and the dialogs give it, back to the very same bytes, and the file under it saves,
    // loads and is found again by the name a dialog shows for it.
    void fileNameBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        const QChar bad = QChar::ReplacementCharacter;
        QTest::newRow("UTF-8") << QByteArray("сценарий 😀.trellon") << QStringLiteral("сценарий 😀.trellon");
        QTest::newRow("the last code point") << QByteArray("\xf4\x8f\xbf\xbf") << QString::fromUcs4(U"\U0010FFFF", 1);
        // In Latin-1 the "é" is the single byte E9, which in UTF-8 would begin a longer sequence.
        // Alone it is shown as one replacement character.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.trellon")
                                 << QStringLiteral("caf") + bad + QStringLiteral(".trellon");
        QTest::newRow("Windows-1251") << QByteArray("\xf1\xf6\xe5\xed\xe0\xf0\xe8\xe9") << QString(8, bad);
        // The display gives one replacement character for each bad byte, not one for the whole
        // broken sequence: two here, and two, three and four in the last rows.
        QTest::newRow("a sequence cut short") << QByteArray("a\xe2\x82") << QStringLiteral("a") + bad + bad;
        QTest::newRow("a stray continuation byte") << QByteArray("\x80x") << bad + QStringLiteral("x");
        QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << QString(2, bad);
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << QString(3, bad);
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString(4, bad);
    }

    void fileNameBytes() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16, which Qt keeps as they are");
#endif
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QString held = fileNameFromNative(name.toStdString());
        // The text Qt holds has to lead back to the same bytes, while the next line checks what is
        // shown to a person. The two are kept apart because the shown form has lost the bad bytes
        // and cannot be turned back.
        QCOMPARE(nativeFileName(held), name.toStdString());
        QCOMPARE(displayedFileName(held), shown);

        const QString path = dir.filePath(held);
        const std::vector<TStep> steps = {titled("под любым именем")};
        TTaskFile task;
        task.FileName = nativeFileName(path);
        // The folder and the name are converted as one path, and the name's bytes still have to
        // come out unchanged behind the slash.
        QCOMPARE(task.FileName, nativeFileName(dir.path()) + '/' + name.toStdString());
        task.Steps = steps;
        QVERIFY2(task.SaveToFile(), task.ErrorMessage.c_str());
        // QTemporaryDir could not remove a name Qt cannot spell.
        const auto remove = qScopeGuard([&] { std::remove(task.FileName.c_str()); });
        QVERIFY(fileExists(path));
        TTaskFile loaded;
        loaded.FileName = task.FileName;
        QVERIFY2(loaded.LoadFromFile(), loaded.ErrorMessage.c_str());
        QCOMPARE(describeSteps(loaded.Steps), describeSteps(steps));
        // Starts from the name with its bad bytes already replaced, as a dialog would return it,
        // and expects the path of the real file in that folder.
        QCOMPARE(existingFileName(dir.filePath(QString::fromUtf8(name))), path);
    }

    // Two names that a dialog shows alike: the shown name is not taken for either of them.
    void shownNameOfTwoFiles() {
#ifdef Q_OS_WIN
        QSKIP("Windows names are UTF-16, which Qt keeps as they are");
#endif
        QTemporaryDir folder;
        const QString first = QDir(folder.path()).filePath(fileNameFromNative("a\xff"));
        const QString second = QDir(folder.path()).filePath(fileNameFromNative("a\xfe"));
        for (const QString &path : {first, second}) {
            TTaskFile task;
            task.FileName = nativeFileName(path);
            QVERIFY(task.SaveToFile());
        }
        // Removes both files by their native names, as QTemporaryDir cannot delete names that Qt
        // is unable to spell.
        const auto remove = qScopeGuard([&] {
            std::remove(nativeFileName(first).c_str());
            std::remove(nativeFileName(second).c_str());
        });
        const QString shown = QDir(folder.path()).filePath(QStringLiteral("a") + QChar(QChar::ReplacementCharacter));
        // With two candidates the shown name is returned unchanged. As no file has that very name,
        // which the next check confirms, a later load fails and does not open the wrong file.
        QCOMPARE(existingFileName(shown), shown);
        QVERIFY(!fileExists(shown));
    }

    // A name as long as a folder entry may be (255 bytes on Linux) leaves no room to append anything for
    // the temporary file; saving under it still works, again and again, and leaves only that file.
    void saveUnderTheLongestName() {
#ifdef Q_OS_WIN
        QSKIP("Windows counts 255 UTF-16 units, and a path Explorer makes holds at most 260 characters");
#endif
        QTemporaryDir folder;
        // 121 letters of two bytes are 242, and "abcde.trellon" adds 13, which makes 255.
        const QString name = QString(121, QChar(0x044F)) + QStringLiteral("abcde.trellon"); // "я" is 2 bytes
        QCOMPARE(name.toUtf8().size(), 255);
        const QString path = QDir(folder.path()).filePath(name);
        // The first pass creates the file, the second replaces an existing one.
        for (const char *title : {"first", "second"}) {
            TTaskFile task;
            task.FileName = nativeFileName(path);
            task.Steps = {titled(title)};
            QVERIFY2(task.SaveToFile(), task.ErrorMessage.c_str());
            QCOMPARE(readBytes(path), bytesOf(WriteScenarioJson(task.Steps)));
        }
        // Hidden files are listed too, so that a leftover temporary file whose name begins with a
        // dot would be found.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Saving over a file keeps what was set up around it: a link stays a link to the file it names,
    // and that file keeps its permissions.
    void saveKeepsLinkAndPermissions() {
#ifdef Q_OS_UNIX
        const QString target = dir.filePath(QStringLiteral("kept.trellon"));
        const QString link = dir.filePath(QStringLiteral("link to kept.trellon"));
        TTaskFile task;
        task.FileName = nativeFileName(target);
        task.Steps = {titled("old")};
        QVERIFY(task.SaveToFile());
        const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(target, shared));
        // Read back and not taken from `shared`, because Qt also reports the rights of the current
        // user, which were not among the flags set.
        const QFile::Permissions before = QFile::permissions(target);
        QVERIFY(QFile::link(target, link));

        task.FileName = nativeFileName(link);
        task.Steps = {titled("new")};
        QVERIFY2(task.SaveToFile(), task.ErrorMessage.c_str());
        // Replacing the path itself with a new file would have turned the link into a regular file
        // and left the target with its old content.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readBytes(target), bytesOf(WriteScenarioJson(task.Steps)));
        QCOMPARE(QFile::permissions(target), before);
#else
        QSKIP("symbolic links are made with a Unix call here");
#endif
    }

    // A save that runs out of room or hits a size limit part-way must report the write error, leave the
    // file saved before byte for byte and no temporary file beside it. Qt buffers up to 16 KiB, so the
    // sizes are one far below that, one just under it and one far beyond it; a save that fits the room
    // left must still succeed. So too where the file has a second link and is written in place.
    void saveFaults_data() {
        QTest::addColumn<SaveFault>("fault");
        QTest::addColumn<int>("textSize");
        QTest::addColumn<bool>("secondLink");

        const struct {
            const char *name;
            int textSize;
        } sizes[] = {{"tiny", 900}, {"just under the write buffer", 15000}, {"large", 256 * 1024}};
        // Gives 18 rows: two ways of writing, three sizes and three faults. Only the tiny text can
        // succeed, and only where RoomLeft bytes remain, since 15,000 bytes already exceed 8,192.
        for (const bool secondLink : {false, true}) {
            const char *how = secondLink ? ", in place" : "";
            for (const auto &size : sizes) {
                QTest::addRow("%s, full filesystem%s", size.name, how)
                    << SaveFault::FullFilesystem << size.textSize << secondLink;
                QTest::addRow("%s, nearly full filesystem%s", size.name, how)
                    << SaveFault::NearlyFullFilesystem << size.textSize << secondLink;
                QTest::addRow("%s, file size limit%s", size.name, how)
                    << SaveFault::FileSizeLimit << size.textSize << secondLink;
            }
        }
    }

    void saveFaults() {
        QFETCH(SaveFault, fault);
        QFETCH(int, textSize);
        QFETCH(bool, secondLink);
#ifndef Q_OS_UNIX
        if (secondLink) {
            QSKIP("hard links are made with a Unix call here");
        }
#endif

        ScratchFilesystem fs;
        QTemporaryDir plainDir;
        QString folder = plainDir.path();
        // A size limit needs no special filesystem, so those rows run in a plain folder and are
        // not skipped for lack of root rights.
        if (fault != SaveFault::FileSizeLimit) {
            if (!fs.mount()) {
                QSKIP(qPrintable(fs.whyNot));
            }
            folder = fs.path();
        }
        const QString path = QDir(folder).filePath(QStringLiteral("scenario.trellon"));
        TTaskFile task;
        task.FileName = path.toStdString();
        task.Steps = {titled("saved before")};
        // The earlier file has to be saved before the fault is set up, as it is the content that
        // must survive.
        QVERIFY(task.SaveToFile());
        const QByteArray before = readBytes(path);
        const QString link = QDir(folder).filePath(QStringLiteral("link.trellon"));
#ifdef Q_OS_UNIX
        // The leading :: is needed because the local variable `link` hides the system call.
        // QFile::link would make a symbolic link, which is not a second name for the same file.
        QVERIFY(!secondLink || ::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0);
#endif

        const std::vector<TStep> steps = {makeStep(stCopy, "new", 0, std::string(std::size_t(textSize), 'x'))};
        const QByteArray wanted = bytesOf(WriteScenarioJson(steps));
        task.ErrorMessage.clear();
        task.Steps = steps;
        bool saved = false;
        if (fault == SaveFault::FileSizeLimit) {
#ifdef Q_OS_UNIX
            // The limit ends with this block, so the comparisons and the test's output below run
            // without it.
            const FileSizeLimit limit(RoomLeft);
            QVERIFY(limit.active);
            saved = task.SaveToFile();
#else
            QSKIP("a limit on the size of files is a Unix feature");
#endif
        } else {
            // Filled only now, after the earlier file and the link have taken their space; filling
            // first would leave no room for them.
            QVERIFY(fs.fill(fault == SaveFault::FullFilesystem ? 0 : RoomLeft));
            saved = task.SaveToFile();
        }

        // A full filesystem defeats even the tiny text. In the other cases the size of the whole
        // file, names and quotes included, decides whether the save has to succeed.
        if (fault != SaveFault::FullFilesystem && wanted.size() <= RoomLeft) {
            QVERIFY2(saved, task.ErrorMessage.c_str());
            QCOMPARE(readBytes(path), wanted);
        } else {
            QVERIFY(!saved);
            QCOMPARE(task.ErrorMessage, std::string(TaskFileText::WriteError));
            QCOMPARE(readBytes(path), before);
        }
        if (secondLink) {
            // Equal content shows that both names still refer to what was saved. Putting a new
            // file under the first name would leave the old content under the second.
            QCOMPARE(readBytes(link), readBytes(path));
        }
        QCOMPARE(task.FileName, path.toStdString());
        QCOMPARE(describeSteps(task.Steps), describeSteps(steps));
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // The filler exists only in the filesystem rows; removing a name that is not in the list
        // changes nothing.
        files.removeOne(QStringLiteral("filler"));
        QStringList expected = {QStringLiteral("scenario.trellon")};
        if (secondLink) {
            // Put in front because entryList() sorts by name and "link" comes before "scenario".
            expected.prepend(QStringLiteral("link.trellon"));
        }
        QCOMPARE(files, expected);
    }

    // A read-only file in the way: the save is refused before anything is written, and the file stays.
    void saveOverReadOnlyFile() {
        const QString path = dir.filePath(QStringLiteral("read-only.trellon"));
        TTaskFile task;
        task.FileName = path.toStdString();
        task.Steps = {titled("kept")};
        QVERIFY(task.SaveToFile());
        const QByteArray before = readBytes(path);
        const QFile::Permissions writable = QFile::permissions(path);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        // Gives the rights back however the test ends, by a failure or by the skip below, since
        // some systems refuse to delete a read-only file when the folder is cleaned up.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(path, writable); });
        // Asked only after the rights were reduced: root still counts as allowed to write, and the
        // refusal tested here would not happen.
        if (QFileInfo(path).isWritable()) {
            QSKIP("this user may write to read-only files (root)");
        }

        task.Steps = {titled("new")};
        QVERIFY(!task.SaveToFile());
        QCOMPARE(QString::fromStdString(task.ErrorMessage), QStringLiteral("Unable to create file \"%1\"").arg(path));
        QCOMPARE(readBytes(path), before);
        // The folder is shared with other tests, so only names that begin with this file's name
        // are listed.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("read-only.trellon*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("read-only.trellon")});
    }

    // A folder nobody may write into (a read-only mount, since root ignores permission bits): the save
    // cannot even begin, and the file already there stays as it was.
    void saveIntoReadOnlyFolder() {
        ScratchFilesystem fs;
        if (!fs.mount()) {
            QSKIP(qPrintable(fs.whyNot));
        }
        // The file is saved while the filesystem can still be written; the read-only remount comes
        // after it.
        const QString path = fs.filePath(QStringLiteral("old.trellon"));
        TTaskFile task;
        task.FileName = path.toStdString();
        task.Steps = {titled("old")};
        QVERIFY(task.SaveToFile());
        const QByteArray oldBytes = readBytes(path);
        QVERIFY2(fs.makeReadOnly(), "could not remount the scratch filesystem read-only");

        task.Steps = {titled("new"), titled("newer")};
        QVERIFY(!task.SaveToFile());
        QCOMPARE(QString::fromStdString(task.ErrorMessage), QStringLiteral("Unable to create file \"%1\"").arg(path));
        QCOMPARE(readBytes(path), oldBytes);
        // The failed save keeps the unsaved steps in memory, so the user's changes are not lost
        // and can be saved elsewhere.
        QCOMPARE(task.Steps.size(), std::size_t(2));
    }
};

// Builds a main() with QCoreApplication, so the tests run without a display. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same file.
QTEST_GUILESS_MAIN(TstScenarioFile)
#include "tst_scenariofile.moc"
