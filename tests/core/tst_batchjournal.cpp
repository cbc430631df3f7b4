// The batch journal: what a journal's lines say about a table (rows done, skipped, interrupted, the place
// to go on), torn and damaged lines, a changed table, a changed scenario, journals of an older Trellon; and
// where the journal lies, one per scenario file.

#include "core/batchjournal.h"
#include "core/nativefiles.h"
#include "support/steps.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

using Rows = std::vector<std::size_t>;

// Hashes of a table of `count` rows whose row i has hash 100 + i; `changed` rows hash otherwise.
std::vector<std::uint64_t> hashes(std::size_t count, Rows changed = {}) {
    std::vector<std::uint64_t> result(count);
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = 100 + i;
    }
    // Each index in `changed` must lie below `count`, as it is used unchecked. 7 is less than any
    // 100 + i, so such a row can't match the hash its records carry.
    for (const std::size_t row : changed) {
        result[row] = 7;
    }
    return result;
}

// Hashes of a scenario whose steps up to step i hash to 1000 + i.
std::vector<std::uint64_t> places(std::size_t count) {
    std::vector<std::uint64_t> result(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Must stay equal to the step hash that step() writes, 1000 + index. If the two drift
        // apart, finished steps no longer match the scenario and the resume steps expected below
        // fail.
        result[i] = 1000 + i;
    }
    return result;
}

// The row hash written is that of the unchanged table, 100 + row. Read against hashes(5, {1}), a
// record of row 1 says 101 where the table says 7, which is how the tests make a changed row.
std::string step(std::size_t row, std::int32_t index) {
    return journalRecord(JournalEvent::StepFinished, row, 100 + row, index, 1000 + std::uint64_t(index));
}
// Names no step. The row's hash goes along, so that a later reading can tell that a row already
// done has changed since.
std::string done(std::size_t row) {
    return journalRecord(JournalEvent::RowDone, row, 100 + row);
}
// Carries the row's hash as well: a skip holds for the row as it was, and a changed row is run
// after all.
std::string skipped(std::size_t row) {
    return journalRecord(JournalEvent::RowSkipped, row, 100 + row);
}

// Whether two summaries say the same in every field.
bool sameSummary(const JournalSummary &a, const JournalSummary &b) {
    // The fields are listed by hand. One added to JournalSummary has to be added here too, or
    // readInPieces() passes without comparing it.
    return a.tableChanged == b.tableChanged && a.changedRow == b.changedRow && a.done == b.done &&
           a.skipped == b.skipped && a.interrupted == b.interrupted && a.resumeRow == b.resumeRow &&
           a.resumeStep == b.resumeStep && a.resumeRowSteps == b.resumeRowSteps &&
           a.resumeRowStepsForgotten == b.resumeRowStepsForgotten && a.scenario == b.scenario && a.empty == b.empty;
}

// The order of the rows counts, since the tests compare the joined text: rows 1 and 3 give "1 3".
// No rows give an empty string, the "" of the data tables.
QString rowList(const Rows &rows) {
    QStringList names;
    for (const std::size_t row : rows) {
        names.append(QString::number(row));
    }
    return names.join(QLatin1Char(' '));
}

} // namespace

// Test columns can hold these types once the meta-type system knows them. The declarations have to
// stand at global scope, so they come after the unnamed namespace is closed.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

class TstBatchJournal : public QObject {
    Q_OBJECT

    // The journal read in pieces as they come from the disk, cut anywhere (inside a record, between a line and
    // its line break), and read from a file, says what the whole text says.
    static void readInPieces(const std::string &journal, const std::vector<std::uint64_t> &table,
                             const std::vector<std::uint64_t> &steps, const JournalSummary &whole) {
        // Pieces of one byte put a cut at every possible place; the longer ones leave several
        // bytes, and perhaps a line's end, within one piece. A failing check here returns from
        // this helper and not from the test that called it, so the tests call it last.
        for (const std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(64)}) {
            // A reader gathers what it is given, so each size needs a new one.
            JournalReader reader(table, steps);
            for (std::size_t at = 0; at < journal.size(); at += size) {
                // substr() stops at the end of the text, so the last piece may be shorter: 10
                // bytes in pieces of 7 are read as 7 and 3.
                reader.add(std::string_view(journal).substr(at, size));
            }
            QVERIFY2(sameSummary(reader.summary(), whole), qPrintable(QStringLiteral("pieces of %1").arg(size)));
        }
        QTemporaryDir dir;
        const std::string name = nativeFileName(dir.filePath(QStringLiteral("journal")));
        // An empty journal writes no file at all. The reading below then meets a missing file,
        // which must count as read and give the same summary as an empty text.
        QVERIFY(journal.empty() || appendToFile(name, journal));
        JournalSummary fromFile;
        QCOMPARE(summarizeJournalFile(name, table, steps, fromFile), JournalFileRead::Read);
        QVERIFY(sameSummary(fromFile, whole));
    }

