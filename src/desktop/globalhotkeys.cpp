/*
 * Keeps the chosen key of each action beside the status last reported for it, and hands the
 * backend the whole set whenever one changes. Keys go down through setKey, which filters out
 * combinations unfit to be global; answers come back by the keyStatus signal into updateStatus,
 * during the hand-over or later, and go on as statusChanged. Unpausing and retrying also go
 * through setKey, so the same filter applies to them.
 */
#include "globalhotkeys.h"

#include <algorithm>

namespace {

// Relies on the enumerators counting up from 0; the loops below cast a position back to its
// action.
int index(HotkeyAction action) {
    return static_cast<int>(action);
}

class UnsupportedHotkeyBackend : public HotkeyBackend {
public:
    bool supported() const override { return false; }
    void setKeys(const Keys &) override {}
    void releaseAll() override {}
};

} // namespace

std::unique_ptr<HotkeyBackend> createUnsupportedHotkeyBackend() {
    return std::make_unique<UnsupportedHotkeyBackend>();
}

// Shift alone does not qualify a key: Shift+A is refused, while Ctrl+Shift+A and a bare F5 pass.
// Modifier keys are refused first, since Ctrl pressed by itself could otherwise pass by its own
// modifier bit.
bool isGlobalKeyCandidate(QKeyCombination key) {
    const Qt::Key code = key.key();
    if (code == Qt::Key_unknown || code == 0 || code == Qt::Key_Control || code == Qt::Key_Alt ||
        code == Qt::Key_Shift || code == Qt::Key_Meta || code == Qt::Key_AltGr) {
        return false;
    }
    if (code >= Qt::Key_F1 && code <= Qt::Key_F35) {
        return true;
    }
    return (key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<HotkeyBackend> backend, QObject *parent)
    : QObject(parent), backend(std::move(backend)) {
    // The parameter of the same name hides the member and has been moved from, hence this->.
    connect(this->backend.get(), &HotkeyBackend::activated, this, &GlobalHotkeys::activated);
    connect(this->backend.get(), &HotkeyBackend::keyStatus, this, &GlobalHotkeys::updateStatus);
}

GlobalHotkeys::~GlobalHotkeys() = default;

bool GlobalHotkeys::supported() const {
    return backend->supported();
}

QKeySequence GlobalHotkeys::key(HotkeyAction action) const {
    return keys[index(action)];
}

void GlobalHotkeys::setKey(HotkeyAction action, const QKeySequence &key) {
    const QKeySequence first = key.isEmpty() ? QKeySequence() : QKeySequence(key[0]);
    // Stored before the hand-over: a backend that answers within setKeys reaches updateStatus,
    // which drops a status for an action whose key is still empty.
    keys[index(action)] = first;
    // Unfit keys are blanked only in this copy; keys still holds them, so key() returns what was
    // chosen and the loop below can tell Unusable from Unassigned.
    HotkeyBackend::Keys usable = keys;
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (!usable[i].isEmpty() && !isGlobalKeyCandidate(usable[i][0])) {
            usable[i] = QKeySequence();
        }
    }
    if (!backend->supported()) {
        for (int i = 0; i < HotkeyActionCount; ++i) {
            updateStatus(static_cast<HotkeyAction>(i),
                         keys[i].isEmpty() ? HotkeyStatus::Unassigned : HotkeyStatus::Unsupported, {});
        }
        return;
    }
    backend->setKeys(usable);
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (keys[i].isEmpty()) {
            updateStatus(static_cast<HotkeyAction>(i), HotkeyStatus::Unassigned, {});
        } else if (usable[i].isEmpty()) {
            updateStatus(static_cast<HotkeyAction>(i), HotkeyStatus::Unusable, {});
        }
    }
    // A desktop that answers later (the portal) keeps the keys until it has; the others have answered.
    if (paused && std::find(statuses.begin(), statuses.end(), HotkeyStatus::Waiting) == statuses.end()) {
        backend->releaseAll();
    }
}

void GlobalHotkeys::setPaused(bool pause) {
    if (paused == pause) {
        return;
    }
    // Changed before setKey runs, which would otherwise still see the pause and release the keys
    // it has just taken.
    paused = pause;
    if (paused) {
        backend->releaseAll();
    } else {
        // Setting the first key to itself changes nothing here, but hands the whole set over
        // again.
        setKey(HotkeyActions.front(), keys.front());
    }
}

void GlobalHotkeys::retryTaken() {
    for (int i = 0; i < HotkeyActionCount; ++i) {
        if (statuses[i] == HotkeyStatus::Taken) {
            // The keys go to the backend as a set: one hand-over asks for every one of them again.
            setKey(static_cast<HotkeyAction>(i), keys[i]);
            return;
        }
    }
}

HotkeyStatus GlobalHotkeys::status(HotkeyAction action) const {
    return statuses[index(action)];
}

QString GlobalHotkeys::statusText(HotkeyAction action) const {
    return hotkeyStatusText(status(action), details[index(action)]);
}

QString hotkeyStatusText(HotkeyStatus status, const QString &detail) {
    switch (status) {
    case HotkeyStatus::Unassigned:
        return {};
    case HotkeyStatus::Active:
        return detail.isEmpty() ? QStringLiteral("Действует") : QStringLiteral("Действует: %1").arg(detail);
    case HotkeyStatus::Waiting:
        return QStringLiteral("Ждёт ответа рабочего стола");
    case HotkeyStatus::Taken:
        return QStringLiteral("Занято другой программой");
    case HotkeyStatus::Refused:
        return QStringLiteral("Рабочий стол не принял сочетание");
    case HotkeyStatus::Unusable:
        return QStringLiteral("Нужно сочетание с Ctrl, Alt или Win либо клавиша F1–F35");
    case HotkeyStatus::Unsupported:
        return QStringLiteral("Не действует на этом рабочем столе");
    }
    return {};
}

void GlobalHotkeys::releaseAll() {
    backend->releaseAll();
}

void GlobalHotkeys::updateStatus(HotkeyAction action, HotkeyStatus status, const QString &detail) {
    const int i = index(action);
    // A late answer about a key that has changed since does not count.
    if (keys[i].isEmpty() && status != HotkeyStatus::Unassigned) {
        return;
    }
    // Repeated answers emit nothing, so a hand-over of all keys signals only the actions whose
    // status or detail changed.
    if (statuses[i] == status && details[i] == detail) {
        return;
    }
    statuses[i] = status;
    details[i] = detail;
    emit statusChanged(action);
}
