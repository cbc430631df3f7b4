// Cases the fuzz targets found, written out so that they run with every test run. The input that found
// each one is kept in tests/data/fuzz-regressions/ under the name given in its row, for replaying with
// the fuzz target it came from (`build-fuzz/bin/<target> <file>`).

#include "core/substitution.h"
#include "core/taskfile.h"

#include <QtTest>

#include <string>
#include <vector>

class TstFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void stepText_data();
    void stepText();
};

void TstFuzzRegressions::stepText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QByteArray>("expected");

    // substitution-joined-prefix: after many replacements the text is joined into one buffer; a later
    // variable that leaves only the start of that buffer must not give back the whole buffer.
    QTest::newRow("joined text cut to its start") << QByteArray(" ") + QByteArray(70, 'x') << QByteArrayList{"x", "y"}
                                                  << QByteArrayList{"y", ""} << QByteArray(" ");
    // An occurrence made of two inserted values and a byte of the step's text.
    QTest::newRow("occurrence across three pieces")
        << QByteArray("a-b") << QByteArrayList{"a", "-", "xyb"} << QByteArrayList{"x", "y", "Z"} << QByteArray("Z");
}

void TstFuzzRegressions::stepText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, values);
    QFETCH(QByteArray, expected);

    TStep step;
    step.Text = text.toStdString();
    std::vector<TVariable> variables;
    for (qsizetype i = 0; i < names.size(); ++i) {
        variables.push_back({names[i].toStdString(), values[i].toStdString()});
    }
    QCOMPARE(QByteArray::fromStdString(GetStepText({step}, variables, 0)), expected);
}

QTEST_GUILESS_MAIN(TstFuzzRegressions)
#include "tst_fuzzregressions.moc"
