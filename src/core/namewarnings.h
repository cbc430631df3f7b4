#pragma once

// Warnings about variable names while a step is edited. Substitution replaces a name wherever its bytes
// stand, so a name that is a plain word also changes the longer words and names it is part of ("ИМЯ" in
// "ИМЯ2"), and a name used before any input step sets it stays in the text as written. Nothing here
// refuses anything: the person is told, and may keep the name.

#include "core/taskfile.h"

#include <QString>
#include <string>
#include <vector>

class NameWarnings {
public:
    // The scenario's steps, and where the edited step stands among them: it takes the place of the step
    // at `index`, or comes after the last one when `index` is the number of steps.
    NameWarnings(const std::vector<TStep> &steps, std::size_t index);

    // What to tell about the edited step as it now is, the most telling first; empty when nothing.
    std::vector<std::string> check(const TStep &edited) const;

private:
    struct Other {
        std::size_t number; // the step's number as the list shows it, from 1
        std::int32_t type;
        QString text;
        QString name;
    };
    std::vector<Other> others;
    std::size_t index;
};
