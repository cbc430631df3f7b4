#pragma once

// Qt's file dialog keeps its last folder, its history and its view for every Qt program of the person, and
// writes them when it goes; on Windows that is the registry (HKCU\Software\QtProject), where Trellon keeps
// nothing, and where it would stay after an uninstall. A FileDialogTraces made before a file dialog and
// ended after it leaves that place as it was: gone again where there was none, another program's values as
// they were. Where the dialog keeps its state in a file of its own, it does nothing. The platform's part is
// one source file per platform.

#include <memory>

class FileDialogTraces {
public:
    FileDialogTraces();
    FileDialogTraces(const FileDialogTraces &) = delete;
    FileDialogTraces &operator=(const FileDialogTraces &) = delete;
    ~FileDialogTraces();

private:
    struct Kept;
    std::unique_ptr<Kept> kept;
};
