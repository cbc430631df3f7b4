#pragma once

// The help window's sections, numbered as the section list shows them; each help button opens one.
namespace HelpSection {
enum : int {
    Definition = 0,
    Start = 1,
    Editing = 2,
    StepTypes = 3,
    Saving = 4,
    Running = 5,
    Resources = 6,
    // What Trellon does beyond the first seven, after them so that their numbers stay.
    HandsFree = 7,
    AutoPaste = 8,
    Batch = 9,
    Settings = 10,
    Keyboard = 11,
    Count
};
} // namespace HelpSection
