// foreground-probe: prints the title of the window Windows counts as the foreground window (the one that
// receives the keyboard), as UTF-8 on one line. The hands-free check under Wine asks it where the keys go.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

int main() {
    wchar_t title[512] = L"";
    if (const HWND window = GetForegroundWindow()) {
        GetWindowTextW(window, title, static_cast<int>(sizeof title / sizeof title[0]));
    }
    char text[2048] = "";
    WideCharToMultiByte(CP_UTF8, 0, title, -1, text, static_cast<int>(sizeof text), nullptr, nullptr);
    std::printf("%s\n", text);
    return 0;
}
