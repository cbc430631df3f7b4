#include "textoutput.h"

#include <algorithm>
#include <windows.h>

namespace {

// A standard stream as the writer sees it: the console behind it when it has one, else its bytes. A
// redirected stream's handle is a file or a pipe, where GetConsoleMode fails.
class StandardStreamSink : public TextSink {
public:
    StandardStreamSink(std::FILE *file, DWORD handleId) : file(file), handle(GetStdHandle(handleId)) {
        DWORD mode = 0;
        console = GetConsoleMode(handle, &mode) != 0;
    }

    bool isConsole() const override { return console; }

    bool writeBytes(const std::string &bytes) override { return ::writeBytes(file, bytes); }

    bool writeCharacters(const QString &text) override {
        const auto *characters = reinterpret_cast<const wchar_t *>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            const auto count = static_cast<DWORD>(std::min<qsizetype>(left, MAXDWORD));
            DWORD written = 0;
            if (!WriteConsoleW(handle, characters, count, &written, nullptr) || written == 0) {
                return false;
            }
            characters += written;
            left -= written;
        }
        return true;
    }

private:
    std::FILE *file;
    HANDLE handle;
    bool console;
};

// One writer per stream for the whole run, so that a line written in pieces is still shown whole; the
// writer goes before its sink when the program ends and writes what is left of the last line.
struct StandardStream {
    StandardStream(std::FILE *file, DWORD handleId) : sink(file, handleId) {}
    StandardStreamSink sink;
    TextWriter writer{sink};
};

} // namespace

bool writeText(std::FILE *stream, const std::string &utf8) {
    if (stream == stdout) {
        static StandardStream output(stdout, STD_OUTPUT_HANDLE);
        return output.writer.write(utf8);
    }
    if (stream == stderr) {
        static StandardStream error(stderr, STD_ERROR_HANDLE);
        return error.writer.write(utf8);
    }
    return writeBytes(stream, utf8);
}
