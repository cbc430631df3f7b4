#pragma once

// A global-key backend for window tests, which takes keys the way a desktop would.

#include "desktop/globalhotkeys.h"

#include <QKeySequence>
#include <QList>

// Takes every key except those listed as held by another program.
class FakeBackend : public HotkeyBackend {
public:
    explicit FakeBackend(bool supported = true, QList<QKeySequence> heldElsewhere = {})
        : isSupported(supported), heldElsewhere(std::move(heldElsewhere)) {}

    Keys taken;
    bool isSupported;
    QList<QKeySequence> heldElsewhere;

    bool supported() const override { return isSupported; }
    void setKeys(const Keys &keys) override {
        taken = {};
        for (int i = 0; i < HotkeyActionCount; ++i) {
            if (keys[i].isEmpty()) {
                continue;
            }
            const bool held = heldElsewhere.contains(keys[i]);
            if (!held) {
                taken[i] = keys[i];
            }
            emit keyStatus(static_cast<HotkeyAction>(i), held ? HotkeyStatus::Taken : HotkeyStatus::Active, {});
        }
    }
    void releaseAll() override { taken = {}; }
};
