#include "clipboardguard.h"

#include "desktop/clipboardhints.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

class QtClearTimer : public ClearTimer {
public:
    QtClearTimer() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (fire) {
                fire();
            }
        });
    }
    void start(int ms, std::function<void()> callback) override {
        fire = std::move(callback);
        timer.start(ms);
    }
    void stop() override { timer.stop(); }

private:
    QTimer timer;
    std::function<void()> fire;
};

// Formats that are not the owner's content. Qt lists X11's own targets as formats (the list of targets,
// the time of the copy), and adds a decoded picture of whichever image format the owner offers; asking for
// it would decode a screenful of pixels again. Where the picture is the only image (a bitmap on Windows),
// it is the content.
bool isDerived(const QString &format, const QStringList &formats) {
    static const QStringList x11Targets = {QStringLiteral("TARGETS"),        QStringLiteral("MULTIPLE"),
                                           QStringLiteral("TIMESTAMP"),      QStringLiteral("SAVE_TARGETS"),
                                           QStringLiteral("DELETE"),         QStringLiteral("INSERT_SELECTION"),
                                           QStringLiteral("INSERT_PROPERTY")};
    if (x11Targets.contains(format)) {
        return true;
    }
    return format == QLatin1String("application/x-qt-image") &&
           std::any_of(formats.cbegin(), formats.cend(),
                       [](const QString &other) { return other.startsWith(QLatin1String("image/")); });
}

} // namespace

ClipboardGuard::ClipboardGuard(QClipboard *clipboard, std::unique_ptr<ClearTimer> timer,
                               std::unique_ptr<ClipboardOwnerProbe> probe, QObject *parent)
    : QObject(parent), clipboard(clipboard), timer(timer ? std::move(timer) : std::make_unique<QtClearTimer>()),
      probe(std::move(probe)) {}

ClipboardGuard::~ClipboardGuard() = default;

void ClipboardGuard::setOptions(const ClipboardOptions &options) {
    current = options;
    if (!current.restoreAfterRun) {
        remembering = false;
        saved.reset();
    }
    if (current.clearAfterSeconds <= 0) {
        timer->stop();
        clearPending = false;
    }
}

void ClipboardGuard::runStarted() {
    if (!current.restoreAfterRun) {
        return;
    }
    // A new run after one that ended keeps the clipboard of before the first: what it holds now is
    // still our own last copy. Something the person copied since is what counts instead.
    if (!remembering || !holdsOurs()) {
        saved = snapshot(QClipboard::Clipboard);
        remembering = true;
    }
}

std::unique_ptr<QMimeData> ClipboardGuard::plainText(const QString &text) const {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    if (current.keepOutOfHistory) {
        AddPrivacyHints(*data);
    }
    return data;
}

void ClipboardGuard::copy(const QString &text) {
    std::unique_ptr<QMimeData> data = plainText(text);
    copied = data.get();
    ++copies;
    clipboard->setMimeData(data.release());
    left = Left::Copy;
    clearPending = current.clearAfterSeconds > 0;
    if (clearPending) {
        const qint64 ms = static_cast<qint64>(current.clearAfterSeconds) * 1000;
        timer->start(static_cast<int>(std::min<qint64>(ms, INT_MAX)), [this] { clearIfOurs(); });
    }
}

void ClipboardGuard::runStopped() {
    restore();
}

bool ClipboardGuard::readyToPaste(const QString &text, PasteKeys keys) {
    // The step may have shown a while ago: what the person copied since, or a wipe, is not what the key pastes.
    if (left != Left::Copy || !holdsOurs() || copied->text() != text) {
        copy(text);
    }
    // Where there is no selection (Windows), Shift+Insert pastes the clipboard.
    if (keys != PasteKeys::ShiftInsert || !clipboard->supportsSelection()) {
        return true;
    }
    const bool lentBefore = lent && clipboard->mimeData(QClipboard::Selection) == lent.data();
    if (!lentBefore) {
        selectionBefore = snapshot(QClipboard::Selection);
    }
    std::unique_ptr<QMimeData> data = plainText(text);
    lent = data.get();
    ++lends;
    clipboard->setMimeData(data.release(), QClipboard::Selection);
    return clipboard->ownsSelection();
}

void ClipboardGuard::giveSelectionBack() {
    if (lent && clipboard->mimeData(QClipboard::Selection) == lent.data()) {
        if (selectionBefore && !selectionBefore->formats().isEmpty()) {
            clipboard->setMimeData(selectionBefore.release(), QClipboard::Selection);
        } else {
            clipboard->clear(QClipboard::Selection);
        }
    }
    lent = nullptr;
    selectionBefore.reset();
}

