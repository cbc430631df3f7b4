// Variables and their substitution into step texts.

#include "core/substitution.h"
#include "coretestsupport.h"

#include <QtTest>

#include <limits>

namespace {

// A long name's near misses: 40-byte units that all agree with the name's start, so that each place
// the search looks at matches the name for thousands of bytes before it fails.
const QByteArray unit = "{" + QByteArray(39, 'a');
// 80,000 bytes, 2000 copies of the 40-byte unit. The long cases end the real name in "}" and a
// near miss in "]", so a comparison that starts at the right place runs through the whole half
// before it can fail.
const QByteArray longHalf = unit.repeated(2000);

// Keeps the variables in the order written, duplicates and empty names included, because the order
// decides what a substitution gives. Names and values come in as C strings, so none built here can
// hold a NUL byte.
std::vector<TVariable> table(std::initializer_list<std::pair<const char *, const char *>> entries) {
    std::vector<TVariable> variables;
    for (const auto &[name, value] : entries) {
        variables.push_back(TVariable{name, value});
    }
    return variables;
}

} // namespace

// QtTest carries column values in QVariant, so addColumn and QFETCH need this for the texts of
// substitutionReusedAcrossTexts.
Q_DECLARE_METATYPE(std::vector<std::string>)

class TstSubstitution : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs the slot ending in _data first, then calls the slot of the same name once per
    // row. Column names and types must match the QFETCH lines there; a mismatch shows up at run
    // time, not when compiling. Offsets and positions count from 1, and 0 means no match.
    void posFrom_data() {
        QTest::addColumn<QByteArray>("subStr");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");

        QTest::newRow("first byte") << QByteArray("a") << QByteArray("abc") << 1 << 1;
        QTest::newRow("offset at the match") << QByteArray("c") << QByteArray("abc") << 3 << 3;
        QTest::newRow("offset past the end") << QByteArray("c") << QByteArray("abc") << 4 << 0;
        QTest::newRow("longer than the source") << QByteArray("abcd") << QByteArray("abc") << 1 << 0;
        QTest::newRow("empty subStr") << QByteArray() << QByteArray("abc") << 1 << 0;
        QTest::newRow("empty source") << QByteArray("a") << QByteArray() << 1 << 0;
        // Offset 2 passes over the match at byte 1, and the answer 4 still counts from the start
        // of the source, not from the offset.
        QTest::newRow("skips an earlier match") << QByteArray("abc") << QByteArray("abcabc") << 2 << 4;
        // "bc" begins at byte 2, before offset 3: a match has to begin at or after the offset, not
        // just reach past it.
        QTest::newRow("match straddling the offset") << QByteArray("bc") << QByteArray("abcd") << 3 << 0;
        // The letters п, р and и take two bytes each in UTF-8, so в begins at byte 7 although it
        // is the fourth letter.
        QTest::newRow("positions count bytes") << QByteArray("в") << QByteArray("привет") << 1 << 7;
        QTest::newRow("case-sensitive") << QByteArray("A") << QByteArray("aA") << 1 << 2;
    }

    void posFrom() {
        QFETCH(QByteArray, subStr);
        QFETCH(QByteArray, source);
        QFETCH(int, offset);
        QFETCH(int, expected);
        // The text sought comes first and the source second. Both are strings, so swapping them
        // would still compile.
        QCOMPARE(PosFrom(subStr.toStdString(), source.toStdString(), offset), expected);
    }

    void replaceAll_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("count");

        // Inserted text is not searched again: each A of the source becomes AA, which gives four
        // letters and a count of 2. A rescan would find new matches without end.
        QTest::newRow("replacement holds the pattern")
            << QByteArray("AA") << QByteArray("A") << QByteArray("AA") << QByteArray("AAAA") << 2;
        // Taking "ab" out of the middle brings the outer a and b together. That new "ab" stays,
        // because the search goes on behind the removed part.
        QTest::newRow("removal creates no new match")
            << QByteArray("aabb") << QByteArray("ab") << QByteArray() << QByteArray("ab") << 1;
        // An empty pattern counts as no match at all, so the source comes back unchanged with a
        // count of 0.
        QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << QByteArray("x") << QByteArray("abc")
                                       << 0;
        QTest::newRow("no match") << QByteArray("abc") << QByteArray("d") << QByteArray("x") << QByteArray("abc") << 0;
        // Matches are taken from the left: bytes 1 and 2 become "b", and the third has no partner
        // left.
        QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << QByteArray("b") << QByteArray("ba")
                                    << 1;
        QTest::newRow("case and word boundaries") << QByteArray("name Name NAME rename") << QByteArray("name")
                                                  << QByteArray("v") << QByteArray("v Name NAME rev") << 2;
        QTest::newRow("Russian") << QByteArray("ёжик, ёж") << QByteArray("ёж") << QByteArray("Ø")
                                 << QByteArray("Øик, Ø") << 2;
        QTest::newRow("multi-line replacement")
            << QByteArray("<x>") << QByteArray("x") << QByteArray("1\r\n2") << QByteArray("<1\r\n2>") << 1;
        QTest::newRow("whole source") << QByteArray("abc") << QByteArray("abc") << QByteArray() << QByteArray() << 1;
        // The lengths are given because the constructor would otherwise stop at the first NUL and
        // the case would test something shorter.
        QTest::newRow("NUL bytes") << QByteArray("a\0b\0", 4) << QByteArray("\0", 1) << QByteArray("-")
                                   << QByteArray("a-b-") << 2;

        // Long patterns, where the search gives up hunting for one byte and scans in linear time.
        const QByteArray nearMiss = longHalf + "]";
        // Six near misses of 80,001 bytes each stand before the match, so the hit lies 480,006
        // bytes in. The one after it must come through untouched.
        QTest::newRow("long pattern after near misses")
            << nearMiss.repeated(6) + longHalf + "}" + nearMiss << longHalf + "}" << QByteArray("X")
            << nearMiss.repeated(6) + "X" + nearMiss << 1;
        // Only the last 5000 of the 20000 letters belong to the match, so 15000 stay in front of
        // the X. Every earlier start agrees for 5000 bytes and then fails on the "b".
        QTest::newRow("long pattern of one byte repeated")
            << QByteArray(20000, 'a') + "b" << QByteArray(5000, 'a') + "b" << QByteArray("X")
            << QByteArray(15000, 'a') + "X" << 1;
        // The pattern matches at every shift here, so only the rule against overlap fixes the
        // result: 12001 is 2 * 5000 + 2001, which leaves two X and 2001 letters.
        QTest::newRow("periodic long pattern, no overlap")
            << QByteArray(12001, 'a') << QByteArray(5000, 'a') << QByteArray("X") << "XX" + QByteArray(2001, 'a') << 2;
    }

    void replaceAll() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, expected);
        QFETCH(int, count);
        // No row expects -1, so a call that leaves the count unset fails the comparison below.
        std::int32_t actualCount = -1;
        QCOMPARE(
            bytesOf(ReplaceAll(source.toStdString(), pattern.toStdString(), replacement.toStdString(), actualCount)),
            expected);
        QCOMPARE(actualCount, count);
    }

    void getStepText_data() {
        QTest::addColumn<std::vector<TVariable>>("variables");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        // Variables apply one after another in table order, each to the result of the one before.
        // "A" turns "AB" into "1B", and "AB" then finds nothing; in the next row the longer name
        // comes first and takes both letters.
        QTest::newRow("A then AB") << table({{"A", "1"}, {"AB", "2"}}) << QByteArray("AB") << QByteArray("1B");
        QTest::newRow("AB then A") << table({{"AB", "2"}, {"A", "1"}}) << QByteArray("AB") << QByteArray("2");
        // A later variable also works on text that an earlier value brought in, so X becomes Y and
        // then Z. With the order reversed in the next row, Y has had its turn before X produces
        // one.
        QTest::newRow("X->Y then Y->Z") << table({{"X", "Y"}, {"Y", "Z"}}) << QByteArray("X") << QByteArray("Z");
        QTest::newRow("Y->Z then X->Y") << table({{"Y", "Z"}, {"X", "Y"}}) << QByteArray("X") << QByteArray("Y");
        QTest::newRow("case-sensitive, no word boundaries")
            << table({{"name", "v"}}) << QByteArray("name Name NAME rename") << QByteArray("v Name NAME rev");
        QTest::newRow("empty name changes nothing") << table({{"", "x"}}) << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("empty value removes") << table({{"%a%", ""}}) << QByteArray("1%a%2%a%") << QByteArray("12");
        QTest::newRow("multi-line value") << table({{"N", "a\r\nb"}}) << QByteArray("[N]") << QByteArray("[a\r\nb]");
        QTest::newRow("empty table") << std::vector<TVariable>() << QByteArray("Имя: Имя") << QByteArray("Имя: Имя");
        QTest::newRow("Russian names") << table({{"Имя", "Анна"}, {"Фамилия", "Иванова"}}) << QByteArray("Имя Фамилия")
                                       << QByteArray("Анна Иванова");
    }

    void getStepText() {
        QFETCH(std::vector<TVariable>, variables);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // The first step is a decoy: its text "other" would show up if the wrong index were used.
        // The second argument of both steps holds names from the table, which must not find their
        // way into the result.
        const std::vector<TStep> steps = {makeStep(stCopy, "A AB X name", 0, "other"),
                                          makeStep(stDisplay, "A AB X name", 0, text.toStdString())};
        QCOMPARE(bytesOf(GetStepText(steps, variables, 1)), expected);
        // The step keeps its text with the names in it; the values appear only in the returned
        // string.
        QCOMPARE(steps.at(1).Text, text.toStdString());
    }

    // A long name that holds a "|" is found across the pieces an earlier variable splits the text into,
    // past near misses that differ from it only in the last byte.
    void getStepTextLongNameAcrossPieces() {
        // 160,002 bytes: two halves, the bar between them and the closing byte.
        const QByteArray name = longHalf + "|" + longHalf + "}";
        const QByteArray nearMiss = longHalf + "|" + longHalf + "]";
        const QByteArray text = unit.repeated(100) + name + unit.repeated(3) + nearMiss + name + "|";
        // Replacing "|" with itself leaves the text equal byte for byte but still cuts it at each
        // of its four bars. The second name has to be found across such a cut, twice.
        const std::vector<TVariable> variables = {{"|", "|"}, {name.toStdString(), "X"}};
        const std::vector<TStep> steps = {makeStep(stCopy, "", 0, text.toStdString())};
        QCOMPARE(bytesOf(GetStepText(steps, variables, 0)),
                 unit.repeated(100) + "X" + unit.repeated(3) + nearMiss + "X|");
    }

    // The bounded form refuses as soon as the text grows past the bound, the step's own text included,
    // and otherwise gives what GetStepText gives.
    void boundedStepText_data() {
        QTest::addColumn<int>("maxSize");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("refused");
        // "<a>" becomes "<bb>", then "<cccc>": 3, 4 and 6 bytes on the way.
        QTest::newRow("room for the final text") << 6 << QByteArray("<cccc>") << false;
        // The first replacement fits at 4 bytes and the second, to 6, goes over the bound of 5.
        // With a bound of 3 in the next row, the text itself fits and the first replacement is
        // already refused.
        QTest::newRow("one byte short at the end") << 5 << QByteArray() << true;
        QTest::newRow("one byte short on the way") << 3 << QByteArray() << true;
        QTest::newRow("step text itself too long") << 2 << QByteArray() << true;
    }

    void boundedStepText() {
        QFETCH(int, maxSize);
        QFETCH(QByteArray, expected);
        QFETCH(bool, refused);
        const std::vector<TStep> steps = {makeStep(stCopy, "", 0, "<a>")};
        const auto variables = table({{"a", "bb"}, {"b", "cc"}});
        // The leading :: picks the function under test; without it the name would mean this slot.
        const std::optional<std::string> text = ::boundedStepText(steps, variables, 0, std::size_t(maxSize));
        QCOMPARE(!text.has_value(), refused);
        if (text) {
            QCOMPARE(bytesOf(*text), expected);
        }
        // Index 1 lies past the only step. That gives an empty text, not a refusal, even with a
        // bound of 0, and the optional tells the two apart.
        QCOMPARE(::boundedStepText(steps, variables, 1, 0), std::optional<std::string>(std::string()));
    }

    // One Substitution applied to text after text gives what GetStepText gives for each alone, whatever
    // the earlier texts left in it: names that are prefixes of each other in both orders, an empty name,
    // values that hold later names, long texts (kept in pieces) between short ones.
    void substitutionReusedAcrossTexts_data() {
        QTest::addColumn<std::vector<TVariable>>("variables");
        QTest::addColumn<std::vector<std::string>>("texts");

        // 16,008 bytes, with all the short names gathered in the middle between two runs of 200
        // units.
        const std::string longText = unit.repeated(200).toStdString() + "AB|A|ABC" + unit.repeated(200).toStdString();
        QTest::newRow("prefixes, shortest first")
            << table({{"A", "1"}, {"AB", "2"}, {"ABC", "3"}}) << std::vector<std::string>{"ABC AB A", "", "CBA"};
        QTest::newRow("prefixes, longest first")
            << table({{"ABC", "3"}, {"AB", "2"}, {"A", "1"}}) << std::vector<std::string>{"ABC AB A", "AAB", "x"};
        QTest::newRow("empty names") << table({{"", "x"}, {"a", "b"}, {"", ""}})
                                     << std::vector<std::string>{"abc", "", "aaa"};
        // "%a%" becomes "%b%%b%", then "<%c%><%c%>", then "<><>", so each name in the chain
        // appears only through the value before it.
        QTest::newRow("values holding later names") << table({{"%a%", "%b%%b%"}, {"%b%", "<%c%>"}, {"%c%", ""}})
                                                    << std::vector<std::string>{"%a%", "%b%%a%", "no names", "%c%%c%"};
        // "C|" grows to "C||" and ends as "ABC||": the AB and A that the last value brings in
        // stay, since their turn is over.
        QTest::newRow("long texts between short ones")
            << table({{"|", "||"}, {"AB", ""}, {"A", "{"}, {"C", "ABC"}})
            << std::vector<std::string>{"AB", longText, "C|", longText + longText, "A"};
    }

    void substitutionReusedAcrossTexts() {
        QFETCH(std::vector<TVariable>, variables);
        QFETCH(std::vector<std::string>, texts);
        // Built once, outside the loop, so that whatever one text leaves behind is there when the
        // next is applied.
        Substitution substitution(variables);
        for (const std::string &text : texts) {
            const std::optional<std::string_view> applied =
                substitution.apply(text, std::numeric_limits<std::size_t>::max());
            // A failed QVERIFY returns from the slot, so the dereference below is not reached
            // without a value.
            QVERIFY(applied);
            QCOMPARE(bytesOf(std::string(*applied)),
                     bytesOf(GetStepText({makeStep(stCopy, "", 0, text)}, variables, 0)));
        }
    }

    // A value set after the names were prepared counts for the texts made from then on, and only the
    // variable at that place changes; the bound holds as in boundedStepText.
    void substitutionValueSetLater() {
        // setValue goes by place in this table: 0 is "%имя%", 1 is "%имя2%" and 2 is "%город%".
        Substitution substitution(table({{"%имя%", "Анна"}, {"%имя2%", "Борис"}, {"%город%", ""}}));
        const std::string text = "%имя% и %имя2% из %город%";
        const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
        QCOMPARE(bytesOf(std::string(*substitution.apply(text, unbounded))), QByteArray("Анна и Борис из "));
        // "%город%" comes last, so the "%имя%" it now inserts stays as written: variable 0 has
        // already been applied by then.
        substitution.setValue(2, "%имя%");
        substitution.setValue(0, "Вера");
        QCOMPARE(bytesOf(std::string(*substitution.apply(text, unbounded))), QByteArray("Вера и Борис из %имя%"));
        substitution.setValue(0, "");
        QCOMPARE(bytesOf(std::string(*substitution.apply(text, unbounded))), QByteArray(" и Борис из %имя%"));
        // "%имя%" (8 bytes) grows to 25.
        substitution.setValue(0, "Анна Ивановна");
        QVERIFY(!substitution.apply("%имя%", 24));
        // Exactly 25 bytes are allowed, and the refusal just before has not spoiled the object for
        // further use.
        QCOMPARE(bytesOf(std::string(*substitution.apply("%имя%", 25))), QByteArray("Анна Ивановна"));
    }

    void getStepTextPastTheLastStep() {
        // The empty name would put an "x" into an empty text if it matched anything, so a missing
        // step has to give a truly empty string.
        const auto variables = table({{"", "x"}, {"a", "b"}});
        QCOMPARE(GetStepText({}, variables, 0), std::string());
        QCOMPARE(GetStepText({makeStep(stCopy, "t", 0, "a")}, variables, 1), std::string());
        QCOMPARE(GetStepText({makeStep(stCopy, "t", 0, "a")}, variables, 0), std::string("b"));
    }

    void findVariable() {
        // FindVariable returns the index of the name and appends a variable with an empty value
        // when there is none. Case matters, and an empty name is stored like any other.
        std::vector<TVariable> variables;
        QCOMPARE(FindVariable(variables, "Имя"), 0);
        variables[0].Value = "Анна";
        QCOMPARE(FindVariable(variables, "имя"), 1);
        QCOMPARE(FindVariable(variables, ""), 2);
        QCOMPARE(FindVariable(variables, "Имя"), 0);
        QCOMPARE(FindVariable(variables, "имя"), 1);
        // Five lookups but three names: the repeated ones found their entries, and the value set
        // in between was not reset.
        QCOMPARE(variables.size(), std::size_t(3));
        QCOMPARE(variables[0].Value, std::string("Анна"));
        QVERIFY(variables[1].Value.empty());
        QVERIFY(variables[2].Name.empty());
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstSubstitution)
#include "tst_substitution.moc"
