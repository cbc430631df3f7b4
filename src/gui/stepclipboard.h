#pragma once

// Steps on the clipboard and in a drag: the steps as a scenario file holds them, under a type of Trellon's
// own and as plain text, so that steps move between scenarios, between two Trellon windows, and into a text
// editor and back.

#include "core/taskfile.h"

#include <QString>
#include <optional>
#include <vector>

class QMimeData;

// The clipboard type of Trellon's steps.
extern const QString StepsMimeType;

// The steps as clipboard data: the scenario file's JSON under StepsMimeType and as plain text.
QMimeData *stepsMimeData(const std::vector<TStep> &steps);

// The steps that clipboard data carries: Trellon's own type first, then plain text holding a scenario's
// JSON. Nothing when the data holds no steps.
std::optional<std::vector<TStep>> stepsFromMimeData(const QMimeData *data);
