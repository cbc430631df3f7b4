#include "batchjournal.h"

#include "core/nativefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>

namespace {

constexpr std::uint64_t FnvOffset = 14695981039346656037ull;
constexpr std::uint64_t FnvPrime = 1099511628211ull;

// Passing an earlier result as `hash` continues it: fnv(b, fnv(a)) equals the hash of a followed
// by b. The unsigned cast keeps bytes above 127 from being sign-extended where char is signed.
std::uint64_t fnv(std::string_view bytes, std::uint64_t hash = FnvOffset) {
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * FnvPrime;
    }
    return hash;
}

// A line's checksum: 32 bits are plenty to tell a torn or damaged line from a whole one.
std::uint32_t lineChecksum(std::string_view text) {
    const std::uint64_t hash = fnv(text);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Keeps the lowest `digits` digits and pads with zeros: hex(0x1a2f, 3) gives "a2f", hex(0x2f, 4)
// gives "002f".
std::string hex(std::uint64_t value, int digits) {
    static const char Digits[] = "0123456789abcdef";
    std::string text(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) {
        text[std::size_t(i)] = Digits[value & 15];
    }
    return text;
}

// The whole text must be the number: "12x", an empty text, a leading space and a value too large
// for Number all fail.
template <typename Number> bool parseNumber(std::string_view text, Number &value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

char eventLetter(JournalEvent event) {
    switch (event) {
    case JournalEvent::StepFinished:
        return 's';
    case JournalEvent::RowDone:
        return 'd';
    case JournalEvent::RowSkipped:
        return 'k';
    }
    return '?';
}

struct Record {
    char letter = 0;
    std::size_t row = 0;
    std::uint64_t hash = 0;
    std::int32_t step = 0;
    // A step record's hash of the steps up to it; an older Trellon wrote step records without one.
    bool hasPlace = false;
    std::uint64_t place = 0;
};

// A whole line without its line break: "LETTER ROW HASH STEP [PLACE] CHECKSUM".
bool parseRecord(std::string_view line, Record &record) {
    const std::size_t last = line.rfind(' ');
    std::uint32_t checksum = 0;
    if (last == std::string_view::npos || !parseNumber(line.substr(last + 1), checksum, 16) ||
        checksum != lineChecksum(line.substr(0, last + 1))) {
        return false;
    }
    std::string_view fields[5];
    std::size_t count = 0;
    std::string_view rest = line.substr(0, last);
    while (!rest.empty() && count < std::size(fields)) {
        const std::size_t space = rest.find(' ');
        fields[count++] = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    if (fields[0].size() != 1 || !rest.empty()) {
        return false;
    }
    record.letter = fields[0][0];
    record.hasPlace = count == 5;
    const bool known = record.letter == 's'
                           ? count == 4 || count == 5
                           : (record.letter == 'd' || record.letter == 'k' || record.letter == 'c') && count == 4;
    return known && parseNumber(fields[1], record.row) && parseNumber(fields[2], record.hash, 16) &&
           parseNumber(fields[3], record.step) && record.step >= 0 &&
           (!record.hasPlace || parseNumber(fields[4], record.place, 16));
}

std::string line(char letter, std::size_t row, std::uint64_t hash, std::int32_t step, const std::string &more = {}) {
    const std::string text = std::string(1, letter) + ' ' + std::to_string(row) + ' ' + hex(hash, 16) + ' ' +
                             std::to_string(step) + ' ' + more;
    return text + hex(lineChecksum(text), 8) + '\n';
}

void hashSize(std::uint64_t size, std::uint64_t &hash) {
    for (int i = 0; i < 8; ++i, size >>= 8) {
        hash = (hash ^ (size & 0xff)) * FnvPrime;
    }
}

// A text with its length first, so that "a;" "b" and "a" ";b" differ.
void hashText(std::string_view text, std::uint64_t &hash) {
    hashSize(text.size(), hash);
    hash = fnv(text, hash);
}

// No record is longer: a line that is, is no record and is not held on to.
constexpr std::size_t MaxRecordLine = 256;

std::uint64_t wholeScenario(const std::vector<std::uint64_t> &steps) {
    return steps.empty() ? FnvOffset : steps.back();
}

QString absoluteName(const std::string &name) {
    return QFileInfo(fileNameFromNative(name)).absoluteFilePath();
}

// The scenario's file by one name, whichever link, "..", relative path or letter case reached it. Not the
// file's device and inode: a save puts a new file in place of the old one, and the journal belongs to the
// scenario across its saves.
std::string scenarioName(const std::string &name) {
    const std::string canonical = canonicalFileName(name);
    return canonical.empty() ? nativeFileName(absoluteName(name)) : canonical;
}

} // namespace

std::uint64_t rowHash(const Table &table, std::size_t row) {
    std::uint64_t hash = FnvOffset;
    for (std::size_t column = 0; column < table.columns.size(); ++column) {
        hashText(table.cell(row, column), hash);
    }
    return hash;
}

std::vector<std::uint64_t> rowHashes(const Table &table) {
    std::vector<std::uint64_t> hashes(table.rowCount());
    for (std::size_t row = 0; row < hashes.size(); ++row) {
        hashes[row] = rowHash(table, row);
    }
    return hashes;
}

std::vector<std::uint64_t> stepHashes(const std::vector<TStep> &steps) {
    std::vector<std::uint64_t> hashes(steps.size());
    std::uint64_t hash = FnvOffset;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep &step = steps[i];
        // Every field: a step whose title or delay changed is another step, too.
        hashSize(std::uint32_t(step.StepType), hash);
        hashSize(std::uint32_t(step.Delay), hash);
        for (const std::string *text : {&step.Title, &step.Text, &step.VariableName}) {
            hashText(*text, hash);
        }
        hashes[i] = hash;
    }
    return hashes;
}

std::string journalRecord(JournalEvent event, std::size_t row, std::uint64_t hash, std::int32_t step,
                          std::uint64_t place) {
    if (event == JournalEvent::StepFinished) {
        return line('s', row, hash, step, hex(place, 16) + ' ');
    }
    return line(eventLetter(event), row, hash, 0);
}

std::string scenarioRecord(const std::vector<std::uint64_t> &steps) {
    return line('c', 0, wholeScenario(steps), 0);
}

JournalReader::JournalReader(const std::vector<std::uint64_t> &hashes, const std::vector<std::uint64_t> &steps)
    : hashes(hashes), steps(steps), done(hashes.size()), skipped(hashes.size()) {}

void JournalReader::add(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        if (end == std::string_view::npos) {
            overlong = overlong || partial.size() + piece.size() > MaxRecordLine;
            if (!overlong) {
                partial.append(piece);
            }
            return;
        }
        text.remove_prefix(end + 1);
        if (!overlong && partial.empty()) {
            addLine(piece);
        } else if (!overlong && partial.size() + piece.size() <= MaxRecordLine) {
            partial.append(piece);
            addLine(partial);
        }
        partial.clear();
        overlong = false;
    }
}

