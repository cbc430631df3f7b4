#pragma once

// Unsaved edits of a scenario kept apart from its file, so that a program ended without a word (kill -9, a
// crash, a power cut) loses no more than the last few seconds of editing. There is one recovery file per
// scenario file, in the folder "recovery" of the user's local data folder, named after a hash of the
// scenario file's name. It holds the steps exactly as a save would write them, followed by the scenario
// file's name, which tells whose edits they are: Trellon and trellon-cli read it as a scenario, since what
// follows the first JSON value is ignored.

#include "core/taskfile.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class RecoveryFile {
public:
    // scenarioFileName: the scenario's own file, as TTaskFile::FileName holds it.
    explicit RecoveryFile(std::string scenarioFileName);

    // Where the recovery files live.
    static QString folder();
    // The recovery file's name, as TTaskFile::FileName holds it.
    const std::string &fileName() const { return name; }

    // Keeps the steps, replacing what was kept before; false when they could not be written.
    bool write(const std::vector<TStep> &steps) const;
    // The steps kept for this scenario file, if any can be read.
    std::optional<std::vector<TStep>> read() const;
    void remove() const;

private:
    std::string scenarioFileName;
    std::string name;
};
