// The clipboard's owner asked for a sign of life: a window that handles no message within the time
// handles no request for the clipboard's content either.

#include "desktop/windows/windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

class WindowsClipboardProbe : public ClipboardOwnerProbe {
public:
    // Windows has no selection besides the clipboard: Qt never offers one there.
    bool ownerAnswers(int ms, QClipboard::Mode) override {
        HWND owner = GetClipboardOwner();
        if (!owner) {
            return true;
        }
        DWORD process = 0;
        GetWindowThreadProcessId(owner, &process);
        if (process == GetCurrentProcessId()) {
            return true;
        }
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, static_cast<UINT>(ms),
                                   &result) != 0;
    }
};

} // namespace

std::unique_ptr<ClipboardOwnerProbe> createWindowsClipboardProbe() {
    return std::make_unique<WindowsClipboardProbe>();
}
