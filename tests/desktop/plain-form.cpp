// plain-form: a window with three fields, "TrellonPlainForm", as many in-house programs are made: a plain
// window procedure that puts the keyboard on its first field whenever the window is activated, wherever it
// was before. Tab moves between the fields.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

HWND firstField = nullptr;

LRESULT CALLBACK formProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            SetFocus(firstField);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int main() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = formProcedure;
    type.hInstance = instance;
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = L"TrellonPlainForm";
    RegisterClassW(&type);
    HWND form = CreateWindowExW(0, type.lpszClassName, L"Анкета", WS_OVERLAPPEDWINDOW, 100, 100, 320, 200, nullptr,
                                nullptr, instance, nullptr);
    for (int i = 0; i < 3; ++i) {
        const HWND field =
            CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10 + 40 * i, 280,
                            28, form, reinterpret_cast<HMENU>(INT_PTR(100 + i)), instance, nullptr);
        if (i == 0) {
            firstField = field;
        }
    }
    ShowWindow(form, SW_SHOW);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab between the fields, as in a dialog.
        if (!IsDialogMessageW(form, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
