#include "appsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const char *const KeyNames[HotkeyActionCount] = {"hotkeys/nextStep", "hotkeys/stop", "hotkeys/showWindow"};
const QString RestoreName = QStringLiteral("clipboard/restoreAfterRun");
const QString ClearName = QStringLiteral("clipboard/clearAfterSeconds");
const QString HistoryName = QStringLiteral("clipboard/keepOutOfHistory");
const QString RememberName = QStringLiteral("window/rememberPosition");
const QString PositionName = QStringLiteral("window/position");
const QString PasteModeName = QStringLiteral("autoPaste/mode");
const QString KeyAfterName = QStringLiteral("autoPaste/keyAfter");
const QString PasteKeysName = QStringLiteral("autoPaste/pasteKeys");
const QString KeyDelayName = QStringLiteral("autoPaste/keyDelayMs");

// The words the file holds for the auto-paste choices, in the order of their enums.
const QStringList PasteModeWords = {QStringLiteral("off"), QStringLiteral("paste"), QStringLiteral("type")};
const QStringList KeyAfterWords = {QStringLiteral("none"), QStringLiteral("tab"), QStringLiteral("enter")};
const QStringList PasteKeysWords = {QStringLiteral("ctrl+v"), QStringLiteral("shift+insert")};
const QString RecentName = QStringLiteral("recent/files");

// A few hundred bytes are all Trellon writes; anything far larger was not written by it.
constexpr qint64 MaxSettingsFileSize = qint64(1) << 20;

bool refuseToRead(QIODevice &, QSettings::SettingsMap &) {
    return false;
}

bool refuseToWrite(QIODevice &, const QSettings::SettingsMap &) {
    return false;
}

// Where QSettings keeps "Trellon"/"Trellon" as an INI file, QSettings::setPath() included. QSettings reads its
// files as soon as it is built and cannot be asked for the name alone, so the name comes from a format of our
// own: QSettings gives it the INI folder, and no file with its extension exists to be opened.
QString defaultPath() {
    static const QString extension = QStringLiteral("trellon-settings-name");
    static const QSettings::Format nameOnly = QSettings::registerFormat(extension, refuseToRead, refuseToWrite);
    const QString name =
        QSettings(nameOnly, QSettings::UserScope, QStringLiteral("Trellon"), QStringLiteral("Trellon")).fileName();
    return name.left(name.size() - extension.size()) + QStringLiteral("ini");
}

