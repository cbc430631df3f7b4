#pragma once

// Steps for the core and window tests alike: one way to build a step, one way to print steps when a
// comparison fails.

#include "core/taskfile.h"

#include <QByteArray>
#include <QMetaType>
#include <QTest>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(TStep)
Q_DECLARE_METATYPE(std::vector<TStep>)

// The arguments follow the fields of TStep.
inline TStep makeStep(std::int32_t type, std::string title, std::int32_t delay = 0, std::string text = {},
                      std::string variableName = {}) {
    TStep step;
    step.StepType = type;
    step.Title = std::move(title);
    step.Delay = delay;
    step.Text = std::move(text);
    step.VariableName = std::move(variableName);
    return step;
}

// Every field of the step, so that a failed comparison shows what differs.
inline QByteArray describeStep(const TStep &step) {
    return "{type " + QByteArray::number(step.StepType) + ", title \"" + QByteArray::fromStdString(step.Title) +
           "\", delay " + QByteArray::number(step.Delay) + ", text \"" + QByteArray::fromStdString(step.Text) +
           "\", variable \"" + QByteArray::fromStdString(step.VariableName) + "\"}";
}

// One line per step.
inline QByteArray describeSteps(const std::vector<TStep> &steps) {
    QByteArray out;
    for (const TStep &step : steps) {
        out += describeStep(step) + '\n';
    }
    return out;
}

namespace QTest {
template <> inline char *toString(const TStep &step) {
    return qstrdup(describeStep(step).constData());
}
} // namespace QTest
