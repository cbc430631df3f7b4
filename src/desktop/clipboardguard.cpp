#include "clipboardguard.h"

#include "desktop/clipboardhints.h"

#include <QClipboard>
#include <QMimeData>
#include <QTimer>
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

std::unique_ptr<QMimeData> copyOf(const QMimeData *data) {
    auto copy = std::make_unique<QMimeData>();
    if (data) {
        for (const QString &format : data->formats()) {
            copy->setData(format, data->data(format));
        }
    }
    return copy;
}

} // namespace

ClipboardGuard::ClipboardGuard(QClipboard *clipboard, std::unique_ptr<ClearTimer> timer, QObject *parent)
    : QObject(parent), clipboard(clipboard), timer(timer ? std::move(timer) : std::make_unique<QtClearTimer>()) {}

ClipboardGuard::~ClipboardGuard() = default;

void ClipboardGuard::setOptions(const ClipboardOptions &options) {
    current = options;
    if (!current.restoreAfterRun) {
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
    if (!saved || !holdsOurs()) {
        saved = copyOf(clipboard->mimeData());
    }
}

void ClipboardGuard::copy(const QString &text) {
    if (current.keepOutOfHistory) {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        AddPrivacyHints(*data);
        clipboard->setMimeData(data.release());
    } else {
        clipboard->setText(text);
    }
    copied = text;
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

void ClipboardGuard::finish() {
    if (saved) {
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
        return clipboard->text() == copied;
    case Left::Empty: {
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
    if (!saved) {
        return;
    }
    if (holdsOurs()) {
        if (saved->formats().isEmpty()) {
            clipboard->clear();
        } else {
            clipboard->setMimeData(saved.release());
        }
    }
    saved.reset();
    left = Left::Nothing;
}