private slots:
    void summary_data() {
        QTest::addColumn<std::string>("journal");
        QTest::addColumn<std::vector<std::uint64_t>>("table");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<QString>("interrupted");
        QTest::addColumn<int>("resumeRow");
        QTest::addColumn<int>("resumeStep");
        QTest::addColumn<bool>("changed");

        const auto five = hashes(5);
        QTest::newRow("empty") << std::string() << five << ""
                               << ""
                               << "" << 0 << 0 << false;
        // Steps 0 and 1 are finished, so the row goes on at step 2, and a row with steps but no
        // end counts as interrupted.
        QTest::newRow("steps of the first row") << step(0, 0) + step(0, 1) << five << ""
                                                << ""
                                                << "0" << 0 << 2 << false;
        // A row is done by its own record, however few of its steps are written: row 0 has one
        // step here. The place moves to row 1, where steps 0 to 2 are finished, so step 3 is next.
        QTest::newRow("a row done, the next begun")
            << step(0, 0) + done(0) + step(1, 0) + step(1, 1) + step(1, 2) << five << "0"
            << ""
            << "1" << 1 << 3 << false;
        // Row 1 was begun and then skipped. The skip outweighs its finished step: the row isn't
        // listed as interrupted, and the place is row 2.
        QTest::newRow("a skipped row is passed over") << done(0) + step(1, 0) + skipped(1) << five << "0"
                                                      << "1"
                                                      << "" << 2 << 0 << false;
        // The place is the first step without a record, not the one after the highest: with 0 and
        // 2 finished it is 1, so a step jumped over isn't lost.
        QTest::newRow("a step jumped over is the place") << step(0, 0) + step(0, 2) << five << ""
                                                         << ""
                                                         << "0" << 0 << 1 << false;
        // The same holds for rows. With 1 and 3 done the place is row 0, the first that is neither
        // done nor skipped.
        QTest::newRow("rows done out of order") << done(1) + done(3) << five << "1 3"
                                                << ""
                                                << "" << 0 << 0 << false;
        // With nothing left to run, the resume row is the number of rows, 5, one past the last.
        // Code that uses it as an index has to check for that first.
        QTest::newRow("every row done or skipped")
            << done(0) + done(1) + skipped(2) + done(3) + done(4) << five << "0 1 3 4"
            << "2"
            << "" << 5 << 0 << false;
        const std::string whole = done(0) + step(1, 0);
        // Ten bytes of the record for step 1 are no record, so that step counts as not finished
        // and is the place.
        QTest::newRow("a torn last line") << whole + step(1, 1).substr(0, 10) << five << "0"
                                          << ""
                                          << "1" << 1 << 1 << false;
        // Here all of the record but its final line break was written. It still doesn't count: the
        // line break is what completes a record, so the place stays at step 1 instead of 2.
        QTest::newRow("a torn last line without its line break")
            << whole + step(1, 1).substr(0, step(1, 1).size() - 1) << five << "0"
            << ""
            << "1" << 1 << 1 << false;
        // The line break after the torn piece keeps it from swallowing the next record. The piece
        // is dropped, the two whole records after it count, and the place becomes step 3.
        QTest::newRow("records after a torn line, on a line of their own")
            << whole + step(1, 1).substr(0, 7) + "\n" + step(1, 1) + step(1, 2) << five << "0"
            << ""
            << "1" << 1 << 3 << false;
        std::string damaged = done(0) + step(1, 0) + step(1, 1);
        // Flips one bit near the end of the last record and leaves its line break alone. The line
        // is still complete and as long as before, so its content has to give the damage away;
        // step 1 of row 1 then counts as not finished.
        damaged[damaged.size() - 5] ^= 1;
        QTest::newRow("a damaged line is passed over") << damaged << five << "0"
                                                       << ""
                                                       << "1" << 1 << 1 << false;
        // Lines that can't be read are passed over one by one, and the good record between them
        // still counts: row 0 is done and row 1 is next.
        QTest::newRow("garbage and empty lines") << "\n\nxyz 1 2 3\n" + done(0) + "d 1 zz 0 0\n"
                                                 << five << "0"
                                                 << ""
                                                 << "" << 1 << 0 << false;
        // Rows 0 to 2 keep their hashes in a table of 8, so the journal fits it and `changed` is
        // false. The new rows are simply not done yet.
        QTest::newRow("rows added at the end keep the journal") << done(0) + done(1) + step(2, 0) << hashes(8) << "0 1"
                                                                << ""
                                                                << "2" << 2 << 1 << false;
        // Row 1 was done with hash 101 and now has 7. That marks the table as changed and takes
        // row 1 off the done rows, so it is the place. Row 2 is untouched and remains interrupted,
        // though the place lies before it.
        QTest::newRow("a row done changed") << done(0) + done(1) + step(2, 0) << hashes(5, {1}) << "0"
                                            << ""
                                            << "2" << 1 << 0 << true;
        // Row 4 was done, but the table now ends at row 2. A done row that is gone counts as a
        // change of the table, like one with other content, and isn't listed as done.
        QTest::newRow("a row done removed") << done(0) + done(4) << hashes(3) << "0"
                                            << ""
                                            << "" << 1 << 0 << true;
        // Unlike a done row, an interrupted one may change without marking the table as changed.
        // Its finished steps belong to the old content, so they are dropped, the row isn't listed
        // as interrupted and it starts at step 0.
        QTest::newRow("an interrupted row changed starts over")
            << done(0) + step(1, 0) + step(1, 1) << hashes(5, {1}) << "0"
            << ""
            << "" << 1 << 0 << false;
        // The skip is dropped without marking the table as changed; only row 0 remains settled.
        QTest::newRow("a skipped row changed is run") << done(0) + skipped(1) << hashes(5, {1}) << "0"
                                                      << ""
                                                      << "" << 1 << 0 << false;
        // The resume row is 0, which in a table without rows is also one past the end.
        QTest::newRow("rows of an empty table") << done(0) << hashes(0) << ""
                                                << ""
                                                << "" << 0 << 0 << true;
        // The reader has to drop the 5000 digits and find its way again at their line break: the
        // record right after them counts, so the place in row 1 is step 1.
        QTest::newRow("a line longer than any record is passed over")
            << done(0) + std::string(5000, '1') + "\n" + step(1, 0) << five << "0"
            << ""
            << "1" << 1 << 1 << false;
    }

    void summary() {
        QFETCH(std::string, journal);
        QFETCH(std::vector<std::uint64_t>, table);
        // Ten steps are more than the data finishes in one row, so each resume step expected
        // there, 3 at most, still lies inside the scenario.
        const std::vector<std::uint64_t> steps = places(10);
        const JournalSummary summary = summarizeJournal(journal, table, steps);
        QTEST(rowList(summary.done), "done");
        QTEST(rowList(summary.skipped), "skipped");
        QTEST(rowList(summary.interrupted), "interrupted");
        // QTEST compares with the column of that name, and both sides must have the same type,
        // hence the casts to int.
        QTEST(int(summary.resumeRow), "resumeRow");
        QTEST(int(summary.resumeStep), "resumeStep");
        QTEST(summary.tableChanged, "changed");
        // Empty means no text at all: a journal of torn or unreadable lines would not be empty.
        QCOMPARE(summary.empty, journal.empty());

        readInPieces(journal, table, steps, summary);
    }

    // The journal of row 0 run under the steps `before`, its steps `finished` done, read under the steps now.
    void scenarioChanged_data() {
        QTest::addColumn<std::string>("journal");
        QTest::addColumn<std::vector<TStep>>("now");
        QTest::addColumn<int>("resumeRow");
        QTest::addColumn<int>("resumeStep");
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("forgotten");

        const auto fields = [](std::initializer_list<const char *> titles) {
            std::vector<TStep> steps;
            for (const char *title : titles) {
                // The title goes into the text as well, so steps with different titles differ in
                // two fields.
                steps.push_back(makeStep(stCopy, title, 0, std::string("текст ") + title));
            }
            return steps;
        };
        const std::vector<TStep> five = fields({"А", "Б", "В", "Г", "Д"});
        const auto ran = [](const std::vector<TStep> &before, std::initializer_list<std::int32_t> finished) {
            const std::vector<std::uint64_t> hashes = stepHashes(before);
            // The journal opens with the record of the scenario it ran under, from which the
            // reading tells Same from Changed.
            std::string journal = scenarioRecord(hashes);
            for (const std::int32_t index : finished) {
                // Row 0 with hash 100 matches hashes(5) in the test, so that only the steps can
                // differ. The step's hash covers the steps before it too, so a record holds as
                // long as nothing up to that step has changed. The indices must lie inside
                // `before`.
                journal += journalRecord(JournalEvent::StepFinished, 0, 100, index, hashes[std::size_t(index)]);
            }
            return journal;
        };
        const int same = int(JournalScenario::Same);
        const int changed = int(JournalScenario::Changed);
        const int unknown = int(JournalScenario::Unknown);
        QTest::newRow("unchanged: the step after the last one finished")
            << ran(five, {0, 1}) << five << 0 << 2 << same << false;
        // The new step stands at index 2. Steps 0 and 1 hash as before, so both stay finished, the
        // new one is next and nothing is forgotten.
        QTest::newRow("a step inserted at the place is the next")
            << ran(five, {0, 1}) << fields({"А", "Б", "Новый", "В", "Г", "Д"}) << 0 << 2 << changed << false;
        // The new step stands at index 1, so from there on the hashes differ. Step 1 no longer
        // counts as finished, which sets `forgotten`, and the run goes on at the new step.
        QTest::newRow("a step inserted before the place is the next")
            << ran(five, {0, 1}) << fields({"А", "Новый", "Б", "В", "Г", "Д"}) << 0 << 1 << changed << true;
        // Without Б, the hash at index 1 covers А and В instead of А and Б. The records of steps 1
        // and 2 don't match, so В is run again although it had finished.
        QTest::newRow("a step deleted before the place: none never done is passed over")
            << ran(five, {0, 1, 2}) << fields({"А", "В", "Г", "Д"}) << 0 << 1 << changed << true;
        // The change lies at index 4, after the place at 2. The scenario as a whole is Changed,
        // yet both finished steps still match.
        QTest::newRow("a step changed after the place keeps it")
            << ran(five, {0, 1}) << fields({"А", "Б", "В", "Г", "Д изменён"}) << 0 << 2 << changed << false;
        std::vector<TStep> retitled = five;
        retitled[1].Title = "Б переименован";
        // Finished were steps 0 to 2, which is now the whole scenario. Row 0 has nothing left to
        // run, so the place is row 1, step 0.
        QTest::newRow("the steps from the place on deleted: the row is done")
            << ran(five, {0, 1, 2}) << fields({"А", "Б", "В"}) << 1 << 0 << changed << false;
        QTest::newRow("a step renamed before the place is run again")
            << ran(five, {0, 1, 2}) << retitled << 0 << 1 << changed << true;
        // Two runs in one journal, each opened by its scenario record; the later one matches the
        // steps now, hence Same. Step 0 counts from the first run, as nothing up to it changed,
        // and steps 1 and 2 from the second, so the place is 3.
        QTest::newRow("steps finished after the change count under it")
            << ran(five, {0, 1}) + ran(fields({"А", "Новый", "Б", "В", "Г", "Д"}), {1, 2})
            << fields({"А", "Новый", "Б", "В", "Г", "Д"}) << 0 << 3 << same << false;
        // Lines an older Trellon wrote: its rows done count, the steps of its rows begun cannot be told.
        const std::string older = done(0) + "s 1 0000000000000065 0 31b65f44\n" + "s 1 0000000000000065 1 31ae246d\n";
        QTest::newRow("an older journal: the row begun starts over") << older << five << 1 << 0 << unknown << true;
        // The scenario is unknown here as well, but no row was begun, so there are no steps to
        // forget.
        QTest::newRow("an older journal: the next row") << done(0) + done(1) << five << 2 << 0 << unknown << false;
    }

    void scenarioChanged() {
        QFETCH(std::string, journal);
        QFETCH(std::vector<TStep>, now);
        const JournalSummary summary = summarizeJournal(journal, hashes(5), stepHashes(now));
        QTEST(int(summary.resumeRow), "resumeRow");
        QTEST(int(summary.resumeStep), "resumeStep");
        QTEST(int(summary.scenario), "scenario");
        QTEST(summary.resumeRowStepsForgotten, "forgotten");
        QVERIFY(!summary.empty);
        readInPieces(journal, hashes(5), stepHashes(now), summary);
    }

    // A journal file that is not there is an empty journal; one that may be someone else's is not read; the
    // reading tells how far it got and stops when told to, leaving the summary as it was.
    void journalFile() {
        QTemporaryDir dir;
        const std::string name = nativeFileName(dir.filePath(QStringLiteral("journal")));
        JournalSummary summary;
        // A value no reading of this table can give, to show that a missing file resets the
        // summary instead of leaving it alone.
        summary.resumeRow = 99;
        QCOMPARE(summarizeJournalFile(name, hashes(5), places(3), summary), JournalFileRead::Read);
        QVERIFY(summary.empty);
        QCOMPARE(summary.resumeRow, std::size_t(0));

        std::string journal;
        for (std::size_t row = 0; row < 5; ++row) {
            journal += done(row);
        }
        QVERIFY(appendToFile(name, journal));
        std::vector<int> shares;
        const auto stopAtOnce = [&shares](int permille) {
            shares.push_back(permille);
            // False tells the reading to stop.
            return false;
        };
        summary = {};
        QCOMPARE(summarizeJournalFile(name, hashes(5), places(3), summary, stopAtOnce), JournalFileRead::Stopped);
        // A reading that went on would have found five done rows, so an empty summary shows that
        // nothing was written into it.
        QVERIFY(summary.empty);
        // Asked once, at 0 permille, before any progress, and not again after the answer was to
        // stop.
        QCOMPARE(shares, std::vector<int>{0});
        const auto goOn = [&shares](int permille) {
            shares.push_back(permille);
            return true;
        };
        QCOMPARE(summarizeJournalFile(name, hashes(5), places(3), summary, goOn), JournalFileRead::Read);
        QCOMPARE(summary.done.size(), std::size_t(5));
        // `shares` still starts with the 0 of the stopped reading, so just the last share is
        // checked: 1000 permille, the whole file.
        QCOMPARE(shares.back(), 1000);

#ifndef Q_OS_WIN
        // The same file was read without trouble just above; letting group and others read it is
        // the one difference that makes the next reading fail.
        QVERIFY(QFile::setPermissions(fileNameFromNative(name),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(summarizeJournalFile(name, hashes(5), places(3), summary), JournalFileRead::Failed);
#endif
    }

    void stepHashesFollowEveryField() {
        const std::vector<TStep> steps = {makeStep(stInput, "Имя", 0, "", "%ИМЯ%"),
                                          makeStep(stCopy, "Поле", 5, "%ИМЯ%"), makeStep(stDisplay, "Конец")};
        const std::vector<std::uint64_t> hashes = stepHashes(steps);
        QCOMPARE(hashes.size(), steps.size());
        // A stored file's content: the same on every system and in every version.
        QCOMPARE(hashes[2], std::uint64_t(0xfd46e67b3cfc2cddull));
        // Each change touches one field of the middle step, and even a space at the end must
        // count. A field added to the step's hash needs a line of its own here.
        const std::vector<std::function<void(TStep &)>> changes = {
            [](TStep &s) { s.StepType = stDisplay; },
            [](TStep &s) { s.Title = "Поле "; },
            [](TStep &s) { s.Delay = 6; },
            [](TStep &s) { s.Text = "%ИМЯ% "; },
            [](TStep &s) { s.VariableName = "x"; },
        };
        for (const auto &change : changes) {
            std::vector<TStep> changed = steps;
            change(changed[1]);
            const std::vector<std::uint64_t> other = stepHashes(changed);
            // The step before the changed one keeps its hash, while the changed one and the one
            // after it get others. This is what lets a journal keep the steps finished before a
            // change.
            QCOMPARE(other[0], hashes[0]);
            QVERIFY(other[1] != hashes[1]);
            QVERIFY(other[2] != hashes[2]);
        }
        // Texts are told apart by their lengths too.
        QVERIFY(stepHashes({makeStep(stCopy, "ab", 0, "c")}) != stepHashes({makeStep(stCopy, "a", 0, "bc")}));
    }

    void rowHashesFollowTheCells() {
        const auto hashOf = [](const char *text) {
            Table table;
            TableError error;
            if (!readTable(text, {}, table, error)) {
                // QVERIFY returns without a value, so it can't be used in a lambda that returns
                // one; qFatal ends the whole run instead.
                qFatal("%s", error.message.c_str());
            }
            return rowHashes(table);
        };
        // The first line is the header, so five lines give four rows. In the last row the quoted
        // semicolon belongs to the first cell, which is "x;".
        const auto hashes = hashOf("a;b\nx;y\nx;y\nxy;\n\"x;\";y\n");
        QCOMPARE(hashes.size(), std::size_t(4));
        // Equal rows hash equally, so a hash alone can't say which row is meant; the records name
        // the row's index as well.
        QCOMPARE(hashes[0], hashes[1]);
        QVERIFY(hashes[0] != hashes[2]); // "xy" "" against "x" "y"
        QVERIFY(hashes[0] != hashes[3]);
        QCOMPARE(hashOf("b,a\r\nx,y\r\n")[0], hashes[0]); // the cells count, not how the file wrote them
    }

    // The journal of a scenario over a table, asked for again under another name of a scenario: the same
    // journal exactly when it is the same file.
    void oneJournalPerScenario_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same name") << "сценарий.trellon" << true;
        QTest::newRow("another scenario") << "другой.trellon" << false;
        // "saved", "link" and "linked folder" below are no file names but marks, which the test
        // turns into the name to ask with.
        QTest::newRow("through a folder and back") << "папка/../сценарий.trellon" << true;
        QTest::newRow("the scenario saved since") << "saved" << true;
#ifdef Q_OS_WIN
        QTest::newRow("in other letter case") << "СЦЕНАРИЙ.Trellon" << true;
#else // where QFile::link makes a shortcut, a file of its own
        QTest::newRow("through a link") << "link" << true;
        QTest::newRow("through a linked folder") << "linked folder" << true;
#endif
    }

    void oneJournalPerScenario() {
        QFETCH(QString, other);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name through the folder and back, and the link placed in it, need this folder to
        // exist.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("папка")));
        const QString scenario = dir.filePath(QStringLiteral("сценарий.trellon"));
        // Both scenarios exist as files, so the row with another scenario differs by the file and
        // not by one of them missing.
        for (const QString &name : {scenario, dir.filePath(QStringLiteral("другой.trellon"))}) {
            QVERIFY(appendToFile(nativeFileName(name), "{ \"steps\" : [] }\r\n"));
        }
        QString otherName = dir.filePath(other);
        if (other == QLatin1String("saved")) {
            // Written anew, as every save writes a scenario: another file of the same name.
            QVERIFY(replaceFileContent(nativeFileName(scenario), "{}\r\n") == FileReplacement::Done);
            otherName = scenario;
        } else if (other == QLatin1String("link")) {
            otherName = dir.filePath(QStringLiteral("ссылка.trellon"));
            QVERIFY(QFile::link(scenario, otherName));
        } else if (other == QLatin1String("linked folder")) {
            // The link lies inside the folder and leads back to the one above, so the scenario is
            // reached by a longer path that holds no "..".
            QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("папка/вверх"))));
            otherName = dir.filePath(QStringLiteral("папка/вверх/сценарий.trellon"));
        }
        const std::string table = nativeFileName(dir.filePath(QStringLiteral("таблица.csv")));
        const QString data = dir.filePath(QStringLiteral("data"));
        const std::string journal = journalFileName(nativeFileName(scenario), table, {}, data);
        // Two empty names would be equal and let the rows that expect the same journal pass for
        // nothing.
        QVERIFY(!journal.empty());
        QTEST(journalFileName(nativeFileName(otherName), table, {}, data) == journal, "same");
        // The same has to hold for a pasted table, which comes as text with no file name.
        QTEST(journalFileName(nativeFileName(otherName), {}, "ИМЯ\nАнна\n", data) ==
                  journalFileName(nativeFileName(scenario), {}, "ИМЯ\nАнна\n", data),
              "same");
    }

    void noJournalWithoutAScenarioFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        QCOMPARE(journalFileName({}, nativeFileName(dir.filePath(QStringLiteral("t.csv"))), {}, data), std::string());
        QCOMPARE(journalFileName({}, {}, "ИМЯ\nАнна\n", data), std::string());
        // Asking for a name without a scenario must not create the data folder either.
        QVERIFY(!QFileInfo::exists(data));
    }

    void place() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        const std::string scenario = nativeFileName(dir.filePath(QStringLiteral("заявка.trellon")));
        const std::string table = nativeFileName(dir.filePath(QStringLiteral("клиенты.csv")));

        const std::string beside = journalFileName(scenario, table, {}, data);
        // rfind() from position 0 can match just there, so this asks whether the name starts with
        // the table's name and a dot: the journal lies beside its table.
        QVERIFY(beside.rfind(table + '.', 0) == 0);
        QVERIFY(QByteArray::fromStdString(beside).endsWith(".trellon-journal"));
        // The same arguments must give the same name each time, or a later run wouldn't find the
        // journal to go on from.
        QCOMPARE(journalFileName(scenario, table, {}, data), beside);
        QVERIFY(journalFileName(nativeFileName(dir.filePath(QStringLiteral("другой.trellon"))), table, {}, data) !=
                beside);
        // Each sheet of a book goes on where its own batch left off.
        const std::string book = nativeFileName(dir.filePath(QStringLiteral("клиенты.xlsx")));
        const std::string first = journalFileName(scenario, book, {}, data, "Лист1");
        QVERIFY(first.rfind(book + '.', 0) == 0);
        // The sheet's name is part of what tells journals apart, though scenario and book are the
        // same.
        QVERIFY(first != journalFileName(scenario, book, {}, data, "Лист2"));
        QCOMPARE(journalFileName(scenario, book, {}, data, "Лист1"), first);

        // A table from the clipboard: under the data folder, one journal for one text.
        const std::string pasted = journalFileName(scenario, {}, "a\tb\n1\t2\n", data);
        QVERIFY(pasted.rfind(nativeFileName(data) + '/', 0) == 0);
        QCOMPARE(journalFileName(scenario, {}, "a\tb\n1\t2\n", data), pasted);
        // One cell differs, 3 instead of 2, and that makes it another table with its own journal.
        QVERIFY(journalFileName(scenario, {}, "a\tb\n1\t3\n", data) != pasted);

        // A folder the user may not write to: the data folder, and the journal found there again.
        const QString locked = dir.filePath(QStringLiteral("только чтение"));
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        // Some users, such as root, may write despite the permissions; the fallback can't be
        // provoked then, and the rest of the test is skipped.
        if (QFileInfo(locked).isWritable()) {
            QSKIP("this user writes into every folder");
        }
        const std::string lockedTable = nativeFileName(locked + QStringLiteral("/t.csv"));
        const std::string elsewhere = journalFileName(scenario, lockedTable, {}, data);
        QVERIFY(elsewhere.rfind(nativeFileName(data) + '/', 0) == 0);
        // The folder is writable again and the journal already exists under the data folder. The
        // existing journal has to win over the place beside the table, or the rows done would be
        // forgotten.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(appendToFile(elsewhere, done(0)));
        QCOMPARE(journalFileName(scenario, lockedTable, {}, data), elsewhere);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstBatchJournal)
#include "tst_batchjournal.moc"
