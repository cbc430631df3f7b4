#pragma once

// The scenario the run's tables are written against, and what each state of the run shows, for the run's own
// tests and the window's alike.

#include "run/runstate.h"
#include "support/steps.h"

#include <QMap>
#include <QString>
#include <QTest>
#include <vector>

// Copy, timed display, input, a copy that uses the variable, and a last copy step.
inline std::vector<TStep> FiveSteps() {
    return {makeStep(stCopy, "Первый", 0, "один"), makeStep(stDisplay, "Второй", 3, "два"),
            makeStep(stInput, "Третий", 0, "", "%ИМЯ%"), makeStep(stCopy, "Для %ИМЯ%", 0, "Привет, %ИМЯ%"),
            makeStep(stCopy, "Последний", 0, "конец")};
}

// A state of the run by the name the tables give it, and what it shows: whether a run is in progress (the
// edit button waits and Start/Stop reads "Стоп" while one is), "Далее", the step timer and the input page.
struct StateShown {
    RunState state;
    bool running;
    bool next;
    bool timer;
    bool input;
};

inline const QMap<QString, StateShown> &runStates() {
    static const QMap<QString, StateShown> states = {
        {QStringLiteral("Ready"), {RunState::Ready, false, false, false, false}},
        {QStringLiteral("Waiting"), {RunState::Waiting, true, true, false, false}},
        {QStringLiteral("Timed"), {RunState::Timed, true, true, true, false}},
        {QStringLiteral("Input"), {RunState::Input, true, true, false, true}},
        {QStringLiteral("Ended"), {RunState::Ended, false, false, false, false}},
        {QStringLiteral("Stopped"), {RunState::Stopped, false, true, false, false}},
    };
    return states;
}

inline StateShown stateShown(const QString &name) {
    const auto found = runStates().constFind(name);
    if (found == runStates().constEnd()) {
        qFatal("no run state named %s", qPrintable(name));
    }
    return *found;
}

namespace QTest {
template <> inline char *toString(const RunState &state) {
    for (auto it = runStates().constBegin(); it != runStates().constEnd(); ++it) {
        if (it->state == state) {
            return qstrdup(qPrintable(it.key()));
        }
    }
    return qstrdup("?");
}
} // namespace QTest