void JournalReader::markDone(std::size_t row) {
    // Done is for good: what else the journal says about the row changes nothing, and is not kept.
    done[row] = true;
    counted.erase(row);
    recorded.erase(row);
}

void JournalReader::addLine(std::string_view line) {
    Record record;
    if (!parseRecord(line, record)) {
        return;
    }
    if (record.letter == 'c') {
        scenarioNoted = true;
        scenario = record.hash;
        return;
    }
    read.empty = false;
    if (record.row >= hashes.size() || hashes[record.row] != record.hash) {
        if (record.letter == 'd' && !read.tableChanged) {
            read.tableChanged = true;
            read.changedRow = record.row;
        }
        return;
    }
    if (record.letter == 'd') {
        markDone(record.row);
    } else if (record.letter == 'k') {
        skipped[record.row] = true;
    } else if (!done[record.row]) {
        recorded[record.row].insert(record.step);
        // The same step in the same place: it and every step before it are the ones that were run.
        const auto step = std::size_t(record.step);
        if (record.hasPlace && step < steps.size() && steps[step] == record.place) {
            std::set<std::int32_t> &finished = counted[record.row];
            finished.insert(record.step);
            // A row of which every step there is now is done is done, though the journal never heard of its
            // end: the scenario lost the steps it was at since. Taken up again, it would show a done step
            // once more.
            if (finished.size() == steps.size()) {
                markDone(record.row);
            }
        }
    }
}

