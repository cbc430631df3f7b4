// The scenario object's list operations and the step type names.

#include "core/taskfile.h"
#include "coretestsupport.h"

#include <QtTest>

namespace {

// Step "A", "B", ... with every field distinct, so a swap that moved only part of a record shows.
// Step C carries type 3, a code only a file can bring, to show it is moved like any other.
TStep letterStep(char letter) {
    // Expects capital letters from A on. A gives type 1, number 0, "text A" and "varA"; the X used
    // as the new step gives type 24 and number 230.
    const int n = letter - 'A';
    return makeStep(n + 1, std::string(1, letter), n * 10, "text " + std::string(1, letter),
                    "var" + std::string(1, letter));
}

// One step per letter in the same order, so a whole scenario can be written as a word such as
// "ABC".
std::vector<TStep> lettersToSteps(const QByteArray &letters) {
    std::vector<TStep> steps;
    for (char letter : letters) {
        steps.push_back(letterStep(letter));
    }
    return steps;
}

// Tells listOperations() which method to call, so that one table of cases serves all five.
enum class ListOp { Add, Delete, Up, Down, Replace };

} // namespace

// Needed for a test data column of this type; it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ListOp)

class TstTaskFile : public QObject {
    Q_OBJECT

private slots:
    // The meaning of the result depends on the operation. Adding gives the new step's index, a
    // move gives the index where the step now is, and deleting gives the index of the step that
    // takes over, or -1.
    void listOperations_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<ListOp>("op");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");

