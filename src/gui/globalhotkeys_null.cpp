// Platforms where Trellon knows no way to global keys: nothing is taken, and the settings say so.

#include "gui/globalhotkeys.h"

std::unique_ptr<HotkeyBackend> CreateHotkeyBackend() {
    return CreateUnsupportedHotkeyBackend();
}