void ClipboardGuard::pasted() {
    if (lent) {
        QTimer::singleShot(PasteTakenMs, this, [this, lend = lends] {
            if (lend == lends) {
                giveSelectionBack();
            }
        });
    }
    if (!remembering || !saved) {
        return;
    }
    QTimer::singleShot(PasteTakenMs, this, [this, copy = copies] {
        if (copy != copies || !remembering || !saved || !holdsOurs()) {
            return;
        }
        // The clipboard takes what it is given; the saved one stays for the next paste and for the stop.
        auto back = std::make_unique<QMimeData>();
        for (const QString &format : saved->formats()) {
            if (format == QLatin1String("application/x-qt-image")) {
                back->setImageData(saved->imageData());
            } else {
                back->setData(format, saved->data(format));
            }
        }
        if (back->formats().isEmpty()) {
            clipboard->clear();
        } else {
            clipboard->setMimeData(back.release());
        }
        left = Left::Nothing;
    });
}

void ClipboardGuard::finish() {
    giveSelectionBack();
    if (remembering) {
        restore();
    } else if (clearPending) {
        clearIfOurs();
    }
}

bool ClipboardGuard::holdsOurs() const {
    switch (left) {
    case Left::Nothing:
        return false;
    case Left::Copy:
        if (const auto holder = probe ? probe->holder() : std::nullopt) {
            return copied && *holder == ClipboardOwnerProbe::Holder::Trellon;
        }
        // The clipboard hands out our own data only while the platform says we own it: on X11 it asks the
        // server for the selection's owner, on Windows OLE whether our data object is the clipboard's. A
        // text the person copies is theirs even when it reads the same as ours.
        return copied && clipboard->mimeData() == copied.data();
    case Left::Empty: {
        if (const auto holder = probe ? probe->holder() : std::nullopt) {
            return *holder == ClipboardOwnerProbe::Holder::Nobody;
        }
        // Still empty. Listing the formats asks the owner, if there is one; one that does not answer has
        // put something there.
        if (probe && !clipboard->ownsClipboard() && !probe->ownerAnswers(OwnerAnswerMs, QClipboard::Clipboard)) {
            return false;
        }
        const QMimeData *data = clipboard->mimeData();
        return !data || data->formats().isEmpty();
    }
    }
    return false;
}

void ClipboardGuard::clearIfOurs() {
    timer->stop();
    clearPending = false;
    if (left == Left::Copy && holdsOurs()) {
        clipboard->clear();
        left = Left::Empty;
    } else {
        left = Left::Nothing;
    }
}

void ClipboardGuard::restore() {
    timer->stop();
    clearPending = false;
    if (!remembering) {
        return;
    }
    if (saved && holdsOurs()) {
        if (saved->formats().isEmpty()) {
            clipboard->clear();
        } else {
            clipboard->setMimeData(saved.release());
        }
    }
    remembering = false;
    saved.reset();
    left = Left::Nothing;
}

// Qt reads another program's clipboard synchronously, waiting up to seconds for each answer (five on X11).
// Reading it ourselves with a shorter wait would mean the whole of each platform's transfer protocol, large
// transfers in pieces included. Instead the owner is asked one cheap question first, only the formats it
// offers are read, and the snapshot is given up after the first format that took longer than OwnerAnswerMs:
// only an owner that stops in the very middle costs Qt's wait, once.
std::unique_ptr<QMimeData> ClipboardGuard::snapshot(QClipboard::Mode mode) {
    const auto unreadable = [mode] {
        if (mode == QClipboard::Selection) {
            qWarning("Trellon: выделенный текст не прочитан за %d мс: программа, которой он принадлежит, не ответила "
                     "вовремя; после вставки выделение останется пустым",
                     OwnerAnswerMs);
        } else {
            qWarning("Trellon: содержимое буфера обмена не прочитано за %d мс: программа, которой оно принадлежит, "
                     "не ответила вовремя; при остановке оно не будет восстановлено, буфер обмена останется как есть",
                     OwnerAnswerMs);
        }
        return nullptr;
    };
    if (probe && !probe->contentsVisible()) {
        qWarning("Trellon: содержимое буфера обмена не видно без фокуса (Wayland); при остановке оно не будет "
                 "восстановлено, буфер обмена останется как есть");
        return nullptr;
    }
    // Our own data is read in memory, and our own event loop could not answer the question meanwhile.
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (probe && !ours && !probe->ownerAnswers(OwnerAnswerMs, mode)) {
        return unreadable();
    }
    auto copy = std::make_unique<QMimeData>();
    const QMimeData *data = clipboard->mimeData(mode);
    if (!data) {
        return copy;
    }
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (isDerived(format, formats)) {
            continue;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        if (format == QLatin1String("application/x-qt-image")) {
            copy->setImageData(data->imageData());
        } else {
            copy->setData(format, data->data(format));
        }
        if (elapsed.elapsed() > OwnerAnswerMs) {
            return unreadable();
        }
    }
    return copy;
}
