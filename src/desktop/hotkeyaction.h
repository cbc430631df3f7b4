#pragma once

#include <array>

// What a global key does.
enum class HotkeyAction { NextStep, Stop, ShowWindow };

// Every action, in the order the settings list them; arrays of keys are indexed the same way.
inline constexpr std::array<HotkeyAction, 3> HotkeyActions = {HotkeyAction::NextStep, HotkeyAction::Stop,
                                                              HotkeyAction::ShowWindow};
inline constexpr int HotkeyActionCount = static_cast<int>(HotkeyActions.size());