// QSettings opens whatever is at its path: a FIFO there would block the program before its window shows, a
// device would never end. So only a regular file of a sensible size (after links) is handed to it, or nothing
// at all; anything else is left as it is, neither read nor written.
std::unique_ptr<QSettings> openSettings(const QString &path) {
    const QFileInfo file(path);
    QString refusal;
    if (file.exists() && !file.isFile()) {
        refusal = QStringLiteral("это не обычный файл");
    } else if (file.exists() && file.size() > MaxSettingsFileSize) {
        refusal = QStringLiteral("файл больше 1 МиБ");
    }
    if (!refusal.isEmpty()) {
        qWarning("Trellon: параметры из %s не прочитаны (%s), действуют параметры по умолчанию",
                 qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(refusal));
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void warnUnreadable(const QSettings &settings, const QString &name) {
    qWarning("Trellon: значение %s в %s не распознано, действует значение по умолчанию", qUtf8Printable(name),
             qUtf8Printable(QDir::toNativeSeparators(settings.fileName())));
}

// The readers below leave value (the default) alone when the entry is missing or cannot be read, and say so on
// stderr in the latter case: a hand-edited mistake must neither remove a key nor switch an option on.
template <class T>
void readEntry(const QSettings &settings, const QString &name, T &value, std::optional<T> (*parse)(const QVariant &)) {
    if (!settings.contains(name)) {
        return;
    }
    if (const std::optional<T> parsed = parse(settings.value(name))) {
        value = *parsed;
    } else {
        warnUnreadable(settings, name);
    }
}

// A file gives text; what this program wrote keeps its type until the file is read again. A list (an unquoted
// comma) or another @-type is none of ours.
std::optional<QKeySequence> keyFrom(const QVariant &stored) {
    if (stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    // An empty text is a key the person removed.
    const QString text = stored.toString();
    if (text.isEmpty()) {
        return QKeySequence();
    }
    // Qt makes a word it does not know into Key_unknown rather than failing.
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    for (int i = 0; i < key.count(); ++i) {
        if (key[i].key() == Qt::Key_unknown) {
            return std::nullopt;
        }
    }
    return key.isEmpty() ? std::nullopt : std::optional<QKeySequence>(QKeySequence(key[0]));
}

// What QSettings writes, and the digits a hand-edited file may hold; QVariant would take any other word for true.
std::optional<bool> switchFrom(const QVariant &stored) {
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    const QString text = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

std::optional<int> secondsFrom(const QVariant &stored) {
    if (stored.typeId() != QMetaType::Int && stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    bool isNumber = false;
    const int seconds = stored.toInt(&isNumber);
    return isNumber && seconds >= 0 ? std::optional<int>(seconds) : std::nullopt;
}

template <class E> QString wordOf(const QStringList &words, E value) {
    return words.at(static_cast<int>(value));
}

// One of the words, in any case.
template <class E> std::optional<E> choiceFrom(const QVariant &stored, const QStringList &words) {
    const int index = stored.typeId() == QMetaType::QString ? words.indexOf(stored.toString().trimmed().toLower()) : -1;
    return index < 0 ? std::nullopt : std::optional<E>(static_cast<E>(index));
}

std::optional<AutoPasteOptions::Mode> pasteModeFrom(const QVariant &stored) {
    return choiceFrom<AutoPasteOptions::Mode>(stored, PasteModeWords);
}

std::optional<KeyAfter> keyAfterFrom(const QVariant &stored) {
    return choiceFrom<KeyAfter>(stored, KeyAfterWords);
}

std::optional<PasteKeys> pasteKeysFrom(const QVariant &stored) {
    return choiceFrom<PasteKeys>(stored, PasteKeysWords);
}

std::optional<int> keyDelayFrom(const QVariant &stored) {
    const std::optional<int> ms = secondsFrom(stored);
    return ms && *ms <= AutoPasteOptions::MaxKeyDelayMs ? ms : std::nullopt;
}

} // namespace

// An INI file on every platform: on Windows, QSettings' registry format creates the program's key as soon as
// it reads, and an untouched installation must leave nothing behind. A file is written only by sync() after
// a change. Opened by its name, so that QSettings reads no other file (the organisation's and the system's it
// would consult as well) than the one that was looked at first.
SettingsStore::SettingsStore() : SettingsStore(defaultPath()) {}

SettingsStore::SettingsStore(const QString &path) : path(path), settings(openSettings(path)) {}

SettingsStore::~SettingsStore() = default;

Preferences SettingsStore::load() const {
    Preferences preferences;
    if (!settings) {
        return preferences;
    }
    for (int i = 0; i < HotkeyActionCount; ++i) {
        readEntry(*settings, QLatin1String(KeyNames[i]), preferences.keys[i], keyFrom);
    }
    ClipboardOptions &clipboard = preferences.clipboard;
    readEntry(*settings, RestoreName, clipboard.restoreAfterRun, switchFrom);
    readEntry(*settings, ClearName, clipboard.clearAfterSeconds, secondsFrom);
    readEntry(*settings, HistoryName, clipboard.keepOutOfHistory, switchFrom);
    readEntry(*settings, RememberName, preferences.rememberPosition, switchFrom);
    AutoPasteOptions &autoPaste = preferences.autoPaste;
    readEntry(*settings, PasteModeName, autoPaste.mode, pasteModeFrom);
    readEntry(*settings, KeyAfterName, autoPaste.keyAfter, keyAfterFrom);
    readEntry(*settings, PasteKeysName, autoPaste.pasteKeys, pasteKeysFrom);
    readEntry(*settings, KeyDelayName, autoPaste.keyDelayMs, keyDelayFrom);
    return preferences;
}

bool SettingsStore::save(const Preferences &now, const Preferences &before) {
    return write([&](QSettings &target) {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (now.keys[i] != before.keys[i]) {
                target.setValue(QLatin1String(KeyNames[i]), now.keys[i].toString(QKeySequence::PortableText));
            }
        }
        if (now.clipboard.restoreAfterRun != before.clipboard.restoreAfterRun) {
            target.setValue(RestoreName, now.clipboard.restoreAfterRun);
        }
        if (now.clipboard.clearAfterSeconds != before.clipboard.clearAfterSeconds) {
            target.setValue(ClearName, now.clipboard.clearAfterSeconds);
        }
        if (now.clipboard.keepOutOfHistory != before.clipboard.keepOutOfHistory) {
            target.setValue(HistoryName, now.clipboard.keepOutOfHistory);
        }
        if (now.rememberPosition != before.rememberPosition) {
            target.setValue(RememberName, now.rememberPosition);
            // A place kept while remembering was on would come back the day it is switched on again.
            if (!now.rememberPosition) {
                target.remove(PositionName);
            }
        }
        const AutoPasteOptions &paste = now.autoPaste;
        if (paste.mode != before.autoPaste.mode) {
            target.setValue(PasteModeName, wordOf(PasteModeWords, paste.mode));
        }
        if (paste.keyAfter != before.autoPaste.keyAfter) {
            target.setValue(KeyAfterName, wordOf(KeyAfterWords, paste.keyAfter));
        }
        if (paste.pasteKeys != before.autoPaste.pasteKeys) {
            target.setValue(PasteKeysName, wordOf(PasteKeysWords, paste.pasteKeys));
        }
        if (paste.keyDelayMs != before.autoPaste.keyDelayMs) {
            target.setValue(KeyDelayName, paste.keyDelayMs);
        }
    });
}

std::optional<QPoint> SettingsStore::position() const {
    if (!settings || !settings->contains(PositionName)) {
        return std::nullopt;
    }
    const QVariant stored = settings->value(PositionName);
    if (stored.typeId() != QMetaType::QPoint) {
        warnUnreadable(*settings, PositionName);
        return std::nullopt;
    }
    return stored.toPoint();
}

bool SettingsStore::savePosition(QPoint position) {
    if (!failed && this->position() == position) {
        return true;
    }
    return write([&](QSettings &target) { target.setValue(PositionName, position); });
}

QStringList SettingsStore::recentFiles() const {
    if (!settings || !settings->contains(RecentName)) {
        return {};
    }
    // One entry reads back as a plain text, several as a list; anything else was not written by Trellon.
    const QVariant stored = settings->value(RecentName);
    if (stored.typeId() != QMetaType::QStringList && stored.typeId() != QMetaType::QString) {
        warnUnreadable(*settings, RecentName);
        return {};
    }
    QStringList files = stored.toStringList();
    files.removeAll(QString());
    return files;
}

bool SettingsStore::saveRecentFiles(const QStringList &files) {
    if (!failed && recentFiles() == files) {
        return true;
    }
    return write([&](QSettings &target) { target.setValue(RecentName, files); });
}

QString SettingsStore::errorString() const {
    return failed ? QStringLiteral("Не удалось сохранить параметры в файл %1.").arg(QDir::toNativeSeparators(path))
                  : QString();
}

bool SettingsStore::write(const std::function<void(QSettings &)> &change) {
    // Opened afresh for every write: the file may have been replaced since it was read (QSettings would open a
    // FIFO for writing as readily as for reading), and QSettings keeps the first error it ever met, so only a
    // fresh one tells whether this write reached the file.
    settings = openSettings(path);
    // While it writes, QSettings holds a lock file beside the file, which it reads when one is there already: a
    // FIFO in its place would stop the program as well.
    const QFileInfo lock(path + QStringLiteral(".lock"));
    bool written = false;
    if (settings && (!lock.exists() || lock.isFile())) {
        change(*settings);
        settings->sync();
        written = settings->status() == QSettings::NoError;
        // A file QSettings could not wholly parse leaves that status, which hides whether the write failed; what
        // QSettings writes always parses, so a second read tells.
        if (settings->status() == QSettings::FormatError) {
            const std::unique_ptr<QSettings> again = openSettings(path);
            written = again && again->status() == QSettings::NoError;
        }
    }
    failed = !written;
    return written;
}
