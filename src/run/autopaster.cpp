#include "autopaster.h"

#include <utility>

AutoPaster::AutoPaster(RunClipboard &clipboard, Clock clock, QObject *parent)
    : QObject(parent), clipboard(clipboard), clock(std::move(clock)), pollTimer(new QTimer(this)),
      keyAfterTimer(new QTimer(this)) {
    pollTimer->setInterval(PollMs);
    connect(pollTimer, &QTimer::timeout, this, &AutoPaster::pasteWhenReady);
    keyAfterTimer->setSingleShot(true);
    connect(keyAfterTimer, &QTimer::timeout, this, &AutoPaster::pressKeyAfterPaste);
}

void AutoPaster::setKeys(KeyInjector *keys, const AutoPasteOptions &options) {
    cancel();
    this->keys = keys && keys->unavailableReason().isEmpty() ? keys : nullptr;
    this->options = options;
}

bool AutoPaster::on() const {
    return keys != nullptr && options.mode != AutoPasteOptions::Mode::Off;
}

bool AutoPaster::busy() const {
    return pollTimer->isActive() || keyAfterTimer->isActive();
}

quintptr AutoPaster::focusedWindow() const {
    return keys != nullptr ? keys->focusedWindow() : 0;
}

void AutoPaster::paste(const QString &text, quintptr target) {
    if (target == 0) {
        emit failed(QStringLiteral(
            "Текст не вставлен: при нажатии клавиши фокус был не в другой программе. Он в буфере обмена."));
        return;
    }
    this->text = text;
    this->target = target;
    since = clock();
    pollTimer->start();
    pasteWhenReady();
}

// Keys sent while the person still holds the global key's modifiers would become other keys (Ctrl+Alt+V
// instead of Ctrl+V), and under X11 the held key keeps the keyboard grabbed for Trellon: so the paste waits
// until they are let go. Modifiers the person holds are never released or pressed for them.
void AutoPaster::pasteWhenReady() {
    const bool late = clock() - since >= KeysReleaseWaitMs;
    if (keys->keysHeld()) {
        if (late) {
            cancel();
            emit failed(QStringLiteral("Текст не вставлен: клавиши не были отпущены за %1 с. Он в буфере обмена.")
                            .arg(KeysReleaseWaitMs / 1000));
        }
        return;
    }
    const quintptr focused = keys->focusedWindow();
    if (focused != target) {
        // Trellon itself may still hold the focus it took for the last step's message, or the window manager
        // may hold it a moment on a window of its own while it gives it back to the same window: that one is
        // waited for. Any other window gets nothing.
        if (focused == 0 && !late) {
            return;
        }
        cancel();
        emit failed(QStringLiteral(
            "Текст не вставлен: фокус перешёл в другое окно. Шаг остался текущим, текст в буфере обмена."));
        return;
    }
    const QString pasted = std::exchange(text, {});
    const quintptr window = target;
    cancel();
    const char *const notAllSent = "Не все клавиши удалось передать другой программе: проверьте вставленный текст.";
    if (options.mode == AutoPasteOptions::Mode::Type) {
        // Keys that could not all be sent may still have put part of the text in: it is not typed twice.
        waiting = false;
        if (!keys->typeText(pasted, options.keyDelayMs) || !keys->pressKey(options.keyAfter)) {
            emit failed(QString::fromUtf8(notAllSent));
        }
        emit finished();
        return;
    }
    // Only the step's text may be where the paste keys take their text from.
    if (!clipboard.readyToPaste(pasted, options.pasteKeys)) {
        emit failed(QStringLiteral("Текст не вставлен: %1 вставил бы другой текст. Текст шага в буфере обмена.")
                        .arg(options.pasteKeys == PasteKeys::ShiftInsert ? QStringLiteral("Shift+Insert")
                                                                         : QStringLiteral("Ctrl+V")));
        return;
    }
    const bool sent = keys->sendPaste(options.pasteKeys);
    waiting = false;
    clipboard.pasted();
    if (!sent) {
        emit failed(QString::fromUtf8(notAllSent));
        emit finished();
    } else if (options.keyAfter != KeyAfter::None) {
        // A program asks Trellon for the text only when it handles the paste keystroke, and some handle the
        // keys that come while they wait for it first (Tk): the key after waits until the text is over.
        afterPasteTarget = window;
        keyAfterTimer->start(KeyAfterPasteMs);
    } else {
        emit finished();
    }
}

void AutoPaster::pressKeyAfterPaste() {
    if (keys->focusedWindow() != afterPasteTarget) {
        emit failed(QStringLiteral("Текст вставлен, но фокус перешёл в другое окно: клавиша после "
                                   "вставки не нажата."));
    } else if (!keys->pressKey(options.keyAfter)) {
        emit failed(QStringLiteral("Клавишу после вставки не удалось передать другой программе."));
    }
    emit finished();
}

void AutoPaster::cancel() {
    pollTimer->stop();
    keyAfterTimer->stop();
    text.clear();
    target = 0;
}
