#include "desktop/wayland/wayland.h"

#include <memory>
#include <xkbcommon/xkbcommon.h>

namespace {

// XKB numbers keys as evdev codes plus 8.
constexpr xkb_keycode_t EvdevOffset = 8;

template <class T, void (*Free)(T *)> struct Freer {
    void operator()(T *p) const { Free(p); }
};
using Context = std::unique_ptr<xkb_context, Freer<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Freer<xkb_keymap, xkb_keymap_unref>>;

// The character a key gives at a level of a layout, or 0 for none or more than one symbol.
char32_t characterAt(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level) {
    // A key with fewer layouts than the keymap repeats its first ones (XKB's default, wrapping).
    const xkb_layout_index_t own = xkb_keymap_num_layouts_for_key(keymap, key);
    if (own == 0) {
        return 0;
    }
    const xkb_keysym_t *syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, layout % own, level, &syms) != 1) {
        return 0;
    }
    return xkb_keysym_to_utf32(syms[0]);
}

// Whether a level of a key is reached with nothing (0) or with Shift alone (1) in a layout.
bool reachedBy(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level,
               xkb_mod_mask_t wanted) {
    const xkb_layout_index_t own = xkb_keymap_num_layouts_for_key(keymap, key);
    xkb_mod_mask_t masks[8] = {};
    const size_t count = xkb_keymap_key_get_mods_for_level(keymap, key, layout % own, level, masks, 8);
    for (size_t i = 0; i < count; ++i) {
        if (masks[i] == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace

KeyPositions KeyPositions::fromKeymap(const std::string &text) {
    KeyPositions found;
    const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context || text.empty()) {
        return found;
    }
    const Keymap keymap(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return found;
    }
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    if (shiftIndex == XKB_MOD_INVALID) {
        return found;
    }
    const xkb_mod_mask_t shift = 1u << shiftIndex;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap.get());
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get()); ++key) {
        if (key < EvdevOffset) {
            continue;
        }
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const char32_t ch = characterAt(keymap.get(), key, 0, level);
            const xkb_mod_mask_t mods = level == 0 ? 0 : shift;
            bool everywhere = ch >= 0x20 && ch != 0x7f;
            for (xkb_layout_index_t layout = 0; layout < layouts && everywhere; ++layout) {
                everywhere = characterAt(keymap.get(), key, layout, level) == ch &&
                             reachedBy(keymap.get(), key, layout, level, mods);
            }
            // The first key found is kept: the main block comes before the keypad.
            if (everywhere && !found.positions.count(ch)) {
                found.positions[ch] = {static_cast<int>(key - EvdevOffset), level == 1};
            }
        }
    }
    return found;
}

std::optional<KeyPosition> KeyPositions::find(char32_t ch) const {
    const auto at = positions.find(ch);
    if (at == positions.end()) {
        return std::nullopt;
    }
    return at->second;
}
