// The step editor's warnings about variable names: a plain word that substitution would also change
// inside longer words and names, and a name used where no input step before it sets it.

#include "core/namewarnings.h"
#include "support/steps.h"

#include <QtTest>

namespace {

// The name goes into VariableName and the text stays empty, so such a step sets a name and uses
// none.
TStep input(const char *name) {
    return makeStep(stInput, "Ввод", 0, "", name);
}
TStep copy(const char *text) {
    return makeStep(stCopy, "Копия", 0, text);
}

} // namespace

// Each row gives the steps as they stand, the index of the one being edited and its new content,
// which counts in place of the old. The expected warnings are whole texts, and they number steps
// from 1: index 0 is "шаг 1".
class TstNameWarnings : public QObject {
    Q_OBJECT

private slots:
    void check_data() {
        QTest::addColumn<std::vector<TStep>>("steps");
        QTest::addColumn<int>("index"); // where the edited step stands; the number of steps: a new one
        QTest::addColumn<TStep>("edited");
        QTest::addColumn<QByteArrayList>("warnings");

        using Steps = std::vector<TStep>;
        // Index 1 with one step in the list means a new step after it.
        QTest::newRow("a plain name inside another name")
            << Steps{input("ИМЯ2")} << 1 << input("ИМЯ")
            << QByteArrayList{"«ИМЯ» есть и внутри имени «ИМЯ2» (шаг 1): лучше «%ИМЯ%»"};
        QTest::newRow("a name that holds another plain one")
            << Steps{input("ИМЯ"), copy("x")} << 1 << input("ИМЯ2")
            << QByteArrayList{"Внутри «ИМЯ2» есть имя «ИМЯ» (шаг 1): лучше «%ИМЯ%»"};
        // Neither ИМЯ as a whole word nor "Поимённо", whose letters differ in case, is reported;
        // ИМЯРЕК alone is.
        QTest::newRow("a plain name inside a word of a later text")
            << Steps{input("old"), copy("Поимённо: ИМЯ и ИМЯРЕК")} << 0 << input("ИМЯ")
            << QByteArrayList{"«ИМЯ» есть и внутри слова «ИМЯРЕК» (шаг 2): лучше «%ИМЯ%»"};
        QTest::newRow("a text with a plain name inside a word")
            << Steps{input("Дом")} << 1 << copy("Домофон не работает")
            << QByteArrayList{"«Дом» (шаг 1) есть и внутри слова «Домофон»: лучше «%Дом%»"};
        QTest::newRow("a name set only after the text")
            << Steps{copy("Привет, %ИМЯ%"), input("%ИМЯ%")} << 0 << copy("Привет, %ИМЯ%")
            << QByteArrayList{"«%ИМЯ%» вводится только позже, на шаге 2: здесь не заменится"};
        // The signs in "10% и 20%" enclose text too, but it must not be taken for a name.
        QTest::newRow("a marked name nobody sets")
            << Steps{input("%ИМЯ%")} << 1 << copy("%ИМЯ%, скидка 10% и 20%: %ДАТА%")
            << QByteArrayList{"«%ДАТА%» не вводит ни один шаг ввода: здесь не заменится"};
        // %ИМЯ% is part of %ИМЯ%2, yet names in percent signs draw no such warning. "города"
        // doesn't contain "Город", as letter case counts.
        QTest::newRow("names in percent signs and whole words are fine")
            << Steps{input("%ИМЯ%"), input("%ИМЯ%2"), input("Город"), copy("Город: %ИМЯ%, %ИМЯ%2")} << 4
            << copy("%ИМЯ% из города Город") << QByteArrayList();
        QTest::newRow("a name set twice, once before, counts as set")
            << Steps{input("%A%"), copy("%A%"), input("%A%")} << 1 << copy("%A%") << QByteArrayList();
        // If the old name ИМЯ still counted, ИМЯ2 would be reported for holding it.
        QTest::newRow("the edited step's own old name is not another")
            << Steps{input("ИМЯ"), copy("ИМЯ")} << 0 << input("ИМЯ2") << QByteArrayList();
        // If the copy step's ИМЯ2 counted, this would warn as the first row does.
        QTest::newRow("a copy step's variable name is no variable")
            << Steps{makeStep(stCopy, "К", 0, "т", "ИМЯ2")} << 1 << input("ИМЯ") << QByteArrayList();
    }

    void check() {
        QFETCH(std::vector<TStep>, steps);
        QFETCH(int, index);
        QFETCH(TStep, edited);
        QFETCH(QByteArrayList, warnings);
        QByteArrayList told;
        for (const std::string &warning : NameWarnings(steps, std::size_t(index)).check(edited)) {
            told << QByteArray::fromStdString(warning);
        }
        // Number, order and wording must all match; an empty list means no warning at all.
        QCOMPARE(told, warnings);
    }
};

QTEST_GUILESS_MAIN(TstNameWarnings)
#include "tst_namewarnings.moc"
