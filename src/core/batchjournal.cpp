#include "batchjournal.h"

#include "core/nativefiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace {

constexpr std::uint64_t FnvOffset = 14695981039346656037ull;
constexpr std::uint64_t FnvPrime = 1099511628211ull;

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

std::string hex(std::uint64_t value, int digits) {
    static const char Digits[] = "0123456789abcdef";
    std::string text(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) {
        text[std::size_t(i)] = Digits[value & 15];
    }
    return text;
}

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
};

// A whole line without its line break: "LETTER ROW HASH STEP CHECKSUM".
bool parseRecord(std::string_view line, Record &record) {
    const std::size_t last = line.rfind(' ');
    std::uint32_t checksum = 0;
    if (last == std::string_view::npos || !parseNumber(line.substr(last + 1), checksum, 16) ||
        checksum != lineChecksum(line.substr(0, last + 1))) {
        return false;
    }
    std::string_view fields[4];
    std::string_view rest = line.substr(0, last);
    for (std::string_view &field : fields) {
        const std::size_t space = rest.find(' ');
        field = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    if (fields[0].size() != 1 || !rest.empty()) {
        return false;
    }
    record.letter = fields[0][0];
    return (record.letter == 's' || record.letter == 'd' || record.letter == 'k') &&
           parseNumber(fields[1], record.row) && parseNumber(fields[2], record.hash, 16) &&
           parseNumber(fields[3], record.step) && record.step >= 0;
}

QString absoluteName(const std::string &name) {
    return QFileInfo(fileNameFromNative(name)).absoluteFilePath();
}

} // namespace

std::uint64_t rowHash(const Table &table, std::size_t row) {
    std::uint64_t hash = FnvOffset;
    for (std::size_t column = 0; column < table.columns.size(); ++column) {
        const std::string_view cell = table.cell(row, column);
        // The length first, so that cells "a;" "b" and "a" ";b" differ.
        std::uint64_t size = cell.size();
        for (int i = 0; i < 8; ++i, size >>= 8) {
            hash = (hash ^ (size & 0xff)) * FnvPrime;
        }
        hash = fnv(cell, hash);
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

std::string journalRecord(JournalEvent event, std::size_t row, std::uint64_t hash, std::int32_t step) {
    std::string line = std::string(1, eventLetter(event)) + ' ' + std::to_string(row) + ' ' + hex(hash, 16) + ' ' +
                       std::to_string(event == JournalEvent::StepFinished ? step : 0) + ' ';
    return line + hex(lineChecksum(line), 8) + '\n';
}

JournalSummary summarizeJournal(std::string_view text, const std::vector<std::uint64_t> &hashes) {
    JournalSummary summary;
    std::set<std::size_t> done;
    std::set<std::size_t> skipped;
    std::map<std::size_t, std::set<std::int32_t>> steps;
    std::set<std::size_t> changed; // rows begun or skipped that are not the same any more
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break; // the torn last line
        }
        Record record;
        const bool whole = parseRecord(text.substr(0, end), record);
        text.remove_prefix(end + 1);
        if (!whole) {
            continue;
        }
        summary.empty = false;
        if (record.row >= hashes.size() || hashes[record.row] != record.hash) {
            if (record.letter == 'd' && !summary.tableChanged) {
                summary.tableChanged = true;
                summary.changedRow = record.row;
            }
            changed.insert(record.row);
            continue;
        }
        if (record.letter == 'd') {
            done.insert(record.row);
        } else if (record.letter == 'k') {
            skipped.insert(record.row);
        } else {
            steps[record.row].insert(record.step);
        }
    }
    for (const std::size_t row : done) {
        summary.done.push_back(row);
        skipped.erase(row);
    }
    summary.skipped.assign(skipped.begin(), skipped.end());
    for (const auto &[row, finished] : steps) {
        if (done.count(row) == 0 && skipped.count(row) == 0) {
            summary.interrupted.push_back(row);
        }
    }
    summary.resumeRow = hashes.size();
    for (std::size_t row = 0; row < hashes.size(); ++row) {
        if (done.count(row) == 0 && skipped.count(row) == 0) {
            summary.resumeRow = row;
            break;
        }
    }
    const auto it = steps.find(summary.resumeRow);
    if (it != steps.end()) {
        summary.resumeRowSteps.assign(it->second.begin(), it->second.end());
        while (it->second.count(summary.resumeStep) != 0) {
            ++summary.resumeStep;
        }
    }
    return summary;
}

std::string journalFileName(const std::string &scenario, const std::string &table, const std::string &tableText,
                            const QString &dataFolder, std::string *refused) {
    const auto inDataFolder = [&](std::uint64_t key) {
        return QDir(dataFolder).filePath(QString::fromLatin1(hex(key, 16)) + QStringLiteral(".trellon-journal"));
    };
    const auto madeInDataFolder = [&](std::uint64_t key) {
        QDir().mkpath(dataFolder);
        return nativeFileName(inDataFolder(key));
    };
    const std::uint64_t scenarioKey = fnv(absoluteName(scenario).toStdString());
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
