// How text reaches a console and how it reaches a file or a pipe.

#include "core/textoutput.h"

#include <QByteArrayList>
#include <QStringList>
#include <QtTest>

namespace {

// Stands for a standard stream: records what the writer hands it, and refuses everything when told to.
class RecordingSink : public TextSink {
public:
    explicit RecordingSink(bool console) : console(console) {}

    // The writer's choice of path rests on this answer: characters for a console, bytes for
    // anything else.
    bool isConsole() const override { return console; }

    bool writeBytes(const std::string &bytes) override {
        // Records the call even when it is about to be refused. The explicit size keeps zero bytes
        // inside the text.
        byteWrites.append(QByteArray(bytes.data(), qsizetype(bytes.size())));
        return accepting;
    }

    bool writeCharacters(const QString &text) override {
        characterWrites.append(text);
        return accepting;
    }

    bool console;
    // True unless a test clears it; refusal() does so before the first write.
    bool accepting = true;
    QByteArrayList byteWrites;
    QStringList characterWrites;
};

QStringList utf8List(std::initializer_list<const char *> texts) {
    QStringList list;
    for (const char *text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

} // namespace

class TstTextOutput : public QObject {
    Q_OBJECT

private slots:
    // For a console the writer holds text back until a line is complete, then hands it over
    // decoded. Each list entry is one call to the sink, so the cases fix how text is grouped as
    // well as what it says.
    void console_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QStringList>("whileWriting"); // what the console got from the writes
        QTest::addColumn<QStringList>("atTheEnd");     // what it got when the writer was destroyed

        QTest::newRow("Cyrillic line") << QByteArrayList{"-: шагов: 4\n"} << utf8List({"-: шагов: 4\n"})
                                       << QStringList();
        // D0 and B3 together are the letter г. Decoding each piece by itself would give two
        // replacement characters.
        QTest::newRow("character split between writes")
            << QByteArrayList{"ша\xd0", "\xb3ов\n"} << utf8List({"шагов\n"}) << QStringList();
        QTest::newRow("line written in pieces")
            << QByteArrayList{"файл: ", "шагов: 4", "\n"} << utf8List({"файл: шагов: 4\n"}) << QStringList();
        // Both finished lines go out in a single call. The letter в waits and leaves with the next
        // piece as "вг\n".
        QTest::newRow("complete lines at once, the rest with the next line")
            << QByteArrayList{"а\nб\nв", "г\n"} << utf8List({"а\nб\n", "вг\n"}) << QStringList();
        QTest::newRow("CR LF kept") << QByteArrayList{"{ \"steps\" : [] }\r\n"} << utf8List({"{ \"steps\" : [] }\r\n"})
                                    << QStringList();
        // With no line end to release it, 1.0 stays in the writer until its destructor hands it
        // over.
        QTest::newRow("no final line end")
            << QByteArrayList{"Trellon\n1.0"} << utf8List({"Trellon\n"}) << utf8List({"1.0"});
        // The b is added separately, since right after \xff it would be taken as another hex
        // digit.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArrayList{QByteArray("я\xff") + "b\n"} << utf8List({"я\uFFFDb\n"}) << QStringList();
        // While the writer lives, the lone D0 could still be completed. At the end it cannot, so
        // it comes out as U+FFFD.
        QTest::newRow("character cut off at the end")
            << QByteArrayList{"я\xd0"} << QStringList() << utf8List({"я\uFFFD"});
        QTest::newRow("nothing") << QByteArrayList{""} << QStringList() << QStringList();
    }

    void console() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QStringList, whileWriting);
        QFETCH(QStringList, atTheEnd);

        RecordingSink sink(true);
        {
            TextWriter writer(sink);
            for (const QByteArray &piece : pieces) {
                // Succeeds even when the piece is just held back and the sink has seen nothing
                // yet.
                QVERIFY(writer.write(piece.toStdString()));
            }
            // Checked inside the block, while the writer is alive; leaving the block runs its
            // destructor, which sends the rest.
            QCOMPARE(sink.characterWrites, whileWriting);
        }
        QCOMPARE(sink.characterWrites, whileWriting + atTheEnd);
        QVERIFY(sink.byteWrites.isEmpty());
    }

    // A file or a pipe gets every piece at once and byte for byte, whatever it holds.
    void bytes_data() {
        QTest::addColumn<QByteArrayList>("pieces");

        QTest::newRow("Cyrillic line") << QByteArrayList{"-: шагов: 4\n"};
        QTest::newRow("character split between writes") << QByteArrayList{"ша\xd0", "\xb3ов\n"};
        // FF FE could be mistaken for a UTF-16 mark and D0 is half a character, yet both pass
        // unchanged.
        QTest::newRow("bytes that are not UTF-8, no line end") << QByteArrayList{"\xff\xfe", "\r\n\xd0"};
    }

    void bytes() {
        QFETCH(QByteArrayList, pieces);

        RecordingSink sink(false);
        {
            TextWriter writer(sink);
            for (const QByteArray &piece : pieces) {
                QVERIFY(writer.write(piece.toStdString()));
            }
            // Comparing before the writer is destroyed proves that nothing was held back; the same
            // check after the block proves that the destructor adds nothing.
            QCOMPARE(sink.byteWrites, pieces);
        }
        QCOMPARE(sink.byteWrites, pieces);
        QVERIFY(sink.characterWrites.isEmpty());
    }

    void refusal_data() {
        QTest::addColumn<bool>("console");

        QTest::newRow("console") << true;
        QTest::newRow("file") << false;
    }

    // The CLI exits with a failure when its output could not be written.
    void refusal() {
        QFETCH(bool, console);

        RecordingSink sink(console);
        sink.accepting = false;
        TextWriter writer(sink);
        // The text ends with a line break on purpose: a console writer would merely hold an
        // unfinished line, and the sink's refusal would not show in this call.
        QVERIFY(!writer.write("шагов: 4\n"));
    }
};

QTEST_GUILESS_MAIN(TstTextOutput)
#include "tst_textoutput.moc"
