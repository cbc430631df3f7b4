#pragma once

// Unsaved edits of a scenario kept apart from its file, so that a program ended without a word (kill -9, a
// crash, a power cut) loses no more than the last few seconds of editing. There is one recovery file per
// scenario file, in the folder "recovery" of the user's local data folder, named after a hash of the
// scenario file's name. It holds the steps exactly as a save would write them, followed by the scenario
// file's name, which tells whose edits they are: Trellon and trellon-cli read it as a scenario, since what
// follows the first JSON value is ignored.
//
// The texts may be private: the folder is the user's alone (mode 0700, closed again when it was opened wider)
// and so is each file (0600). A recovery file belongs to the window that writes it while that window lives:
// a lock beside it keeps a second window on the same scenario file (in another session, say) from offering,
// overwriting or deleting the first one's live edits. The lock of a window that was ended without a word
// goes with its process.

#include "core/taskfile.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLockFile;

class RecoveryFile {
public:
    // scenarioFileName: the scenario's own file, as TTaskFile::FileName holds it.
    explicit RecoveryFile(std::string scenarioFileName);
    ~RecoveryFile();

    // Where the recovery files live.
    static QString folder();
    // The recovery file's name, as TTaskFile::FileName holds it.
    const std::string &fileName() const { return name; }

    // Takes the recovery file for as long as this object lives; true when this one holds it. Each of the
    // following does nothing (false, no steps) where another holds it.
    bool claim();
    // Whether another window holds the recovery file: it has the scenario file open.
    bool heldElsewhere();
    // Keeps the steps, replacing what was kept before; false when they could not be written.
    bool write(const std::vector<TStep> &steps);
    // The steps kept for this scenario file, if any can be read.
    std::optional<std::vector<TStep>> read();
    void remove();

private:
    std::string scenarioFileName;
    std::string name;
    QString lockName;
    std::unique_ptr<QLockFile> lock;
};
