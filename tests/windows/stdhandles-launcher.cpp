// stdhandles-launcher PROGRAM [ARGUMENT...]: starts PROGRAM with this process's standard input, output and
// error handed over explicitly (STARTF_USESTDHANDLES), waits for it and exits with its exit code.
//
// That is how a Windows program starts a console program whose output it reads through pipes. Under Wine a
// program started straight from Linux has no console and no inherited handles, so Qt would answer --help
// or a usage error with a message box; started through this launcher, trellon-cli sees what it sees when
// a script or another program runs it on Windows.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after the launcher's own name, exactly as it was quoted.
std::wstring ArgumentsAfterProgramName(const std::wstring &line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        i = close == std::wstring::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') {
            ++i;
        }
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) {
        ++i;
    }
    return line.substr(i);
}

// A handle the child can inherit; a missing one stays missing.
HANDLE Inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

} // namespace

int main() {
    std::wstring command = ArgumentsAfterProgramName(GetCommandLineW());
    if (command.empty()) {
        std::fputs("usage: stdhandles-launcher PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "stdhandles-launcher: the program could not be started (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
        std::fprintf(stderr, "stdhandles-launcher: the program's exit code could not be read (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        exitCode = 127;
    } else if (exitCode >= 0xC0000000) {
        // A status of Windows' own (a crash, a start that failed) rather than a code the program chose; whoever
        // started this launcher from Linux sees only the lowest byte of it.
        std::fprintf(stderr, "stdhandles-launcher: the program ended with status 0x%08lX\n",
                     static_cast<unsigned long>(exitCode));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
