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
//
// A large scenario takes a moment to write: the steps are written on a thread of the recovery file's own,
// one write at a time, and the newest steps win over those still waiting. What was handed over is written
// before the object goes; a write cut short by a kill leaves the recovery file written before it.

#include "core/taskfile.h"

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
    // Keeps the steps in the background, replacing what was kept before; steps handed over before and not
    // written yet are dropped for these. False when another holds the recovery file.
    bool keep(std::vector<TStep> steps);
    // Returns once the steps handed to keep() are written (or could not be).
    void wait();
    // The steps kept for this scenario file, if any can be read.
    std::optional<std::vector<TStep>> read();
    // Removes the recovery file; steps handed to keep() and not written yet are not written any more.
    void remove();

private:
    // Drops the steps waiting to be written and waits for the write under way.
    void settle();
    void writeInBackground();
    void writeNow(std::vector<TStep> steps) const;

    std::string scenarioFileName;
    std::string name;
    QString lockName;
    std::unique_ptr<QLockFile> lock;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::vector<TStep>> waiting; // handed to keep(), not written yet
    bool writing = false;
    bool ending = false;
    std::thread writer; // started by the first keep()
};