        // Adding takes no index, so the 0 in these two rows is a filler.
        QTest::newRow("add to empty") << QByteArray() << ListOp::Add << 0 << 0 << QByteArray("X");
        QTest::newRow("add to three") << QByteArray("ABC") << ListOp::Add << 0 << 3 << QByteArray("ABCX");
        QTest::newRow("delete -1") << QByteArray("ABC") << ListOp::Delete << -1 << -1 << QByteArray("ABC");
        QTest::newRow("delete n") << QByteArray("ABC") << ListOp::Delete << 3 << -1 << QByteArray("ABC");
        QTest::newRow("delete in empty") << QByteArray() << ListOp::Delete << 0 << -1 << QByteArray();
        // Here -1 means that no step is left, although the deletion took place. An index out of
        // range gives -1 too, so the result alone does not tell whether anything was deleted.
        QTest::newRow("delete only") << QByteArray("A") << ListOp::Delete << 0 << -1 << QByteArray();
        // The index stays the same and now names the step that moved up into the gap.
        QTest::newRow("delete first") << QByteArray("ABC") << ListOp::Delete << 0 << 0 << QByteArray("BC");
        QTest::newRow("delete middle") << QByteArray("ABC") << ListOp::Delete << 1 << 1 << QByteArray("AC");
        // Nothing follows the last step, so the result falls back to the one before it: 2 becomes
        // 1.
        QTest::newRow("delete last") << QByteArray("ABC") << ListOp::Delete << 2 << 1 << QByteArray("AB");
        // A step already at the edge stays there, and its own index comes back.
        QTest::newRow("up first") << QByteArray("ABC") << ListOp::Up << 0 << 0 << QByteArray("ABC");
        QTest::newRow("up -1") << QByteArray("ABC") << ListOp::Up << -1 << -1 << QByteArray("ABC");
        // Unlike deleting, a move hands an index out of range back as it came, not as -1.
        QTest::newRow("up past end") << QByteArray("ABC") << ListOp::Up << 3 << 3 << QByteArray("ABC");
        // C at index 2 changes places with B, and the result 1 follows C, so repeated calls keep
        // moving the same step.
        QTest::newRow("up last") << QByteArray("ABC") << ListOp::Up << 2 << 1 << QByteArray("ACB");
        QTest::newRow("up middle") << QByteArray("ABC") << ListOp::Up << 1 << 0 << QByteArray("BAC");
        QTest::newRow("down last") << QByteArray("ABC") << ListOp::Down << 2 << 2 << QByteArray("ABC");
        QTest::newRow("down -1") << QByteArray("ABC") << ListOp::Down << -1 << -1 << QByteArray("ABC");
        QTest::newRow("down past end") << QByteArray("ABC") << ListOp::Down << 5 << 5 << QByteArray("ABC");
        QTest::newRow("down first") << QByteArray("ABC") << ListOp::Down << 0 << 1 << QByteArray("BAC");
        QTest::newRow("down middle") << QByteArray("ABC") << ListOp::Down << 1 << 2 << QByteArray("ACB");
        QTest::newRow("single up") << QByteArray("A") << ListOp::Up << 0 << 0 << QByteArray("A");
        QTest::newRow("single down") << QByteArray("A") << ListOp::Down << 0 << 0 << QByteArray("A");
        // Replace: the result is 1 when the scenario changed.
        QTest::newRow("replace first") << QByteArray("ABC") << ListOp::Replace << 0 << 1 << QByteArray("XBC");
        QTest::newRow("replace last") << QByteArray("ABC") << ListOp::Replace << 2 << 1 << QByteArray("ABX");
        // The step at index 1 already equals the new one in every field, so the scenario does not
        // count as changed.
        QTest::newRow("replace by an equal step")
            << QByteArray("AXC") << ListOp::Replace << 1 << 0 << QByteArray("AXC");
        // An index out of range is refused without touching the list, and reports no change.
        QTest::newRow("replace -1") << QByteArray("ABC") << ListOp::Replace << -1 << 0 << QByteArray("ABC");
        QTest::newRow("replace n") << QByteArray("ABC") << ListOp::Replace << 3 << 0 << QByteArray("ABC");
        QTest::newRow("replace in empty") << QByteArray() << ListOp::Replace << 0 << 0 << QByteArray();
    }

    void listOperations() {
        QFETCH(QByteArray, before);
        QFETCH(ListOp, op);
        QFETCH(int, index);
        QFETCH(int, result);
        QFETCH(QByteArray, after);

        TTaskFile task;
        // Set before the operation so the last check can show that list operations leave the file
        // name alone.
        task.FileName = "keep.trellon";
        task.Steps = lettersToSteps(before);
        std::int32_t actual = 0;
        // There is no default branch, so a compiler can warn when a new ListOp has no case here.
        switch (op) {
        case ListOp::Add:
            actual = task.AddStep(letterStep('X'));
            break;
        case ListOp::Delete:
            actual = task.DeleteStep(index);
            break;
        case ListOp::Up:
            actual = task.MoveStepUp(index);
            break;
        case ListOp::Down:
            actual = task.MoveStepDown(index);
            break;
        case ListOp::Replace:
            // The bool becomes 1 or 0 so that it can share the integer result column with the
            // other operations.
            actual = task.replaceStep(index, letterStep('X')) ? 1 : 0;
            break;
        }
        QCOMPARE(actual, result);
        // Compares descriptions of whole steps instead of letters, so a record moved in part fails
        // and the differing field can be seen in the output.
        QCOMPARE(describeSteps(task.Steps), describeSteps(lettersToSteps(after)));
        QCOMPARE(task.FileName, std::string("keep.trellon"));
    }

    void clearEmptiesFileNameAndStepsButKeepsErrorMessage() {
        TTaskFile task;
        task.FileName = "a.trellon";
        // Given a value first, because an empty message would look the same whether Clear() kept
        // it or wiped it.
        task.ErrorMessage = TaskFileText::ReadError;
        task.Steps = lettersToSteps("AB");
        task.Clear();
        QVERIFY(task.FileName.empty());
        QVERIFY(task.Steps.empty());
        QCOMPARE(task.ErrorMessage, std::string(TaskFileText::ReadError));
    }

    void stepTypeNames_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("copy") << int(stCopy) << QStringLiteral("Копирование");
        QTest::newRow("display") << int(stDisplay) << QStringLiteral("Отображение");
        QTest::newRow("input") << int(stInput) << QStringLiteral("Ввод переменной");
        // A code without a name gives an empty string, not an error, since a file can bring any
        // number as a type.
        QTest::newRow("3 has no name") << 3 << QString();
        QTest::newRow("-1 has no name") << -1 << QString();
    }

    void stepTypeNames() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(StepTypeName(type)), name);
        // The array may be indexed just for the known types, as at() throws past the end. Where
        // both apply, the function and the array must agree.
        if (type >= 0 && type <= 2) {
            QCOMPARE(QString::fromUtf8(StepTypeNames.at(std::size_t(type))), name);
        }
    }
};

QTEST_GUILESS_MAIN(TstTaskFile)
#include "tst_taskfile.moc"