JournalSummary JournalReader::summary() const {
    JournalSummary summary = read;
    summary.scenario = !scenarioNoted                     ? JournalScenario::Unknown
                       : scenario == wholeScenario(steps) ? JournalScenario::Same
                                                          : JournalScenario::Changed;
    const auto firstNotIn = [](const std::set<std::int32_t> &finished) {
        std::int32_t step = 0;
        while (finished.count(step) != 0) {
            ++step;
        }
        return step;
    };
    summary.resumeRow = hashes.size();
    for (std::size_t row = 0; row < hashes.size(); ++row) {
        if (done[row]) {
            summary.done.push_back(row);
        } else if (skipped[row]) {
            summary.skipped.push_back(row);
        } else if (summary.resumeRow == hashes.size()) {
            summary.resumeRow = row;
        }
    }
    for (const auto &[row, finished] : recorded) {
        if (!skipped[row]) {
            summary.interrupted.push_back(row);
        }
    }
    if (const auto it = counted.find(summary.resumeRow); it != counted.end()) {
        summary.resumeRowSteps.assign(it->second.begin(), it->second.end());
        summary.resumeStep = firstNotIn(it->second);
    }
    if (const auto it = recorded.find(summary.resumeRow); it != recorded.end()) {
        summary.resumeRowStepsForgotten = firstNotIn(it->second) > summary.resumeStep;
    }
    return summary;
}

JournalSummary summarizeJournal(std::string_view text, const std::vector<std::uint64_t> &hashes,
                                const std::vector<std::uint64_t> &steps) {
    JournalReader reader(hashes, steps);
    reader.add(text);
    return reader.summary();
}

JournalFileRead summarizeJournalFile(const std::string &name, const std::vector<std::uint64_t> &hashes,
                                     const std::vector<std::uint64_t> &steps, JournalSummary &summary,
                                     const std::function<bool(int permille)> &progress) {
    JournalReader reader(hashes, steps);
    if (privateFileState(name) == PrivateFile::Missing) {
        summary = reader.summary();
        return JournalFileRead::Read;
    }
    QFile file;
    if (!openPrivateFile(name, MaxJournalSize, file)) {
        return JournalFileRead::Failed;
    }
    const qint64 size = std::max<qint64>(file.size(), 1);
    std::string piece(std::size_t(1) << 20, '\0');
    qint64 total = 0;
    for (;;) {
        if (progress && !progress(int(std::min<qint64>(total * 1000 / size, 1000)))) {
            return JournalFileRead::Stopped;
        }
        const qint64 n = file.read(piece.data(), qint64(piece.size()));
        if (n < 0) {
            return JournalFileRead::Failed;
        }
        if (n == 0) {
            break;
        }
        reader.add(std::string_view(piece.data(), std::size_t(n)));
        total += n;
    }
    summary = reader.summary();
    return JournalFileRead::Read;
}

std::string journalFileName(const std::string &scenario, const std::string &table, const std::string &tableText,
                            const QString &dataFolder, const std::string &sheet, std::string *refused) {
    const auto inDataFolder = [&](std::uint64_t key) {
        return QDir(dataFolder).filePath(QString::fromLatin1(hex(key, 16)) + QStringLiteral(".trellon-journal"));
    };
    const auto madeInDataFolder = [&](std::uint64_t key) {
        QDir().mkpath(dataFolder);
        return nativeFileName(inDataFolder(key));
    };
    if (scenario.empty()) {
        // Nothing names a scenario never saved again once it is gone, and two of them would share one name.
        return {};
    }
    std::uint64_t scenarioKey = fnv(scenarioName(scenario));
    if (!sheet.empty()) {
        scenarioKey = fnv(sheet, fnv("\n", scenarioKey)); // after a byte no file name holds
    }
    if (table.empty()) {
        return madeInDataFolder(fnv(tableText, scenarioKey));
    }
    // One table may be run with several scenarios: each has a journal of its own.
    const QString tableName = absoluteName(table);
    const QString beside =
        tableName + QLatin1Char('.') + QString::fromLatin1(hex(scenarioKey, 8)) + QStringLiteral(".trellon-journal");
    const std::uint64_t key = fnv(tableName.toStdString(), scenarioKey);
    switch (privateFileState(nativeFileName(beside))) {
    case PrivateFile::Usable:
        return nativeFileName(beside);
    case PrivateFile::Refused:
        if (refused != nullptr) {
            *refused = nativeFileName(beside);
        }
        return madeInDataFolder(key);
    case PrivateFile::Missing:
        break;
    }
    if (fileExists(inDataFolder(key)) || !QFileInfo(QFileInfo(tableName).absolutePath()).isWritable()) {
        return madeInDataFolder(key);
    }
    return nativeFileName(beside);
}
