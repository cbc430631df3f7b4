#pragma once

// The help window's sections, numbered as the section list shows them; each help button opens one.
namespace HelpSection {
enum : int { Definition = 0, Start = 1, Editing = 2, StepTypes = 3, Saving = 4, Running = 5, Resources = 6, Count };
} // namespace HelpSection
